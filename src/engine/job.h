// The state of one conversion run, shared by the engine's stages on the worker thread.
//
// A run creates one JobContext, the stages fill it in order (inputs, outputs, set-up, loop),
// and the run releases it whatever way it ends. Only the worker touches it.
//
// The context holds tables of handles and what truly spans stages: which input stream feeds
// which output stream, the codec contexts (created by one stage, opened by another, used by
// several), the streams' positions on the output timeline. What one stage alone needs for a
// stream (a filter graph, a resampler, a sample queue, a bitstream filter chain, a pass log) is
// a struct private to that stage's file, held here through a StageState handle.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/library_options.h"
#include "engine/options.h"
#include "media/av_ptr.h"

namespace zembra::engine {

inline constexpr std::int64_t kNoTime = AV_NOPTS_VALUE;

// Per-stream state private to one stage, each defined in its stage's file (named in brackets).
struct DecoderState;    // decode.cpp: the frame the decoder fills
struct StreamCopy;      // decode.cpp: the last timestamp a copied stream wrote
struct VideoFilter;     // filter.cpp: the video graph
struct AudioResampler;  // filter.cpp: the sample converter
struct EncoderState;    // encode.cpp: the packet the encoder fills, the two-pass statistics
struct AudioQueue;      // audio_out.cpp: samples waiting for a whole encoder frame
struct VideoHold;       // video_out.cpp: the picture held back, the subtitle buffer
struct MuxStream;       // mux.cpp: the bitstream filter chain, packets written
// script_stage.cpp: the script host in front of a video graph, held by the filter stage's
// VideoFilter when the video filters hold a script.
class ScriptStage;

// Each operator is defined beside the struct it releases.
struct StageStateDeleter {
  void operator()(DecoderState* state) const noexcept;
  void operator()(StreamCopy* state) const noexcept;
  void operator()(VideoFilter* state) const noexcept;
  void operator()(AudioResampler* state) const noexcept;
  void operator()(EncoderState* state) const noexcept;
  void operator()(AudioQueue* state) const noexcept;
  void operator()(VideoHold* state) const noexcept;
  void operator()(MuxStream* state) const noexcept;
  void operator()(ScriptStage* state) const noexcept;
};
template <typename T>
using StageState = std::unique_ptr<T, StageStateDeleter>;
// Only a stage's own file, where T is complete, makes its state.
template <typename T>
StageState<T> MakeStageState() {
  return StageState<T>(std::make_unique<T>().release());
}

// Releases what a reused frame or packet holds when leaving a scope, on every path.
struct FrameUnref {
  AVFrame* frame;
  ~FrameUnref() { media::ff.av_frame_unref(frame); }
};
struct PacketUnref {
  AVPacket* packet;
  ~PacketUnref() { media::ff.av_packet_unref(packet); }
};

struct InputStream {
  AVStream* stream = nullptr;  // owned by the input's format context
  const AVCodec* decoder = nullptr;
  // Set up from the stream's parameters and the recorded options; opened by the set-up stage.
  media::CodecContextPtr decoder_context;

  // Run state, from the set-up on.
  int file_no = 0;
  int stream_no = 0;
  bool idle = true;                   // no output stream takes it
  bool decode = false;                // decoded (some output stream encodes from it)
  bool starting = true;               // no audio written from it yet
  std::int64_t wall_start = 0;        // wall clock at set-up (µs), for reading at the input's pace
  std::int64_t time = 0;              // time of the current data (µs, output timeline)
  std::int64_t next_time = kNoTime;   // predicted time of the next data
  std::int64_t first_time = kNoTime;  // time of the first packet read (µs, output timeline)
  // Added to this stream's timestamps (µs) to close the discontinuities found in it.
  std::int64_t ts_correction = 0;
  int quality = 0;  // of the last decoded picture
  StageState<DecoderState> decoding;
};

// A file descriptor a run owns; closed with its owner.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct InputFile {
  // A named pipe the library reads through this descriptor; it outlives the context.
  FileDescriptor pipe;
  media::InputFormatContextPtr context;
  std::vector<InputStream> streams;
  // Added to every timestamp of this input, microseconds.
  std::int64_t ts_offset = 0;
  // Per stream; 0 means no scaling.
  std::vector<double> ts_scale;
  bool loop = false;      // start again at the end
  bool rate_emu = false;  // read at the input's own pace

  // Run state, from the set-up on.
  bool at_end = false;     // the demuxer reported the end or an error
  bool no_packet = false;  // the demuxer asked to try again later
  int first_stream = 0;    // position of stream 0 in the run's input stream table
  int stream_count = 0;    // streams present when the run started
};

struct OutputStream {
  int file_no = 0;
  int stream_no = 0;
  AVStream* stream = nullptr;  // owned by the output's format context
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  bool copy = false;  // stream copy: packets pass without decoding
  const AVCodec* encoder = nullptr;
  media::CodecContextPtr encoder_context;
  std::vector<std::string> bitstream_filter_names;  // opened by the set-up

  // Decided by the set-up.
  int source_no = -1;   // feeding input stream, position in the input stream table
  int sync_input = -1;  // input stream whose position drives synchronisation
  bool encode = false;
  std::int64_t written = 0;   // frames, audio packets or copied packets written
  std::int64_t sync_pos = 0;  // next output position: frames (video) or samples (audio)
  double position = 0;        // seconds of output written so far, for choosing the next input
  float quality = 0;          // fixed quality, in lambda units

  // The stages' own state for this stream, made by the stage on first use.
  StageState<StreamCopy> stream_copy;
  StageState<VideoFilter> video_filter;
  StageState<AudioResampler> resampler;
  StageState<EncoderState> encoding;
  StageState<AudioQueue> audio_queue;
  StageState<VideoHold> video_hold;
  StageState<MuxStream> mux;
};

struct OutputFile {
  media::OutputFormatContextPtr context;
  std::string file_name;  // as the caller named it
  // Where the data goes. A regular file is written under a temporary name in the target's
  // folder and renamed over the target once complete; devices, pipes, URLs and image sequences
  // are written in place.
  std::string target_path;     // local path (or pattern) of the target; empty for URLs
  std::string temporary_path;  // empty when written in place
  bool sequence = false;       // numbered files, written into the folder temporary_path
  // Folders made for the target, outermost first; removed again if the run leaves them empty.
  std::vector<std::string> created_folders;
  bool header_written = false;
};

// What the run needs from the converter that owns it.
class JobControl {
 public:
  virtual ~JobControl() = default;
  // Parks while the job is paused; false once it has been stopped.
  virtual bool WaitWhilePaused() = 0;
  // At most one notification is pending and they come at a bounded rate, unless `final`.
  virtual void NotifyProgress(bool final = false) = 0;
  virtual void SetConvertedDuration(double seconds) = 0;
  // Report figures: sizes in bytes, bit rate in kbit/s, times in wall-clock microseconds.
  virtual void UpdateReport(std::int64_t target_size, std::int64_t source_size, double bitrate,
                            std::int64_t timer_start, std::int64_t last_time) = 0;
  // The folder that holds this conversion's two-pass statistics (created on first use).
  virtual std::string PassLogFolder() = 0;
  // The library's lines routed to this run since the last call (the latest few), and forgets
  // them.
  virtual std::vector<std::string> TakeLibraryLines() = 0;
};

// What the last opened input carried; seeds the output streams' parameters.
struct SourceParameters {
  int audio_channels = 0;
  int audio_sample_rate = 0;
  AVSampleFormat audio_sample_fmt = AV_SAMPLE_FMT_NONE;
  std::uint64_t channel_layout = 0;  // channel mask; 0 when the layout has no mask
  int frame_width = 0;
  int frame_height = 0;
};

struct StreamMapEntry {
  int file_no = 0;
  int stream_no = 0;
  int sync_file_no = 0;
  int sync_stream_no = 0;
};

struct JobContext {
  // The job works on its own copy of the options: what the inputs reveal stays in the job.
  explicit JobContext(const TAVConvertOptions& options_in);
  ~JobContext();
  JobContext(const JobContext&) = delete;
  JobContext& operator=(const JobContext&) = delete;

  TAVConvertOptions options;
  // Fresh for every job: the options of one job never reach the next.
  LibraryOptions library_options;
  // The converter's own log (level, text), bypassing the library's threshold.
  std::function<void(int, const std::string&)> log;
  // Set when the user stops the job; blocking library calls give up when it is.
  const std::atomic<bool>* stop_requested = nullptr;
  bool StopRequested() const { return stop_requested != nullptr && stop_requested->load(); }

  const AVInputFormat* file_iformat = nullptr;
  const AVOutputFormat* file_oformat = nullptr;
  std::vector<InputFile> input_files;
  SourceParameters source;
  // The display aspect the caller asked the output to have; 0 keeps the source's.
  float chosen_aspect = 0;
  // The caller named the output's pixel format: it is kept as far as the encoder takes it.
  bool pixel_format_chosen = false;
  // Seconds, from the last input that declares a duration; negative while none has.
  double duration = -1;
  // Numbered files of an image sequence's pattern that are already there may be replaced.
  bool replace_numbered_files = false;
  // Start offset still to be applied, microseconds.
  std::int64_t temp_start_time = 0;

  JobControl* control = nullptr;
  std::vector<StreamMapEntry> stream_maps;
  std::vector<OutputFile> output_files;
  // The run's tables, filled by the set-up: every input stream (file by file) and every output
  // stream (file by file). Input streams point into input_files.
  std::vector<InputStream*> input_streams;
  std::vector<OutputStream> output_streams;
  // The encoder named by the options for each output stream, in creation order (null: by id).
  std::vector<const AVCodec*> output_codecs;
  std::int64_t timer_start = 0;
  std::int64_t last_report = 0;
};

}  // namespace zembra::engine
