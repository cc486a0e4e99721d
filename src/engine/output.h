// Output stage of a run: the output files and their streams with encoder parameters.
#pragma once

#include <string>
#include <vector>

#include "engine/job.h"

namespace zembra::engine {

// Creates output number `index` (== job.output_files.size()) for `file_name`: its streams, their
// encoder contexts (not opened yet), bitstream filter names, metadata, and the file itself.
void OpenOutputFile(JobContext& job, const std::string& file_name, int index);

// The input stream whose attached picture becomes the cover of outputs whose container keeps
// one (MP4, M4A, MP3): the inputs' first cover art in PNG or JPEG, or null.
const AVStream* CoverArtSource(const JobContext& job);

// Refuses (EngineError) an output that names a file one of the inputs is: the same name, a
// "file:" name of it, a hard or symbolic link to it.
void RefuseOutputOverInput(const std::vector<std::string>& inputs,
                           const std::vector<std::string>& outputs);

// After the trailers: checks that every audio and video stream of each output received data,
// closes the files (a failed flush or close fails the job) and moves each finished file from
// its temporary name over its target. After a stop, an output that received nothing at all is
// left to DiscardOutputFiles instead.
void CompleteOutputFiles(JobContext& job, bool stopped);
// Closes the outputs still open and removes their temporary files; targets are never touched.
void DiscardOutputFiles(JobContext& job) noexcept;

// The pixel / sample format and rate the encoder takes that is closest to what the context asks.
void FitPixelFormat(AVCodecContext& encoder_context, const AVCodec* encoder);
// H.264 beyond 8-bit 4:2:0 (High 10, High 4:2:2, High 4:4:4) plays on almost no phone, player
// or browser: such a source is written as 8-bit 4:2:0 unless the caller named a pixel format.
// Its range is kept by the colour set-up, which flags full range where H.264 can say so.
void KeepPlayable(AVCodecContext& encoder_context, const AVCodec* encoder);
void FitSampleFormat(AVCodecContext& encoder_context, const AVCodec* encoder);
// Logs a warning through the library log when the rate has to change.
void FitSampleRate(AVCodecContext& encoder_context, const AVCodec* encoder);
// The nearest picture size the encoder's pixel format can take (even sizes for 4:2:0).
void AlignToChroma(AVCodecContext& encoder_context);

}  // namespace zembra::engine
