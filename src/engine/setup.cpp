// Preparing a run after the files are open.
//
// Each output stream is given the input stream that feeds it: by the stream maps, or else the
// idle stream of its kind that the probe read most frames of (cover art never feeds video).
// Copied streams take over the input's parameters; encoded video gets a filter graph from the
// decoder's pictures to the encoder's size and format (deinterlacing, scaling and the user's
// filters in between), whose end decides the encoder's picture size. Then the encoders and
// decoders are opened, the chapters carried over and the headers written.
#include "engine/setup.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/engine_error.h"
#include "engine/output.h"
#include "engine/script_stage.h"

namespace zembra::engine {
namespace {

using media::ff;

int ParseInteger(const std::string& text) {
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) {
    throw EngineError("'" + text + "' is not a valid integer value");
  }
  return value;
}

bool IsCoverArt(const AVStream& stream) {
  return (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

// How a stream's stored pictures are turned to be seen as meant. The display matrix maps a stored
// pixel (x, y) to the shown (a*x + c*y, b*x + d*y); quarter turns and mirrors are exact and cheap
// to apply, any other angle is left as stored.
struct Orientation {
  const char* transpose = nullptr;  // direction of the transpose filter, or none
  bool hflip = false;
  bool vflip = false;
  bool SwapsSize() const { return transpose != nullptr; }
};

Orientation OrientationOf(const AVStream& stream) {
  std::size_t size = 0;
  const auto* matrix = reinterpret_cast<const std::int32_t*>(
      ff.av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
  if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) return {};
  // Each column gives one shown coordinate; a column scaled for non-square pixels still names
  // its axis.
  const double column_x = std::max(std::abs(matrix[0] / 65536.0), std::abs(matrix[3] / 65536.0));
  const double column_y = std::max(std::abs(matrix[1] / 65536.0), std::abs(matrix[4] / 65536.0));
  if (column_x == 0 || column_y == 0) return {};
  int unit[4] = {};
  const double entries[4] = {matrix[0] / 65536.0 / column_x, matrix[1] / 65536.0 / column_y,
                             matrix[3] / 65536.0 / column_x, matrix[4] / 65536.0 / column_y};
  for (int i = 0; i < 4; ++i) {
    const double magnitude = std::abs(entries[i]);
    if (magnitude > 0.01 && magnitude < 0.99) return {};
    unit[i] = magnitude < 0.5 ? 0 : entries[i] > 0 ? 1 : -1;
  }
  const int a = unit[0];
  const int b = unit[1];
  const int c = unit[2];
  const int d = unit[3];
  Orientation orientation;
  if (b == 0 && c == 0 && a != 0 && d != 0) {
    orientation.hflip = a < 0;
    orientation.vflip = d < 0;
  } else if (a == 0 && d == 0 && b != 0 && c != 0) {
    // Shown x follows stored y (c), shown y follows stored x (b).
    if (b < 0 && c > 0) {
      orientation.transpose = "cclock";
    } else if (b > 0 && c < 0) {
      orientation.transpose = "clock";
    } else {
      orientation.transpose = b > 0 ? "cclock_flip" : "clock_flip";
    }
  }
  return orientation;
}

bool IsYuv(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = ff.av_pix_fmt_desc_get(format);
  return descriptor != nullptr && descriptor->nb_components >= 3 &&
         (descriptor->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER |
                               AV_PIX_FMT_FLAG_HWACCEL)) == 0;
}

// The JPEG pixel formats are full range by definition, whatever the flag says.
bool IsFullRangeFormat(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return false;
  }
}

// The range pictures of `format` flagged `flagged` are in; unflagged YUV is shown as limited.
AVColorRange PictureRange(AVPixelFormat format, AVColorRange flagged) {
  if (IsFullRangeFormat(format)) return AVCOL_RANGE_JPEG;
  if (flagged != AVCOL_RANGE_UNSPECIFIED) return flagged;
  return IsYuv(format) ? AVCOL_RANGE_MPEG : AVCOL_RANGE_UNSPECIFIED;
}

// Codecs whose own bitstream says that it holds full-range pictures; elsewhere the flag would
// live in the container alone, which not every container has.
bool SignalsFullRange(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1:
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_LJPEG:
      return true;
    default:
      return false;
  }
}

bool IsJpeg(AVCodecID id) { return id == AV_CODEC_ID_MJPEG || id == AV_CODEC_ID_LJPEG; }

// The scaler's name for the YUV matrix `space`, or null for one it has no name for.
const char* MatrixName(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT709:
      return "bt709";
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      return "bt601";
    case AVCOL_SPC_FCC:
      return "fcc";
    case AVCOL_SPC_SMPTE240M:
      return "smpte240m";
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return "bt2020";
    default:
      return nullptr;
  }
}

// The source's colour description goes to the encoder where the caller set none. A full-range
// source stays full range where the codec can say so; elsewhere the filter graph converts it to
// the limited range the output is then flagged with. JPEG pictures are read with their own
// matrix whatever a flag says, so they are written with it.
void CarryColour(const AVCodecContext& decoder, AVCodecContext& encoder) {
  if (encoder.color_primaries == AVCOL_PRI_UNSPECIFIED) {
    encoder.color_primaries = decoder.color_primaries;
  }
  if (encoder.color_trc == AVCOL_TRC_UNSPECIFIED) encoder.color_trc = decoder.color_trc;
  const bool source_yuv = IsYuv(decoder.pix_fmt);
  if (!IsYuv(encoder.pix_fmt)) return;
  if (encoder.colorspace == AVCOL_SPC_UNSPECIFIED) {
    if (IsJpeg(encoder.codec_id)) {
      encoder.colorspace = AVCOL_SPC_BT470BG;
    } else if (source_yuv) {
      encoder.colorspace = decoder.colorspace;
    }
  }
  if (IsFullRangeFormat(encoder.pix_fmt)) {
    encoder.color_range = AVCOL_RANGE_JPEG;
    return;
  }
  // A range the caller set stands; pictures converted from RGB keep the scaler's usual range.
  if (encoder.color_range != AVCOL_RANGE_UNSPECIFIED || !source_yuv) return;
  const AVColorRange source =
      IsFullRangeFormat(decoder.pix_fmt) ? AVCOL_RANGE_JPEG : decoder.color_range;
  if (source == AVCOL_RANGE_JPEG) {
    encoder.color_range = SignalsFullRange(encoder.codec_id) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  } else {
    encoder.color_range = source;
  }
}

bool InProgram(const AVFormatContext& context, int program_id, int stream_index) {
  for (unsigned p = 0; p < context.nb_programs; ++p) {
    const AVProgram& program = *context.programs[p];
    if (program.id != program_id) continue;
    for (unsigned s = 0; s < program.nb_stream_indexes; ++s) {
      if (static_cast<int>(program.stream_index[s]) == stream_index) return true;
    }
  }
  return false;
}

void BuildTables(JobContext& job) {
  job.input_streams.clear();
  for (std::size_t f = 0; f < job.input_files.size(); ++f) {
    InputFile& input = job.input_files[f];
    input.first_stream = static_cast<int>(job.input_streams.size());
    input.stream_count = static_cast<int>(input.streams.size());
    input.at_end = false;
    for (std::size_t s = 0; s < input.streams.size(); ++s) {
      InputStream& ist = input.streams[s];
      ist.file_no = static_cast<int>(f);
      ist.stream_no = static_cast<int>(s);
      ist.idle = true;
      if (input.rate_emu) ist.wall_start = ff.av_gettime();
      job.input_streams.push_back(&ist);
    }
  }
  for (const OutputFile& output : job.output_files) {
    if (output.context->nb_streams == 0 &&
        (output.context->oformat->flags & AVFMT_NOSTREAMS) == 0) {
      throw EngineError("Output file does not contain any stream");
    }
  }
}

void CheckStreamMaps(const JobContext& job) {
  if (job.stream_maps.empty()) return;
  if (job.stream_maps.size() != job.output_streams.size()) {
    throw EngineError("Number of stream maps must match number of output streams");
  }
  auto exists = [&](int file, int stream) {
    return file >= 0 && static_cast<std::size_t>(file) < job.input_files.size() && stream >= 0 &&
           stream < job.input_files[static_cast<std::size_t>(file)].stream_count;
  };
  for (const StreamMapEntry& map : job.stream_maps) {
    if (!exists(map.file_no, map.stream_no)) {
      throw EngineError(
          FormatMessage("Could not find input stream #%d.%d", map.file_no, map.stream_no));
    }
    if (!exists(map.sync_file_no, map.sync_stream_no)) {
      throw EngineError(
          FormatMessage("Could not find sync stream #%d.%d", map.sync_file_no, map.sync_stream_no));
    }
  }
}

int StreamPosition(const JobContext& job, int file, int stream) {
  return job.input_files[static_cast<std::size_t>(file)].first_stream + stream;
}

// Whether `ist` may feed an output stream of `type` when nothing maps it.
bool Qualifies(const InputStream& ist, AVMediaType type) {
  const AVStream& stream = *ist.stream;
  if (stream.codecpar->codec_type != type || stream.discard == AVDISCARD_ALL) return false;
  return type != AVMEDIA_TYPE_VIDEO || !IsCoverArt(stream);
}

void ChooseSources(JobContext& job) {
  const int program_id = job.options.ProgramID();
  for (std::size_t o = 0; o < job.output_streams.size(); ++o) {
    OutputStream& ost = job.output_streams[o];
    if (!job.stream_maps.empty()) {
      const StreamMapEntry& map = job.stream_maps[o];
      ost.source_no = StreamPosition(job, map.file_no, map.stream_no);
      const InputStream& ist = *job.input_streams[static_cast<std::size_t>(ost.source_no)];
      if (ist.stream->codecpar->codec_type != ost.type) {
        throw EngineError(FormatMessage("Codec type mismatch for mapping #%d.%d -> #%d.%d",
                                        map.file_no, map.stream_no, ost.file_no, ost.stream_no));
      }
      ost.sync_input = StreamPosition(job, map.sync_file_no, map.sync_stream_no);
    } else {
      // The library's own choice of its file's best stream of the kind (the one its probe saw
      // most of, a default one first) wins; then a default stream; then the first.
      int best = -1;
      int best_score = -1;
      for (std::size_t i = 0; i < job.input_streams.size(); ++i) {
        const InputStream& ist = *job.input_streams[i];
        if (!ist.idle || !Qualifies(ist, ost.type)) continue;
        AVFormatContext& context = *job.input_files[static_cast<std::size_t>(ist.file_no)].context;
        if (program_id != 0 && !InProgram(context, program_id, ist.stream_no)) continue;
        const int file_best = ff.av_find_best_stream(&context, ost.type, -1, -1, nullptr, 0);
        const int score = (file_best == ist.stream_no ? 2 : 0) +
                          ((ist.stream->disposition & AV_DISPOSITION_DEFAULT) != 0 ? 1 : 0);
        if (score > best_score) {
          best = static_cast<int>(i);
          best_score = score;
        }
      }
      if (best < 0 && program_id == 0) {
        for (std::size_t i = 0; i < job.input_streams.size(); ++i) {
          if (Qualifies(*job.input_streams[i], ost.type)) best = static_cast<int>(i);
        }
      }
      if (best < 0) throw EngineError("Could not find input stream matching output stream ");
      ost.source_no = best;
      ost.sync_input = best;
    }
    job.input_streams[static_cast<std::size_t>(ost.source_no)]->idle = false;
  }
}

void CopyMetadata(AVDictionary** to, const AVDictionary* from) {
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = ff.av_dict_get(from, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    ff.av_dict_set(to, entry->key, entry->value, AV_DICT_DONT_OVERWRITE);
  }
}

void SetUpStreamCopy(JobContext& job, const InputStream& ist, OutputStream& ost) {
  const AVStream& in = *ist.stream;
  AVStream& out = *ost.stream;
  const unsigned forced_tag = ost.encoder_context->codec_tag;
  if (ost.type == AVMEDIA_TYPE_AUDIO && job.options.AudioOptions().AudioVolume() != 256) {
    throw EngineError("-acodec copy and -vol are incompatible (frames are not decoded)");
  }
  if (in.codecpar->codec_type != AVMEDIA_TYPE_AUDIO &&
      in.codecpar->codec_type != AVMEDIA_TYPE_VIDEO &&
      in.codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) {
    throw EngineError("unknown codec type");
  }
  if (ff.avcodec_parameters_copy(out.codecpar, in.codecpar) < 0) {
    throw EngineError("failed to allocate extradata");
  }
  // Keep the input's tag only where the container accepts it for this codec.
  const AVOutputFormat& format = *job.output_files[ost.file_no].context->oformat;
  unsigned tag = forced_tag;
  if (tag == 0) {
    const unsigned input_tag = in.codecpar->codec_tag;
    unsigned known = 0;
    if (format.codec_tag == nullptr ||
        ff.av_codec_get_id(format.codec_tag, input_tag) == in.codecpar->codec_id ||
        ff.av_codec_get_tag2(format.codec_tag, in.codecpar->codec_id, &known) == 0) {
      tag = input_tag;
    }
  }
  out.codecpar->codec_tag = tag;
  if (ost.type == AVMEDIA_TYPE_AUDIO) {
    if ((out.codecpar->block_align == 1 && out.codecpar->codec_id == AV_CODEC_ID_MP3) ||
        out.codecpar->codec_id == AV_CODEC_ID_AC3) {
      out.codecpar->block_align = 0;
    }
  }
  if (ost.type == AVMEDIA_TYPE_VIDEO && ost.stream->sample_aspect_ratio.num == 0) {
    out.sample_aspect_ratio = in.sample_aspect_ratio;
  }
  out.time_base = in.time_base;
  out.avg_frame_rate = in.avg_frame_rate;
  out.r_frame_rate = in.r_frame_rate;
  // Packets pass unchanged, so what the stream says about them (a display matrix among it)
  // still holds.
  for (int i = 0; i < in.nb_side_data; ++i) {
    const AVPacketSideData& data = in.side_data[i];
    std::uint8_t* copy = ff.av_stream_new_side_data(&out, data.type, data.size);
    if (copy == nullptr) throw EngineError("Could not copy stream side data");
    std::memcpy(copy, data.data, data.size);
  }
  // Packets are copied; the bitstream filters see the copied parameters.
  ost.bitstream_filters =
      ParseBitstreamFilters(ost.bitstream_filter_names, *out.codecpar, in.time_base);
  if (!ost.bitstream_filters.empty()) {
    media::Check(ff.avcodec_parameters_copy(out.codecpar, ost.bitstream_filters.back()->par_out),
                 "avcodec_parameters_copy");
  }
}

// The statistics file of a two-pass encode, in the conversion's own folder.
void SetUpPassLog(JobContext& job, OutputStream& ost, int position) {
  AVCodecContext& encoder = *ost.encoder_context;
  const bool first = (encoder.flags & AV_CODEC_FLAG_PASS1) != 0;
  const bool second = (encoder.flags & AV_CODEC_FLAG_PASS2) != 0;
  if (!first && !second) return;
  ost.pass_log_name =
      job.control->PassLogFolder() + "/" + FormatMessage("ffmpeg2pass-%d.log", position);
  // Encoders that keep their own statistics file (libx264) are pointed at the same folder.
  if (encoder.priv_data != nullptr &&
      ff.av_opt_find(encoder.priv_data, "stats", nullptr, 0, 0) != nullptr) {
    ff.av_opt_set(encoder.priv_data, "stats", ost.pass_log_name.c_str(), 0);
    return;
  }
  if (first) {
    ost.pass_log = std::fopen(ost.pass_log_name.c_str(), "wb");
    if (ost.pass_log == nullptr) {
      throw EngineError("Cannot open file \"" + ost.pass_log_name + "\". " + std::strerror(errno));
    }
    return;
  }
  std::ifstream in(ost.pass_log_name, std::ios::binary);
  if (!in) {
    throw EngineError("Cannot open file \"" + ost.pass_log_name + "\". " + std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  const std::string stats = text.str();
  char* buffer = static_cast<char*>(ff.av_malloc(stats.size() + 1));
  if (buffer == nullptr) throw EngineError("Could not allocate log buffer");
  std::memcpy(buffer, stats.data(), stats.size());
  buffer[stats.size()] = '\0';
  encoder.stats_in = buffer;
}

void SetUpEncoding(JobContext& job, InputStream& ist, OutputStream& ost, int position) {
  AVCodecContext& encoder = *ost.encoder_context;
  const AVCodecContext& decoder = *ist.decoder_context;
  if (ist.decoder == nullptr) {
    throw EngineError(FormatMessage("Decoder (codec %s) not found for input stream #%d.%d",
                                    ff.avcodec_get_name(ist.stream->codecpar->codec_id),
                                    ist.file_no, ist.stream_no));
  }
  ost.encode = true;
  ist.decode = true;
  switch (ost.type) {
    case AVMEDIA_TYPE_AUDIO: {
      // Unless the options fix them, the output follows the stream that feeds it, which need
      // not be the last one the inputs showed.
      const TAudioOptions& audio = job.options.AudioOptions();
      if (audio.AudioChannels() == 0 && decoder.ch_layout.nb_channels > 0 &&
          decoder.ch_layout.nb_channels != job.source.audio_channels) {
        ff.av_channel_layout_uninit(&encoder.ch_layout);
        if (decoder.ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
          media::Check(ff.av_channel_layout_copy(&encoder.ch_layout, &decoder.ch_layout),
                       "av_channel_layout_copy");
        } else {
          ff.av_channel_layout_default(&encoder.ch_layout, decoder.ch_layout.nb_channels);
        }
      }
      if (audio.AudioSampleRate() == 0 && decoder.sample_rate > 0 &&
          decoder.sample_rate != job.source.audio_sample_rate) {
        encoder.sample_rate = decoder.sample_rate;
        FitSampleRate(encoder, ost.encoder);
        encoder.time_base = AVRational{1, encoder.sample_rate};
      }
      ost.resampling = encoder.sample_rate != decoder.sample_rate ||
                       job.options.AudioOptions().AudioSyncMethod() > 1;
      break;
    }
    case AVMEDIA_TYPE_VIDEO: {
      const TVideoOptions& video = job.options.VideoOptions();
      if (video.FrameWidth() == 0 && video.FrameHeight() == 0 && decoder.width > 0) {
        if (decoder.width != job.source.frame_width || decoder.height != job.source.frame_height) {
          encoder.width = decoder.width;
          encoder.height = decoder.height;
          AlignToChroma(encoder);
        }
        // Pictures stored on their side are written standing.
        if (OrientationOf(*ist.stream).SwapsSize()) {
          std::swap(encoder.width, encoder.height);
          AlignToChroma(encoder);
        }
      }
      if (encoder.pix_fmt == AV_PIX_FMT_NONE || decoder.pix_fmt == AV_PIX_FMT_NONE ||
          decoder.width <= 0 || decoder.height <= 0) {
        throw EngineError("Video pixel format is unknown, stream can not be decoded");
      }
      ost.source_width = decoder.width;
      ost.source_height = decoder.height;
      ost.source_format = decoder.pix_fmt;
      CarryColour(decoder, encoder);
      const int built = BuildVideoFilterGraph(job, ist, ost);
      if (built < 0) throw EngineError(WithReason("Error opening filters!", built));
      // The graph carries the source's shape through turns and scaling (unknown pixels count
      // as square), so a forced size is not squeezed; a display aspect the caller chose wins.
      AVRational aspect = ff.av_buffersink_get_sample_aspect_ratio(ost.filter_sink);
      if (job.chosen_aspect > 0 && encoder.width > 0 && encoder.height > 0) {
        aspect =
            ff.av_d2q(static_cast<double>(job.chosen_aspect) * encoder.height / encoder.width, 255);
      } else if (aspect.num > 0 && aspect.den > 0) {
        ff.av_reduce(&aspect.num, &aspect.den, aspect.num, aspect.den, 255);
      } else {
        aspect = AVRational{0, 1};
      }
      encoder.sample_aspect_ratio = aspect;
      ost.stream->sample_aspect_ratio = aspect;
      ost.rescaled = encoder.width != decoder.width || encoder.height != decoder.height ||
                     encoder.pix_fmt != decoder.pix_fmt;
      if (ost.rescaled) encoder.bits_per_raw_sample = 0;
      break;
    }
    default:
      break;
  }
  SetUpPassLog(job, ost, position);
}

void OpenEncoder(JobContext& job, const InputStream& ist, OutputStream& ost, int position) {
  AVCodecContext& encoder = *ost.encoder_context;
  const AVCodec* codec = job.output_codecs[static_cast<std::size_t>(position)];
  if (codec == nullptr) codec = ost.encoder;
  if (codec == nullptr) codec = ff.avcodec_find_encoder(encoder.codec_id);
  if (codec == nullptr) throw EngineError("Unsupported codec for output stream ");
  const AVCodecContext& decoder = *ist.decoder_context;
  if (decoder.subtitle_header != nullptr && decoder.subtitle_header_size > 0) {
    encoder.subtitle_header = static_cast<std::uint8_t*>(
        ff.av_mallocz(static_cast<std::size_t>(decoder.subtitle_header_size) + 1));
    if (encoder.subtitle_header == nullptr) throw EngineError("can not alloc subtitle header");
    std::memcpy(encoder.subtitle_header, decoder.subtitle_header,
                static_cast<std::size_t>(decoder.subtitle_header_size));
    encoder.subtitle_header_size = decoder.subtitle_header_size;
  }
  if (ost.type == AVMEDIA_TYPE_SUBTITLE) {
    encoder.time_base = AVRational{1, 1000};
    encoder.width = decoder.width;
    encoder.height = decoder.height;
  }
  const int opened = ff.avcodec_open2(&encoder, codec, nullptr);
  if (opened < 0) {
    throw EngineError(WithReason(
        "Error while opening codec for output stream - maybe incorrect parameters such as "
        "bit_rate, rate, width or height",
        opened));
  }
  AVStream& stream = *ost.stream;
  media::Check(ff.avcodec_parameters_from_context(stream.codecpar, &encoder),
               "avcodec_parameters_from_context");
  stream.time_base = encoder.time_base;
  if (ost.type == AVMEDIA_TYPE_VIDEO) {
    stream.avg_frame_rate = encoder.framerate;
    if (stream.sample_aspect_ratio.num == 0) {
      stream.sample_aspect_ratio = encoder.sample_aspect_ratio;
    }
  }
  if (ost.type == AVMEDIA_TYPE_AUDIO && encoder.frame_size > 0 &&
      (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) == 0) {
    // Whole encoder frames are gathered here; the resampler feeds it.
  }
  ost.bitstream_filters =
      ParseBitstreamFilters(ost.bitstream_filter_names, *stream.codecpar, encoder.time_base);
  if (!ost.bitstream_filters.empty()) {
    media::Check(ff.avcodec_parameters_copy(stream.codecpar, ost.bitstream_filters.back()->par_out),
                 "avcodec_parameters_copy");
  }
}

void OpenDecoder(InputStream& ist) {
  AVCodecContext& decoder = *ist.decoder_context;
  const AVCodec* codec = ist.decoder;
  if (codec == nullptr) codec = ff.avcodec_find_decoder(decoder.codec_id);
  if (codec == nullptr) throw EngineError("Unsupported codec for input stream ");
  const int opened = ff.avcodec_open2(&decoder, codec, nullptr);
  if (opened < 0) {
    throw EngineError(WithReason("Error while opening codec for input stream ", opened));
  }
}

int TransferChapters(JobContext& job, const InputFile& input, OutputFile& output) {
  AVFormatContext& from = *input.context;
  AVFormatContext& to = *output.context;
  const std::int64_t recording = job.options.RecordingTime();
  for (unsigned c = 0; c < from.nb_chapters; ++c) {
    const AVChapter& chapter = *from.chapters[c];
    const AVRational microseconds{1, AV_TIME_BASE};
    const std::int64_t offset =
        ff.av_rescale_q(job.temp_start_time - input.ts_offset, microseconds, chapter.time_base);
    const std::int64_t limit = recording == kRecordingTimeUnlimited
                                   ? INT64_MAX
                                   : ff.av_rescale_q(recording, microseconds, chapter.time_base);
    if (chapter.end < offset) continue;
    if (limit != INT64_MAX && chapter.start > limit + offset) break;
    AVChapter* copy = static_cast<AVChapter*>(ff.av_mallocz(sizeof(AVChapter)));
    if (copy == nullptr) return AVERROR(ENOMEM);
    copy->id = chapter.id;
    copy->time_base = chapter.time_base;
    copy->start = std::max<std::int64_t>(0, chapter.start - offset);
    copy->end = std::min(limit, chapter.end - offset);
    CopyMetadata(&copy->metadata, chapter.metadata);
    void* grown = ff.av_realloc_array(to.chapters, to.nb_chapters + 1, sizeof(AVChapter*));
    if (grown == nullptr) {
      ff.av_dict_free(&copy->metadata);
      ff.av_free(copy);
      return AVERROR(ENOMEM);
    }
    to.chapters = static_cast<AVChapter**>(grown);
    to.chapters[to.nb_chapters++] = copy;
  }
  return 0;
}

void WriteHeaders(JobContext& job) {
  const TAVConvertOptions& options = job.options;
  for (OutputFile& output : job.output_files) {
    AVFormatContext& context = *output.context;
    media::Dictionary muxer_options;
    // Muxer options live in the muxer's own option table; offer what it knows.
    for (const auto& [name, value] : job.library_options.PrivateOptions()) {
      ff.av_dict_set(muxer_options.address(), name.c_str(), value.c_str(), 0);
    }
    ff.av_dict_set_int(muxer_options.address(), "preload",
                       std::lround(options.MuxerOptions().MuxPreload() * 1e6), 0);
    if (options.LoopOutput() >= 0) {
      ff.av_dict_set_int(muxer_options.address(), "loop", options.LoopOutput(), 0);
    }
    AVDictionary* offered = nullptr;
    // Keep only what this muxer has, so that the rest is not reported as unused.
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = ff.av_dict_get(muxer_options.get(), "", entry, AV_DICT_IGNORE_SUFFIX))) {
      // The muxer's private data exists only once the header is written; ask its class.
      const AVClass* const* muxer_class = &context.oformat->priv_class;
      if (*muxer_class != nullptr &&
          ff.av_opt_find(const_cast<const AVClass**>(muxer_class), entry->key, nullptr, 0,
                         AV_OPT_SEARCH_FAKE_OBJ) != nullptr) {
        ff.av_dict_set(&offered, entry->key, entry->value, 0);
      }
    }
    const int written = ff.avformat_write_header(&context, &offered);
    ff.av_dict_free(&offered);
    if (written < 0) {
      // A failed write is the file's fault, not the parameters'.
      const int io_error = context.pb != nullptr ? context.pb->error : 0;
      if (io_error < 0) {
        throw EngineError(
            WithReason("Could not write header for output file " + output.file_name, io_error));
      }
      throw EngineError(WithReason(
          "Could not write header for output file  (incorrect codec parameters ?)", written));
    }
    output.header_written = true;
  }
}

// The picture of each output's cover stream, once the header is written. It is no stream of the
// run's tables: one still picture must not hold the others back.
void WriteCoverArt(JobContext& job) {
  const AVStream* source = CoverArtSource(job);
  if (source == nullptr) return;
  for (OutputFile& output : job.output_files) {
    AVFormatContext& context = *output.context;
    for (unsigned s = 0; s < context.nb_streams; ++s) {
      const AVStream& stream = *context.streams[s];
      if (!IsCoverArt(stream)) continue;
      media::PacketPtr packet = media::MakePacket();
      media::Check(ff.av_packet_ref(packet.get(), &source->attached_pic), "av_packet_ref");
      packet->stream_index = stream.index;
      packet->pts = 0;
      packet->dts = 0;
      packet->duration = 0;
      packet->pos = -1;
      const int written = ff.av_interleaved_write_frame(&context, packet.get());
      if (written < 0) {
        job.log(AV_LOG_WARNING, "Could not write the cover art of " + output.file_name + ": " +
                                    media::ErrorText(written) + "\n");
      }
    }
  }
}

}  // namespace

void ParseStreamMaps(JobContext& job) {
  job.stream_maps.clear();
  for (const std::string& line : job.options.StreamMaps()) {
    if (job.stream_maps.size() >= 2000) break;
    const std::size_t equals = line.find('=');
    StreamMapEntry entry;
    entry.file_no = ParseInteger(equals == std::string::npos ? line : line.substr(0, equals));
    entry.stream_no = ParseInteger(equals == std::string::npos ? "" : line.substr(equals + 1));
    entry.sync_file_no = entry.file_no;
    entry.sync_stream_no = entry.stream_no;
    job.stream_maps.push_back(entry);
  }
}

namespace {

// The graph from pictures shaped like `decoder`'s through `user_filters` to `ost`'s encoder.
int BuildGraphFrom(JobContext& job, const InputStream& ist, OutputStream& ost,
                   const AVCodecContext& decoder, const std::string& user_filters) {
  AVCodecContext& encoder = *ost.encoder_context;
  ost.filter_graph = media::MakeFilterGraph();
  AVFilterGraph& graph = *ost.filter_graph;
  graph.nb_threads = 1;

  std::int64_t sws_flags = SWS_BICUBIC;
  ff.av_opt_get_int(job.library_options.ScalerTemplate(), "sws_flags", 0, &sws_flags);
  // The range and matrix the encoder is flagged with are reached in the fixed chain; every
  // scaler after it (the graph's own for format changes, those of the user's filters) is told
  // that its pictures are in them already and keeps them.
  const bool yuv_to_yuv = IsYuv(encoder.pix_fmt) && IsYuv(decoder.pix_fmt);
  const AVColorRange range = IsYuv(encoder.pix_fmt) ? encoder.color_range : AVCOL_RANGE_UNSPECIFIED;
  const char* range_name = range == AVCOL_RANGE_JPEG   ? "pc"
                           : range == AVCOL_RANGE_MPEG ? "tv"
                                                       : nullptr;
  const char* source_matrix = MatrixName(decoder.colorspace);
  const char* output_matrix = MatrixName(encoder.colorspace);
  const bool converts_matrix = yuv_to_yuv && source_matrix != nullptr && output_matrix != nullptr &&
                               std::strcmp(source_matrix, output_matrix) != 0;
  std::string fixed_colour;
  std::string later_colour;
  if (range_name != nullptr) {
    fixed_colour += std::string(":out_range=") + range_name;
    if (IsYuv(decoder.pix_fmt)) later_colour += std::string(":in_range=") + range_name;
    later_colour += std::string(":out_range=") + range_name;
  }
  if (converts_matrix) {
    fixed_colour += std::string(":out_color_matrix=") + output_matrix;
    later_colour +=
        std::string(":in_color_matrix=") + output_matrix + ":out_color_matrix=" + output_matrix;
  }
  const std::string scaler_flags = FormatMessage("flags=0x%X", static_cast<unsigned>(sws_flags));
  graph.scale_sws_opts = ff.av_strdup((scaler_flags + later_colour).c_str());

  const AVRational time_base = ist.stream->time_base;
  AVRational aspect = ist.stream->sample_aspect_ratio;
  if (aspect.num <= 0 || aspect.den <= 0) aspect = decoder.sample_aspect_ratio;
  if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
  const std::string source_args = FormatMessage(
      "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", decoder.width,
      decoder.height, decoder.pix_fmt, time_base.num, time_base.den, aspect.num, aspect.den);
  int result =
      ff.avfilter_graph_create_filter(&ost.filter_source, ff.avfilter_get_by_name("buffer"), "src",
                                      source_args.c_str(), nullptr, &graph);
  if (result < 0) return result;
  result = ff.avfilter_graph_create_filter(&ost.filter_sink, ff.avfilter_get_by_name("buffersink"),
                                           "out", nullptr, nullptr, &graph);
  if (result < 0) return result;
  const AVPixelFormat formats[] = {encoder.pix_fmt};
  result =
      ff.av_opt_set_bin(ost.filter_sink, "pix_fmts", reinterpret_cast<const std::uint8_t*>(formats),
                        sizeof formats, AV_OPT_SEARCH_CHILDREN);
  if (result < 0) return result;

  // The fixed chain from the decoder: deinterlacing, turning the picture upright, then the
  // output size and range.
  AVFilterContext* last = ost.filter_source;
  auto append = [&](const char* name, const std::string& args) {
    AVFilterContext* filter = nullptr;
    int created = ff.avfilter_graph_create_filter(&filter, ff.avfilter_get_by_name(name), nullptr,
                                                  args.c_str(), nullptr, &graph);
    if (created < 0) return created;
    created = ff.avfilter_link(last, 0, filter, 0);
    if (created < 0) return created;
    last = filter;
    return 0;
  };
  if (job.options.VideoOptions().Deinterlace()) {
    result = append("yadif", "");
    if (result < 0) return result;
  }
  const Orientation orientation = OrientationOf(*ist.stream);
  if (orientation.transpose != nullptr) {
    result = append("transpose", std::string("dir=") + orientation.transpose);
    if (result < 0) return result;
  }
  if (orientation.hflip) {
    result = append("hflip", "");
    if (result < 0) return result;
  }
  if (orientation.vflip) {
    result = append("vflip", "");
    if (result < 0) return result;
  }
  const int shown_width = orientation.SwapsSize() ? decoder.height : decoder.width;
  const int shown_height = orientation.SwapsSize() ? decoder.width : decoder.height;
  const bool converts_range = range != AVCOL_RANGE_UNSPECIFIED && IsYuv(decoder.pix_fmt) &&
                              PictureRange(decoder.pix_fmt, decoder.color_range) != range;
  if (encoder.width != shown_width || encoder.height != shown_height || converts_range ||
      converts_matrix) {
    result = append("scale", FormatMessage("%d:%d:%s%s", encoder.width, encoder.height,
                                           scaler_flags.c_str(), fixed_colour.c_str()));
    if (result < 0) return result;
  }

  // The encoder takes what the graph's end gives; a pixel format that needs even sizes gets
  // them even when a user filter made them odd.
  AVFilterContext* end = ost.filter_sink;
  int shift_w = 0;
  int shift_h = 0;
  ff.av_pix_fmt_get_chroma_sub_sample(encoder.pix_fmt, &shift_w, &shift_h);
  if (!user_filters.empty()) {
    if (shift_w > 0 || shift_h > 0) {
      AVFilterContext* align = nullptr;
      result = ff.avfilter_graph_create_filter(
          &align, ff.avfilter_get_by_name("scale"), "align",
          FormatMessage("w=trunc(iw/%d)*%d:h=trunc(ih/%d)*%d%s", 1 << shift_w, 1 << shift_w,
                        1 << shift_h, 1 << shift_h, later_colour.c_str())
              .c_str(),
          nullptr, &graph);
      if (result < 0) return result;
      result = ff.avfilter_link(align, 0, ost.filter_sink, 0);
      if (result < 0) return result;
      end = align;
    }
    // The user's filters see the source's own time (a subtitle file is timed against the whole
    // source), not the output's, which starts at the start time.
    const std::int64_t start_time = job.options.StartTime();
    if (start_time > 0) {
      const std::string seconds = FormatMessage("%.6f", static_cast<double>(start_time) / 1e6);
      result = append("setpts", "expr=PTS+" + seconds + "/TB");
      if (result < 0) return result;
      AVFilterContext* back = nullptr;
      result =
          ff.avfilter_graph_create_filter(&back, ff.avfilter_get_by_name("setpts"), "back",
                                          ("expr=PTS-" + seconds + "/TB").c_str(), nullptr, &graph);
      if (result < 0) return result;
      result = ff.avfilter_link(back, 0, end, 0);
      if (result < 0) return result;
      end = back;
    }
    AVFilterInOut* outputs = ff.avfilter_inout_alloc();
    AVFilterInOut* inputs = ff.avfilter_inout_alloc();
    media::FilterInOutPtr outputs_owner(outputs);
    media::FilterInOutPtr inputs_owner(inputs);
    if (outputs == nullptr || inputs == nullptr) return AVERROR(ENOMEM);
    outputs->name = ff.av_strdup("in");
    outputs->filter_ctx = last;
    outputs->pad_idx = 0;
    inputs->name = ff.av_strdup("out");
    inputs->filter_ctx = end;
    inputs->pad_idx = 0;
    AVFilterInOut* open_inputs = inputs_owner.release();
    AVFilterInOut* open_outputs = outputs_owner.release();
    result = ff.avfilter_graph_parse_ptr(&graph, user_filters.c_str(), &open_inputs, &open_outputs,
                                         nullptr);
    ff.avfilter_inout_free(&open_inputs);
    ff.avfilter_inout_free(&open_outputs);
    if (result < 0) return result;
  } else {
    result = ff.avfilter_link(last, 0, ost.filter_sink, 0);
    if (result < 0) return result;
  }
  result = ff.avfilter_graph_config(&graph, nullptr);
  if (result < 0) return result;
  encoder.width = ff.av_buffersink_get_w(ost.filter_sink);
  encoder.height = ff.av_buffersink_get_h(ost.filter_sink);
  return 0;
}

}  // namespace

int BuildVideoFilterGraph(JobContext& job, const InputStream& ist, OutputStream& ost) {
  const std::string& user_filters = job.options.FilterOptions().VideoFilters();
  // [script stage] A script entry splits the graph: the stage takes the pictures first and the
  // rest of the graph starts from what it gives.
  const ScriptSplit split = SplitAtScript(user_filters);
  if (split.found) {
    const int opened = OpenScriptStage(job, ist, split, ost);
    if (opened < 0) return opened;
    return BuildGraphFrom(job, ist, ost, ScriptStageOutput(ost), split.after);
  }
  ost.script_stage.reset();
  return BuildGraphFrom(job, ist, ost, *ist.decoder_context, user_filters);
}

void SetUpTranscoding(JobContext& job) {
  BuildTables(job);
  CheckStreamMaps(job);
  ChooseSources(job);

  for (std::size_t o = 0; o < job.output_streams.size(); ++o) {
    OutputStream& ost = job.output_streams[o];
    InputStream& ist = *job.input_streams[static_cast<std::size_t>(ost.source_no)];
    CopyMetadata(&ost.stream->metadata, ist.stream->metadata);
    // An encoded picture is written upright: an old turn tag would turn it again.
    if (!ost.copy && ost.type == AVMEDIA_TYPE_VIDEO) {
      ff.av_dict_set(&ost.stream->metadata, "rotate", nullptr, 0);
    }
    ost.stream->disposition = ist.stream->disposition & ~AV_DISPOSITION_ATTACHED_PIC;
    ost.encoder_context->bits_per_raw_sample = ist.decoder_context->bits_per_raw_sample;
    ost.encoder_context->chroma_sample_location = ist.decoder_context->chroma_sample_location;
    if (ost.copy) {
      SetUpStreamCopy(job, ist, ost);
    } else {
      SetUpEncoding(job, ist, ost, static_cast<int>(o));
    }
  }
  for (InputStream* ist : job.input_streams) {
    if (ist->decode) OpenDecoder(*ist);
  }
  for (std::size_t o = 0; o < job.output_streams.size(); ++o) {
    OutputStream& ost = job.output_streams[o];
    if (!ost.encode) continue;
    OpenEncoder(job, *job.input_streams[static_cast<std::size_t>(ost.source_no)], ost,
                static_cast<int>(o));
  }
  for (InputStream* ist : job.input_streams) {
    const AVRational rate = ist->stream->avg_frame_rate;
    const int delay = ist->decoder_context->has_b_frames;
    ist->time =
        rate.num != 0 && rate.den != 0 ? -std::llround(delay * 1000000.0 * rate.den / rate.num) : 0;
    ist->next_time = kNoTime;
    ist->starting = true;
  }
  for (const InputFile& input : job.input_files) {
    if (input.context->nb_chapters == 0) continue;
    for (OutputFile& output : job.output_files) {
      if (TransferChapters(job, input, output) < 0) throw EngineError("Copy chapters failed");
    }
  }
  WriteHeaders(job);
  WriteCoverArt(job);
  job.timer_start = ff.av_gettime();
}

}  // namespace zembra::engine
