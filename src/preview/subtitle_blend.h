// Drawing a bitmap subtitle rectangle into a decoded picture of the preview.
#pragma once

#include <cstdint>

#include "preview/av_config.h"

namespace zembra::preview {

// Blends `rect` (palette-indexed pixels with a 32-bit ARGB palette) into `picture`. The
// rectangle is clipped to the picture: its size first, then its position to the room left.
// Each covered value o takes ((255 - a) * o + a * c) / 255 with the palette entry's alpha a and
// colour c; in YV12 the chroma of each 2 x 2 block takes the mean colour and mean alpha of the
// covered pixels. Anything but a bitmap rectangle is left alone.
struct PicturePlanes {
  std::uint8_t* data[3] = {};  // YV12: Y, V, U; RGB32: the one plane
  int stride[3] = {};
};
void DrawSubtitleRect(const PicturePlanes& picture, const PictureGeometry& geometry,
                      const AVSubtitleRect& rect);

}  // namespace zembra::preview
