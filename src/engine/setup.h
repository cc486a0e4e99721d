// Set-up stage of a run: which input stream feeds which output stream, the parameters of copied
// streams, the encoders' parameters (with the video filter graphs of the filter stage and the
// two-pass statistics of the encode stage), opening the codecs, and the mux stage's headers.
#pragma once

#include "engine/job.h"

namespace zembra::engine {

// Reads the options' "file=stream" lines. Throws EngineError for a part that is not a number.
void ParseStreamMaps(JobContext& job);

// Everything between the opened files and the first packet; ends with the headers written.
void SetUpTranscoding(JobContext& job);

}  // namespace zembra::engine
