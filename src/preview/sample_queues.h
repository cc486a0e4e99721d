// The per-kind queues between the preview's worker and whoever presents the source.
//
// The worker appends decoded pictures, subtitles and audio blocks; the presenting side takes
// pictures one at a time (with the subtitle due at that time drawn in) and reads audio in
// pieces of any size through a byte ring, so the size of a read never depends on the
// decoder's block sizes. After a seek both queues are emptied and the next item taken is
// marked as a discontinuity. Each queue guards itself with its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "media/av_ptr.h"
#include "media/circular_buffer.h"
#include "preview/av_config.h"

namespace zembra::preview {

// How many decoded items of one kind the worker keeps ahead before it waits.
inline constexpr std::size_t kQueueCapacity = 30;
// What one kind may hold while the worker keeps decoding for another kind that is short (a
// badly interleaved source); beyond it the oldest item is dropped, so memory stays bounded.
inline constexpr std::size_t kQueueCeiling = 4 * kQueueCapacity;
// Subtitles waiting for their pictures; beyond it the oldest is dropped.
inline constexpr std::size_t kSubtitleQueueLimit = 64;

// One decoded bitmap subtitle and the time (seconds, loop offset included) its display times
// count from.
struct TFFSubtitle {
  media::Subtitle subtitle;
  double time = 0;

  double Begin() const { return time + subtitle.get()->start_display_time / 1000.0; }
  // A subtitle without an end time stays until the next one begins.
  bool OpenEnded() const;
  double End() const;
};

class VideoOutput {
 public:
  // Worker side.
  void Append(TFFSample picture);
  void AppendSubtitle(std::unique_ptr<TFFSubtitle> subtitle);

  // Presenting side. The start time of the first queued picture; false when none is queued.
  bool FrontTime(double& start) const;
  // Takes the first picture and draws into it the subtitle shown at its start time.
  bool Take(TFFSample& picture, bool& discontinuity);

  std::size_t Count() const;
  std::size_t SubtitleCount() const;
  // Empties the pictures (a new picture path); subtitles stay.
  void ClearPictures();
  // Empties everything; the next picture taken is a discontinuity.
  void Clear();
  void ClearSubtitles();

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::deque<TFFSample> pictures_;
  std::deque<std::unique_ptr<TFFSubtitle>> subtitles_;
  bool first_ = true;
};

class AudioOutput {
 public:
  AudioOutput();

  // Worker side: the format of the blocks appended from now on, and the blocks.
  void SetFormat(AudioFormat format);
  void Append(TFFSample block);

  // Presenting side: up to `capacity` bytes (whole sample frames), false when nothing is
  // queued.
  bool Read(std::uint8_t* buffer, int capacity, AudioChunk& chunk);
  AudioFormat Format() const;

  std::size_t Count() const;
  // Empties the blocks and the ring; the next read is a discontinuity.
  void Clear();

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_ (the ring locks itself as well; its content matches `ring_time_` only
  // under mutex_).
  std::deque<TFFSample> blocks_;
  media::TCircularBuffer ring_;
  double ring_time_ = 0;  // time of the first byte in the ring
  bool first_ = true;
  AudioFormat format_;
};

}  // namespace zembra::preview
