// What the preview's decoding core hands out and how it is configured.
//
// The core decodes one source into decoded pictures (YV12 or RGB32) and 16-bit PCM audio
// blocks, kept in per-kind queues. Times are seconds on the source's timeline, the loop offset
// included, so a looped source reads as one continuous stream. `IAVConfig` is the configuration
// surface a player uses; its refusals are `PreviewError`s carrying the fixed messages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "media/av_ptr.h"
#include "media/media_headers.h"

namespace zembra::preview {

class PreviewError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// YV12: the luma plane, then V, then U, chroma at half size (rounded up). RGB32: 4 bytes a
// pixel in the order B, G, R, unused.
enum class PictureFormat { kYV12, kRGB32 };

struct PictureGeometry {
  int width = 0;
  int height = 0;
  PictureFormat format = PictureFormat::kYV12;
  // The shape of one stored pixel; 1:1 for square pixels.
  AVRational sample_aspect{1, 1};

  int ChromaWidth() const { return (width + 1) / 2; }
  int ChromaHeight() const { return (height + 1) / 2; }
  // Bytes of one whole picture packed without padding.
  int ImageSize() const {
    return format == PictureFormat::kRGB32 ? width * height * 4
                                           : width * height + 2 * ChromaWidth() * ChromaHeight();
  }
  // Width over height as the picture is meant to be seen.
  double DisplayAspect() const;
};

// A buffer from the media libraries' allocator, freed by their free function.
struct AvFreeDeleter {
  void operator()(std::uint8_t* data) const;
};
using SampleData = std::unique_ptr<std::uint8_t, AvFreeDeleter>;
// `size` bytes from the libraries' allocator; throws std::bad_alloc when there are none.
SampleData AllocateSampleData(int size);

// One decoded picture or one block of audio.
//
// An audio block's bytes are in `data`. A picture is the decoded frame itself, held by
// reference (never copied on its way through the queue): its planes in YV12 order are Y, V, U,
// or the one RGB32 plane, each with its own stride.
struct TFFSample {
  SampleData data;        // audio only
  media::FramePtr frame;  // pictures only
  int size = 0;           // bytes (for a picture: of the packed form, PictureGeometry::ImageSize)
  int offset = 0;         // bytes already consumed
  double start = 0;
  double stop = 0;
  PictureGeometry geometry;  // pictures only

  std::uint8_t* Plane(int i) const;
  int Stride(int i) const;
  // The picture packed without padding (Y, V, U or RGB32), as the picture event hands it out.
  void PackInto(std::uint8_t* target) const;
};

// The PCM every audio block carries: interleaved signed 16-bit samples.
struct AudioFormat {
  int channels = 0;
  int sample_rate = 0;
  int BytesPerSecond() const { return channels * sample_rate * 2; }
  bool operator==(const AudioFormat&) const = default;
};

// What one read of the audio gave.
struct AudioChunk {
  int bytes = 0;
  double start = 0;  // time of the first byte
  double stop = 0;   // time after the last byte
  bool discontinuity = false;
  AudioFormat format;
};

// How a request for the next picture or audio ended.
enum class FillResult {
  kReady,     // something was delivered
  kNotReady,  // nothing queued yet; ask again later
  kEnd,       // the last loop has ended and everything queued was delivered
};

class IAVConfig;
// Called on the thread that takes the picture, with the picture's bytes and output size.
using TFFOnBufferEvent =
    std::function<void(IAVConfig* sender, std::uint8_t* buffer, int width, int height)>;
// Called on the thread that reads the audio, with the bytes it reads.
using TFFOnAudioBufferEvent =
    std::function<void(IAVConfig* sender, std::uint8_t* buffer, int bytes)>;

class IAVConfig {
 public:
  virtual ~IAVConfig() = default;

  virtual bool HasVideoStream() const = 0;
  // False once audio is disabled, even when the source has audio.
  virtual bool HasAudioStream() const = 0;
  virtual bool HasSubtitleStream() const = 0;
  // Rebuilds the picture path at once when the source plays video; a text the libraries refuse
  // raises "Parse Graph Failed with Filter %s" and leaves the previous text in force.
  virtual void SetVideoFilters(const std::string& text) = 0;
  // Takes effect for HasAudioStream at once, for the listed streams at the next load.
  virtual void SetDisableAudio(bool disable) = 0;
  virtual void SetOnBuffer(TFFOnBufferEvent handler) = 0;
  // Below 1: "Loop count must be larger than 0", and the count stays.
  virtual void SetLoopCount(int count) = 0;
  virtual void SetOnAudioBuffer(TFFOnAudioBufferEvent handler) = 0;
  virtual int GetAudioStreamCount() const = 0;
  virtual int GetVideoStreamCount() const = 0;
  virtual int GetSubtitleStreamCount() const = 0;
  virtual int GetVideoWidth() const = 0;
  virtual int GetVideoHeight() const = 0;
  // `n` is a position in the list of that kind.
  virtual void SelectAudioStream(int n) = 0;
  virtual void SelectVideoStream(int n) = 0;
  virtual void SelectSubtitleStream(int n) = 0;
  // Takes effect at the next picture path built (load, filters, stream change).
  virtual void SetRGBOutput(bool rgb) = 0;
};

}  // namespace zembra::preview
