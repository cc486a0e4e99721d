// The engine's fixed messages, in one table.
//
// These texts are stored with failed tasks, shown in error boxes and on standard error, and
// compared by the front ends and the tests: they are data, not prose, so none of them may be
// reworded, even where one reads oddly. A text with printf slots is filled by FormatMessage; a
// text ending in a blank or a colon is followed by a file name or a value. Where the library
// gave a reason, Fail appends it after ": ".
#pragma once

namespace zembra::engine::msg {

// Job
inline constexpr char kNoInputFile[] = "No input file";
inline constexpr char kNoOutputFile[] = "No output file";
inline constexpr char kInvalidOptionValue[] = "Invalid value for Option! ";  // name=value
inline constexpr char kPassLogFolder[] = "Cannot create a folder for the two-pass statistics: ";

// Demux (opening and reading the inputs)
inline constexpr char kUnknownFormats[] = "Unknown input %s or Output format %s";
inline constexpr char kUnknownCodecName[] = "Unknown Codec Name";
inline constexpr char kInvalidCodecType[] = "Invalid codec type";
inline constexpr char kProgramNotFound[] = "Specified program id not found";
// The %s slot takes the file name and %d an integer error code, both inside the text rather than
// after it.
inline constexpr char kOpenInput[] = "Could not open file:%s error(%d)!";
inline constexpr char kFindStreamInfo[] = "Could not find codec parameters:%d!";
// The int slot comes first, then a string, matching "#%d" followed by " %s".
inline constexpr char kReadInput[] = "Error while reading input file #%d %s";
inline constexpr char kFrameRateDiffers[] =
    "Seems stream %d codec frame rate differs from container frame rate: "
    "%2.2f (%d/%d) -> %2.2f (%d/%d)\n";
inline constexpr char kNoStreamToScale[] = "No input stream #%d.%d to scale timestamps of\n";
// Four slots: file and stream index as ints, then two doubles in seconds, the size of the leap and
// where it happened. %.3f shows them to the millisecond.
inline constexpr char kTimestampDiscontinuity[] =
    "Timestamps of input stream #%d.%d leap by %.3f s at %.3f s: taken as a discontinuity, "
    "not a gap to fill\n";

// Outputs
inline constexpr char kAllocStream[] = "Could not alloc stream";
inline constexpr char kOpenOutput[] = "Could not open file ";
inline constexpr char kOutputIsInput[] = "The output file is the same as the input file: ";
inline constexpr char kOutputExists[] = "The output file already exists: ";
// Slots in order: two ints around the colon, a string inside the parentheses and a string after
// "of".
inline constexpr char kNothingWritten[] = "Nothing was written to output stream #%d:%d (%s) of %s";
inline constexpr char kWriteOutput[] = "Could not write output file ";
inline constexpr char kNoOutputFormat[] = "Unable to find a suitable output format for %s";
inline constexpr char kUnexpected[] = "unexpected error";
// ParseBitstreamFilters shows it with the filter name appended in two cases: a name the library
// does not know, and a known filter that fails to initialise on the stream. One text covers both.
inline constexpr char kInvalidBitstreamFilter[] = "Invalid BitstreamFilter ";
inline constexpr char kCropOutside[] =
    "crop dimensions are outside the range of the original image.";

// Set-up
inline constexpr char kNotAnInteger[] = "'%s' is not a valid integer value";
inline constexpr char kNoStreams[] = "Output file does not contain any stream";
inline constexpr char kStreamMapCount[] =
    "Number of stream maps must match number of output streams";
inline constexpr char kNoMappedStream[] = "Could not find input stream #%d.%d";
inline constexpr char kNoSyncStream[] = "Could not find sync stream #%d.%d";
// Four int slots: the source file and stream first, then the destination file and stream, in the
// order of the arrow.
inline constexpr char kMappingTypeMismatch[] = "Codec type mismatch for mapping #%d.%d -> #%d.%d";
inline constexpr char kNoMatchingStream[] = "Could not find input stream matching output stream ";
inline constexpr char kCopyWithVolume[] =
    "-acodec copy and -vol are incompatible (frames are not decoded)";
inline constexpr char kUnknownCodecType[] = "unknown codec type";
inline constexpr char kExtradata[] = "failed to allocate extradata";
inline constexpr char kSideData[] = "Could not copy stream side data";
// Two string slots: the file name inside escaped double quotes, then a second text after the full
// stop.
inline constexpr char kOpenPassLog[] = "Cannot open file \"%s\". %s";
inline constexpr char kPassLogBuffer[] = "Could not allocate log buffer";
// The string slot comes first here, ahead of the two ints, unlike most texts of this table.
inline constexpr char kNoDecoder[] = "Decoder (codec %s) not found for input stream #%d.%d";
inline constexpr char kUnknownPixelFormat[] =
    "Video pixel format is unknown, stream can not be decoded";
inline constexpr char kOpenFilters[] = "Error opening filters!";
inline constexpr char kNoEncoder[] = "Unsupported codec for output stream ";
inline constexpr char kSubtitleHeader[] = "can not alloc subtitle header";
inline constexpr char kOpenEncoder[] =
    "Error while opening codec for output stream - maybe incorrect parameters such as "
    "bit_rate, rate, width or height";
inline constexpr char kNoDecoderCodec[] = "Unsupported codec for input stream ";
inline constexpr char kOpenDecoder[] = "Error while opening codec for input stream ";
inline constexpr char kCopyChapters[] = "Copy chapters failed";
// WriteHeaders uses this text, with the file name appended, only when the output's I/O context
// reports an error of its own. Otherwise it fills the %s of kHeaderParameters, so a failed write
// and refused parameters read differently.
inline constexpr char kWriteHeader[] = "Could not write header for output file ";
inline constexpr char kHeaderParameters[] =
    "Could not write header for output file %s (incorrect codec parameters ?)";

// Decode, filter, encode
inline constexpr char kNoMemory[] = "no memory";
// Five slots: file and stream index, width and height as ints joined by "x", then a string.
inline constexpr char kFrameSizeChanged[] = "Input Stream #%d.%d frame size changed to %dx%d, %s";
inline constexpr char kFilterVideo[] = "Error while filtering video";
inline constexpr char kAudioOutMemory[] = "Out of memory for the audio output";
// Four ints: input channels and rate, then output channels and rate.
inline constexpr char kResample[] = "Can not resample %d channels @ %d Hz to %d channels @ %d Hz";
inline constexpr char kAudioConvert[] = "Audio sample conversion failed";
inline constexpr char kAudioQueue[] = "Could not queue audio samples";
inline constexpr char kVideoEncoding[] = "Video encoding failed";
inline constexpr char kAudioEncoding[] = "Audio encoding failed";
inline constexpr char kSubtitleEncoding[] = "Subtitle encoding failed";
inline constexpr char kSubtitlePts[] = "Subtitle packets must have a pts";
inline constexpr char kWritePassLog[] = "Cannot write file \"%s\"";

// Script stage (log lines)
inline constexpr char kScriptMissing[] = "synth: the filter needs a script, e.g. synth=Invert()\n";
inline constexpr char kScriptNotChained[] =
    "synth: a script can only stand in a single filter chain\n";
inline constexpr char kScriptHostLoad[] = "synth: %s\n";
inline constexpr char kScriptHostRefused[] = "synth: the script host refused to start\n";
inline constexpr char kScriptFailed[] =
    "synth: pictures pass unchanged, the script could not run: %s\n";

// Mux
inline constexpr char kWritePacket[] = "av_interleaved_write_frame() ";
// Filled with the filter name and passed to Fail when a filter reports a real error while giving
// back packets.
inline constexpr char kBitstreamFilterFailed[] = "Bitstream filter %s failed";
// Only logged as a warning, with the filter name and the error text, when a filter refuses a
// packet; the packet is dropped and the run goes on.
inline constexpr char kBitstreamFilterDropped[] = "Bitstream filter %s dropped a packet: %s\n";
// WriteTrailers uses it both when the trailer write fails and when the flush afterwards leaves an
// error on the file's I/O context.
inline constexpr char kWriteTrailer[] = "Could not write trailer for output file ";
// File name, then error text. WriteCoverArt logs it as a warning and carries on, so a picture that
// cannot be written does not fail the job.
inline constexpr char kWriteCoverArt[] = "Could not write the cover art of %s: %s\n";

}  // namespace zembra::engine::msg
