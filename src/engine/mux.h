// Mux stage: bitstream filters, headers, packets and trailers of the output files.
#pragma once

#include <string>
#include <vector>

#include "engine/job.h"

namespace zembra::engine {

// A chain of bitstream filters applied to one output stream's packets before writing.
using BitstreamFilterChain = std::vector<media::BsfContextPtr>;

// Opens the named bitstream filters as a chain over `parameters`; a name the library does not
// know shows "Invalid BitstreamFilter <name>" and the chain goes on without it.
BitstreamFilterChain ParseBitstreamFilters(const std::vector<std::string>& names,
                                           const AVCodecParameters& parameters,
                                           AVRational time_base);

// Opens `ost`'s chain over the stream's parameters (in `time_base`) and gives the stream what
// leaves the chain.
void OpenBitstreamFilters(OutputStream& ost, AVCodecParameters& parameters, AVRational time_base);

// Copies the entries of `from` that `to` does not have yet.
void CopyMetadata(AVDictionary** to, const AVDictionary* from);

// The inputs' chapters within the output, then every output's header with the muxer's options.
void WriteHeaders(JobContext& job);

// The picture of each output's cover stream, once the header is written. It is no stream of the
// run's tables: one still picture must not hold the others back.
void WriteCoverArt(JobContext& job);

// Writes `packet` (timestamps in `from` units) to `ost` through its bitstream filters.
// Consumes the packet's data. Fails with "av_interleaved_write_frame() <file>".
void WritePacket(JobContext& job, OutputStream& ost, AVPacket& packet, AVRational from);

// Packets with data `ost` handed to the muxer.
std::int64_t PacketsWritten(const OutputStream& ost);

// The end of the run: drains every bitstream filter chain and writes every trailer.
void WriteTrailers(JobContext& job);

}  // namespace zembra::engine
