/*
 * Turns a registered Picture into a rawvideo input. OpenPictureCapture reads the picture's size
 * and layout under its lock, wraps a PictureStream in an owning custom I/O context, and opens the
 * "rawvideo" demuxer on it with matching size, pixel format and rate options. The demuxer then
 * pulls bytes through PictureStream::Read, which copies a fresh frame from the picture only when
 * the previous copy is used up, after sleeping until that frame's due time.
 */
#include "capture/picture_capture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capture/picture_registry.h"
#include "media/byte_stream.h"
#include "media/stream_io.h"

namespace zembra::capture {
namespace {

using media::ff;
using Clock = std::chrono::steady_clock;

// Serves one copy of the picture per frame time. Only the thread that reads the input touches it;
// the picture's pixels are read under the picture's lock.
class PictureStream final : public media::ByteStream {
 public:
  PictureStream(Picture& picture, AVRational rate)
      : picture_(picture), rate_(rate), frame_(picture.ImageSize()), start_(Clock::now()) {}

  // A read never crosses a frame. It returns at most the rest of the current copy, and a frame
  // spread over several reads comes from a single copy of the picture.
  int Read(void* buffer, int count) override {
    if (offset_ >= frame_.size()) TakeFrame();
    const std::size_t served = std::min(frame_.size() - offset_, static_cast<std::size_t>(count));
    std::memcpy(buffer, frame_.data() + offset_, served);
    offset_ += served;
    return static_cast<int>(served);
  }

  std::int64_t Seek(std::int64_t, media::SeekOrigin) override { return -1; }
  std::int64_t Size() override { return -1; }

 private:
  void TakeFrame() {
    // Frame n is due n frame times after opening. At 25/1, frame 3 is due at 3*1000000*1/25 =
    // 120000 microseconds, and frame 0 is due at once.
    const auto due =
        start_ + std::chrono::microseconds(frames_taken_ * 1000000 * rate_.den / rate_.num);
    std::this_thread::sleep_until(due);
    {
      std::lock_guard lock(picture_.lock);
      // If `bits` is shorter than the frame, the tail keeps the bytes of the previous copy.
      const std::size_t size = std::min(frame_.size(), picture_.bits.size());
      std::memcpy(frame_.data(), picture_.bits.data(), size);
    }
    ++frames_taken_;
    offset_ = 0;
  }

  Picture& picture_;
  const AVRational rate_;
  std::vector<std::uint8_t> frame_;
  // Starts past the end of any frame, so the first Read takes a frame.
  std::size_t offset_ = static_cast<std::size_t>(-1);  // no frame taken yet
  std::int64_t frames_taken_ = 0;
  const Clock::time_point start_;
};

AVPixelFormat PixelFormatOf(const Picture& picture) {
  // Only 24 or 32 reach here, because OpenPictureCapture refuses a picture whose ImageSize() is 0.
  return picture.bit_count == 32 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24;
}

}  // namespace

int OpenPictureCapture(std::string_view name, AVRational frame_rate,
                       media::FormatContextPtr context, AVDictionary** options,
                       media::InputFormatContextPtr& opened) {
  const std::optional<int> number = ParsePictureNumber(name);
  Picture* picture = number ? FindRegisteredPicture(*number) : nullptr;
  if (picture == nullptr) return AVERROR(EINTR);
  int width = 0;
  int height = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  {
    std::lock_guard lock(picture->lock);
    if (picture->ImageSize() == 0 || picture->bits.size() < picture->ImageSize()) {
      return AVERROR(EINTR);
    }
    width = picture->width;
    height = picture->height;
    format = PixelFormatOf(*picture);
  }
  if (frame_rate.num <= 0 || frame_rate.den <= 0) frame_rate = kDefaultPictureRate;

  media::IoContextPtr io;
  try {
    io = media::MakeOwningStreamIo(std::make_unique<PictureStream>(*picture, frame_rate));
  } catch (const media::AvError& error) {
    return error.code();
  }
  // Seek always fails on this stream, so the demuxer is told it cannot seek.
  io->seekable = 0;

  AVFormatContext* input = context ? context.release() : ff.avformat_alloc_context();
  if (input == nullptr) return AVERROR(ENOMEM);
  input->pb = io.get();
  media::Dictionary own_options;
  if (options == nullptr) options = own_options.address();
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string rate = std::to_string(frame_rate.num) + "/" + std::to_string(frame_rate.den);
  ff.av_dict_set(options, "video_size", size.c_str(), 0);
  ff.av_dict_set(options, "pixel_format", ff.av_get_pix_fmt_name(format), 0);
  ff.av_dict_set(options, "framerate", rate.c_str(), 0);
  const std::string url(name);
  const int result =
      ff.avformat_open_input(&input, url.c_str(), ff.av_find_input_format("rawvideo"), options);
  // On failure `io` still owns the I/O context and its stream and frees them on return. On success
  // it lets go, so they live on with the input.
  if (result < 0) return result;
  io.release();
  opened.reset(input);
  return 0;
}

}  // namespace zembra::capture
