// Encode stage: the audio, video and subtitle outputs decide which frames each encoder gets;
// the encoders turn them into packets for the mux stage.
#pragma once

#include <cstdint>

#include "engine/job.h"

namespace zembra::engine {

// The statistics file of a two-pass encode, in the conversion's own folder: opened for the
// first pass, read into the encoder for the second.
void OpenPassLog(JobContext& job, OutputStream& ost, int position);

// Sends `frame` (null: drain) to `ost`'s encoder and writes what comes out.
void EncodeFrame(JobContext& job, OutputStream& ost, const AVFrame* frame);

// Audio (audio_out.cpp): keeps in step with the input's timeline and encodes whole encoder
// frames of the resampled samples.
void WriteAudio(JobContext& job, OutputStream& ost, InputStream& ist, const AVFrame& frame);
// Encodes what the resampler and the sample queue still hold at the end of the run.
void FlushAudio(JobContext& job, OutputStream& ost);
// An owned frame of `samples` in the encoder's format, rate and channels.
media::FramePtr MakeAudioFrame(const AVCodecContext& encoder, int samples);

// Video (video_out.cpp): writes the picture as many times as the sync method says (0 =
// dropped). `position` is the picture's time in seconds on the output timeline, `duration` how
// long it is shown (seconds; 0 when unknown).
void WriteVideo(JobContext& job, OutputStream& ost, InputStream& ist, AVFrame& picture,
                double position, double duration);
// Writes what the video output still holds back, then drains the encoder.
void FlushVideo(JobContext& job, OutputStream& ost);

// Subtitles: encodes one decoded subtitle whose packet had `pts` (input stream units).
void WriteSubtitle(JobContext& job, OutputStream& ost, InputStream& ist, AVSubtitle& subtitle,
                   std::int64_t pts);

}  // namespace zembra::engine
