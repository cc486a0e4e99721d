// Filter stage: each encoded video output's filter graph from the decoder's pictures to the
// encoder's, and each encoded audio output's resampler from the decoder's samples to the
// encoder's format, rate and channels.
#pragma once

#include "engine/job.h"

namespace zembra::engine {

// Builds `ost`'s graph from `ist`'s decoded pictures, with the script stage in front of it when
// the video filters hold a "synth" entry (script_stage.h), sets the encoder's picture size from
// the graph's end and returns the sample aspect ratio the end gives. Throws "Error opening
// filters!" with the library's reason.
AVRational OpenVideoFilter(JobContext& job, const InputStream& ist, OutputStream& ost);

// Whether the encoder's picture differs in size or format from the decoder's.
bool RescalesVideo(const OutputStream& ost);

// Pushes a decoded picture (null: the end) through `ost`'s script stage, if any, and graph and
// hands every picture that comes out to the video output; a picture at or after the recording
// time ends the picture held back there. A picture of another size or format than the graph was
// built for rebuilds it when the output is scaled anyway, else fails the job.
void FilterVideo(JobContext& job, InputStream& ist, OutputStream& ost, AVFrame* picture);

// `frame` in the encoder's sample format, rate and channels: converted when anything differs or
// the sync method stretches audio, else a new reference to `frame` itself. The converter is
// made, replaced or dropped as the decoded format changes.
media::FramePtr ResampleAudio(JobContext& job, OutputStream& ost, const AVFrame& frame);
// Asks the converter to stretch or squeeze by `samples` over `distance` samples; false when no
// converter runs.
bool CompensateAudio(OutputStream& ost, int samples, int distance);
// What the converter still holds at the end of the run, or null.
media::FramePtr DrainResampler(OutputStream& ost);

}  // namespace zembra::engine
