/*
 * Implements the two hand-over queues between the decoding worker and the presenting side.
 * VideoOutput keeps decoded pictures and bitmap subtitles in deques under one mutex, and on each
 * Take it draws the subtitle covering the taken picture's start time straight into that picture's
 * frame. AudioOutput keeps 16-bit audio blocks and passes them through a byte ring, so reads come
 * out in whole sample frames, with start and stop times derived from the byte rate. When a queue
 * hits its ceiling, Append drops the oldest item. The first item taken after construction or Clear
 * is flagged as a discontinuity. Sample buffers come from av_malloc and go back through av_free.
 */
#include "preview/sample_queues.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "preview/subtitle_blend.h"

namespace zembra::preview {

using media::ff;

void AvFreeDeleter::operator()(std::uint8_t* data) const { ff.av_free(data); }

// At least one byte is requested, so a zero or negative size still gets a real buffer. A failed
// allocation throws std::bad_alloc rather than returning null.
SampleData AllocateSampleData(int size) {
  auto* data =
      static_cast<std::uint8_t*>(ff.av_malloc(static_cast<std::size_t>(std::max(size, 1))));
  if (data == nullptr) throw std::bad_alloc();
  return SampleData(data);
}

// Planes are handed out in YV12 order over the frame's planar 4:2:0 layout, so Plane(1) is
// frame->data[2] and Plane(2) is frame->data[1]. RGB32 has only plane 0, and any index outside
// what exists gives null.
std::uint8_t* TFFSample::Plane(int i) const {
  if (!frame) return nullptr;
  if (geometry.format == PictureFormat::kRGB32) return i == 0 ? frame->data[0] : nullptr;
  // The planar 4:2:0 frame carries U before V; YV12 names V first.
  static constexpr int kFramePlane[3] = {0, 2, 1};
  return i >= 0 && i < 3 ? frame->data[kFramePlane[i]] : nullptr;
}

// Uses the same plane mapping as Plane, so Plane(i) and Stride(i) always describe the same frame
// plane. It gives 0 when there is no frame or no such plane.
int TFFSample::Stride(int i) const {
  if (!frame) return 0;
  if (geometry.format == PictureFormat::kRGB32) return i == 0 ? frame->linesize[0] : 0;
  static constexpr int kFramePlane[3] = {0, 2, 1};
  return i >= 0 && i < 3 ? frame->linesize[kFramePlane[i]] : 0;
}

// Copies row by row into a tightly packed buffer, leaving out any stride padding. For example, an
// RGB32 picture 10 pixels wide and 2 high with stride 48 copies 40 bytes per row, 80 in all. For
// planar formats, target must hold the luma plane followed by two chroma planes, V before U.
void TFFSample::PackInto(std::uint8_t* target) const {
  // The lambda advances target itself, so each plane is written directly after the previous one.
  const auto copy = [&target](const std::uint8_t* source, int stride, int bytes, int rows) {
    for (int row = 0; row < rows; ++row) {
      std::memcpy(target, source + static_cast<std::ptrdiff_t>(row) * stride,
                  static_cast<std::size_t>(bytes));
      target += bytes;
    }
  };
  const PictureGeometry& g = geometry;
  if (g.format == PictureFormat::kRGB32) {
    copy(Plane(0), Stride(0), g.width * 4, g.height);
    return;
  }
  copy(Plane(0), Stride(0), g.width, g.height);
  copy(Plane(1), Stride(1), g.ChromaWidth(), g.ChromaHeight());
  copy(Plane(2), Stride(2), g.ChromaWidth(), g.ChromaHeight());
}

double PictureGeometry::DisplayAspect() const {
  if (width <= 0 || height <= 0) return 4.0 / 3.0;
  double shape = 1.0;
  // The sample aspect is used only when both of its parts are positive; otherwise pixels count as
  // square. Example: 720×576 with 16:15 gives 720·16/15/576 ≈ 1.333.
  if (sample_aspect.num > 0 && sample_aspect.den > 0) shape = av_q2d(sample_aspect);
  return width * shape / height;
}

bool TFFSubtitle::OpenEnded() const {
  // An end time of 0, of the all-ones value, or at or before the start counts as open-ended, and
  // End then returns infinity.
  const std::uint32_t end = subtitle.get()->end_display_time;
  return end == 0 || end == std::numeric_limits<std::uint32_t>::max() ||
         end <= subtitle.get()->start_display_time;
}

double TFFSubtitle::End() const {
  if (OpenEnded()) return std::numeric_limits<double>::infinity();
  // Display times are milliseconds counted from time. For example, time 12.0 with end_display_time
  // 2500 gives 14.5.
  return time + subtitle.get()->end_display_time / 1000.0;
}

void VideoOutput::Append(TFFSample picture) {
  std::lock_guard lock(mutex_);
  // Dropping the oldest picture at kQueueCeiling keeps Append from ever blocking the worker.
  if (pictures_.size() >= kQueueCeiling) pictures_.pop_front();
  pictures_.push_back(std::move(picture));
}

void VideoOutput::AppendSubtitle(std::unique_ptr<TFFSubtitle> subtitle) {
  std::lock_guard lock(mutex_);
  if (subtitles_.size() >= kSubtitleQueueLimit) subtitles_.pop_front();
  subtitles_.push_back(std::move(subtitle));
}

bool VideoOutput::FrontTime(double& start) const {
  std::lock_guard lock(mutex_);
  if (pictures_.empty()) return false;
  start = pictures_.front().start;
  return true;
}

bool VideoOutput::Take(TFFSample& picture, bool& discontinuity) {
  std::lock_guard lock(mutex_);
  if (pictures_.empty()) return false;
  picture = std::move(pictures_.front());
  pictures_.pop_front();
  // discontinuity is true only for the first picture taken after construction or Clear.
  discontinuity = first_;
  first_ = false;

  // Subtitles that ended before this picture are done with; the first one that covers it is
  // drawn; later ones wait for their pictures.
  const double time = picture.start;
  // Example: A is open-ended and begins at 5, and B begins at 8. A picture at 9 finds A replaced
  // and pops it, then draws B. A picture at 3 stops at A, because A has not begun and its End is
  // infinite, so nothing is drawn.
  while (!subtitles_.empty()) {
    const TFFSubtitle& subtitle = *subtitles_.front();
    const bool replaced =
        subtitle.OpenEnded() && subtitles_.size() > 1 && subtitles_[1]->Begin() <= time;
    if (!replaced && subtitle.Begin() <= time && subtitle.End() >= time) {
      const AVSubtitle& shown = *subtitle.subtitle.get();
      // The decoder may still hold the frame as a reference: draw into a copy of its own.
      if (shown.num_rects > 0 && ff.av_frame_make_writable(picture.frame.get()) >= 0) {
        const PicturePlanes planes{{picture.Plane(0), picture.Plane(1), picture.Plane(2)},
                                   {picture.Stride(0), picture.Stride(1), picture.Stride(2)}};
        for (unsigned r = 0; r < shown.num_rects; ++r) {
          DrawSubtitleRect(planes, picture.geometry, *shown.rects[r]);
        }
      }
      break;
    }
    // A subtitle that has not begun yet ends the scan and stays queued. Only subtitles that ended
    // before this time, or were replaced, are popped.
    if (!replaced && subtitle.End() >= time) break;
    subtitles_.pop_front();
  }
  return true;
}

std::size_t VideoOutput::Count() const {
  std::lock_guard lock(mutex_);
  return pictures_.size();
}

std::size_t VideoOutput::SubtitleCount() const {
  std::lock_guard lock(mutex_);
  return subtitles_.size();
}

void VideoOutput::ClearPictures() {
  std::lock_guard lock(mutex_);
  // first_ is left as it is, so the next picture is not flagged as a discontinuity.
  pictures_.clear();
}

void VideoOutput::Clear() {
  std::lock_guard lock(mutex_);
  pictures_.clear();
  subtitles_.clear();
  first_ = true;
}

void VideoOutput::ClearSubtitles() {
  std::lock_guard lock(mutex_);
  subtitles_.clear();
}

AudioOutput::AudioOutput() : ring_(media::TCircularBuffer::kDefaultSize) {}

void AudioOutput::SetFormat(AudioFormat format) {
  std::lock_guard lock(mutex_);
  // Setting the same format again keeps everything that is queued.
  if (format == format_) return;
  // Bytes of another format cannot be played as this one.
  blocks_.clear();
  ring_.Clear();
  format_ = format;
}

void AudioOutput::Append(TFFSample block) {
  std::lock_guard lock(mutex_);
  if (blocks_.size() >= kQueueCeiling) blocks_.pop_front();
  blocks_.push_back(std::move(block));
}

bool AudioOutput::Read(std::uint8_t* buffer, int capacity, AudioChunk& chunk) {
  std::lock_guard lock(mutex_);
  // Samples are 16-bit, so a sample frame is channels·2 bytes. With stereo that is 4 bytes, and a
  // capacity of 1023 becomes 1020 wanted.
  const int frame_bytes = std::max(format_.channels * 2, 1);
  const int wanted = capacity / frame_bytes * frame_bytes;
  // Returns false at once when the capacity is below one frame, or when there are no blocks and
  // the ring is empty.
  if (wanted <= 0 || (blocks_.empty() && ring_.Count() == 0)) return false;
  // Whole blocks move into the ring, from their offset on, until it holds enough bytes for this
  // read.
  while (ring_.Count() < wanted && !blocks_.empty()) {
    TFFSample& block = blocks_.front();
    const int bytes = block.size - block.offset;
    // A block is moved only if the free space is strictly larger than its remaining bytes.
    // Otherwise it stays queued for a later read, so the ring never holds part of a block.
    if (ring_.FreeSpace() <= bytes) break;
    // ring_time_ takes a block's start only when the ring is empty. Otherwise time runs on from
    // the bytes already read, so a gap between blocks does not show in the chunk times.
    if (ring_.Count() == 0) ring_time_ = block.start;
    ring_.Write(block.data.get() + block.offset, bytes);
    blocks_.pop_front();
  }
  // Only whole frames are read, and a partial frame left over stays in the ring.
  const int bytes = std::min(wanted, ring_.Count() / frame_bytes * frame_bytes);
  if (bytes <= 0) return false;
  ring_.Read(buffer, bytes);
  // The rate is held at one or more, so a zero format cannot divide by zero. stop is start plus
  // bytes over bytes per second, and it becomes the next chunk's start.
  const double rate = std::max(format_.BytesPerSecond(), 1);
  chunk.bytes = bytes;
  chunk.start = ring_time_;
  chunk.stop = ring_time_ + bytes / rate;
  chunk.discontinuity = first_;
  chunk.format = format_;
  ring_time_ = chunk.stop;
  first_ = false;
  return true;
}

AudioFormat AudioOutput::Format() const {
  std::lock_guard lock(mutex_);
  return format_;
}

std::size_t AudioOutput::Count() const {
  std::lock_guard lock(mutex_);
  return blocks_.size();
}

void AudioOutput::Clear() {
  std::lock_guard lock(mutex_);
  blocks_.clear();
  ring_.Clear();
  first_ = true;
}

}  // namespace zembra::preview
