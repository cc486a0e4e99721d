// Pictures in memory that a picture capture input turns into video frames.
//
// A program that draws (a chart, a preview of its own) registers a Picture under a number; an
// input whose input format is "bmpcap" and whose name is that number in decimal delivers the
// picture as it stands, once per frame. A drawing thread holds the picture's lock while it draws,
// and the input copies the pixels under the same lock, so a frame never shows half a drawing.
//
// Like the byte-stream registry, the registry never owns a picture: whoever registers it keeps it
// alive and registered while an input opened from its number is open. Numbers are handed out in
// increasing order and never reused within a process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace zembra::capture {

// Packed rows from top to bottom, no padding between rows; 24 bits a pixel hold blue, green, red,
// 32 bits blue, green, red and an unused byte.
struct Picture {
  int width = 0;
  int height = 0;
  int bit_count = 0;
  std::mutex lock;
  // Guarded by `lock`; ImageSize() bytes once the picture holds pixels.
  std::vector<std::uint8_t> bits;

  // Bytes of one row and of the whole image, from the header fields; 0 when they describe no
  // picture this program can deliver.
  std::size_t RowSize() const;
  std::size_t ImageSize() const;
};

// The registry. Safe to call from any thread.
int RegisterPicture(Picture& picture);
// False when `number` was not registered.
bool UnregisterPicture(int number);
// The picture registered under `number`, or null.
Picture* FindRegisteredPicture(int number);

// The number an input name holds: the whole name as a signed decimal integer.
std::optional<int> ParsePictureNumber(std::string_view name);

// Keeps a picture registered for the lifetime of this object.
class PictureRegistration {
 public:
  explicit PictureRegistration(Picture& picture) : number_(RegisterPicture(picture)) {}
  ~PictureRegistration() { UnregisterPicture(number_); }
  PictureRegistration(const PictureRegistration&) = delete;
  PictureRegistration& operator=(const PictureRegistration&) = delete;

  int number() const { return number_; }

 private:
  int number_;
};

}  // namespace zembra::capture
