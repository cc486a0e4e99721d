// Decode stage: packets of the input streams decoded for the output streams that encode from
// them, or copied to those that copy them.
#pragma once

#include "engine/job.h"

namespace zembra::engine {

// One packet of input stream `index` (its timestamps on the output timeline already). False
// when the decoder refused it; the packet is then dropped and the run goes on.
[[nodiscard]] bool DecodePacket(JobContext& job, int index, const AVPacket& packet);

// The end of the run: drains every decoder and what the filter graphs, the outputs and the
// encoders fed by it still hold.
void FinishDecoding(JobContext& job);

}  // namespace zembra::engine
