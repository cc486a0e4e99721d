#include "capture/wave_capture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media/byte_stream.h"
#include "media/stream_io.h"

namespace zembra::capture {
namespace {

using media::ff;

// Set while a capture owns the device; cleared by the capture's stream when its input closes.
std::atomic<bool> capture_running{false};

void LogCaptureError(const std::string& reason) {
  ff.av_log(nullptr, AV_LOG_ERROR, "wave capture error:%s\n", reason.c_str());
}

// The device, read on demand. Only the thread that reads the input touches it.
class WaveCaptureStream final : public media::ByteStream {
 public:
  explicit WaveCaptureStream(media::InputFormatContextPtr device)
      : device_(std::move(device)), packet_(media::MakePacket()) {}
  ~WaveCaptureStream() override {
    device_.reset();
    capture_running.store(false);
  }

  int Read(void* buffer, int count) override {
    while (offset_ >= pending_.size()) {
      const int read = ff.av_read_frame(device_.get(), packet_.get());
      if (read == AVERROR(EAGAIN)) {
        // The device has nothing yet; it fills in a few milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      if (read < 0) {
        if (!failed_) LogCaptureError(media::ErrorText(read));
        failed_ = true;
        return -1;
      }
      pending_.assign(packet_->data, packet_->data + packet_->size);
      offset_ = 0;
      ff.av_packet_unref(packet_.get());
    }
    const std::size_t served = std::min(pending_.size() - offset_, static_cast<std::size_t>(count));
    std::memcpy(buffer, pending_.data() + offset_, served);
    offset_ += served;
    return static_cast<int>(served);
  }

  // Sound is read as it comes; there is nowhere to go back to.
  std::int64_t Seek(std::int64_t, media::SeekOrigin) override { return -1; }
  std::int64_t Size() override { return -1; }

 private:
  media::InputFormatContextPtr device_;
  media::PacketPtr packet_;
  std::vector<std::uint8_t> pending_;  // the last device packet
  std::size_t offset_ = 0;             // bytes of it already served
  bool failed_ = false;
};

// Opens the default input of `device_format` for 16-bit PCM; the library's error code, or 0.
int OpenDevice(const char* device_format, const WaveFormat& format,
               media::InputFormatContextPtr& device) {
  const AVInputFormat* input = ff.av_find_input_format(device_format);
  if (input == nullptr) return AVERROR_DEMUXER_NOT_FOUND;
  media::Dictionary options;
  ff.av_dict_set_int(options.address(), "sample_rate", format.samples_per_second, 0);
  ff.av_dict_set_int(options.address(), "channels", format.channels, 0);
  if (std::strcmp(device_format, "pulse") == 0) {
    ff.av_dict_set(options.address(), "stream_name", "capture", 0);
  }
  AVFormatContext* context = nullptr;
  const int result = ff.avformat_open_input(&context, "default", input, options.address());
  if (result < 0) return result;
  device.reset(context);
  return 0;
}

}  // namespace

WaveFormat WaveFormat::Pcm16(int sample_rate, int channels) {
  WaveFormat format;
  format.channels = channels;
  format.samples_per_second = sample_rate;
  format.block_align = channels * 2;
  format.average_bytes_per_second = sample_rate * format.block_align;
  return format;
}

std::int64_t WaveFormat::Duration(std::int64_t bytes) const {
  if (average_bytes_per_second <= 0) return 0;
  return bytes * 1000000 / average_bytes_per_second;
}

bool WaveCaptureOpen() { return capture_running.load(); }

int OpenWaveCapture(int sample_rate, int channels, media::FormatContextPtr context,
                    AVDictionary** options, media::InputFormatContextPtr& opened) {
  if (sample_rate <= 0 || channels <= 0) return AVERROR(EPERM);
  bool expected = false;
  if (!capture_running.compare_exchange_strong(expected, true)) {
    LogCaptureError("another wave capture is running");
    return AVERROR(EBUSY);
  }
  // Until the stream owns the device, the claim is released here on every failure.
  struct Claim {
    bool held = true;
    ~Claim() {
      if (held) capture_running.store(false);
    }
  } claim;

  const WaveFormat format = WaveFormat::Pcm16(sample_rate, channels);
  media::InputFormatContextPtr device;
  const int pulse = OpenDevice("pulse", format, device);
  if (pulse < 0) {
    const int alsa = OpenDevice("alsa", format, device);
    if (alsa < 0) {
      LogCaptureError("pulse: " + media::ErrorText(pulse) + ", alsa: " + media::ErrorText(alsa));
      return AVERROR(EIO);
    }
  }

  media::IoContextPtr io;
  try {
    claim.held = false;  // the stream releases it from now on
    io = media::MakeOwningStreamIo(std::make_unique<WaveCaptureStream>(std::move(device)));
  } catch (const media::AvError& error) {
    return error.code();
  }
  io->seekable = 0;

  AVFormatContext* input = context ? context.release() : ff.avformat_alloc_context();
  if (input == nullptr) return AVERROR(ENOMEM);
  input->pb = io.get();
  media::Dictionary own_options;
  if (options == nullptr) options = own_options.address();
  ff.av_dict_set_int(options, "sample_rate", sample_rate, 0);
  ff.av_dict_set(options, "ch_layout", (std::to_string(channels) + "c").c_str(), 0);
  const int result =
      ff.avformat_open_input(&input, kWaveCaptureFormat, ff.av_find_input_format("s16le"), options);
  if (result < 0) return result;  // the library freed the context; `io` frees the rest
  io.release();
  opened.reset(input);
  return 0;
}

}  // namespace zembra::capture
