// The transcoding loop, run on the worker once the set-up has written the headers.
#pragma once

#include "engine/job.h"

namespace zembra::engine {

// Reads, decodes, filters, encodes and writes until the inputs end, a limit is reached or the
// job is stopped; then drains the codecs and writes the trailers.
void RunTranscodingLoop(JobContext& job);

}  // namespace zembra::engine
