/*
 * Keeps a process-wide map from numbers to pictures behind one mutex and hands out numbers from a
 * counter. It also derives row and image sizes from a picture's header fields.
 */
#include "capture/picture_registry.h"

#include <charconv>
#include <unordered_map>

namespace zembra::capture {
namespace {

struct Registry {
  std::mutex mutex;
  // Guarded by `mutex`.
  std::unordered_map<int, Picture*> pictures;
  int last_number = 0;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

std::size_t Picture::RowSize() const {
  if (width <= 0 || height <= 0 || (bit_count != 24 && bit_count != 32)) return 0;
  // At 24 bits a width of 100 gives 300 bytes. Any other bit count, or a zero or negative
  // dimension, gives 0, and so an ImageSize() of 0.
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(bit_count / 8);
}

std::size_t Picture::ImageSize() const { return RowSize() * static_cast<std::size_t>(height); }

int RegisterPicture(Picture& picture) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Counting starts at 1, and a number is never handed out twice.
  const int number = ++registry.last_number;
  registry.pictures[number] = &picture;
  return number;
}

bool UnregisterPicture(int number) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  return registry.pictures.erase(number) > 0;
}

Picture* FindRegisteredPicture(int number) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.pictures.find(number);
  return it == registry.pictures.end() ? nullptr : it->second;
}

std::optional<int> ParsePictureNumber(std::string_view name) {
  int number = 0;
  const char* end = name.data() + name.size();
  const auto [stop, error] = std::from_chars(name.data(), end, number);
  // from_chars takes a leading "-" but no "+" or space, and `stop != end` rejects trailing text
  // such as "12a".
  if (error != std::errc() || stop != end || name.empty()) return std::nullopt;
  return number;
}

}  // namespace zembra::capture
