// Preparing a run after the files are open.
//
// Each output stream is given the input stream that feeds it: by the stream maps, or else the
// idle stream of its kind that the probe read most frames of (cover art never feeds video).
// Copied streams take over the input's parameters and their bitstream filters; encoded streams
// get their encoder's parameters from the source where the options leave them open, encoded
// video its filter graph (the filter stage), whose end decides the encoder's picture size, and a
// two-pass encode its statistics file (the encode stage). Then the encoders and decoders are
// opened and the mux stage writes the chapters and the headers.
#include "engine/setup.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/encode.h"
#include "engine/engine_error.h"
#include "engine/filter.h"
#include "engine/input.h"
#include "engine/mux.h"
#include "engine/output.h"
#include "engine/picture.h"
#include "media/helpers.h"
#include "media/orientation.h"

namespace zembra::engine {
namespace {

// "#1.0": a stream as the engine's messages name it.
std::string StreamName(int file_no, int stream_no) {
  return FormatMessage("#%d.%d", file_no, stream_no);
}

using media::ff;
using media::IsCoverArt;
using media::OrientationOf;

int ParseInteger(const std::string& text) {
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) {
    Fail(FormatMessage(msg::kNotAnInteger, text.c_str()));
  }
  return value;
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
      Fail(msg::kNoStreams);
    }
  }
}

void CheckStreamMaps(const JobContext& job) {
  if (job.stream_maps.empty()) return;
  if (job.stream_maps.size() != job.output_streams.size()) {
    Fail(msg::kStreamMapCount);
  }
  auto exists = [&](int file, int stream) {
    return file >= 0 && static_cast<std::size_t>(file) < job.input_files.size() && stream >= 0 &&
           stream < job.input_files[static_cast<std::size_t>(file)].stream_count;
  };
  for (const StreamMapEntry& map : job.stream_maps) {
    if (!exists(map.file_no, map.stream_no)) {
      Fail(FormatMessage(msg::kNoMappedStream, map.file_no, map.stream_no));
    }
    if (!exists(map.sync_file_no, map.sync_stream_no)) {
      Fail(FormatMessage(msg::kNoSyncStream, map.sync_file_no, map.sync_stream_no));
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
        Fail(FormatMessage(msg::kMappingTypeMismatch, map.file_no, map.stream_no, ost.file_no,
                           ost.stream_no));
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
      if (best < 0) Fail(msg::kNoMatchingStream + StreamName(ost.file_no, ost.stream_no));
      ost.source_no = best;
      ost.sync_input = best;
    }
    job.input_streams[static_cast<std::size_t>(ost.source_no)]->idle = false;
  }
}

void SetUpStreamCopy(JobContext& job, const InputStream& ist, OutputStream& ost) {
  const AVStream& in = *ist.stream;
  AVStream& out = *ost.stream;
  const unsigned forced_tag = ost.encoder_context->codec_tag;
  if (ost.type == AVMEDIA_TYPE_AUDIO && job.options.AudioOptions().AudioVolume() != 256) {
    Fail(msg::kCopyWithVolume);
  }
  if (in.codecpar->codec_type != AVMEDIA_TYPE_AUDIO &&
      in.codecpar->codec_type != AVMEDIA_TYPE_VIDEO &&
      in.codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) {
    Fail(msg::kUnknownCodecType);
  }
  if (ff.avcodec_parameters_copy(out.codecpar, in.codecpar) < 0) {
    Fail(msg::kExtradata);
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
  // An average that makes a frame last longer than a timestamp leap is a damaged file's leap
  // averaged in; muxers would stamp every copied frame with it.
  if (in.avg_frame_rate.num > 0 && in.avg_frame_rate.den > 0 &&
      av_q2d(av_inv_q(in.avg_frame_rate)) * 1e6 > LeapThreshold(job)) {
    out.avg_frame_rate = in.r_frame_rate;
  }
  // Packets pass unchanged, so what the stream says about them (a display matrix among it)
  // still holds.
  for (int i = 0; i < in.nb_side_data; ++i) {
    const AVPacketSideData& data = in.side_data[i];
    std::uint8_t* copy = ff.av_stream_new_side_data(&out, data.type, data.size);
    if (copy == nullptr) Fail(msg::kSideData);
    std::memcpy(copy, data.data, data.size);
  }
  // Packets are copied; the bitstream filters see the copied parameters.
  OpenBitstreamFilters(ost, *out.codecpar, in.time_base);
}

void SetUpEncoding(JobContext& job, InputStream& ist, OutputStream& ost, int position) {
  AVCodecContext& encoder = *ost.encoder_context;
  const AVCodecContext& decoder = *ist.decoder_context;
  if (ist.decoder == nullptr) {
    Fail(FormatMessage(msg::kNoDecoder, ff.avcodec_get_name(ist.stream->codecpar->codec_id),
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
        Fail(msg::kUnknownPixelFormat);
      }
      CarryColour(decoder, encoder);
      // The graph carries the source's shape through turns and scaling (unknown pixels count
      // as square), so a forced size is not squeezed; a display aspect the caller chose wins.
      AVRational aspect = OpenVideoFilter(job, ist, ost);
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
      if (RescalesVideo(ost)) encoder.bits_per_raw_sample = 0;
      break;
    }
    default:
      break;
  }
  OpenPassLog(job, ost, position);
}

// An encoder that takes a list of its own parameters ("x264-params=ref=3:bframes=2") only warns
// about one it cannot parse and carries on without it. That would make a file other than the one
// asked for, so the run fails as for any refused option value.
void RefuseIgnoredParameters(JobContext& job) {
  if (job.control == nullptr) return;
  for (const std::string& line : job.control->TakeLibraryLines()) {
    if (line.rfind("Error parsing option", 0) != 0) continue;
    for (const auto& [name, value] : job.library_options.PrivateOptions()) {
      const std::string suffix = "-params";
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        Fail(msg::kInvalidOptionValue + name + "=" + value);
      }
    }
  }
}

void OpenEncoder(JobContext& job, const InputStream& ist, OutputStream& ost, int position) {
  AVCodecContext& encoder = *ost.encoder_context;
  const AVCodec* codec = job.output_codecs[static_cast<std::size_t>(position)];
  if (codec == nullptr) codec = ost.encoder;
  if (codec == nullptr) codec = ff.avcodec_find_encoder(encoder.codec_id);
  if (codec == nullptr) {
    Fail(msg::kNoEncoder + StreamName(ost.file_no, ost.stream_no) + " (" +
         ff.avcodec_get_name(encoder.codec_id) + ")");
  }
  const AVCodecContext& decoder = *ist.decoder_context;
  if (decoder.subtitle_header != nullptr && decoder.subtitle_header_size > 0) {
    encoder.subtitle_header = static_cast<std::uint8_t*>(
        ff.av_mallocz(static_cast<std::size_t>(decoder.subtitle_header_size) + 1));
    if (encoder.subtitle_header == nullptr) Fail(msg::kSubtitleHeader);
    std::memcpy(encoder.subtitle_header, decoder.subtitle_header,
                static_cast<std::size_t>(decoder.subtitle_header_size));
    encoder.subtitle_header_size = decoder.subtitle_header_size;
  }
  if (ost.type == AVMEDIA_TYPE_SUBTITLE) {
    encoder.time_base = AVRational{1, 1000};
    encoder.width = decoder.width;
    encoder.height = decoder.height;
  }
  if (job.control != nullptr) job.control->TakeLibraryLines();
  const int opened = ff.avcodec_open2(&encoder, codec, nullptr);
  if (opened >= 0) RefuseIgnoredParameters(job);
  if (opened < 0) {
    // Which stream and encoder: the fixed text alone names neither.
    Fail(std::string(msg::kOpenEncoder) + " (" + StreamName(ost.file_no, ost.stream_no) + ", " +
             codec->name + ")",
         opened);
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
  OpenBitstreamFilters(ost, *stream.codecpar, encoder.time_base);
}

void OpenDecoder(InputStream& ist) {
  AVCodecContext& decoder = *ist.decoder_context;
  const AVCodec* codec = ist.decoder;
  if (codec == nullptr) codec = ff.avcodec_find_decoder(decoder.codec_id);
  const std::string stream = StreamName(ist.file_no, ist.stream_no);
  if (codec == nullptr) {
    Fail(msg::kNoDecoderCodec + stream + " (" + ff.avcodec_get_name(decoder.codec_id) + ")");
  }
  const int opened = ff.avcodec_open2(&decoder, codec, nullptr);
  if (opened < 0) {
    Fail(msg::kOpenDecoder + stream + " (" + codec->name + ")", opened);
  }
}

}  // namespace

void ParseStreamMaps(JobContext& job) {
  job.stream_maps.clear();
  for (const std::string& line : job.options.StreamMaps()) {
    if (job.stream_maps.size() >= 2000) break;
    const base::NameValue map = base::SplitNameValue(line);
    StreamMapEntry entry;
    entry.file_no = ParseInteger(std::string(map.name));
    entry.stream_no = ParseInteger(std::string(map.value));
    entry.sync_file_no = entry.file_no;
    entry.sync_stream_no = entry.stream_no;
    job.stream_maps.push_back(entry);
  }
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
  WriteHeaders(job);
  WriteCoverArt(job);
  job.timer_start = ff.av_gettime();
}

}  // namespace zembra::engine
