// Creating the outputs of a run.
//
// For each output file: the container (forced or guessed from the name), the kinds of stream it
// gets (what the container does by default, what the options ask for, and what the inputs hold),
// one video, audio and subtitle stream at most with an encoder context of its own filled from
// the options and from what the inputs carried, the file metadata, and the file itself (its
// folder created when missing). Encoders are opened by the set-up stage, once the filter graph
// has fixed the picture size.
//
// Where each file's data lands, and how it replaces what was there, is target.h's part.
#include "engine/output.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/engine_error.h"
#include "engine/input.h"
#include "engine/mux.h"
#include "engine/picture.h"
#include "engine/target.h"
#include "media/helpers.h"
#include "media/input_open.h"
#include "media/reporting.h"

namespace zembra::engine {
namespace {

using media::ff;
using media::IsCoverArt;

// Returns the text without leading or trailing spaces, tabs, CR or LF; empty or all-blank text
// gives an empty string. Example: "  eng\n" has first = 2 and last = 4, so substr(2, 3) gives
// "eng".
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// True only when the library has a descriptor for the id and that descriptor carries the
// text-subtitle property. Unknown ids count as not text, so CheckInputKinds files them under
// bitmap subtitles.
bool IsTextSubtitle(AVCodecID id) {
  const AVCodecDescriptor* descriptor = ff.avcodec_descriptor_get(id);
  return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_TEXT_SUB) != 0;
}

// Filled by CheckInputKinds. Each subtitle stream sets `subtitle` and exactly one of
// `text_subtitle` and `bitmap_subtitle`.
struct InputKinds {
  bool video = false;
  bool cover_art_only = false;  // pictures, but all of them cover art
  bool audio = false;
  bool subtitle = false;
  bool text_subtitle = false;
  bool bitmap_subtitle = false;
};

// What the inputs hold. A picture attached to an audio file is cover art, not video.
InputKinds CheckInputKinds(const JobContext& job) {
  // Every stream of every input file is looked at; one stream of a kind is enough to set its flag.
  InputKinds kinds;
  bool cover_art = false;
  for (const InputFile& input : job.input_files) {
    for (const InputStream& stream : input.streams) {
      const AVCodecParameters& parameters = *stream.stream->codecpar;
      switch (parameters.codec_type) {
        case AVMEDIA_TYPE_VIDEO:
          // Cover art pictures never set `video`; they only raise the local `cover_art` flag.
          if (IsCoverArt(*stream.stream)) {
            cover_art = true;
          } else {
            kinds.video = true;
          }
          break;
        case AVMEDIA_TYPE_AUDIO:
          kinds.audio = true;
          break;
        case AVMEDIA_TYPE_SUBTITLE:
          kinds.subtitle = true;
          (IsTextSubtitle(parameters.codec_id) ? kinds.text_subtitle : kinds.bitmap_subtitle) =
              true;
          break;
        default:
          break;
      }
    }
  }
  // Set only when a picture was found and no stream was real video. Example: an audio file with an
  // embedded picture gives video = false and cover_art_only = true.
  kinds.cover_art_only = cover_art && !kinds.video;
  return kinds;
}

// The encoder for a new stream: by name, or the container's default for the kind.
const AVCodec* ChooseEncoder(const JobContext& job, const AVOutputFormat& format,
                             const std::string& file_name, const std::string& name,
                             AVMediaType type) {
  // With no name, the codec id comes from the container and the file name. When no encoder exists
  // for that id the result is null, and AddStream then sets the codec id itself.
  if (name.empty()) {
    const AVCodecID id = ff.av_guess_codec(&format, nullptr, file_name.c_str(), nullptr, type);
    return ff.avcodec_find_encoder(id);
  }
  FindCodec(name, type, true);  // throws for unknown names and other kinds
  (void)job;
  // Reached only after FindCodec has accepted the name for this kind.
  return ff.avcodec_find_encoder_by_name(name.c_str());
}

// Containers that keep one picture beside the sound as its cover.
bool HoldsCoverArt(const AVOutputFormat& format) {
  // Exact, case-sensitive match on the muxer's short name; only these three containers count.
  for (const char* name : {"mp4", "ipod", "mp3"}) {
    if (std::strcmp(format.name, name) == 0) return true;
  }
  return false;
}

// Walks every entry: an empty key with AV_DICT_IGNORE_SUFFIX matches any key.
// AV_DICT_DONT_OVERWRITE keeps keys that `to` already holds.
void CopyTags(AVDictionary** to, const AVDictionary* from) {
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = ff.av_dict_get(from, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    ff.av_dict_set(to, entry->key, entry->value, AV_DICT_DONT_OVERWRITE);
  }
}

// Tags that describe the file the input was rather than what it holds; the output is another
// file.
bool DescribesTheFile(const char* key) {
  // The comparison ignores case, so "Encoder" or "MAJOR_BRAND" are skipped too.
  for (const char* name : {"encoder", "major_brand", "minor_version", "compatible_brands"}) {
    if (strcasecmp(key, name) == 0) return true;
  }
  return false;
}

// The first input's tags (title, artist, album, ...), where the options set no value of their
// own.
void CopyGlobalTags(AVDictionary** to, const AVDictionary* from) {
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = ff.av_dict_get(from, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    // OpenOutputFile sets the options' MetaData before calling this. Together with
    // AV_DICT_DONT_OVERWRITE, an option value always wins over the input's tag of the same key.
    if (!DescribesTheFile(entry->key)) {
      ff.av_dict_set(to, entry->key, entry->value, AV_DICT_DONT_OVERWRITE);
    }
  }
}

// A cover stream: the source's picture parameters, marked as an attached picture so that the
// muxer stores it as the cover instead of a track of one frame.
void AddCoverArt(OutputFile& output, const AVStream& source) {
  AVFormatContext& context = *output.context;
  AVStream* stream = ff.avformat_new_stream(&context, nullptr);
  if (stream == nullptr) Fail(msg::kAllocStream);
  // nb_streams already counts the new stream, so the first stream of a file gets id 0.
  stream->id = static_cast<int>(context.nb_streams) - 1;
  media::Check(ff.avcodec_parameters_copy(stream->codecpar, source.codecpar),
               "avcodec_parameters_copy");
  stream->codecpar->codec_tag = 0;  // the container's own tag for the picture format
  stream->disposition = AV_DISPOSITION_ATTACHED_PIC;
  stream->time_base = source.time_base;
  CopyTags(&stream->metadata, source.metadata);  // its description and picture type
}

void SetLanguage(AVStream& stream, const std::string& language) {
  if (!language.empty()) ff.av_dict_set(&stream.metadata, "language", language.c_str(), 0);
}

// The sample aspect ratio that gives the options' display aspect ratio at the output size.
AVRational SampleAspect(double frame_aspect, int width, int height) {
  // Any non-positive input gives 0/1, which the library reads as an unknown aspect.
  if (frame_aspect <= 0 || width <= 0 || height <= 0) return AVRational{0, 1};
  // Sample aspect = height × display aspect / width, reduced to a fraction with terms of at most
  // 255. Example: 16:9 at 720×576 gives 576 × 1.7778 / 720 = 1.4222, which becomes 64/45.
  return ff.av_d2q(height * frame_aspect / width, 255);
}

// The common start of every new stream: the stream, its slot in the encoder list, the encoder
// and its context with the thread count and a forced codec tag (0: none).
OutputStream& AddStream(JobContext& job, OutputFile& output, AVMediaType type, bool copy,
                        const std::string& encoder_name, const TStringList& bitstream_filter_names,
                        std::int32_t codec_tag) {
  AVFormatContext& context = *output.context;
  AVStream* stream = ff.avformat_new_stream(&context, nullptr);
  if (stream == nullptr) Fail(msg::kAllocStream);
  stream->id = static_cast<int>(context.nb_streams) - 1;
  // One slot per stream added here. It stays null unless an encoder was named (see below), so
  // cover streams add no slot.
  job.output_codecs.push_back(nullptr);

  OutputStream ost;
  // Relies on the caller having appended `output` to job.output_files before adding streams, as
  // OpenOutputFile does.
  ost.file_no = static_cast<int>(job.output_files.size()) - 1;  // `output` is the last one
  ost.stream_no = stream->index;
  ost.stream = stream;
  ost.type = type;
  ost.copy = copy;
  if (!copy) {
    ost.encoder = ChooseEncoder(job, *context.oformat, output.file_name, encoder_name, type);
    if (!encoder_name.empty()) job.output_codecs.back() = ost.encoder;
  }
  // A context is made for copied streams too, because the callers set fields on it (time base,
  // global header flag) in every case.
  ost.encoder_context = media::MakeCodecContext(ost.encoder);
  ost.encoder_context->codec_type = type;
  // Three cases: encoding without an encoder found takes the container's guessed id; a found
  // encoder gives its own id; stream copy leaves the id as the new context has it.
  if (ost.encoder == nullptr && !copy) {
    ost.encoder_context->codec_id =
        ff.av_guess_codec(context.oformat, nullptr, output.file_name.c_str(), nullptr, type);
  } else if (ost.encoder != nullptr) {
    ost.encoder_context->codec_id = ost.encoder->id;
  }
  // Blank filter names are dropped, so an empty line in the option list adds no filter.
  for (const std::string& name : bitstream_filter_names) {
    if (!name.empty()) ost.bitstream_filter_names.push_back(name);
  }
  ost.encoder_context->thread_count = job.options.ThreadCount();
  // Tag 0 leaves the context's tag alone; any other value is forced.
  if (codec_tag != 0) ost.encoder_context->codec_tag = static_cast<unsigned>(codec_tag);
  job.output_streams.push_back(std::move(ost));
  // The callers finish filling the stream through this reference before any other stream is added.
  return job.output_streams.back();
}

void SetGlobalHeader(AVCodecContext& encoder, AVCodecContext* template_context) {
  // Both the encoder and the recorded template, when there is one, get the flag, so options later
  // copied from the template agree with it.
  encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (template_context != nullptr) template_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

// The recorded library options whose flags fit, and the encoder's own options by name.
void ApplyRecordedOptions(JobContext& job, OutputStream& ost, AVCodecContext* template_context,
                          int mask) {
  AVCodecContext& encoder = *ost.encoder_context;
  // The mask limits the recorded options to those flagged for this stream kind and for encoding.
  job.library_options.ApplyContextOptions(&encoder, template_context, mask);
  // A value the encoder's own option refuses fails the run: carrying on would make a file
  // other than the one asked for.
  const std::vector<std::string> refused =
      job.library_options.ApplyPrivateOptions(encoder.priv_data);
  if (refused.empty()) return;
  // Finds the value given for the first refused name so the message shows "name=value". If the
  // name was recorded more than once, the last value is shown. Example: a refused preset gives
  // kInvalidOptionValue + "preset=" + its value.
  std::string value;
  for (const auto& [name, given] : job.library_options.PrivateOptions()) {
    if (name == refused.front()) value = given;
  }
  Fail(msg::kInvalidOptionValue + refused.front() + "=" + value);
}

void AddVideoStream(JobContext& job, OutputFile& output) {
  const TVideoOptions& video = job.options.VideoOptions();
  OutputStream& ost = AddStream(
      job, output, AVMEDIA_TYPE_VIDEO, video.VideoStreamCopy(), video.EncoderVideoCodecName(),
      job.options.MuxerOptions().VideoBitstreamFilters(), video.VideoCodecTag());
  AVCodecContext& encoder = *ost.encoder_context;
  AVCodecContext* video_template = job.library_options.CodecTemplate(AVMEDIA_TYPE_VIDEO);

  // Value 1 always sets global headers. Value 0 sets them only when the container asks. Any value
  // with bit 2 set asks for local headers. Example: 3 sets both flags; 2 alone sets only local
  // headers, even if the container wants global ones, because the value is not 0.
  const int global_header = video.VideoGlobalHeader();
  if ((global_header & 1) != 0 ||
      (global_header == 0 && (output.context->oformat->flags & AVFMT_GLOBALHEADER) != 0)) {
    SetGlobalHeader(encoder, video_template);
  }
  if ((global_header & 2) != 0) {
    encoder.flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    video_template->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
  }

  // These sizes already hold the options' FrameWidth and FrameHeight where OpenOutputFile put them
  // in.
  const int width = job.source.frame_width;
  const int height = job.source.frame_height;
  // For a copied stream only the stream's sample aspect is set; the packets keep their coded
  // parameters.
  if (ost.copy) {
    ost.stream->sample_aspect_ratio = SampleAspect(video.FrameAspectRatio(), width, height);
  } else {
    AVRational rate{video.FrameRate().num(), video.FrameRate().den()};
    // A zero numerator or denominator falls back to 25/1.
    if (rate.num == 0 || rate.den == 0) rate = AVRational{25, 1};
    // The recorded options go in before the rate, size and format below, so those assignments
    // override recorded options of the same fields.
    ApplyRecordedOptions(job, ost, video_template,
                         AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    if (ost.encoder != nullptr) {
      // Encoders with a fixed list of rates get the listed rate nearest to the asked one, unless
      // ForceFPS keeps the asked rate as it is.
      if (ost.encoder->supported_framerates != nullptr && !video.ForceFPS()) {
        rate = ost.encoder->supported_framerates[ff.av_find_nearest_q_idx(
            rate, ost.encoder->supported_framerates)];
      }
    }
    // The time base is the inverse of the frame rate. Example: 30000/1001 gives 1001/30000.
    encoder.time_base = AVRational{rate.den, rate.num};
    encoder.framerate = rate;
    encoder.width = width;
    encoder.height = height;
    encoder.sample_aspect_ratio = SampleAspect(video.FrameAspectRatio(), width, height);
    ost.stream->sample_aspect_ratio = encoder.sample_aspect_ratio;
    // -1 (AV_PIX_FMT_NONE) is never in an encoder's list, so FitPixelFormat then picks one from
    // the encoder.
    encoder.pix_fmt = static_cast<AVPixelFormat>(video.FramePixFormat());
    // The order matters. The format is first fitted to the encoder, then moved to plain 4:2:0 for
    // H.264 unless a format was chosen on purpose. Only then are the sizes aligned, since the
    // alignment depends on the final format's chroma subsampling.
    FitPixelFormat(encoder, ost.encoder);
    if (!job.pixel_format_chosen) KeepPlayable(encoder, ost.encoder);
    AlignToChroma(encoder);
    // A GOP size of 0 makes every frame a key frame.
    if (video.IntraOnly()) encoder.gop_size = 0;
    // With SameQuality and a qscale of 0, the fixed-quality flag is set with global_quality 0.
    // Example: qscale 4 gives 4 × FF_QP2LAMBDA (118) = 472.
    if (video.VideoQscale() != 0 || video.SameQuality()) {
      encoder.flags |= AV_CODEC_FLAG_QSCALE;
      ost.quality = video.VideoQscale() * FF_QP2LAMBDA;
      encoder.global_quality = static_cast<int>(std::lround(ost.quality));
    }
    if (!video.IntraMatrix().Empty()) {
      // The 64 coefficients from TQuantMatrix are copied into a zeroed buffer from the library's
      // allocator, which the codec context then points to.
      encoder.intra_matrix = static_cast<std::uint16_t*>(ff.av_mallocz(64 * sizeof(std::uint16_t)));
      std::copy(video.IntraQuantMatrix().begin(), video.IntraQuantMatrix().end(),
                encoder.intra_matrix);
    }
    if (!video.InterMatrix().Empty()) {
      encoder.inter_matrix = static_cast<std::uint16_t*>(ff.av_mallocz(64 * sizeof(std::uint16_t)));
      std::copy(video.InterQuantMatrix().begin(), video.InterQuantMatrix().end(),
                encoder.inter_matrix);
    }
    encoder.rc_override_count = 0;
    // With no initial occupancy given, it takes three quarters of the buffer size. Example: a
    // buffer of 1,000,000 gives 750,000; a buffer of 0 leaves it at 0.
    if (encoder.rc_initial_buffer_occupancy == 0) {
      encoder.rc_initial_buffer_occupancy = encoder.rc_buffer_size * 3 / 4;
    }
    // The option counts bits with 8 as the neutral value, while the context stores the offset from
    // 8. Example: 10 becomes 2, and the default 8 becomes 0.
    encoder.intra_dc_precision = video.IntraDcPrecision() - 8;
    if (job.options.DoPSNR()) encoder.flags |= AV_CODEC_FLAG_PSNR;
    // Pass 1 sets PASS1, pass 2 sets PASS2, and 0 sets neither; SetPass refuses every other value.
    if (video.Pass() == 1) {
      encoder.flags |= AV_CODEC_FLAG_PASS1;
    } else if (video.Pass() != 0) {
      encoder.flags |= AV_CODEC_FLAG_PASS2;
    }
  }
  // Trimmed before use; an empty result adds no language tag.
  SetLanguage(*ost.stream, Trimmed(video.VideoLanguage()));
}

void AddAudioStream(JobContext& job, OutputFile& output) {
  const TAudioOptions& audio = job.options.AudioOptions();
  OutputStream& ost = AddStream(
      job, output, AVMEDIA_TYPE_AUDIO, audio.AudioStreamCopy(), audio.EncoderAudioCodecName(),
      job.options.MuxerOptions().AudioBitstreamFilters(), audio.AudioCodecTag());
  AVCodecContext& encoder = *ost.encoder_context;
  AVCodecContext* audio_template = job.library_options.CodecTemplate(AVMEDIA_TYPE_AUDIO);
  // Unlike video, audio has no option for headers: only the container's flag decides.
  if ((output.context->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
    SetGlobalHeader(encoder, audio_template);
  }
  // A channel count of 0 or less becomes 1, and an unknown rate becomes 44100. Both already
  // include what the options forced in OpenOutputFile.
  const int channels = std::max(1, job.source.audio_channels);
  const int rate = job.source.audio_sample_rate > 0 ? job.source.audio_sample_rate : 44100;
  if (!ost.copy) {
    ApplyRecordedOptions(job, ost, audio_template,
                         AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    // -99999 is the unset default; any larger value turns on fixed-quality encoding.
    if (audio.AudioQScale() > -99999.0F) {
      encoder.flags |= AV_CODEC_FLAG_QSCALE;
      ost.quality = audio.AudioQScale() * FF_QP2LAMBDA;
      encoder.global_quality = static_cast<int>(std::lround(ost.quality));
    }
    // The input's layout when it has the asked number of channels, else the usual one.
    ff.av_channel_layout_uninit(&encoder.ch_layout);
    // The input's mask is used only when its bit count equals the channel count. Example: mask 0x3
    // with 2 channels is kept. When the options ask for 6 channels, OpenOutputFile has cleared the
    // mask, so the default 6-channel layout is used.
    if (job.source.channel_layout != 0 &&
        __builtin_popcountll(job.source.channel_layout) == channels) {
      media::Check(ff.av_channel_layout_from_mask(&encoder.ch_layout, job.source.channel_layout),
                   "av_channel_layout_from_mask");
    } else {
      ff.av_channel_layout_default(&encoder.ch_layout, channels);
    }
    // The source format and rate are set first and then moved to the nearest values the encoder
    // lists.
    encoder.sample_fmt = job.source.audio_sample_fmt;
    encoder.sample_rate = rate;
    FitSampleFormat(encoder, ost.encoder);
    FitSampleRate(encoder, ost.encoder);
  }
  // The time base is 1/sample rate. When the context has no positive rate (copied streams skip the
  // block above), the source rate, or 44100, is used.
  encoder.time_base = AVRational{1, encoder.sample_rate > 0 ? encoder.sample_rate : rate};
  SetLanguage(*ost.stream, Trimmed(audio.AudioLanguage()));
}

void AddSubtitleStream(JobContext& job, OutputFile& output) {
  const TSubtitleOptions& subtitle = job.options.SubtitleOptions();
  // The codec name is trimmed here, while the subtitle language below is used as it is.
  OutputStream& ost =
      AddStream(job, output, AVMEDIA_TYPE_SUBTITLE, subtitle.SubtitleStreamCopy(),
                Trimmed(subtitle.SubtitleCodecName()),
                job.options.MuxerOptions().SubtitleBitstreamFilters(), subtitle.SubtitleCodecTag());
  AVCodecContext& encoder = *ost.encoder_context;
  AVCodecContext* subtitle_template = job.library_options.CodecTemplate(AVMEDIA_TYPE_SUBTITLE);
  if ((output.context->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
    SetGlobalHeader(encoder, subtitle_template);
  }
  // Copied subtitle streams get no recorded options.
  if (!ost.copy) {
    ApplyRecordedOptions(job, ost, subtitle_template,
                         AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
  }
  SetLanguage(*ost.stream, subtitle.SubtitleLanguage());
}

// The subtitle encoder the container would use takes text or pictures; an input whose
// subtitles are of the other kind cannot feed it.
bool SubtitleEncoderFits(const InputKinds& kinds, const AVOutputFormat& format,
                         const std::string& file_name, const std::string& encoder_name) {
  AVCodecID id = AV_CODEC_ID_NONE;
  if (encoder_name.empty()) {
    id = ff.av_guess_codec(&format, nullptr, file_name.c_str(), nullptr, AVMEDIA_TYPE_SUBTITLE);
  } else if (const AVCodec* codec = ff.avcodec_find_encoder_by_name(encoder_name.c_str())) {
    id = codec->id;
  }
  // Also true when no subtitle codec can be found for the container or the name, so that case does
  // not drop the stream here.
  if (id == AV_CODEC_ID_NONE) return true;  // the name is checked, with its message, later
  // The encoder's kind must match what the inputs hold. Example: a text-subtitle encoder with only
  // bitmap subtitles in the inputs gives false, and the output gets no subtitle stream.
  return IsTextSubtitle(id) ? kinds.text_subtitle : kinds.bitmap_subtitle;
}

// The muxer that writes one numbered file per picture.
bool IsImageSequence(const AVOutputFormat& format) {
  return std::strcmp(format.name, "image2") == 0;
}

// Decides where output `output` is written and opens it there.
void OpenTarget(JobContext& job, OutputFile& output) {
  AVFormatContext& context = *output.context;
  // Muxers flagged AVFMT_NOFILE do their own I/O. Such a muxer counts as a numbered sequence only
  // when it is image2 and the name holds a number pattern.
  const bool writes_file = (context.oformat->flags & AVFMT_NOFILE) == 0;
  const bool sequence = !writes_file && IsImageSequence(*context.oformat) &&
                        ff.av_filename_number_test(output.file_name.c_str()) != 0;
  // The context's URL is replaced by the place PrepareTarget chose; the old string is freed first.
  const std::string url = PrepareTarget(output, writes_file, sequence, job.replace_numbered_files);
  ff.av_freep(&context.url);
  context.url = ff.av_strdup(url.c_str());
  // Muxers that do their own I/O get no I/O context here.
  if (!writes_file) return;
  // Passing the context's interrupt callback lets it abort a blocking open.
  const int opened = ff.avio_open2(&context.pb, url.c_str(), AVIO_FLAG_WRITE,
                                   &context.interrupt_callback, nullptr);
  // A negative result fails the run with that error code.
  if (opened < 0) Fail(msg::kOpenOutput + output.file_name, opened);
}

// Used in messages; every other media type is called "data".
const char* KindName(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return "video";
    case AVMEDIA_TYPE_AUDIO:
      return "audio";
    case AVMEDIA_TYPE_SUBTITLE:
      return "subtitle";
    default:
      return "data";
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  // Same device and inode means the same file, whatever the names or links.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// Returns the first cover art stream, in input and stream order, that has a non-empty attached
// picture coded as PNG or MJPEG. Pictures in other codecs are passed over, and the result is null
// when none fits.
const AVStream* CoverArtSource(const JobContext& job) {
  for (const InputFile& input : job.input_files) {
    for (const InputStream& ist : input.streams) {
      const AVStream& stream = *ist.stream;
      const AVCodecID id = stream.codecpar->codec_id;
      if (IsCoverArt(stream) && stream.attached_pic.size > 0 &&
          (id == AV_CODEC_ID_PNG || id == AV_CODEC_ID_MJPEG)) {
        return &stream;
      }
    }
  }
  return nullptr;
}

void RefuseOutputOverInput(const std::vector<std::string>& inputs,
                           const std::vector<std::string>& outputs) {
  // Only local names are compared; any other kind of name is skipped on both sides.
  for (const std::string& output : outputs) {
    if (!media::IsLocalName(output)) continue;
    const std::string target = media::LocalPath(output);
    std::error_code error;
    const auto target_name = std::filesystem::weakly_canonical(target, error);
    // When the output path cannot be made canonical, only the inode test below is used.
    const bool named = !error;
    struct stat target_stat {};
    const bool exists = stat(target.c_str(), &target_stat) == 0;
    for (const std::string& input : inputs) {
      if (!media::IsLocalName(input)) continue;
      const std::string source = media::LocalPath(input);
      struct stat source_stat {};
      // Two tests. The first compares device and inode of two existing regular files, which
      // catches hard links and different spellings of one path. The second compares canonical
      // paths, which also covers outputs that do not exist yet.
      bool same = exists && stat(source.c_str(), &source_stat) == 0 &&
                  SameFile(source_stat, target_stat) && S_ISREG(source_stat.st_mode);
      if (!same && named) {
        const auto source_name = std::filesystem::weakly_canonical(source, error);
        same = !error && source_name == target_name;
      }
      if (same) Fail(msg::kOutputIsInput + output);
    }
  }
}

// Per output: while not stopped, an audio or video stream without a single packet fails the run;
// subtitle and data streams may stay empty. When stopped, a file that received nothing is left
// untouched here.
void CompleteOutputFiles(JobContext& job, bool stopped) {
  for (std::size_t f = 0; f < job.output_files.size(); ++f) {
    OutputFile& output = job.output_files[f];
    bool received = false;
    for (const OutputStream& ost : job.output_streams) {
      if (ost.file_no != static_cast<int>(f)) continue;
      if (PacketsWritten(ost) > 0) {
        received = true;
      } else if (!stopped && (ost.type == AVMEDIA_TYPE_AUDIO || ost.type == AVMEDIA_TYPE_VIDEO)) {
        Fail(FormatMessage(msg::kNothingWritten, ost.file_no, ost.stream_no, KindName(ost.type),
                           output.file_name.c_str()));
      }
    }
    if (stopped && !received) continue;
    AVFormatContext& context = *output.context;
    if ((context.oformat->flags & AVFMT_NOFILE) == 0 && context.pb != nullptr) {
      // The write error is read before avio_closep frees the context. Either failure fails the
      // run, and the write error is the one reported when both happen.
      const int write_error = context.pb->error;
      const int closed = ff.avio_closep(&context.pb);
      if (write_error < 0 || closed < 0) {
        Fail(msg::kWriteOutput + output.file_name, write_error < 0 ? write_error : closed);
      }
    }
    // A sequence cut short is not kept: its pictures would pass for the whole of it.
    if (stopped && output.sequence) continue;
    // CommitTarget moves the finished file to its place, as target.h describes.
    CommitTarget(output, job.replace_numbered_files);
  }
}

void DiscardOutputFiles(JobContext& job) noexcept {
  for (OutputFile& output : job.output_files) {
    // Outputs with no temporary path and no created folders have nothing to undo.
    if (output.temporary_path.empty() && output.created_folders.empty()) continue;
    // The I/O context is closed before DiscardTarget, and only for muxers that write through it.
    if (output.context && output.context->pb != nullptr && output.context->oformat != nullptr &&
        (output.context->oformat->flags & AVFMT_NOFILE) == 0) {
      ff.avio_closep(&output.context->pb);
    }
    DiscardTarget(output);
  }
}

void AlignToChroma(AVCodecContext& encoder) {
  int shift_w = 0;
  int shift_h = 0;
  // A missing or unknown pixel format leaves the sizes as they are.
  if (encoder.pix_fmt == AV_PIX_FMT_NONE ||
      ff.av_pix_fmt_get_chroma_sub_sample(encoder.pix_fmt, &shift_w, &shift_h) < 0) {
    return;
  }
  const int step_w = 1 << shift_w;
  const int step_h = 1 << shift_h;
  // The nearest accepted size, rounding halves down.
  auto align = [](int value, int step) {
    const int down = value / step * step;
    // Rounds to the nearest multiple of the step, halves down, and never below one step. Example
    // with step 2: 721 gives 720, and 1 gives 2. With step 4: 722 gives 720, and 723 gives 724.
    return value - down <= step / 2 || down == 0 ? std::max(down, step) : down + step;
  };
  encoder.width = align(encoder.width, step_w);
  encoder.height = align(encoder.height, step_h);
}

void FitPixelFormat(AVCodecContext& encoder_context, const AVCodec* encoder) {
  if (encoder == nullptr || encoder->pix_fmts == nullptr) return;
  const AVPixelFormat* candidates = encoder->pix_fmts;
  static constexpr AVPixelFormat kMjpegFormats[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P,
                                                    AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P,
                                                    AV_PIX_FMT_NONE};
  static constexpr AVPixelFormat kLjpegFormats[] = {
      AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV420P,
      AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,  AV_PIX_FMT_BGRA,     AV_PIX_FMT_NONE};
  // Today's MJPEG encoder lists limited-range formats too but refuses them unless unofficial
  // output is allowed; within the rules it takes only the full-range ones.
  static constexpr AVPixelFormat kMjpegFullRange[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P,
                                                      AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_NONE};
  // Below normal compliance, MJPEG and LJPEG use the wider fixed lists. At stricter than
  // unofficial compliance, MJPEG is limited to the full-range list.
  if (encoder_context.strict_std_compliance < FF_COMPLIANCE_NORMAL) {
    if (encoder->id == AV_CODEC_ID_MJPEG) candidates = kMjpegFormats;
    if (encoder->id == AV_CODEC_ID_LJPEG) candidates = kLjpegFormats;
  } else if (encoder->id == AV_CODEC_ID_MJPEG &&
             encoder_context.strict_std_compliance > FF_COMPLIANCE_UNOFFICIAL) {
    candidates = kMjpegFullRange;
  }
  // A format already in the candidate list is kept.
  for (const AVPixelFormat* format = candidates; *format != AV_PIX_FMT_NONE; ++format) {
    if (*format == encoder_context.pix_fmt) return;
  }
  // Otherwise the first full-range MJPEG format is used when that list applied; in every other
  // case the encoder's first listed format is used, even when a JPEG list was the one checked.
  encoder_context.pix_fmt = candidates == kMjpegFullRange ? candidates[0] : encoder->pix_fmts[0];
}

void KeepPlayable(AVCodecContext& encoder_context, const AVCodec* encoder) {
  // Acts only on H.264 encoders that list their formats.
  if (encoder == nullptr || encoder->id != AV_CODEC_ID_H264 || encoder->pix_fmts == nullptr) return;
  if (IsPlain420(encoder_context.pix_fmt)) return;
  // Switches to YUV420P only when the encoder lists it; otherwise the format stays.
  for (const AVPixelFormat* format = encoder->pix_fmts; *format != AV_PIX_FMT_NONE; ++format) {
    if (*format == AV_PIX_FMT_YUV420P) {
      encoder_context.pix_fmt = AV_PIX_FMT_YUV420P;
      return;
    }
  }
}

void FitSampleFormat(AVCodecContext& encoder_context, const AVCodec* encoder) {
  // A format the encoder lists is kept; otherwise the encoder's first listed format is used.
  if (encoder == nullptr || encoder->sample_fmts == nullptr) return;
  for (const AVSampleFormat* format = encoder->sample_fmts; *format != AV_SAMPLE_FMT_NONE;
       ++format) {
    if (*format == encoder_context.sample_fmt) return;
  }
  encoder_context.sample_fmt = encoder->sample_fmts[0];
}

void FitSampleRate(AVCodecContext& encoder_context, const AVCodec* encoder) {
  if (encoder == nullptr || encoder->supported_samplerates == nullptr) return;
  const int* best = encoder->supported_samplerates;
  // The list ends with 0. The nearest rate by absolute difference wins, and ties keep the earlier
  // entry. Example: 44100 with a list of 48000 and 32000 gives 48000 (difference 3900 against
  // 12100) and logs a warning.
  for (const int* rate = encoder->supported_samplerates; *rate != 0; ++rate) {
    if (std::abs(encoder_context.sample_rate - *rate) <
        std::abs(encoder_context.sample_rate - *best)) {
      best = rate;
    }
  }
  if (*best != encoder_context.sample_rate) {
    ff.av_log(&encoder_context, AV_LOG_WARNING,
              "Requested sampling rate unsupported using closest supported (%d)\n", *best);
  }
  encoder_context.sample_rate = *best;
}

void OpenOutputFile(JobContext& job, const std::string& file_name, int index) {
  // The index must equal the number of outputs opened so far, so outputs are added in order.
  if (static_cast<std::size_t>(index) != job.output_files.size()) {
    throw std::logic_error("outputs are opened in order");
  }
  const TAVConvertOptions& options = job.options;
  const TAudioOptions& audio = options.AudioOptions();
  const TVideoOptions& video = options.VideoOptions();
  const TSubtitleOptions& subtitle = options.SubtitleOptions();

  // What the options ask for wins over what the inputs carried.
  if (audio.AudioChannels() != 0) {
    job.source.audio_channels = audio.AudioChannels();
    job.source.channel_layout = 0;
  }
  if (audio.AudioSampleRate() != 0) job.source.audio_sample_rate = audio.AudioSampleRate();
  // The enum is one above the library's number. Example: sfS16 (2) becomes sample format 1.
  if (audio.AudioSampleFmt() != TAVAudioSampleFormat::sfAuto) {
    job.source.audio_sample_fmt =
        static_cast<AVSampleFormat>(static_cast<int>(audio.AudioSampleFmt()) - 1);
  }
  if (video.FrameWidth() != 0) job.source.frame_width = video.FrameWidth();
  if (video.FrameHeight() != 0) job.source.frame_height = video.FrameHeight();
  // A negative size after these overrides is reported with kCropOutside.
  if (job.source.frame_width < 0 || job.source.frame_height < 0) {
    media::ShowError(msg::kCropOutside);
  }

  // A forced container holds for every output; otherwise each output's own name decides.
  const AVOutputFormat* guessed = job.file_oformat != nullptr
                                      ? job.file_oformat
                                      : ff.av_guess_format(nullptr, file_name.c_str(), nullptr);
  if (guessed == nullptr) {
    Fail(FormatMessage(msg::kNoOutputFormat, file_name.c_str()));
  }
  OutputFile output;
  output.file_name = file_name;
  output.context.reset(ff.avformat_alloc_context());
  // A failed allocation throws an ENOMEM error.
  if (!output.context) throw media::AvError(AVERROR(ENOMEM), "avformat_alloc_context");
  AVFormatContext& context = *output.context;
  context.oformat = guessed;
  const AVOutputFormat& format = *guessed;

  // A kind is wanted when the container has a default codec for it, when stream copy is on, or
  // when an encoder is named.
  bool want_video = format.video_codec != AV_CODEC_ID_NONE || video.VideoStreamCopy() ||
                    !video.EncoderVideoCodecName().empty();
  bool want_audio = format.audio_codec != AV_CODEC_ID_NONE || audio.AudioStreamCopy() ||
                    !audio.EncoderAudioCodecName().empty();
  bool want_subtitle = format.subtitle_codec != AV_CODEC_ID_NONE || subtitle.SubtitleStreamCopy() ||
                       !Trimmed(subtitle.SubtitleCodecName()).empty();
  bool cover_art_only = false;
  // With inputs, a kind stays wanted only when some input holds it. Subtitles also need the
  // encoder's text or bitmap kind to match, unless they are copied. With no inputs, the choices
  // above stand.
  if (!job.input_files.empty()) {
    const InputKinds kinds = CheckInputKinds(job);
    // Computed before want_video is narrowed by the inputs.
    cover_art_only = want_video && kinds.cover_art_only;
    want_video = want_video && kinds.video;
    want_audio = want_audio && kinds.audio;
    want_subtitle =
        want_subtitle && kinds.subtitle &&
        (subtitle.SubtitleStreamCopy() ||
         SubtitleEncoderFits(kinds, format, file_name, Trimmed(subtitle.SubtitleCodecName())));
  }
  // The disable flags come last and override every choice above.
  if (video.VideoDisable()) want_video = false;
  if (audio.AudioDisable()) want_audio = false;
  if (subtitle.SubtitleDisable()) want_subtitle = false;
  // The cover belongs to the sound: it comes along wherever the sound goes into a container that
  // keeps one, also when an audio profile turns video off.
  const AVStream* cover = want_audio && HoldsCoverArt(format) ? CoverArtSource(job) : nullptr;
  // The warning appears only when video was wanted, the only pictures were cover art, and no cover
  // stream is added.
  if (cover_art_only && cover == nullptr) {
    job.log(AV_LOG_WARNING,
            "The input's only picture is cover art: the output gets no video stream\n");
  }

  // Appended before the streams are added, because AddStream takes the file number from the list's
  // size. `context` still points to the same format context after the move.
  job.output_files.push_back(std::move(output));
  OutputFile& added = job.output_files.back();
  // Streams are added in a fixed order: video, audio, subtitle, then the cover.
  if (want_video) AddVideoStream(job, added);
  if (want_audio) AddAudioStream(job, added);
  if (want_subtitle) AddSubtitleStream(job, added);
  if (cover != nullptr) AddCoverArt(added, *cover);

  for (const std::string& line : options.MetaData()) {
    const base::NameValue tag = base::SplitNameValue(line);
    // Lines without a value part are skipped.
    if (!tag.has_value) continue;
    ff.av_dict_set(&context.metadata, std::string(tag.name).c_str(), std::string(tag.value).c_str(),
                   0);
  }
  // Only keys the options left unset are taken from the first input.
  if (!job.input_files.empty()) {
    CopyGlobalTags(&context.metadata, job.input_files.front().context->metadata);
  }

  // Muxers that need a number pattern in the file name fail when the name has none.
  if ((format.flags & AVFMT_NEEDNUMBER) != 0 && !ff.av_filename_number_test(file_name.c_str())) {
    Fail(msg::kUnexpected);
  }
  // The target is opened only after all streams and metadata are in place.
  OpenTarget(job, added);
  // Seconds become rounded microseconds. Example: 0.7 gives 700000.
  context.max_delay = static_cast<int>(std::lround(options.MuxerOptions().MuxMaxDelay() * 1e6));
  context.flags |= AVFMT_FLAG_NONBLOCK;
  // The recorded format options are applied last and can override the settings above.
  job.library_options.ApplyContextOptions(&context, job.library_options.FormatTemplate(),
                                          AV_OPT_FLAG_ENCODING_PARAM);
}

}  // namespace zembra::engine
