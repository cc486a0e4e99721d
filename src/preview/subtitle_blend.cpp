/*
 * Blends a palette-indexed subtitle bitmap into one decoded preview picture, which is either a
 * single 32-bit RGB plane or three YV12 planes. DrawSubtitleRect checks the inputs, Clip fits the
 * rectangle inside the picture, and one of the two drawers writes it. Both drawers look up each
 * pixel's palette entry, mix it in with Blend and skip fully transparent entries. The YV12 drawer
 * converts the palette to luma, chroma and alpha once, then writes full-resolution luma in one
 * pass and half-resolution chroma in a second.
 */
#include "preview/subtitle_blend.h"

#include <algorithm>
#include <array>

#include "media/helpers.h"

namespace zembra::preview {
namespace {

// Value-initialised entries are all zero, so an index at or past the converted colour count draws
// no luma, because its alpha is 0.
struct Yuva {
  int y = 0;
  int u = 0;
  int v = 0;
  int a = 0;
};

// Integer mix weighted by alpha in 0..255: 0 keeps old_value and 255 gives colour; e.g. old 200,
// colour 0, alpha 128 gives (127 * 200) / 255 = 99.
constexpr int Blend(int old_value, int colour, int alpha) {
  return ((255 - alpha) * old_value + alpha * colour) / 255;
}

struct Area {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// The size is clamped first so that the position clamp always has a non-negative upper bound; e.g.
// a picture 640 wide and a rect with x 600, w 100 keeps w 100 and moves x to 540, so the rect is
// shifted inside rather than cut. A negative size becomes 0, which DrawSubtitleRect then drops.
Area Clip(const AVSubtitleRect& rect, const PictureGeometry& geometry) {
  Area area;
  area.w = std::clamp(rect.w, 0, geometry.width);
  area.h = std::clamp(rect.h, 0, geometry.height);
  area.x = std::clamp(rect.x, 0, geometry.width - area.w);
  area.y = std::clamp(rect.y, 0, geometry.height - area.h);
  return area;
}

void DrawRgb(const PicturePlanes& picture, const AVSubtitleRect& rect, const Area& area) {
  // Palette words hold alpha in the top byte and red, green, blue below it, as the shifts here and
  // in DrawYv12 read them.
  const auto* palette = reinterpret_cast<const std::uint32_t*>(rect.data[1]);
  for (int row = 0; row < area.h; ++row) {
    // Source rows start at the bitmap's own origin because Clip moves the area instead of cropping
    // it; only the first area.w by area.h pixels are read.
    const std::uint8_t* source = rect.data[0] + static_cast<std::ptrdiff_t>(row) * rect.linesize[0];
    std::uint8_t* target = picture.data[0] +
                           static_cast<std::ptrdiff_t>(area.y + row) * picture.stride[0] +
                           static_cast<std::ptrdiff_t>(area.x) * 4;
    for (int column = 0; column < area.w; ++column, target += 4) {
      const std::uint32_t entry = palette[source[column]];
      const int alpha = static_cast<int>(entry >> 24);
      // The continue still advances target through the loop increment, so the next pixel stays
      // aligned.
      if (alpha == 0) continue;
      // Both are stored blue, green, red.
      target[0] = static_cast<std::uint8_t>(Blend(target[0], entry & 0xFF, alpha));
      target[1] = static_cast<std::uint8_t>(Blend(target[1], (entry >> 8) & 0xFF, alpha));
      // The fourth byte of each target pixel is not written.
      target[2] = static_cast<std::uint8_t>(Blend(target[2], (entry >> 16) & 0xFF, alpha));
    }
  }
}

void DrawYv12(const PicturePlanes& picture, const AVSubtitleRect& rect, const Area& area) {
  const auto* palette = reinterpret_cast<const std::uint32_t*>(rect.data[1]);
  // The conversion covers at most 256 entries, which is the range of an 8-bit index; a negative
  // count converts none.
  const int colours = std::clamp(rect.nb_colors, 0, 256);
  std::array<Yuva, 256> yuva{};
  for (int i = 0; i < colours; ++i) {
    const std::uint32_t entry = palette[i];
    const int r = static_cast<int>((entry >> 16) & 0xFF);
    const int g = static_cast<int>((entry >> 8) & 0xFF);
    const int b = static_cast<int>(entry & 0xFF);
    yuva[static_cast<std::size_t>(i)] = {
        media::RGB_TO_Y_CCIR(r, g, b), media::RGB_TO_U_CCIR(r, g, b, 0),
        media::RGB_TO_V_CCIR(r, g, b, 0), static_cast<int>(entry >> 24)};
  }
  // Maps picture coordinates back to bitmap coordinates relative to the area's corner.
  const auto pixel = [&](int x, int y) -> const Yuva& {
    const std::uint8_t index =
        rect.data[0][static_cast<std::ptrdiff_t>(y - area.y) * rect.linesize[0] + (x - area.x)];
    return yuva[index];
  };

  for (int y = area.y; y < area.y + area.h; ++y) {
    std::uint8_t* luma = picture.data[0] + static_cast<std::ptrdiff_t>(y) * picture.stride[0];
    for (int x = area.x; x < area.x + area.w; ++x) {
      const Yuva& p = pixel(x, y);
      if (p.a != 0) luma[x] = static_cast<std::uint8_t>(Blend(luma[x], p.y, p.a));
    }
  }

  // V comes before U in YV12.
  std::uint8_t* plane_v = picture.data[1];
  std::uint8_t* plane_u = picture.data[2];
  // Every 2 x 2 chroma block the area touches is visited; e.g. area.x 3 with w 4 covers luma
  // columns 3..6, which gives chroma columns 1..3.
  for (int cy = area.y / 2; cy <= (area.y + area.h - 1) / 2; ++cy) {
    for (int cx = area.x / 2; cx <= (area.x + area.w - 1) / 2; ++cx) {
      int count = 0;
      int sum_u = 0;
      int sum_v = 0;
      int sum_a = 0;
      for (int y = cy * 2; y < cy * 2 + 2; ++y) {
        for (int x = cx * 2; x < cx * 2 + 2; ++x) {
          // Pixels of a block that lie outside the area are not counted, so a partly covered edge
          // block averages only its covered pixels.
          if (x < area.x || x >= area.x + area.w || y < area.y || y >= area.y + area.h) continue;
          const Yuva& p = pixel(x, y);
          sum_u += p.u;
          sum_v += p.v;
          sum_a += p.a;
          ++count;
        }
      }
      if (count == 0 || sum_a == 0) continue;
      // Transparent pixels still count toward the mean colour and lower the mean alpha; e.g.
      // covered alphas of 255 and 0 give alpha 127.
      const int alpha = sum_a / count;
      // Each chroma plane uses its own stride, stride[2] for U and stride[1] for V, matching the
      // plane order.
      std::uint8_t& u = plane_u[static_cast<std::ptrdiff_t>(cy) * picture.stride[2] + cx];
      std::uint8_t& v = plane_v[static_cast<std::ptrdiff_t>(cy) * picture.stride[1] + cx];
      u = static_cast<std::uint8_t>(Blend(u, sum_u / count, alpha));
      v = static_cast<std::uint8_t>(Blend(v, sum_v / count, alpha));
    }
  }
}

}  // namespace

void DrawSubtitleRect(const PicturePlanes& picture, const PictureGeometry& geometry,
                      const AVSubtitleRect& rect) {
  // Any format other than kRGB32 is drawn as YV12.
  const bool rgb = geometry.format == PictureFormat::kRGB32;
  // Non-bitmap rects, a missing bitmap or palette, missing planes (three for YV12, one for RGB) or
  // an empty picture are ignored and nothing is drawn.
  if (rect.type != SUBTITLE_BITMAP || rect.data[0] == nullptr || rect.data[1] == nullptr ||
      picture.data[0] == nullptr ||
      (!rgb && (picture.data[1] == nullptr || picture.data[2] == nullptr)) || geometry.width <= 0 ||
      geometry.height <= 0) {
    return;
  }
  const Area area = Clip(rect, geometry);
  if (area.w == 0 || area.h == 0) return;
  if (rgb) {
    DrawRgb(picture, rect, area);
  } else {
    DrawYv12(picture, rect, area);
  }
}

}  // namespace zembra::preview
