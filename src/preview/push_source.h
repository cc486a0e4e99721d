// The decoding core of the preview: one source opened with the media libraries and decoded
// ahead on a worker thread of its own, for a player to present.
//
// How it works. `Load` opens the source through media::OpenInput (so "stream:" addresses of
// DVD titles work like files), lists its streams by kind, opens one decoder per kind (one
// decoding thread each) and starts the worker. The worker reads packets and decodes them with
// the send/receive calls: pictures go through the picture graph (picture_graph.h) carrying the
// user's filter text, bitmap subtitles wait beside them to be drawn in when a picture is taken,
// audio becomes interleaved signed 16-bit PCM. Each kind has its queue (sample_queues.h); the
// worker decodes while a present kind holds fewer than kQueueCapacity items and otherwise
// sleeps on a condition variable until the presenting side takes something, a seek is asked
// for or the source is destroyed, so a paused preview costs nothing.
//
// Times are seconds from the source's start, on a timeline that a loop count repeats: the n-th
// pass runs from n × the source's duration on. Seeking (SetPositions) asks the worker to seek
// and waits until it has done so and emptied the queues; the next picture and audio taken are
// marked as discontinuities.
//
// Locks, always taken in this order: the decode lock (input, decoders, picture graph, the
// stream selection: one packet at a time, or one configuration change), the state lock
// (positions, durations, the seek, end and stop marks), then a queue's own lock. A worker
// error ends the worker; its message goes to the error handler, never to a dialog.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/av_ptr.h"
#include "preview/av_config.h"
#include "preview/picture_graph.h"
#include "preview/sample_queues.h"

namespace zembra::preview {

// Positions of the seeking interface are in 100-ns units.
inline constexpr std::int64_t kUnitsPerSecond = 10000000;

class TFFPushSource final : public IAVConfig {
 public:
  // Absolute seeks, forwards, backwards, current position, stop position.
  static constexpr int kCapabilities = 55;
  // The duration while the source's own is unknown.
  static constexpr std::int64_t kUnknownDuration = 0x3FFFFFFFFFFFFFFF;
  // How a position handed to SetPositions is meant.
  enum class Positioning { kNone, kAbsolute, kRelative, kIncremental };
  using ErrorHandler = std::function<void(const std::string& message)>;

  TFFPushSource();
  ~TFFPushSource() override;
  TFFPushSource(const TFFPushSource&) = delete;
  TFFPushSource& operator=(const TFFPushSource&) = delete;

  // Opens `name` (a path of any length or a "stream:" address) and starts the worker. False
  // when it cannot be opened, has neither video nor audio, or was loaded before; errors of the
  // picture path raise PreviewError.
  bool Load(const std::string& name);
  std::string CurrentFile() const;

  // IAVConfig.
  bool HasVideoStream() const override;
  bool HasAudioStream() const override;
  bool HasSubtitleStream() const override;
  void SetVideoFilters(const std::string& text) override;
  void SetDisableAudio(bool disable) override;
  void SetOnBuffer(TFFOnBufferEvent handler) override;
  void SetLoopCount(int count) override;
  void SetOnAudioBuffer(TFFOnAudioBufferEvent handler) override;
  int GetAudioStreamCount() const override;
  int GetVideoStreamCount() const override;
  int GetSubtitleStreamCount() const override;
  int GetVideoWidth() const override;
  int GetVideoHeight() const override;
  void SelectAudioStream(int n) override;
  void SelectVideoStream(int n) override;
  void SelectSubtitleStream(int n) override;
  void SetRGBOutput(bool rgb) override;

  int LoopCount() const;
  std::string VideoFilters() const;

  // Seeking, in 100-ns units. The duration is the source's times the loop count, or
  // kUnknownDuration while the source's is unknown.
  std::int64_t GetDuration() const;
  bool DurationKnown() const;
  std::int64_t GetStart() const;
  std::int64_t GetStop() const;
  double GetRate() const;
  void SetRate(double rate);
  // A changed start makes the worker seek; the call returns once the queues hold only what
  // follows the new start.
  void SetPositions(std::int64_t start, Positioning start_how, std::int64_t stop,
                    Positioning stop_how);
  // Shorthand for an absolute start with the stop left alone.
  void Seek(std::int64_t start) {
    SetPositions(start, Positioning::kAbsolute, 0, Positioning::kNone);
  }

  // The presenting side. The first queued picture's start; false when none is queued.
  bool FrontPictureTime(double& start) const;
  // The next picture, with the subtitle shown at its time drawn in.
  FillResult TakePicture(TFFSample& picture, bool& discontinuity);
  // Up to `capacity` bytes of audio (whole sample frames).
  FillResult ReadAudio(std::uint8_t* buffer, int capacity, AudioChunk& chunk);
  AudioFormat GetAudioFormat() const;
  // The pixel shape of the pictures and their size at the graph's end.
  PictureGeometry GetPictureGeometry() const;
  // The last loop has ended (what is still queued may yet be taken).
  bool EndReached() const;
  std::size_t QueuedPictures() const { return video_output_.Count(); }
  std::size_t QueuedAudioBlocks() const { return audio_output_.Count(); }

  // Called on the worker thread with the message of an error that ended the worker.
  void SetOnError(ErrorHandler handler);

 private:
  struct StreamList {
    std::vector<int> indices;  // stream indices in input order
    int selected = -1;         // position in `indices`, -1 when none
    int Selected() const { return selected < 0 ? -1 : indices[static_cast<std::size_t>(selected)]; }
  };

  // Opening (source_open.cpp).
  bool OpenSource(const std::string& name);
  void OpenDecoder(AVMediaType type);
  void CloseDecoder(AVMediaType type);
  PictureGraph MakePictureGraph(const std::string& filters, int width, int height,
                                AVPixelFormat format, AVRational aspect) const;
  void RebuildPictureGraph();

  // The worker (source_worker.cpp).
  void Run();
  bool NeedsData() const;
  void ReadOnePacket();
  void EndOfPass(double loop_offset);
  void PerformSeek();
  void SeekInput(std::int64_t start, std::int64_t previous);
  void DecodeVideo(const AVPacket* packet, double loop_offset);
  void PullPictures(double loop_offset);
  void QueuePicture(const AVFrame& filtered, double loop_offset);
  // Hands the held pictures on to the queue: all of them, or those the reading has passed.
  void ReleasePictures(bool all);
  void DecodeAudio(const AVPacket* packet, double loop_offset);
  void QueueAudio(const AVFrame& frame, double loop_offset);
  void DecodeSubtitle(const AVPacket& packet, double loop_offset);
  void ResetAfterSeek();
  // Wakes the worker after the presenting side took something.
  void NotifyWorker();

  // Guarded by decode_mutex_; the stream lists are written by Load only, before the worker
  // starts, and read freely afterwards (selections under the lock).
  mutable std::mutex decode_mutex_;
  media::InputFormatContextPtr input_;
  StreamList video_;
  StreamList audio_;
  StreamList subtitle_;
  media::CodecContextPtr video_decoder_;
  media::CodecContextPtr audio_decoder_;
  media::CodecContextPtr subtitle_decoder_;
  PictureGraph graph_;
  PictureGeometry geometry_;  // at the graph's end
  std::string video_filters_;
  bool rgb_output_ = false;
  int scaler_flags_ = 4;  // bicubic
  // Worker only (under decode_mutex_ while a packet is handled).
  media::PacketPtr packet_;
  media::FramePtr decoded_;
  media::FramePtr filtered_;
  media::SwrContextPtr resampler_;
  AudioFormat resampler_from_;
  int resampler_format_ = AV_SAMPLE_FMT_NONE;
  int out_channels_ = 2;
  double reference_start_ = 0;  // seconds: the source time that reads as 0
  double video_clock_ = 0;
  double audio_clock_ = 0;
  double pass_end_ = 0;  // the latest stop time of this pass, without the loop offset
  std::int64_t loops_done_ = 0;
  // While a subtitle stream is decoded, a picture waits here until a packet after its time has
  // been read: a subtitle stored just after its first picture is then there when that picture
  // is taken. A packet without a time, the end of a pass and kMaxHeldPictures release them.
  std::deque<TFFSample> held_pictures_;
  double read_time_ = -std::numeric_limits<double>::infinity();  // on the looped timeline

  // Guarded by state_mutex_.
  mutable std::mutex state_mutex_;
  std::condition_variable wake_;       // the worker sleeps here
  std::condition_variable seek_done_;  // SetPositions waits here
  std::string file_name_;
  std::int64_t source_duration_ = 0;  // 0 while unknown
  std::int64_t duration_ = kUnknownDuration;
  std::int64_t start_ = 0;
  std::int64_t previous_start_ = 0;
  std::int64_t stop_ = kUnknownDuration;
  double rate_ = 1.0;
  int loop_count_ = 1;
  bool seek_request_ = false;
  bool end_reached_ = false;
  bool stop_request_ = false;
  bool loaded_ = false;

  // Read by any thread.
  std::atomic<bool> disable_audio_{false};
  std::atomic<bool> worker_running_{false};
  std::atomic<bool> video_decoding_{false};
  std::atomic<bool> audio_decoding_{false};

  // Guarded by handlers_mutex_; called outside it.
  mutable std::mutex handlers_mutex_;
  TFFOnBufferEvent on_buffer_;
  TFFOnAudioBufferEvent on_audio_buffer_;
  ErrorHandler on_error_;

  // Each locks itself.
  VideoOutput video_output_;
  AudioOutput audio_output_;

  std::thread worker_;
};

}  // namespace zembra::preview
