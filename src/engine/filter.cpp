// The filter stage.
//
// A video output's graph has three parts, every filter in them a structured value rendered to
// the libraries' text in one place (media/filter_graph.h):
//  - the fixed chain from the decoder: deinterlacing, turning the picture upright, then the
//    output size, range and matrix in one scaler;
//  - the user's chain, their graph text between the open pads "in" and "out", seeing the
//    source's own times (a subtitle file is timed against the whole source, not against the
//    output, which starts at the start time);
//  - the sink set-up: the encoder's pixel format, and even sizes for a subsampled format when a
//    user filter may have made them odd.
// A "synth" entry among the user's filters puts the script stage (script_stage.h) in front of the
// graph: the entries before it run in the stage's own graph, and the fixed chain starts from the
// pictures the stage gives, with the entries after it as the user's chain.
// The range and matrix the encoder is flagged with are reached in the fixed chain; every scaler
// after it (the graph's own for format changes, those of the user's filters) is told that its
// pictures are in them already and keeps them. The graph's end decides the encoder's size.
//
// Audio frames go through libswresample only when their format, rate or channels differ from
// the encoder's, or when the sync method stretches audio; the converter follows the decoded
// format as it changes.
#include "engine/filter.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/encode.h"
#include "engine/engine_error.h"
#include "engine/picture.h"
#include "engine/script_stage.h"
#include "media/filter_graph.h"
#include "media/orientation.h"

namespace zembra::engine {

struct VideoFilter {
  // In front of the graph when the video filters hold a script; null otherwise.
  StageState<ScriptStage> script;
  media::FilterGraphPtr graph;
  AVFilterContext* source = nullptr;  // owned by the graph
  AVFilterContext* sink = nullptr;    // owned by the graph
  // What the graph was built for.
  int source_width = 0;
  int source_height = 0;
  int source_format = AV_PIX_FMT_NONE;
  // The encoder's picture differs in size or format from the decoder's, so a source of another
  // size can be scaled to it too.
  bool rescaled = false;
  media::FramePtr filtered;  // reused for every picture the graph gives
};

struct AudioResampler {
  media::SwrContextPtr context;
  bool converting = false;
  // The decoded format the converter was made for.
  int format = 0;
  int channels = 0;
  int rate = 0;
};

void StageStateDeleter::operator()(VideoFilter* state) const noexcept {
  std::default_delete<VideoFilter>()(state);
}
void StageStateDeleter::operator()(AudioResampler* state) const noexcept {
  std::default_delete<AudioResampler>()(state);
}

namespace {

using media::ff;
using media::FilterOption;
using media::FilterSpec;
using media::OrientationOf;

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

// The scaler options every scaler of the graph shares, and the colour the fixed chain reaches.
struct ScalerPlan {
  FilterOption flags;               // the caller's scaling algorithm
  std::vector<FilterOption> reach;  // what the fixed chain's scaler converts to
  std::vector<FilterOption> keep;   // what every later scaler keeps
  bool converts_matrix = false;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

ScalerPlan PlanScalers(const JobContext& job, const AVCodecContext& decoder,
                       const AVCodecContext& encoder) {
  ScalerPlan plan;
  std::int64_t sws_flags = SWS_BICUBIC;
  ff.av_opt_get_int(job.library_options.ScalerTemplate(), "sws_flags", 0, &sws_flags);
  plan.flags = {"flags", FormatMessage("0x%X", static_cast<unsigned>(sws_flags))};
  const bool yuv_to_yuv = IsYuv(encoder.pix_fmt) && IsYuv(decoder.pix_fmt);
  plan.range = IsYuv(encoder.pix_fmt) ? encoder.color_range : AVCOL_RANGE_UNSPECIFIED;
  const char* range_name = plan.range == AVCOL_RANGE_JPEG   ? "pc"
                           : plan.range == AVCOL_RANGE_MPEG ? "tv"
                                                            : nullptr;
  const char* source_matrix = MatrixName(decoder.colorspace);
  const char* output_matrix = MatrixName(encoder.colorspace);
  plan.converts_matrix = yuv_to_yuv && source_matrix != nullptr && output_matrix != nullptr &&
                         std::strcmp(source_matrix, output_matrix) != 0;
  if (range_name != nullptr) {
    plan.reach.push_back({"out_range", range_name});
    if (IsYuv(decoder.pix_fmt)) plan.keep.push_back({"in_range", range_name});
    plan.keep.push_back({"out_range", range_name});
  }
  if (plan.converts_matrix) {
    plan.reach.push_back({"out_color_matrix", output_matrix});
    plan.keep.push_back({"in_color_matrix", output_matrix});
    plan.keep.push_back({"out_color_matrix", output_matrix});
  }
  return plan;
}

AVFilterContext* AddFilter(AVFilterGraph& graph, const FilterSpec& wanted, const char* instance) {
  AVFilterContext* filter = nullptr;
  const std::string options = media::RenderFilterOptions(wanted);
  const int created =
      ff.avfilter_graph_create_filter(&filter, ff.avfilter_get_by_name(wanted.name.c_str()),
                                      instance, options.c_str(), nullptr, &graph);
  if (created < 0) Fail(msg::kOpenFilters, created);
  return filter;
}

void Link(AVFilterContext* from, AVFilterContext* to) {
  const int linked = ff.avfilter_link(from, 0, to, 0);
  if (linked < 0) Fail(msg::kOpenFilters, linked);
}

// Adds `chain` after `last`, in order; returns the chain's end.
AVFilterContext* AppendChain(AVFilterGraph& graph, AVFilterContext* last,
                             const std::vector<FilterSpec>& chain) {
  for (const FilterSpec& wanted : chain) {
    AVFilterContext* filter = AddFilter(graph, wanted, nullptr);
    Link(last, filter);
    last = filter;
  }
  return last;
}

// The graph's source, for pictures shaped like `decoder` (the decoder's, or the script stage's)
// on the input stream's time base.
FilterSpec SourceFilter(const InputStream& ist, const AVCodecContext& decoder) {
  const AVRational time_base = ist.stream->time_base;
  AVRational aspect = ist.stream->sample_aspect_ratio;
  if (aspect.num <= 0 || aspect.den <= 0) aspect = decoder.sample_aspect_ratio;
  if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
  return {"buffer",
          {{"video_size", FormatMessage("%dx%d", decoder.width, decoder.height)},
           {"pix_fmt", std::to_string(decoder.pix_fmt)},
           {"time_base", FormatMessage("%d/%d", time_base.num, time_base.den)},
           {"pixel_aspect", FormatMessage("%d/%d", aspect.num, aspect.den)}}};
}

// The fixed chain: deinterlacing, turning the picture upright, then the output size and colour.
std::vector<FilterSpec> FixedChain(const JobContext& job, const InputStream& ist,
                                   const AVCodecContext& decoder, const AVCodecContext& encoder,
                                   const ScalerPlan& scalers) {
  std::vector<FilterSpec> chain;
  if (job.options.VideoOptions().Deinterlace()) chain.push_back({"yadif", {}});
  const media::Orientation orientation = OrientationOf(*ist.stream);
  if (orientation.transpose != nullptr) {
    chain.push_back({"transpose", {{"dir", orientation.transpose}}});
  }
  if (orientation.hflip) chain.push_back({"hflip", {}});
  if (orientation.vflip) chain.push_back({"vflip", {}});
  const int shown_width = orientation.SwapsSize() ? decoder.height : decoder.width;
  const int shown_height = orientation.SwapsSize() ? decoder.width : decoder.height;
  const bool converts_range = scalers.range != AVCOL_RANGE_UNSPECIFIED && IsYuv(decoder.pix_fmt) &&
                              PictureRange(decoder.pix_fmt, decoder.color_range) != scalers.range;
  if (encoder.width != shown_width || encoder.height != shown_height || converts_range ||
      scalers.converts_matrix) {
    FilterSpec scale{"scale",
                     {{"w", std::to_string(encoder.width)},
                      {"h", std::to_string(encoder.height)},
                      scalers.flags}};
    scale.options.insert(scale.options.end(), scalers.reach.begin(), scalers.reach.end());
    chain.push_back(std::move(scale));
  }
  return chain;
}

// The graph's end: the encoder's pixel format.
AVFilterContext* SetUpSink(AVFilterGraph& graph, const AVCodecContext& encoder) {
  AVFilterContext* sink = AddFilter(graph, {"buffersink", {}}, "out");
  const AVPixelFormat formats[] = {encoder.pix_fmt};
  const int set =
      ff.av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const std::uint8_t*>(formats),
                        sizeof formats, AV_OPT_SEARCH_CHILDREN);
  if (set < 0) Fail(msg::kOpenFilters, set);
  return sink;
}

// Where the user's chain ends: before a scaler that evens the size out for a subsampled pixel
// format, since their filters may make it odd.
AVFilterContext* AlignedSinkEntry(AVFilterGraph& graph, AVFilterContext* sink,
                                  const AVCodecContext& encoder, const ScalerPlan& scalers) {
  int shift_w = 0;
  int shift_h = 0;
  ff.av_pix_fmt_get_chroma_sub_sample(encoder.pix_fmt, &shift_w, &shift_h);
  if (shift_w == 0 && shift_h == 0) return sink;
  FilterSpec align{"scale",
                   {{"w", FormatMessage("trunc(iw/%d)*%d", 1 << shift_w, 1 << shift_w)},
                    {"h", FormatMessage("trunc(ih/%d)*%d", 1 << shift_h, 1 << shift_h)}}};
  align.options.insert(align.options.end(), scalers.keep.begin(), scalers.keep.end());
  AVFilterContext* entry = AddFilter(graph, align, "align");
  Link(entry, sink);
  return entry;
}

// The user's graph text between `last` and `end`, shifted to the source's own times.
void ConnectUserChain(const JobContext& job, AVFilterGraph& graph, AVFilterContext* last,
                      AVFilterContext* end, const std::string& user_filters) {
  const std::int64_t start_time = job.options.StartTime();
  if (start_time > 0) {
    const std::string seconds = FormatMessage("%.6f", static_cast<double>(start_time) / 1e6);
    last = AppendChain(graph, last, {{"setpts", {{"expr", "PTS+" + seconds + "/TB"}}}});
    AVFilterContext* back =
        AddFilter(graph, {"setpts", {{"expr", "PTS-" + seconds + "/TB"}}}, "back");
    Link(back, end);
    end = back;
  }
  media::FilterInOutPtr outputs(ff.avfilter_inout_alloc());
  media::FilterInOutPtr inputs(ff.avfilter_inout_alloc());
  if (!outputs || !inputs) Fail(msg::kOpenFilters, AVERROR(ENOMEM));
  outputs->name = ff.av_strdup("in");
  outputs->filter_ctx = last;
  outputs->pad_idx = 0;
  inputs->name = ff.av_strdup("out");
  inputs->filter_ctx = end;
  inputs->pad_idx = 0;
  AVFilterInOut* open_inputs = inputs.release();
  AVFilterInOut* open_outputs = outputs.release();
  const int parsed = ff.avfilter_graph_parse_ptr(&graph, user_filters.c_str(), &open_inputs,
                                                 &open_outputs, nullptr);
  ff.avfilter_inout_free(&open_inputs);
  ff.avfilter_inout_free(&open_outputs);
  if (parsed < 0) Fail(msg::kOpenFilters, parsed);
}

// The graph from pictures shaped like `decoder` through `user_filters` to `ost`'s encoder.
void BuildGraphFrom(JobContext& job, const InputStream& ist, OutputStream& ost, VideoFilter& filter,
                    const AVCodecContext& decoder, const std::string& user_filters) {
  AVCodecContext& encoder = *ost.encoder_context;
  const ScalerPlan scalers = PlanScalers(job, decoder, encoder);
  filter.graph = media::MakeFilterGraph();
  AVFilterGraph& graph = *filter.graph;
  graph.nb_threads = 1;
  std::vector<FilterOption> later{scalers.flags};
  later.insert(later.end(), scalers.keep.begin(), scalers.keep.end());
  graph.scale_sws_opts = ff.av_strdup(media::RenderFilterOptions({"scale", later}).c_str());

  filter.source = AddFilter(graph, SourceFilter(ist, decoder), "src");
  filter.sink = SetUpSink(graph, encoder);
  AVFilterContext* last =
      AppendChain(graph, filter.source, FixedChain(job, ist, decoder, encoder, scalers));
  if (user_filters.empty()) {
    Link(last, filter.sink);
  } else {
    AVFilterContext* end = AlignedSinkEntry(graph, filter.sink, encoder, scalers);
    ConnectUserChain(job, graph, last, end, user_filters);
  }
  const int configured = ff.avfilter_graph_config(&graph, nullptr);
  if (configured < 0) Fail(msg::kOpenFilters, configured);
  encoder.width = ff.av_buffersink_get_w(filter.sink);
  encoder.height = ff.av_buffersink_get_h(filter.sink);
}

void BuildGraph(JobContext& job, const InputStream& ist, OutputStream& ost, VideoFilter& filter) {
  const std::string& user_filters = job.options.FilterOptions().VideoFilters();
  // The libraries cannot run a filter of the program's own, so a script entry
  // splits the graph: the stage takes the pictures first and the rest of the graph starts from
  // what it gives.
  const ScriptSplit split = SplitAtScript(user_filters);
  filter.script.reset();
  if (split.found) {
    filter.script = OpenScriptStage(job, ist, split);
    BuildGraphFrom(job, ist, ost, filter, ScriptStageOutput(*filter.script), split.after);
  } else {
    BuildGraphFrom(job, ist, ost, filter, *ist.decoder_context, user_filters);
  }
}

// A new graph for pictures of a new size, taking them to the same encoder size.
void RebuildGraph(JobContext& job, InputStream& ist, OutputStream& ost, const AVFrame& picture) {
  VideoFilter& filter = *ost.video_filter;
  if (!filter.rescaled) {
    Fail(FormatMessage(msg::kFrameSizeChanged, ist.file_no, ist.stream_no, picture.width,
                       picture.height,
                       ff.av_get_pix_fmt_name(static_cast<AVPixelFormat>(picture.format))));
  }
  AVCodecContext& decoder = *ist.decoder_context;
  decoder.width = picture.width;
  decoder.height = picture.height;
  decoder.pix_fmt = static_cast<AVPixelFormat>(picture.format);
  filter.source_width = picture.width;
  filter.source_height = picture.height;
  filter.source_format = picture.format;
  const int width = ost.encoder_context->width;
  const int height = ost.encoder_context->height;
  BuildGraph(job, ist, ost, filter);
  ost.encoder_context->width = width;
  ost.encoder_context->height = height;
}

bool SameLayout(const AVChannelLayout& a, const AVChannelLayout& b) {
  return ff.av_channel_layout_compare(&a, &b) == 0;
}

// Creates, replaces or drops the converter when the decoded format changes.
void PrepareResampler(JobContext& job, OutputStream& ost, const AVFrame& frame) {
  if (!ost.resampler) ost.resampler = MakeStageState<AudioResampler>();
  AudioResampler& resampler = *ost.resampler;
  const AVCodecContext& encoder = *ost.encoder_context;
  const int sync_method = job.options.AudioOptions().AudioSyncMethod();
  const bool changed = frame.format != resampler.format ||
                       frame.ch_layout.nb_channels != resampler.channels ||
                       frame.sample_rate != resampler.rate;
  if (changed) {
    resampler.format = frame.format;
    resampler.channels = frame.ch_layout.nb_channels;
    resampler.rate = frame.sample_rate;
    resampler.context.reset();
  }
  const bool differs = frame.format != encoder.sample_fmt ||
                       frame.sample_rate != encoder.sample_rate ||
                       !SameLayout(frame.ch_layout, encoder.ch_layout);
  resampler.converting = differs || sync_method > 1;
  if (!resampler.converting || resampler.context) return;
  SwrContext* context = nullptr;
  // The library's prototype takes the layouts without const; it does not change them.
  int result = ff.swr_alloc_set_opts2(
      &context, const_cast<AVChannelLayout*>(&encoder.ch_layout), encoder.sample_fmt,
      encoder.sample_rate, const_cast<AVChannelLayout*>(&frame.ch_layout),
      static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
  resampler.context.reset(context);
  if (result >= 0) result = ff.swr_init(context);
  if (result < 0) {
    resampler.context.reset();
    Fail(FormatMessage(msg::kResample, frame.ch_layout.nb_channels, frame.sample_rate,
                       encoder.ch_layout.nb_channels, encoder.sample_rate),
         result);
  }
}

}  // namespace

AVRational OpenVideoFilter(JobContext& job, const InputStream& ist, OutputStream& ost) {
  const AVCodecContext& decoder = *ist.decoder_context;
  const AVCodecContext& encoder = *ost.encoder_context;
  ost.video_filter = MakeStageState<VideoFilter>();
  VideoFilter& filter = *ost.video_filter;
  filter.source_width = decoder.width;
  filter.source_height = decoder.height;
  filter.source_format = decoder.pix_fmt;
  BuildGraph(job, ist, ost, filter);
  filter.rescaled = encoder.width != decoder.width || encoder.height != decoder.height ||
                    encoder.pix_fmt != decoder.pix_fmt;
  return ff.av_buffersink_get_sample_aspect_ratio(filter.sink);
}

bool RescalesVideo(const OutputStream& ost) {
  return ost.video_filter && ost.video_filter->rescaled;
}

void FilterVideo(JobContext& job, InputStream& ist, OutputStream& ost, AVFrame* picture) {
  VideoFilter& filter = *ost.video_filter;
  if (picture != nullptr &&
      (picture->width != filter.source_width || picture->height != filter.source_height ||
       picture->format != filter.source_format)) {
    RebuildGraph(job, ist, ost, *picture);
  }
  if (filter.script) {
    // With a script in the filters the picture passes the script host first.
    FeedScriptStage(job, *filter.script, picture, filter.source);
  } else {
    const int added =
        ff.av_buffersrc_add_frame_flags(filter.source, picture, AV_BUFFERSRC_FLAG_KEEP_REF);
    // The graph takes nothing more once it has been told the pictures ended.
    if (added < 0 && added != AVERROR_EOF) Fail(msg::kFilterVideo, added);
  }
  if (!filter.filtered) filter.filtered = media::MakeFrame();
  AVFrame* filtered = filter.filtered.get();
  const AVRational sink_base = ff.av_buffersink_get_time_base(filter.sink);
  const std::int64_t recording_time = job.options.RecordingTime();
  const std::int64_t max_frames = job.options.VideoOptions().MaxFrames();
  // A filter may give pictures without end (loop, a generator): stop pulling once the output
  // has what it may take or the user stops.
  while (ost.written < max_frames && !job.StopRequested()) {
    const int got = ff.av_buffersink_get_frame(filter.sink, filtered);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
    if (got < 0) Fail(msg::kFilterVideo, got);
    const FrameUnref release{filtered};
    if (filtered->pts == AV_NOPTS_VALUE) continue;
    const std::int64_t time = ff.av_rescale_q(filtered->pts, sink_base, kMicroseconds);
    const double position = static_cast<double>(time - job.temp_start_time) / 1e6;
    if (recording_time != kRecordingTimeUnlimited &&
        position >= static_cast<double>(recording_time) / 1e6) {
      // The picture held back so far ends here, so the output reaches the limit now; an input
      // without end (a capture) would otherwise be read for ever.
      WriteVideo(job, ost, ist, *filtered, position, 0);
      break;
    }
    double duration = 0;
    if (filtered->pkt_duration > 0) {
      duration = static_cast<double>(filtered->pkt_duration) * av_q2d(sink_base);
    } else if (const AVRational rate = ff.av_buffersink_get_frame_rate(filter.sink);
               rate.num > 0 && rate.den > 0) {
      duration = av_q2d(av_inv_q(rate));
    }
    WriteVideo(job, ost, ist, *filtered, position, duration);
  }
}

media::FramePtr ResampleAudio(JobContext& job, OutputStream& ost, const AVFrame& frame) {
  PrepareResampler(job, ost, frame);
  AudioResampler& resampler = *ost.resampler;
  if (!resampler.converting) {
    media::FramePtr copy = media::MakeFrame();
    if (ff.av_frame_ref(copy.get(), &frame) < 0) Fail(msg::kAudioOutMemory);
    return copy;
  }
  const int capacity = ff.swr_get_out_samples(resampler.context.get(), frame.nb_samples);
  media::FramePtr converted = MakeAudioFrame(*ost.encoder_context, std::max(capacity, 1));
  const int samples =
      ff.swr_convert(resampler.context.get(), converted->extended_data, capacity,
                     const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
  if (samples < 0) Fail(msg::kAudioConvert, samples);
  converted->nb_samples = samples;
  return converted;
}

bool CompensateAudio(OutputStream& ost, int samples, int distance) {
  if (!ost.resampler || !ost.resampler->context) return false;
  ff.swr_set_compensation(ost.resampler->context.get(), samples, distance);
  return true;
}

media::FramePtr DrainResampler(OutputStream& ost) {
  if (!ost.resampler || !ost.resampler->context) return nullptr;
  SwrContext* context = ost.resampler->context.get();
  const int pending = ff.swr_get_out_samples(context, 0);
  if (pending <= 0) return nullptr;
  media::FramePtr tail = MakeAudioFrame(*ost.encoder_context, pending);
  const int samples = ff.swr_convert(context, tail->extended_data, pending, nullptr, 0);
  if (samples <= 0) return nullptr;
  tail->nb_samples = samples;
  return tail;
}

}  // namespace zembra::engine
