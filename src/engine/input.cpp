// The input (demux) stage: opening the inputs of a run and reading their packets.
//
// Each input is opened through the shared input helper with the recorded format options, the
// forced decoders and the capture parameters, its streams are analysed, the start-time seek is
// made, and a decoder context is prepared per stream (opened later by the set-up stage). What
// the last input carried is written back into the options and the source parameters, which the
// output stage reads. Each packet read gets the input's timestamp offset and scale, and inputs
// whose timestamps may restart (transport streams) have their jumps repaired.
#include "engine/input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <stdexcept>

#include "engine/capture_input.h"
#include "engine/engine_error.h"
#include "media/input_open.h"

namespace zembra::engine {
namespace {

using media::ff;

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

int InterruptWhenStopped(void* opaque) {
  const auto* stop = static_cast<const std::atomic<bool>*>(opaque);
  return stop != nullptr && stop->load(std::memory_order_relaxed) ? 1 : 0;
}

void SetDictionaryEntry(media::Dictionary& dictionary, const char* key, const std::string& value) {
  ff.av_dict_set(dictionary.address(), key, value.c_str(), 0);
}

// The capture parameters (size, rate, pixel format, channel and standard) for demuxers that take
// them: raw video, image sequences, grabbing devices. Demuxers without them leave them unused.
void AddFormatParameters(const JobContext& job, media::Dictionary& dictionary) {
  const TVideoOptions& video = job.options.VideoOptions();
  const TGrabOptions& grab = job.options.GrabOptions();
  SetDictionaryEntry(dictionary, "sample_rate", "44100");
  SetDictionaryEntry(dictionary, "channels", "1");
  if (video.FrameRate().num() > 0 && video.FrameRate().den() > 0) {
    SetDictionaryEntry(
        dictionary, "framerate",
        std::to_string(video.FrameRate().num()) + "/" + std::to_string(video.FrameRate().den()));
  }
  if (job.source.frame_width > 0 && job.source.frame_height > 0) {
    SetDictionaryEntry(
        dictionary, "video_size",
        std::to_string(job.source.frame_width) + "x" + std::to_string(job.source.frame_height));
  }
  if (video.FramePixFormat() >= 0) {
    if (const char* name =
            ff.av_get_pix_fmt_name(static_cast<AVPixelFormat>(video.FramePixFormat())))
      SetDictionaryEntry(dictionary, "pixel_format", name);
  }
  if (grab.VideoChannel() != 0) {
    SetDictionaryEntry(dictionary, "channel", std::to_string(grab.VideoChannel()));
  }
  if (!grab.VideoStandard().empty())
    SetDictionaryEntry(dictionary, "standard", grab.VideoStandard());
}

// Opening a named pipe waits for its writer inside a call that no stop reaches. The wait
// happens here instead, where a stop does: the pipe is opened for reading without waiting (so
// the writer's own open goes through) and watched until data or the writer's end arrives. The
// library then reads through that descriptor: opening the pipe again would wait for a writer
// that may have come and gone already. Returns -1 for anything but a named pipe.
int WaitForPipeWriter(const JobContext& job, const std::string& file_name) {
  if (!media::IsLocalName(file_name)) return -1;
  const std::string path = media::LocalPath(file_name);
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) return -1;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;  // the library's open says why
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) > 0 && (ready.revents & (POLLIN | POLLHUP)) != 0) break;
    if (job.StopRequested()) {
      close(fd);
      Fail(FormatMessage(msg::kOpenInput, file_name.c_str(), AVERROR_EXIT), AVERROR_EXIT);
    }
  }
  // From here on reads wait for data, as reads of a pipe opened the usual way do.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    const int error = errno;
    close(fd);
    Fail(FormatMessage(msg::kOpenInput, file_name.c_str(), AVERROR(error)), AVERROR(error));
  }
  return fd;
}

const AVCodec* FindDecoder(const std::string& name, AVMediaType type) {
  if (FindCodec(name, type, false) == AV_CODEC_ID_NONE) return nullptr;
  return ff.avcodec_find_decoder_by_name(name.c_str());
}

void SelectProgram(AVFormatContext& context, int program_id) {
  for (unsigned i = 0; i < context.nb_streams; ++i) context.streams[i]->discard = AVDISCARD_ALL;
  bool found = false;
  for (unsigned p = 0; p < context.nb_programs; ++p) {
    AVProgram& program = *context.programs[p];
    if (program.id == program_id) {
      for (unsigned s = 0; s < program.nb_stream_indexes; ++s) {
        context.streams[program.stream_index[s]]->discard = AVDISCARD_DEFAULT;
      }
      found = true;
    } else {
      program.discard = AVDISCARD_ALL;
    }
  }
  if (!found) Fail(msg::kProgramNotFound);
}

void SetUpAudioStream(JobContext& job, AVStream& stream, AVCodecContext& decoder) {
  job.library_options.ApplyContextOptions(
      &decoder, job.library_options.CodecTemplate(AVMEDIA_TYPE_AUDIO), kAudioDecodingMask);
  job.source.audio_channels = decoder.ch_layout.nb_channels;
  job.source.channel_layout =
      decoder.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? decoder.ch_layout.u.mask : 0;
  job.source.audio_sample_rate = decoder.sample_rate;
  job.source.audio_sample_fmt = decoder.sample_fmt;
  if (job.options.AudioOptions().AudioDisable()) stream.discard = AVDISCARD_ALL;
  if (decoder.lowres > 0) job.source.audio_sample_rate >>= decoder.lowres;
}

void SetUpVideoStream(JobContext& job, AVFormatContext& context, int index, AVStream& stream,
                      AVCodecContext& decoder) {
  TVideoOptions& video = job.options.VideoOptions();
  job.library_options.ApplyContextOptions(
      &decoder, job.library_options.CodecTemplate(AVMEDIA_TYPE_VIDEO), kVideoDecodingMask);
  job.source.frame_height = decoder.height;
  job.source.frame_width = decoder.width;

  const AVRational sample_aspect = stream.sample_aspect_ratio.num != 0
                                       ? stream.sample_aspect_ratio
                                       : decoder.sample_aspect_ratio;
  const double aspect =
      decoder.height > 0 ? av_q2d(sample_aspect) * decoder.width / decoder.height : 0.0;
  video.SetFrameAspectRatio(static_cast<float>(aspect));
  video.SetFramePixFormat(decoder.pix_fmt);

  if (decoder.lowres > 0) {
    // Decoding at reduced size: the output follows unless the caller chose a size.
    const int width = video.FrameWidth() != 0 ? video.FrameWidth() : decoder.width;
    const int height = video.FrameHeight() != 0 ? video.FrameHeight() : decoder.height;
    video.SetFrameWidth(width >> decoder.lowres);
    video.SetFrameHeight(height >> decoder.lowres);
    decoder.width = video.FrameWidth();
    decoder.height = video.FrameHeight();
  }

  // The rate the stream's frames average against the rate its timestamps are based on. When
  // they disagree the library's own rule decides: the base rate, unless it is implausibly high
  // for the average (a variable-rate source in a millisecond container claims 1000 fps).
  const AVRational average = stream.avg_frame_rate;
  const AVRational base = stream.r_frame_rate;
  AVRational rate = ff.av_guess_frame_rate(&context, &stream, nullptr);
  if (rate.num <= 0 || rate.den <= 0) rate = base;
  // Only worth a line when the rate taken is not the average.
  if (average.num > 0 && average.den > 0 && base.num > 0 && base.den > 0 &&
      av_cmp_q(average, base) != 0 && av_cmp_q(average, rate) != 0) {
    job.log(AV_LOG_ERROR, FormatMessage(msg::kFrameRateDiffers, index, av_q2d(average), average.num,
                                        average.den, av_q2d(rate), rate.num, rate.den));
  }
  video.FrameRate().Setnum(rate.num);
  video.FrameRate().Setden(rate.den);

  if (video.VideoDisable()) {
    stream.discard = AVDISCARD_ALL;
  } else if (video.VideoDiscard() != 0) {
    stream.discard = static_cast<AVDiscard>(video.VideoDiscard());
  }
}

bool TimedStream(const InputStream& ist) {
  const AVMediaType type = ist.stream->codecpar->codec_type;
  return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
}

bool OtherStreamPassed(const InputFile& input, const InputStream& ist, std::int64_t time) {
  for (const InputStream& other : input.streams) {
    if (&other == &ist || other.idle || !TimedStream(other)) continue;
    if (other.first_time != kNoTime && other.time > time) return true;
  }
  return false;
}

// Moves the packet's timestamps onto the output timeline; repairs jumps of inputs whose
// timestamps may restart (transport streams) and leaps of the others.
void AdjustTimestamps(JobContext& job, InputFile& input, InputStream& ist, AVPacket& packet) {
  const AVRational base = ist.stream->time_base;
  const std::int64_t offset = ff.av_rescale_q(input.ts_offset, kMicroseconds, base);
  if (packet.dts != AV_NOPTS_VALUE) packet.dts += offset;
  if (packet.pts != AV_NOPTS_VALUE) packet.pts += offset;
  const double scale = input.ts_scale[static_cast<std::size_t>(packet.stream_index)];
  if (scale != 0) {
    if (packet.pts != AV_NOPTS_VALUE) {
      packet.pts = std::llround(static_cast<double>(packet.pts) * scale);
    }
    if (packet.dts != AV_NOPTS_VALUE) {
      packet.dts = std::llround(static_cast<double>(packet.dts) * scale);
    }
  }
  if (ClosesLeaps(job, ist) && !ist.decode) {
    // Copied packets: each moves by the stream's correction, widened at a leap.
    const std::int64_t stamp = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    if (stamp == AV_NOPTS_VALUE) return;
    const std::int64_t time = ff.av_rescale_q(stamp, base, kMicroseconds);
    const std::int64_t shift =
        ff.av_rescale_q(CloseLeap(job, ist, time) - time, kMicroseconds, base);
    if (packet.dts != AV_NOPTS_VALUE) packet.dts += shift;
    if (packet.pts != AV_NOPTS_VALUE) packet.pts += shift;
    // A picture shown across a leap that its decoding time has not reached (or has left): its
    // own time cannot be told, so it is shown when it is decoded.
    if (packet.pts != AV_NOPTS_VALUE && packet.dts != AV_NOPTS_VALUE &&
        std::fabs(static_cast<double>(
            ff.av_rescale_q(packet.pts - packet.dts, base, kMicroseconds))) > LeapThreshold(job)) {
      packet.pts = packet.dts;
    }
    return;
  }
  if (job.options.CopyTS() || (input.context->iformat->flags & AVFMT_TS_DISCONT) == 0) return;
  if (packet.dts != AV_NOPTS_VALUE && ist.next_time != kNoTime) {
    const std::int64_t packet_dts = ff.av_rescale_q(packet.dts, base, kMicroseconds);
    const std::int64_t delta = packet_dts - ist.next_time;
    const double threshold = job.options.DtsDeltaThreshold() * 1e6;
    if (std::fabs(static_cast<double>(delta)) > threshold || packet_dts + 1 < ist.time) {
      input.ts_offset -= delta;
      const std::int64_t shift = ff.av_rescale_q(delta, kMicroseconds, base);
      packet.dts -= shift;
      if (packet.pts != AV_NOPTS_VALUE) packet.pts -= shift;
    }
  }
}

}  // namespace

bool ClosesLeaps(const JobContext& job, const InputStream& ist) {
  const InputFile& input = job.input_files[static_cast<std::size_t>(ist.file_no)];
  return !job.options.CopyTS() && TimedStream(ist) &&
         (input.context->iformat->flags & AVFMT_TS_DISCONT) == 0;
}

double LeapThreshold(const JobContext& job) { return job.options.DtsDeltaThreshold() * 1e6; }

bool Leaps(const JobContext& job, const InputStream& ist, std::int64_t time) {
  if (ist.next_time == kNoTime || ist.first_time == kNoTime) return false;
  return std::fabs(static_cast<double>(time - ist.next_time)) > LeapThreshold(job);
}

std::int64_t CloseLeap(JobContext& job, InputStream& ist, std::int64_t time) {
  time += ist.ts_correction;
  if (!Leaps(job, ist, time)) return time;
  const std::int64_t delta = time - ist.next_time;
  const InputFile& input = job.input_files[static_cast<std::size_t>(ist.file_no)];
  if (delta > 0 && OtherStreamPassed(input, ist, ist.next_time + delta / 2)) return time;
  ist.ts_correction -= delta;
  job.log(AV_LOG_WARNING, FormatMessage(msg::kTimestampDiscontinuity, ist.file_no, ist.stream_no,
                                        static_cast<double>(delta) / 1e6,
                                        static_cast<double>(ist.next_time) / 1e6));
  return time - delta;
}

void ResolveFormats(JobContext& job) {
  const std::string& input_format = job.options.InputFormat();
  const std::string& output_format = job.options.OutputFormat();
  if (input_format.empty() && output_format.empty()) return;
  // No demuxer carries the capture inputs' names; OpenInputFile opens them.
  const bool capture = IsCaptureInputFormat(input_format);
  job.file_iformat =
      input_format.empty() || capture ? nullptr : ff.av_find_input_format(input_format.c_str());
  job.file_oformat =
      output_format.empty() ? nullptr : ff.av_guess_format(output_format.c_str(), nullptr, nullptr);
  if (job.file_iformat == nullptr && job.file_oformat == nullptr && !capture) {
    Fail(FormatMessage(msg::kUnknownFormats, input_format.c_str(), output_format.c_str()));
  }
}

AVCodecID FindCodec(const std::string& name, AVMediaType type, bool encoder) {
  if (name.empty()) return AV_CODEC_ID_NONE;
  const AVCodec* codec = encoder ? ff.avcodec_find_encoder_by_name(name.c_str())
                                 : ff.avcodec_find_decoder_by_name(name.c_str());
  if (codec == nullptr) Fail(msg::kUnknownCodecName);
  if (codec->type != type) Fail(msg::kInvalidCodecType);
  return codec->id;
}

void OpenInputFile(JobContext& job, const std::string& file_name, int index) {
  if (static_cast<std::size_t>(index) != job.input_files.size()) {
    throw std::logic_error("inputs are opened in order");
  }
  TAVConvertOptions& options = job.options;

  media::InputOpenRequest request;
  request.url = file_name;
  request.format = job.file_iformat;
  request.context.reset(ff.avformat_alloc_context());
  if (!request.context) throw media::AvError(AVERROR(ENOMEM), "avformat_alloc_context");
  AVFormatContext& preallocated = *request.context;

  media::Dictionary format_options;
  AddFormatParameters(job, format_options);
  job.library_options.CollectContextOptions(format_options.address(),
                                            job.library_options.FormatTemplate(), kDecodingMask);

  const AVCodec* video_decoder =
      FindDecoder(options.VideoOptions().DecoderVideoCodecName(), AVMEDIA_TYPE_VIDEO);
  const AVCodec* audio_decoder =
      FindDecoder(options.AudioOptions().DecoderAudioCodecName(), AVMEDIA_TYPE_AUDIO);
  // The subtitle codec name names the output's encoder; forcing it as the decoder too would
  // feed an SRT stream to the mov_text decoder. Subtitles are decoded by what they are.
  const AVCodec* subtitle_decoder = nullptr;
  if (video_decoder != nullptr) {
    preallocated.video_codec_id = video_decoder->id;
    preallocated.video_codec = video_decoder;
  }
  if (audio_decoder != nullptr) {
    preallocated.audio_codec_id = audio_decoder->id;
    preallocated.audio_codec = audio_decoder;
  }
  if (subtitle_decoder != nullptr) {
    preallocated.subtitle_codec_id = subtitle_decoder->id;
    preallocated.subtitle_codec = subtitle_decoder;
  }
  preallocated.flags |= AVFMT_FLAG_NONBLOCK;
  preallocated.interrupt_callback.callback = InterruptWhenStopped;
  preallocated.interrupt_callback.opaque =
      const_cast<void*>(static_cast<const void*>(job.stop_requested));
  request.options = format_options.address();

  InputFile input;
  input.pipe = FileDescriptor(WaitForPipeWriter(job, file_name));
  request.descriptor = input.pipe.get();
  // The engine's own inputs take the place of a demuxer's.
  const int opened = IsCaptureInputFormat(options.InputFormat())
                         ? OpenCaptureInput(job, file_name, std::move(request), input.context)
                         : media::OpenInput(std::move(request), input.context);
  if (opened < 0) {
    Fail(FormatMessage(msg::kOpenInput, file_name.c_str(), opened), opened);
  }
  AVFormatContext& context = *input.context;
  if (input.pipe.get() >= 0) {
    // Messages name the pipe as the user did.
    ff.av_freep(&context.url);
    context.url = ff.av_strdup(file_name.c_str());
    if (context.url == nullptr) Fail(msg::kNoMemory);
  }

  if ((context.ctx_flags & AVFMTCTX_NOHEADER) != 0) {
    // Streams appear while reading: look further before deciding what the input holds.
    context.probesize *= 10;
    context.max_analyze_duration *= 10;
  }
  if (options.ProgramID() != 0) SelectProgram(context, options.ProgramID());
  input.loop = options.LoopInput();
  input.rate_emu = options.RateEmu();

  const int analysed = ff.avformat_find_stream_info(&context, nullptr);
  if (analysed < 0) {
    input.context.reset();
    Fail(FormatMessage(msg::kFindStreamInfo, analysed), analysed);
  }

  std::int64_t timestamp = options.StartTime();
  job.temp_start_time = options.StartTime();
  if (context.start_time != AV_NOPTS_VALUE) timestamp += context.start_time;
  if (job.temp_start_time != 0) {
    // A failed seek leaves the input where the library put it; the run starts from there.
    ff.av_seek_frame(&context, -1, timestamp, AVSEEK_FLAG_BACKWARD);
    job.temp_start_time = 0;
  }
  if (context.duration != AV_NOPTS_VALUE) job.duration = context.duration / 1000000.0;

  input.streams.resize(context.nb_streams);
  input.ts_scale.assign(context.nb_streams, 0.0);
  for (unsigned i = 0; i < context.nb_streams; ++i) {
    AVStream& stream = *context.streams[i];
    InputStream& entry = input.streams[i];
    entry.stream = &stream;
    const AVCodecParameters& parameters = *stream.codecpar;
    switch (parameters.codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        entry.decoder = video_decoder;
        break;
      case AVMEDIA_TYPE_AUDIO:
        entry.decoder = audio_decoder;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        entry.decoder = subtitle_decoder;
        break;
      default:
        break;
    }
    if (entry.decoder == nullptr) entry.decoder = ff.avcodec_find_decoder(parameters.codec_id);
    entry.decoder_context = media::MakeCodecContext(entry.decoder);
    AVCodecContext& decoder = *entry.decoder_context;
    media::Check(ff.avcodec_parameters_to_context(&decoder, &parameters),
                 "avcodec_parameters_to_context");
    decoder.pkt_timebase = stream.time_base;
    // SVQ3 decodes wrongly with several threads.
    decoder.thread_count = parameters.codec_id == AV_CODEC_ID_SVQ3 ? 1 : options.ThreadCount();

    switch (parameters.codec_type) {
      case AVMEDIA_TYPE_AUDIO:
        SetUpAudioStream(job, stream, decoder);
        break;
      case AVMEDIA_TYPE_VIDEO:
        SetUpVideoStream(job, context, static_cast<int>(i), stream, decoder);
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (options.SubtitleOptions().SubtitleDisable()) stream.discard = AVDISCARD_ALL;
        break;
      default:
        break;
    }
  }

  input.ts_offset =
      options.CopyTS() ? options.InputTSOffset() : options.InputTSOffset() - timestamp;
  job.input_files.push_back(std::move(input));
}

void ApplyInputTSScales(JobContext& job) {
  for (const TInputTSScale& entry : job.options.InputTSScale()) {
    if (entry.file_index < 0 || entry.stream_index < 0) continue;
    const auto file = static_cast<std::size_t>(entry.file_index);
    const auto stream = static_cast<std::size_t>(entry.stream_index);
    if (file >= job.input_files.size() || stream >= job.input_files[file].ts_scale.size()) {
      job.log(AV_LOG_WARNING,
              FormatMessage(msg::kNoStreamToScale, entry.file_index, entry.stream_index));
      continue;
    }
    job.input_files[file].ts_scale[stream] = entry.scale;
  }
}

std::int64_t InputFileSize(const JobContext& job, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= job.input_files.size()) return -1;
  const AVFormatContext* context = job.input_files[static_cast<std::size_t>(index)].context.get();
  if (context == nullptr || context->pb == nullptr) return -1;
  return ff.avio_size(context->pb);
}

ReadResult ReadPacket(JobContext& job, int file_no, AVPacket& packet, int& index) {
  InputFile& input = job.input_files[static_cast<std::size_t>(file_no)];
  const int read = ff.av_read_frame(input.context.get(), &packet);
  if (read == AVERROR(EAGAIN)) {
    input.no_packet = true;
    return ReadResult::kTryAgain;
  }
  if (read < 0) {
    // A stop interrupts the read; anything but the end of the file is a failure, not an end.
    if (read != AVERROR_EOF && !(read == AVERROR_EXIT && job.StopRequested())) {
      Fail(FormatMessage(msg::kReadInput, file_no,
                         input.context->url != nullptr ? input.context->url : ""),
           read);
    }
    input.at_end = true;
    return ReadResult::kEnded;
  }
  // Streams that appeared after the start, and streams no output takes, are not read on.
  if (packet.stream_index >= input.stream_count) {
    ff.av_packet_unref(&packet);
    return ReadResult::kSkipped;
  }
  index = input.first_stream + packet.stream_index;
  InputStream& ist = *job.input_streams[static_cast<std::size_t>(index)];
  if (ist.idle) {
    ff.av_packet_unref(&packet);
    return ReadResult::kSkipped;
  }
  AdjustTimestamps(job, input, ist, packet);
  return ReadResult::kPacket;
}

}  // namespace zembra::engine
