// The decode stage: one packet of an input stream, decoded for the output streams that encode
// from it and copied to those that copy it.
//
// Each input stream keeps `time` (the time of the data just decoded, microseconds on the output
// timeline) and `next_time` (when the following data is expected); the decoders' best-effort
// timestamps set them, the data's duration advances them. Decoded audio (its volume scaled here)
// goes to the audio output, pictures to the filter stage, subtitles to the subtitle output;
// copied streams get the packet itself with its timestamps moved onto the output's timeline.
// A packet the decoder refuses is dropped, as the libraries' own tools drop it.
#include "engine/decode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/encode.h"
#include "engine/engine_error.h"
#include "engine/filter.h"
#include "engine/input.h"
#include "engine/mux.h"

namespace zembra::engine {

struct DecoderState {
  media::FramePtr decoded;  // reused for every frame the decoder gives
};

struct StreamCopy {
  std::int64_t last_dts = AV_NOPTS_VALUE;  // of the last copied packet, stream units
};

void StageStateDeleter::operator()(DecoderState* state) const noexcept {
  std::default_delete<DecoderState>()(state);
}
void StageStateDeleter::operator()(StreamCopy* state) const noexcept {
  std::default_delete<StreamCopy>()(state);
}

namespace {

using media::ff;

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

template <typename Sample, typename Wide>
void ScaleSamples(std::uint8_t* data, std::size_t count, int volume, Wide low, Wide high) {
  auto* samples = reinterpret_cast<Sample*>(data);
  for (std::size_t i = 0; i < count; ++i) {
    const Wide scaled = (static_cast<Wide>(samples[i]) * volume + 128) >> 8;
    samples[i] = static_cast<Sample>(std::clamp(scaled, low, high));
  }
}

template <typename Sample>
void ScaleFloatSamples(std::uint8_t* data, std::size_t count, int volume) {
  auto* samples = reinterpret_cast<Sample*>(data);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = std::clamp<Sample>(samples[i] * static_cast<Sample>(volume) / 256, -1, 1);
  }
}

// Volume 256 is unchanged; samples are scaled and clipped to their format's range.
void ApplyVolume(AVFrame& frame, int volume) {
  if (volume == 256 || ff.av_frame_make_writable(&frame) < 0) return;
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = ff.av_sample_fmt_is_planar(format) != 0;
  const int channels = frame.ch_layout.nb_channels;
  const int planes = planar ? channels : 1;
  const std::size_t count =
      static_cast<std::size_t>(frame.nb_samples) * static_cast<std::size_t>(planar ? 1 : channels);
  for (int p = 0; p < planes; ++p) {
    std::uint8_t* data = frame.extended_data[p];
    switch (ff.av_get_packed_sample_fmt(format)) {
      case AV_SAMPLE_FMT_S16:
        ScaleSamples<std::int16_t, std::int32_t>(data, count, volume, -32768, 32767);
        break;
      case AV_SAMPLE_FMT_S32:
        ScaleSamples<std::int32_t, std::int64_t>(data, count, volume, INT32_MIN, INT32_MAX);
        break;
      case AV_SAMPLE_FMT_U8: {
        for (std::size_t i = 0; i < count; ++i) {
          const int centred = (static_cast<int>(data[i]) - 128) * volume;
          data[i] = static_cast<std::uint8_t>(std::clamp((centred + 128) / 256 + 128, 0, 255));
        }
        break;
      }
      case AV_SAMPLE_FMT_FLT:
        ScaleFloatSamples<float>(data, count, volume);
        break;
      case AV_SAMPLE_FMT_DBL:
        ScaleFloatSamples<double>(data, count, volume);
        break;
      default:
        break;
    }
  }
}

// Waits until the wall clock catches up with the data, for inputs read at their own pace.
void EmulateRate(const JobContext& job, const InputStream& ist) {
  if (!job.input_files[static_cast<std::size_t>(ist.file_no)].rate_emu) return;
  const std::int64_t now = ff.av_gettime() - ist.wall_start;
  if (ist.time > now) std::this_thread::sleep_for(std::chrono::microseconds(ist.time - now));
}

template <typename Action>
void ForEachFedStream(JobContext& job, int index, bool encoded, Action action) {
  for (OutputStream& ost : job.output_streams) {
    if (ost.source_no == index && ost.encode == encoded) action(ost);
  }
}

void CopyPacket(JobContext& job, InputStream& ist, OutputStream& ost, const AVPacket& packet) {
  if (ost.written == 0 && (packet.flags & AV_PKT_FLAG_KEY) == 0 &&
      !job.options.CopyInitialNonkeyframes()) {
    return;
  }
  const AVRational from = ist.stream->time_base;
  const AVRational to = ost.stream->time_base;
  const std::int64_t offset = ff.av_rescale_q(job.temp_start_time, kMicroseconds, to);
  media::PacketPtr copy = media::MakePacket();
  if (ff.av_packet_ref(copy.get(), &packet) < 0) Fail(msg::kNoMemory);
  copy->pts = packet.pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE
                                           : ff.av_rescale_q(packet.pts, from, to) - offset;
  copy->dts = (packet.dts == AV_NOPTS_VALUE ? ff.av_rescale_q(ist.time, kMicroseconds, to)
                                            : ff.av_rescale_q(packet.dts, from, to)) -
              offset;
  copy->duration = ff.av_rescale_q(packet.duration, from, to);
  // A packet that claims to last across a timestamp leap (the one before a damaged stretch)
  // says nothing of its length.
  if (static_cast<double>(ff.av_rescale_q(packet.duration, from, kMicroseconds)) >
      LeapThreshold(job)) {
    copy->duration = 0;
  }
  if (ost.type == AVMEDIA_TYPE_AUDIO) {
    job.options.SetAudioSize(job.options.AudioSize() + packet.size);
  } else if (ost.type == AVMEDIA_TYPE_VIDEO) {
    job.options.SetVideoSize(job.options.VideoSize() + packet.size);
  }
  // Demuxers leave some decoding timestamps out; the guessed ones must still rise.
  if (!ost.stream_copy) ost.stream_copy = MakeStageState<StreamCopy>();
  std::int64_t& last_dts = ost.stream_copy->last_dts;
  if (last_dts != AV_NOPTS_VALUE && copy->dts <= last_dts) {
    copy->dts = last_dts + 1;
    if (copy->pts != AV_NOPTS_VALUE && copy->pts < copy->dts) copy->pts = copy->dts;
  }
  last_dts = copy->dts;
  const std::int64_t end = copy->dts + std::max<std::int64_t>(copy->duration, 0);
  WritePacket(job, ost, *copy, to);
  ++ost.written;
  ost.position = static_cast<double>(end) * av_q2d(to);
}

bool DecodeFrames(JobContext& job, int index, InputStream& ist, const AVPacket* packet) {
  AVCodecContext& decoder = *ist.decoder_context;
  const int sent = ff.avcodec_send_packet(&decoder, packet);
  if (sent < 0 && sent != AVERROR_EOF) return false;
  if (!ist.decoding) ist.decoding = MakeStageState<DecoderState>();
  if (!ist.decoding->decoded) ist.decoding->decoded = media::MakeFrame();
  AVFrame* frame = ist.decoding->decoded.get();
  for (;;) {
    const int received = ff.avcodec_receive_frame(&decoder, frame);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
    if (received < 0) return false;
    const FrameUnref release{frame};
    std::int64_t stamp = frame->best_effort_timestamp;
    if (stamp != AV_NOPTS_VALUE && ClosesLeaps(job, ist)) {
      // Decoded data comes in time order, where a leap is told from reordering.
      const std::int64_t time = ff.av_rescale_q(stamp, ist.stream->time_base, kMicroseconds);
      stamp +=
          ff.av_rescale_q(CloseLeap(job, ist, time) - time, kMicroseconds, ist.stream->time_base);
    }
    ist.time = stamp != AV_NOPTS_VALUE
                   ? ff.av_rescale_q(stamp, ist.stream->time_base, kMicroseconds)
                   : ist.next_time;
    if (decoder.codec_type == AVMEDIA_TYPE_AUDIO) {
      if (frame->sample_rate > 0) {
        ist.next_time = ist.time + std::int64_t{frame->nb_samples} * 1000000 / frame->sample_rate;
      }
      ApplyVolume(*frame, job.options.AudioOptions().AudioVolume());
      EmulateRate(job, ist);
      ForEachFedStream(job, index, true,
                       [&](OutputStream& ost) { WriteAudio(job, ost, ist, *frame); });
    } else {
      std::int64_t duration = 0;
      if (frame->pkt_duration > 0) {
        duration = ff.av_rescale_q(frame->pkt_duration, ist.stream->time_base, kMicroseconds);
      }
      // Without a length of its own, or claiming to last longer than a leap (the picture before
      // a damaged stretch), a picture lasts a frame of the stream's average rate, else of its
      // base rate: the first that is plausible. The time after it is the leap's.
      for (const AVRational rate : {ist.stream->avg_frame_rate, ist.stream->r_frame_rate}) {
        if (duration > 0 && static_cast<double>(duration) <= LeapThreshold(job)) break;
        duration =
            rate.num > 0 && rate.den > 0 ? ff.av_rescale_q(1, av_inv_q(rate), kMicroseconds) : 0;
      }
      if (static_cast<double>(duration) > LeapThreshold(job)) duration = 0;
      ist.next_time = ist.time + duration;
      ist.quality = frame->quality;
      frame->pts = stamp;
      EmulateRate(job, ist);
      ForEachFedStream(job, index, true,
                       [&](OutputStream& ost) { FilterVideo(job, ist, ost, frame); });
    }
  }
}

bool DecodeSubtitle(JobContext& job, int index, InputStream& ist, const AVPacket* packet) {
  if (packet == nullptr) return true;
  media::Subtitle subtitle;
  int got = 0;
  if (ff.avcodec_decode_subtitle2(ist.decoder_context.get(), subtitle.get(), &got,
                                  const_cast<AVPacket*>(packet)) < 0) {
    return false;
  }
  if (got != 0) {
    ForEachFedStream(job, index, true, [&](OutputStream& ost) {
      WriteSubtitle(job, ost, ist, *subtitle.get(), packet->pts);
    });
  }
  return true;
}

// The end of the run: what the filter graphs and encoders fed by this input still hold.
void Drain(JobContext& job, int index, InputStream& ist) {
  ForEachFedStream(job, index, true, [&](OutputStream& ost) {
    switch (ost.type) {
      case AVMEDIA_TYPE_VIDEO:
        FilterVideo(job, ist, ost, nullptr);
        FlushVideo(job, ost);
        break;
      case AVMEDIA_TYPE_AUDIO:
        FlushAudio(job, ost);
        break;
      default:
        break;
    }
  });
}

// One packet, or null for the end of the run.
bool Decode(JobContext& job, int index, const AVPacket* packet) {
  InputStream& ist = *job.input_streams[static_cast<std::size_t>(index)];
  if (ist.next_time == kNoTime) ist.next_time = ist.time;
  std::int64_t packet_time = kNoTime;
  if (packet != nullptr && packet->dts != AV_NOPTS_VALUE) {
    packet_time = ff.av_rescale_q(packet->dts, ist.stream->time_base, kMicroseconds);
    // A decoded stream's leaps are closed on its decoded data; until then a packet stamped
    // across one does not move the stream's time.
    if (ist.decode && ClosesLeaps(job, ist)) {
      packet_time += ist.ts_correction;
      if (Leaps(job, ist, packet_time)) packet_time = kNoTime;
    }
  }
  if (packet_time != kNoTime) {
    ist.time = ist.next_time = packet_time;
    if (ist.first_time == kNoTime) ist.first_time = ist.time;
  } else {
    ist.time = ist.next_time;
  }
  bool decoded = true;
  const AVMediaType type = ist.stream->codecpar->codec_type;
  if (ist.decode) {
    if (type == AVMEDIA_TYPE_SUBTITLE) {
      decoded = DecodeSubtitle(job, index, ist, packet);
    } else if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) {
      decoded = DecodeFrames(job, index, ist, packet);
    }
  } else if (packet != nullptr && packet->duration > 0) {
    const std::int64_t duration =
        ff.av_rescale_q(packet->duration, ist.stream->time_base, kMicroseconds);
    if (static_cast<double>(duration) <= LeapThreshold(job)) ist.next_time = ist.time + duration;
  }
  if (packet != nullptr) {
    ForEachFedStream(job, index, false,
                     [&](OutputStream& ost) { CopyPacket(job, ist, ost, *packet); });
  } else if (ist.decode) {
    Drain(job, index, ist);
  }
  return decoded;
}

}  // namespace

bool DecodePacket(JobContext& job, int index, const AVPacket& packet) {
  return Decode(job, index, &packet);
}

void FinishDecoding(JobContext& job) {
  for (std::size_t i = 0; i < job.input_streams.size(); ++i) {
    if (job.input_streams[i]->decode) Decode(job, static_cast<int>(i), nullptr);
  }
}

}  // namespace zembra::engine
