// The script stage of a video output (script_stage.h).
//
// Per picture the host is asked, in this order: "FfmpegSource" with the stage's number, which
// answers with a one-frame clip over the picture; "ScriptClip" with that clip and the script; and
// frame 0 of the clip that returns, whose planes are copied back into the picture. Whatever fails
// leaves the picture as it was; the first failure is logged, later ones are not. Each stage has an
// environment of its own, so concurrent conversions never see each other's pictures or scripts.
#include "engine/script_stage.h"

#include <atomic>
#include <cstring>

#include "engine/engine_error.h"
#include "media/filter_graph.h"
#include "synth/script_host.h"

namespace zembra::engine {

using media::ff;

// Runs one video output's pictures through a user script on a script host. It owns a filter graph
// from the decoder's pictures down to planar 4:2:0 and one host environment, whose "FfmpegSource"
// function calls back into the static Source and SourceFrame with this stage as user data.
// OpenScriptStage builds it, StartHost must succeed before Process, and FeedScriptStage pulls each
// picture from the graph, hands it to Process and passes it on. Process points current_ at the
// picture only for the length of its call.
class ScriptStage {
 public:
  ScriptStage(const synth::ScriptHostFunctions& host, std::string script, int number)
      : host_(host), script_(std::move(script)), number_(number) {}
  // The environment is deleted only when StartHost managed to create one.
  ~ScriptStage() {
    if (environment_ != nullptr) host_.synth_delete_environment(environment_);
  }
  // The host holds `this` as user data for "FfmpegSource" and its clips, and the destructor
  // deletes the environment, so a copy would leave two owners of one environment.
  ScriptStage(const ScriptStage&) = delete;
  ScriptStage& operator=(const ScriptStage&) = delete;

  // Creates the environment and adds "FfmpegSource"; false when the host refuses.
  bool StartHost() {
    environment_ = host_.synth_create_environment(SYNTH_INTERFACE_VERSION);
    // The registered function takes one integer ("i"), and `this` travels as user data so the
    // static callback can find its stage.
    return environment_ != nullptr && host_.synth_add_function(environment_, "FfmpegSource", "i",
                                                               &ScriptStage::Source, this) == 0;
  }

  // Runs `picture` (planar 4:2:0) through the script, in place. The reason when it could not.
  std::string Process(AVFrame& picture);

  media::FilterGraphPtr graph;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  AVRational stream_time_base{1, 1};  // of the pictures the rest of the graph expects
  // Filled from the sink after the graph is configured, so it holds the negotiated size, format
  // and aspect rather than the decoder's.
  media::CodecContextPtr output;      // the shape of the pictures the stage gives
  media::FramePtr pulled;             // reused for every picture the stage's graph gives
  // Set on the first failed Process so that later failures are not logged.
  bool failure_reported = false;
  // Set once the stage's sink reports end of stream or the end is passed on; after that
  // FeedScriptStage does nothing.
  bool ended = false;

 private:
  // "FfmpegSource": a clip of one frame over the picture being processed.
  static SynthValue Source(SynthEnvironment* environment, SynthValue args, void* user_data) {
    auto* stage = static_cast<ScriptStage*>(user_data);
    SynthValue none{};
    none.type = 'v';
    // A call gives a void value when it does not carry exactly one argument, names another stage's
    // number, or comes while no picture is being processed. Because of the number check, a script
    // calling FfmpegSource(7) inside stage 3 gets nothing.
    if (args.array_size != 1 || args.d.array[0].d.integer != stage->number_ ||
        stage->current_ == nullptr) {
      return none;
    }
    const AVFrame& picture = *stage->current_;
    SynthVideoInfo info{};
    info.width = picture.width;
    info.height = picture.height;
    // The clip carries a single frame, so its rate of 24/1 only describes that clip; the picture's
    // real timing stays in its pts, which FeedScriptStage rescales.
    info.fps_numerator = 24;
    info.fps_denominator = 1;
    info.num_frames = 1;
    info.pixel_type = SYNTH_PIXEL_PLANAR_420;
    SynthClip* clip =
        stage->host_.synth_new_clip(environment, &info, &ScriptStage::SourceFrame, stage);
    return clip != nullptr ? stage->host_.synth_clip_value(clip) : none;
  }

  // Frame request of that clip: the three planes of the picture, copied.
  static SynthFrame* SourceFrame(SynthEnvironment* environment, void* user_data, int /*n*/) {
    auto* stage = static_cast<ScriptStage*>(user_data);
    const synth::ScriptHostFunctions& host = stage->host_;
    const AVFrame* picture = stage->current_;
    // A request made outside Process has no picture to copy and gets no frame.
    if (picture == nullptr) return nullptr;
    SynthVideoInfo info{};
    info.width = picture->width;
    info.height = picture->height;
    info.fps_numerator = 24;
    info.fps_denominator = 1;
    info.num_frames = 1;
    info.pixel_type = SYNTH_PIXEL_PLANAR_420;
    SynthFrame* frame = host.synth_new_frame(environment, &info, 16);
    if (frame == nullptr) return nullptr;
    // Copies Y, U and V, each bounded by the row size and height of the host frame's own plane.
    for (int p = 0; p < 3; ++p) {
      host.synth_bit_blt(host.synth_frame_data(frame, p), host.synth_frame_pitch(frame, p),
                         picture->data[p], picture->linesize[p],
                         host.synth_frame_row_size(frame, p), host.synth_frame_height(frame, p));
    }
    return frame;
  }

  // A reference: the function table must outlive the stage.
  const synth::ScriptHostFunctions& host_;
  const std::string script_;
  const int number_;
  SynthEnvironment* environment_ = nullptr;
  const AVFrame* current_ = nullptr;  // the picture "FfmpegSource" reads, during Process
};

// Defined here, where ScriptStage is complete, because std::default_delete needs the complete
// type.
void StageStateDeleter::operator()(ScriptStage* state) const noexcept {
  std::default_delete<ScriptStage>()(state);
}

std::string ScriptStage::Process(AVFrame& picture) {
  current_ = &picture;
  struct Forget {
    const AVFrame*& current;
    ~Forget() { current = nullptr; }
  } forget{current_};

  SynthValue number{};
  number.type = 'i';
  number.d.integer = number_;
  // Asks the host for this stage's own source clip by passing its number, which Source checks.
  const SynthValue clip = host_.synth_invoke(environment_, "FfmpegSource", number);
  if (clip.type != 'c') {
    // An 'e' value carries the host's error text; it is copied into the reason before the value is
    // released.
    std::string reason = clip.type == 'e' ? clip.d.string : "FfmpegSource gave no clip";
    host_.synth_release_value(clip);
    return reason;
  }
  SynthValue arguments[2]{};
  arguments[0] = clip;
  arguments[1].type = 's';
  // Points into script_, which lives as long as the stage.
  arguments[1].d.string = script_.c_str();
  SynthValue list{};
  list.type = 'a';
  list.array_size = 2;
  list.d.array = arguments;
  const SynthValue result = host_.synth_invoke(environment_, "ScriptClip", list);
  // The stage's reference to the source clip is released as soon as ScriptClip returns, whether or
  // not that call succeeded.
  host_.synth_release_value(clip);
  if (result.type != 'c') {
    std::string reason = result.type == 'e' ? result.d.string : "ScriptClip gave no clip";
    host_.synth_release_value(result);
    return reason;
  }
  std::string reason;
  // The source clip has one frame, so frame 0 is the only one asked for.
  SynthFrame* frame = host_.synth_get_frame(result.d.clip, 0);
  if (frame == nullptr) {
    reason = "the script gave no frame";
  } else if (host_.synth_frame_row_size(frame, 0) != picture.width ||
             host_.synth_frame_height(frame, 0) != picture.height) {
    reason = "the script changed the picture size";
  } else if (ff.av_frame_make_writable(&picture) < 0) {
    reason = "no memory";
  } else {
    for (int p = 0; p < 3; ++p) {
      host_.synth_bit_blt(picture.data[p], picture.linesize[p], host_.synth_frame_data(frame, p),
                          host_.synth_frame_pitch(frame, p), host_.synth_frame_row_size(frame, p),
                          host_.synth_frame_height(frame, p));
    }
  }
  if (frame != nullptr) host_.synth_release_frame(frame);
  host_.synth_release_value(result);
  return reason;
}

namespace {

// Stage numbers name a stage in "FfmpegSource" calls; never reused within the process.
std::atomic<int> last_stage_number{0};

// The end of the filter entry that starts at `start`: the next "," or ";" outside quotes and
// labels, or the end.
std::size_t EntryEnd(const std::string& text, std::size_t start, char& separator) {
  bool quoted = false;
  int label_depth = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash skips the next character, so an escaped quote or comma never ends an entry.
    if (c == '\\' && i + 1 < text.size()) {
      ++i;
    } else if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted && c == '[') {
      // Commas inside labels such as "[a,b]" do not split entries; a stray "]" at depth 0 is
      // ignored.
      ++label_depth;
    } else if (!quoted && c == ']' && label_depth > 0) {
      --label_depth;
    } else if (!quoted && label_depth == 0 && (c == ',' || c == ';')) {
      separator = c;
      return i;
    }
  }
  // A '\0' separator tells the caller this entry runs to the end.
  separator = '\0';
  return text.size();
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // An all-whitespace text trims to empty.
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The filter name of an entry: without leading labels, up to "=".
std::string EntryName(const std::string& entry) {
  std::string rest = Trimmed(entry);
  // Strips leading labels: "[in][x] synth = 'Blur(1)'" gives "synth". An unclosed "[" stops the
  // stripping.
  while (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos) break;
    rest = Trimmed(rest.substr(close + 1));
  }
  return Trimmed(rest.substr(0, rest.find('=')));
}

}  // namespace

ScriptSplit SplitAtScript(const std::string& filters) {
  ScriptSplit split;
  std::size_t start = 0;
  bool several_chains = false;
  // `<=` makes an empty text, or one ending in a separator, still yield a last, empty entry. For
  // example, "scale=640:360,synth='Blur(1)',format=yuv420p" finds the script in the second entry,
  // giving before "scale=640:360" and after "format=yuv420p".
  while (start <= filters.size()) {
    char separator = '\0';
    const std::size_t end = EntryEnd(filters, start, separator);
    // Any ';' counts, even one after the script, because scanning goes on to the end.
    if (separator == ';') several_chains = true;
    const std::string entry = filters.substr(start, end - start);
    // Only the first "synth" entry is taken; later ones stay in `after`.
    if (!split.found && EntryName(entry) == "synth") {
      split.found = true;
      // `start - 1` and `end + 1` leave out the separators around the entry.
      split.before = start > 0 ? filters.substr(0, start - 1) : std::string();
      split.after = end < filters.size() ? filters.substr(end + 1) : std::string();
      const std::size_t equals = entry.find('=');
      std::string script =
          equals == std::string::npos ? std::string() : Trimmed(entry.substr(equals + 1));
      // Labels after the entry ("[out]") name its output, not part of the script.
      while (!script.empty() && script.back() == ']' && script.rfind('[') != std::string::npos) {
        script = Trimmed(script.substr(0, script.rfind('[')));
      }
      // Quotes are removed only when they wrap both ends.
      if (script.size() >= 2 && script.front() == '\'' && script.back() == '\'') {
        script = script.substr(1, script.size() - 2);
      }
      for (char& c : script) {
        // Every '|' in the script becomes ','.
        if (c == '|') c = ',';
      }
      split.script = Trimmed(script);
    }
    if (end >= filters.size()) break;
    start = end + 1;
  }
  // The stage only works in a single chain, so one ';' anywhere refuses it.
  split.chained = !several_chains;
  return split;
}

StageState<ScriptStage> OpenScriptStage(JobContext& job, const InputStream& ist,
                                        const ScriptSplit& split) {
  // Both checks on the text come before the script host is loaded.
  if (split.script.empty()) {
    job.log(AV_LOG_ERROR, msg::kScriptMissing);
    Fail(msg::kOpenFilters, AVERROR(EPERM));
  }
  if (!split.chained) {
    job.log(AV_LOG_ERROR, msg::kScriptNotChained);
    Fail(msg::kOpenFilters, AVERROR(EPERM));
  }
  const synth::ScriptHostFunctions* host = nullptr;
  try {
    // A failed load is reported as a failure to open the filters, with ENOSYS.
    host = &synth::LoadScriptHost();
  } catch (const synth::ScriptHostLoadError& error) {
    job.log(AV_LOG_ERROR, FormatMessage(msg::kScriptHostLoad, error.what()));
    Fail(msg::kOpenFilters, AVERROR(ENOSYS));
  }
  // Atomic pre-increment: the first stage gets number 1, and stages opened at the same time get
  // distinct numbers.
  StageState<ScriptStage> stage(new ScriptStage(*host, split.script, ++last_stage_number));
  if (!stage->StartHost()) {
    job.log(AV_LOG_ERROR, msg::kScriptHostRefused);
    Fail(msg::kOpenFilters, AVERROR(ENOSYS));
  }

  // The stage's graph: the decoder's pictures, the entries before the script, planar 4:2:0.
  const AVCodecContext& decoder = *ist.decoder_context;
  stage->graph = media::MakeFilterGraph();
  AVFilterGraph& graph = *stage->graph;
  graph.nb_threads = 1;
  stage->stream_time_base = ist.stream->time_base;
  AVRational aspect = ist.stream->sample_aspect_ratio;
  // The ratio comes from the stream, then the decoder, then 1/1. For example, 0/1 on both gives
  // 1/1, so the buffer source always gets a positive ratio.
  if (aspect.num <= 0 || aspect.den <= 0) aspect = decoder.sample_aspect_ratio;
  if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
  const media::FilterSpec source{
      "buffer",
      {{"video_size", FormatMessage("%dx%d", decoder.width, decoder.height)},
       {"pix_fmt", std::to_string(decoder.pix_fmt)},
       {"time_base",
        FormatMessage("%d/%d", stage->stream_time_base.num, stage->stream_time_base.den)},
       {"pixel_aspect", FormatMessage("%d/%d", aspect.num, aspect.den)}}};
  int result = ff.avfilter_graph_create_filter(
      &stage->source, ff.avfilter_get_by_name("buffer"), "script_src",
      media::RenderFilterOptions(source).c_str(), nullptr, &graph);
  if (result < 0) Fail(msg::kOpenFilters, result);
  result = ff.avfilter_graph_create_filter(&stage->sink, ff.avfilter_get_by_name("buffersink"),
                                           "script_in", nullptr, nullptr, &graph);
  if (result < 0) Fail(msg::kOpenFilters, result);
  // Only 8-bit planar 4:2:0, limited or full range, reaches the sink. This matches the three
  // planes the host clip declares as planar 4:2:0.
  const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P};
  result =
      ff.av_opt_set_bin(stage->sink, "pix_fmts", reinterpret_cast<const std::uint8_t*>(formats),
                        sizeof formats, AV_OPT_SEARCH_CHILDREN);
  if (result < 0) Fail(msg::kOpenFilters, result);
  const std::string before = Trimmed(split.before);
  if (before.empty()) {
    // With nothing before the script, the decoder's pictures go straight to the sink.
    result = ff.avfilter_link(stage->source, 0, stage->sink, 0);
  } else {
    media::FilterInOutPtr outputs(ff.avfilter_inout_alloc());
    media::FilterInOutPtr inputs(ff.avfilter_inout_alloc());
    if (!outputs || !inputs) Fail(msg::kOpenFilters, AVERROR(ENOMEM));
    // "in" labels the source's output and "out" the sink's input, so `before` can name them. The
    // lists are released into the parse call and freed after it, whatever it returns.
    outputs->name = ff.av_strdup("in");
    outputs->filter_ctx = stage->source;
    inputs->name = ff.av_strdup("out");
    inputs->filter_ctx = stage->sink;
    AVFilterInOut* open_inputs = inputs.release();
    AVFilterInOut* open_outputs = outputs.release();
    result =
        ff.avfilter_graph_parse_ptr(&graph, before.c_str(), &open_inputs, &open_outputs, nullptr);
    ff.avfilter_inout_free(&open_inputs);
    ff.avfilter_inout_free(&open_outputs);
  }
  if (result < 0) Fail(msg::kOpenFilters, result);
  result = ff.avfilter_graph_config(&graph, nullptr);
  if (result < 0) Fail(msg::kOpenFilters, result);

  stage->output = media::MakeCodecContext(nullptr);
  AVCodecContext& output = *stage->output;
  output.codec_type = AVMEDIA_TYPE_VIDEO;
  output.width = ff.av_buffersink_get_w(stage->sink);
  output.height = ff.av_buffersink_get_h(stage->sink);
  output.pix_fmt = static_cast<AVPixelFormat>(ff.av_buffersink_get_format(stage->sink));
  output.sample_aspect_ratio = ff.av_buffersink_get_sample_aspect_ratio(stage->sink);
  output.colorspace = decoder.colorspace;
  // yuvj420p is full range whatever the decoder flagged; otherwise the decoder's flag is kept.
  output.color_range =
      output.pix_fmt == AV_PIX_FMT_YUVJ420P ? AVCOL_RANGE_JPEG : decoder.color_range;
  output.bits_per_raw_sample = decoder.bits_per_raw_sample;
  stage->pulled = media::MakeFrame();
  return stage;
}

const AVCodecContext& ScriptStageOutput(const ScriptStage& stage) { return *stage.output; }

void FeedScriptStage(JobContext& job, ScriptStage& stage, AVFrame* picture, AVFilterContext* next) {
  // Neither graph takes anything more once it has been told the pictures ended.
  if (stage.ended) return;
  // KEEP_REF leaves the caller's reference to `picture` intact. A null picture tells the stage's
  // graph that the pictures have ended, and the loop then drains it.
  int result = ff.av_buffersrc_add_frame_flags(stage.source, picture, AV_BUFFERSRC_FLAG_KEEP_REF);
  if (result == AVERROR_EOF) return;
  if (result < 0) Fail(msg::kFilterVideo, result);
  const AVRational sink_base = ff.av_buffersink_get_time_base(stage.sink);
  AVFrame* pulled = stage.pulled.get();
  for (;;) {
    result = ff.av_buffersink_get_frame(stage.sink, pulled);
    // EAGAIN means the graph needs more input before it can give another picture.
    if (result == AVERROR(EAGAIN)) break;
    if (result == AVERROR_EOF) {
      stage.ended = true;
      break;
    }
    if (result < 0) Fail(msg::kFilterVideo, result);
    const FrameUnref release{pulled};
    // A failed Process still passes the picture on, unchanged.
    const std::string failure = stage.Process(*pulled);
    if (!failure.empty() && !stage.failure_reported) {
      stage.failure_reported = true;
      job.log(AV_LOG_WARNING, FormatMessage(msg::kScriptFailed, failure.c_str()));
    }
    if (pulled->pts != AV_NOPTS_VALUE) {
      // Moves pts from the sink's time base to the stream's. For example, pts 50 at 1/25 becomes
      // 180000 at 1/90000.
      pulled->pts = ff.av_rescale_q(pulled->pts, sink_base, stage.stream_time_base);
    }
    if (pulled->pkt_duration > 0) {
      pulled->pkt_duration =
          ff.av_rescale_q(pulled->pkt_duration, sink_base, stage.stream_time_base);
    }
    // The next graph takes the picture's reference; `pulled` is empty again afterwards.
    result = ff.av_buffersrc_add_frame_flags(next, pulled, 0);
    // The next graph has already ended, so the rest is dropped.
    if (result == AVERROR_EOF) return;
    if (result < 0) Fail(msg::kFilterVideo, result);
  }
  // The end reaches the next graph when the caller signals it or the stage's own graph ends. It is
  // sent once, because `ended` makes later calls return at the top.
  if (picture == nullptr || stage.ended) {
    stage.ended = true;
    result = ff.av_buffersrc_add_frame_flags(next, nullptr, 0);
    // The next graph having already ended is not a failure.
    if (result < 0 && result != AVERROR_EOF) Fail(msg::kFilterVideo, result);
  }
}

}  // namespace zembra::engine
