// Audio output: from decoded frames to whole encoder frames.
//
// Decoded samples, converted to the encoder's format, rate and channels by the filter stage's
// resampler (only when something differs or drift compensation is asked for), are kept in step with
// the input's timeline by the sync method (0: follow the input's timestamps; otherwise insert
// silence or drop samples when audio drifts too far, and with methods >= 2 stretch gently), queued,
// and encoded in frames of the encoder's size. `sync_pos` is the position of the first queued
// sample, in samples of the output rate.
#include <cmath>

#include "engine/encode.h"
#include "engine/engine_error.h"
#include "engine/filter.h"

namespace zembra::engine {

struct AudioQueue {
  media::AudioFifoPtr fifo;
  bool started = false;  // samples have been queued
};

void StageStateDeleter::operator()(AudioQueue* state) const noexcept {
  std::default_delete<AudioQueue>()(state);
}

media::FramePtr MakeAudioFrame(const AVCodecContext& encoder, int samples) {
  using media::ff;
  media::FramePtr frame = media::MakeFrame();
  frame->format = encoder.sample_fmt;
  frame->sample_rate = encoder.sample_rate;
  frame->nb_samples = samples;
  if (ff.av_channel_layout_copy(&frame->ch_layout, &encoder.ch_layout) < 0 ||
      ff.av_frame_get_buffer(frame.get(), 0) < 0) {
    Fail(msg::kAudioOutMemory);
  }
  return frame;
}

namespace {

using media::ff;

// Queues `count` samples of `frame` from sample `skip` on (all the rest when count < 0).
void Enqueue(OutputStream& ost, const AVFrame& frame, int skip, int count = -1) {
  if (count < 0) count = frame.nb_samples - skip;
  if (count <= 0) return;
  const AVSampleFormat format = static_cast<AVSampleFormat>(frame.format);
  const int planes = ff.av_sample_fmt_is_planar(format) ? frame.ch_layout.nb_channels : 1;
  const int step = ff.av_get_bytes_per_sample(format) *
                   (ff.av_sample_fmt_is_planar(format) ? 1 : frame.ch_layout.nb_channels);
  std::vector<void*> data(static_cast<std::size_t>(planes));
  for (int p = 0; p < planes; ++p)
    data[static_cast<std::size_t>(p)] = frame.extended_data[p] + skip * step;
  if (ff.av_audio_fifo_write(ost.audio_queue->fifo.get(), data.data(), count) < count) {
    Fail(msg::kAudioQueue);
  }
}

// Timestamps this far (seconds) from where the samples run are not a gap.
constexpr double kGapTolerance = 0.01;

void EnqueueSilence(OutputStream& ost, int samples) {
  const AVCodecContext& encoder = *ost.encoder_context;
  media::FramePtr silence = MakeAudioFrame(encoder, samples);
  ff.av_samples_set_silence(silence->extended_data, 0, samples, encoder.ch_layout.nb_channels,
                            encoder.sample_fmt);
  Enqueue(ost, *silence, 0);
}

// Encodes queued samples in frames of `frame_size` (all of them for encoders of any size).
void EncodeQueued(JobContext& job, OutputStream& ost, bool to_the_end) {
  const AVCodecContext& encoder = *ost.encoder_context;
  const bool any_size = encoder.frame_size <= 1 ||
                        (encoder.codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
  for (;;) {
    const int queued = ff.av_audio_fifo_size(ost.audio_queue->fifo.get());
    if (queued <= 0) return;
    int take = any_size ? queued : encoder.frame_size;
    if (!any_size && queued < take) {
      if (!to_the_end) return;
      // The end of the stream: a short last frame where the encoder takes one, else padded.
      if ((encoder.codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0) {
        take = queued;
      } else {
        EnqueueSilence(ost, take - queued);
      }
    }
    media::FramePtr frame = MakeAudioFrame(encoder, take);
    if (ff.av_audio_fifo_read(ost.audio_queue->fifo.get(),
                              reinterpret_cast<void**>(frame->extended_data), take) < take) {
      Fail(msg::kAudioQueue);
    }
    frame->pts = ost.sync_pos;
    ost.sync_pos += take;
    EncodeFrame(job, ost, frame.get());
    ++ost.written;
    ost.position = static_cast<double>(ost.sync_pos) / encoder.sample_rate;
  }
}

// Fills `samples` of silence into the output, a second at a time, as far as the recording time
// allows.
void PadWithSilence(JobContext& job, OutputStream& ost, std::int64_t samples) {
  const AVCodecContext& encoder = *ost.encoder_context;
  const std::int64_t recording_time = job.options.RecordingTime();
  if (recording_time != kRecordingTimeUnlimited) {
    const std::int64_t end =
        std::llround(static_cast<double>(recording_time) / 1e6 * encoder.sample_rate);
    samples =
        std::min(samples, end - ost.sync_pos - ff.av_audio_fifo_size(ost.audio_queue->fifo.get()));
  }
  while (samples > 0 && !job.StopRequested()) {
    const int chunk = static_cast<int>(std::min<std::int64_t>(samples, encoder.sample_rate));
    EnqueueSilence(ost, chunk);
    EncodeQueued(job, ost, false);
    samples -= chunk;
    // A long gap is filled inside one step of the loop: its progress shows as it goes.
    job.control->SetConvertedDuration(ost.position);
    job.control->NotifyProgress();
  }
}

}  // namespace

void WriteAudio(JobContext& job, OutputStream& ost, InputStream& ist, const AVFrame& frame) {
  const AVCodecContext& encoder = *ost.encoder_context;
  const TAudioOptions& audio = job.options.AudioOptions();
  if (!ost.audio_queue) {
    ost.audio_queue = MakeStageState<AudioQueue>();
    ost.audio_queue->fifo.reset(
        ff.av_audio_fifo_alloc(encoder.sample_fmt, encoder.ch_layout.nb_channels, 1024));
    if (!ost.audio_queue->fifo) Fail(msg::kNoMemory);
  }
  media::FramePtr converted = ResampleAudio(job, ost, frame);

  const InputStream& sync_input =
      ost.sync_input >= 0 ? *job.input_streams[static_cast<std::size_t>(ost.sync_input)] : ist;
  const double sync_seconds = static_cast<double>(sync_input.time - job.temp_start_time) / 1e6;
  const std::int64_t recording_time = job.options.RecordingTime();
  if (recording_time != kRecordingTimeUnlimited &&
      sync_seconds >= static_cast<double>(recording_time) / 1e6) {
    return;  // after the end of the recording time: leave the queue as it is
  }
  const int rate = encoder.sample_rate;
  const int queued = ff.av_audio_fifo_size(ost.audio_queue->fifo.get());
  int skip = 0;
  const int sync_method = audio.AudioSyncMethod();
  if (sync_method == 0) {
    // Follow the input's timeline with continuous samples: a gap in the input becomes silence
    // of the same length, so what follows it keeps its time; timestamps a little off (inputs
    // with millisecond timestamps) are ignored, so muxers that count samples (DV) get exact
    // runs. Samples that overlap what was written by more than the drift threshold are dropped.
    const std::int64_t target = std::llround(sync_seconds * rate) - queued;
    if (!ost.audio_queue->started) {
      // The sound starts where the stream's packets start, also when the first of them could
      // not be decoded (a phone's recording opens with empty frames): silence until then.
      ost.sync_pos = target;
      if (sync_input.first_time != kNoTime) {
        const std::int64_t begin = std::llround(
            static_cast<double>(sync_input.first_time - job.temp_start_time) / 1e6 * rate);
        ost.sync_pos = std::min(target, std::max<std::int64_t>(begin, 0));
      }
    }
    const std::int64_t delta = target - ost.sync_pos;
    if (!ost.audio_queue->started) {
      if (delta > 0) PadWithSilence(job, ost, delta);
    } else if (delta > std::llround(rate * kGapTolerance)) {
      PadWithSilence(job, ost, delta);
    } else if (-delta > std::llround(rate * audio.AudioDriftThreshold())) {
      skip = static_cast<int>(std::min<std::int64_t>(-delta, converted->nb_samples));
      if (skip >= converted->nb_samples) return;
    }
  } else {
    const double delta = sync_seconds * rate - static_cast<double>(ost.sync_pos) - queued;
    if (std::fabs(delta) > 50) {
      if (ist.starting || std::fabs(delta) > rate * audio.AudioDriftThreshold()) {
        if (delta < 0) {
          skip = static_cast<int>(std::min<double>(-delta, converted->nb_samples));
          if (skip >= converted->nb_samples) return;
          ist.starting = false;
        } else {
          ist.starting = false;
          PadWithSilence(job, ost, std::llround(delta));
        }
      } else if (sync_method >= 2) {
        const int correction =
            static_cast<int>(std::clamp<long long>(std::llround(delta), -sync_method, sync_method));
        CompensateAudio(ost, correction, rate);
      }
    }
  }
  // Nothing before the start of the output: samples that would land before 0 are left out.
  if (ff.av_audio_fifo_size(ost.audio_queue->fifo.get()) == 0 && ost.sync_pos < 0) {
    const std::int64_t before = -ost.sync_pos;
    const int dropped =
        static_cast<int>(std::min<std::int64_t>(before, converted->nb_samples - skip));
    skip += dropped;
    ost.sync_pos += dropped;
    if (skip >= converted->nb_samples) return;
  }
  // Nothing after the end of the recording time either.
  int count = converted->nb_samples - skip;
  if (recording_time != kRecordingTimeUnlimited) {
    const std::int64_t end = std::llround(static_cast<double>(recording_time) / 1e6 * rate);
    const std::int64_t room =
        end - ost.sync_pos - ff.av_audio_fifo_size(ost.audio_queue->fifo.get());
    if (room <= 0) return;
    count = static_cast<int>(std::min<std::int64_t>(count, room));
  }
  Enqueue(ost, *converted, skip, count);
  ost.audio_queue->started = true;
  EncodeQueued(job, ost, false);
}

void FlushAudio(JobContext& job, OutputStream& ost) {
  if (ost.audio_queue) {
    // What the converter still holds; only once it was given samples of the source, so a run
    // that took none (a start past the end) writes no sound of the converter's own.
    if (ost.audio_queue->started) {
      if (const media::FramePtr tail = DrainResampler(ost)) Enqueue(ost, *tail, 0);
    }
    EncodeQueued(job, ost, true);
  }
  EncodeFrame(job, ost, nullptr);
}

}  // namespace zembra::engine
