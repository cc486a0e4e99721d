// Input (demux) stage of a run: forced formats and codecs, opening the inputs, timestamp tables,
// and reading packets onto the output timeline.
#pragma once

#include <cstdint>
#include <string>

#include "engine/job.h"

namespace zembra::engine {

// Looks up the forced input and output formats. Throws EngineError when neither is known.
void ResolveFormats(JobContext& job);

// The id of the codec `name` of `type` (an encoder or a decoder); AV_CODEC_ID_NONE for an
// empty name. Throws "Unknown Codec Name" or "Invalid codec type".
AVCodecID FindCodec(const std::string& name, AVMediaType type, bool encoder);

// Opens `file_name` as input number `index` (== job.input_files.size()) and appends it.
void OpenInputFile(JobContext& job, const std::string& file_name, int index);

// Fills the inputs' per-stream timestamp scales from the options.
void ApplyInputTSScales(JobContext& job);

// Bytes of input `index`, or a negative value when its size is unknown.
std::int64_t InputFileSize(const JobContext& job, int index);

// Leaps in a stream's timestamps. A file whose timestamps leap (a damaged header, frames
// stamped days later) would be padded with repeated pictures or silence across the whole leap:
// hours of output from seconds of content. A leap of more than the threshold from where the
// stream's data was expected is closed instead, for that stream alone (its ts_correction), so
// the content stays as long as it is. Forward leaps beyond data that another stream of the input
// has already given are real pauses of a sparse stream and stay; a leap back (timestamps
// returning after one bad packet) is closed too. Inputs whose timestamps may restart (transport
// streams) repair their jumps on the whole input instead, and copied timestamps stay as they are.
// Decoded streams are checked on their pictures and sounds, which come in time order; copied
// ones on their packets.
bool ClosesLeaps(const JobContext& job, const InputStream& ist);
// The threshold, microseconds.
double LeapThreshold(const JobContext& job);
// Whether `time` (µs, output timeline, the stream's correction applied) lies more than the
// threshold from where the stream's data was expected.
bool Leaps(const JobContext& job, const InputStream& ist, std::int64_t time);
// `time` (µs, output timeline, before the stream's correction) with the correction applied,
// after widening the correction when `time` is a leap to close. Logs each leap it closes.
std::int64_t CloseLeap(JobContext& job, InputStream& ist, std::int64_t time);

enum class ReadResult {
  kPacket,    // a packet of input stream `index`, its timestamps on the output timeline
  kSkipped,   // a packet of a stream nothing takes; already released
  kTryAgain,  // the demuxer has nothing now; the input is marked to be tried again later
  kEnded,     // the input has ended (or a stop interrupted the read)
};

// Reads the next packet of input `file_no`. Fails with "Error while reading input file" and the
// library's reason for anything but the end or a stop.
ReadResult ReadPacket(JobContext& job, int file_no, AVPacket& packet, int& index);

}  // namespace zembra::engine
