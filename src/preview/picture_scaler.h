// Turns a decoded preview picture into 32-bit pixels of the size it is shown at.
//
// The video widget paints B, G, R, unused pixels (a little-endian 0xffRRGGBB); scaling to the
// shown size in the same step keeps a large source cheap to show. Used on one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "media/av_ptr.h"
#include "preview/av_config.h"

namespace zembra::preview {

class PictureScaler {
 public:
  // `pixels` becomes width × height × 4 bytes; false when the picture cannot be converted.
  bool Convert(const TFFSample& picture, int width, int height, std::vector<std::uint8_t>& pixels);

 private:
  media::SwsContextPtr context_;
};

}  // namespace zembra::preview
