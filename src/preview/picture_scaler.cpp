/*
 * Converts one preview picture, BGRA or 4:2:0, to BGRA pixels of a requested size, with one scaler
 * context kept between calls.
 */
#include "preview/picture_scaler.h"

namespace zembra::preview {

using media::ff;

bool PictureScaler::Convert(const TFFSample& picture, int width, int height,
                            std::vector<std::uint8_t>& pixels) {
  const PictureGeometry& g = picture.geometry;
  if (!picture.frame || g.width <= 0 || g.height <= 0 || width <= 0 || height <= 0) return false;
  const bool rgb = g.format == PictureFormat::kRGB32;
  const AVPixelFormat from = rgb ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
  // Bilinear is plenty for a preview and keeps the cost of a large source low.
  SwsContext* context =
      ff.sws_getCachedContext(context_.release(), g.width, g.height, from, width, height,
                              AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  // The cached call reuses the old context when sizes and formats match and frees it otherwise.
  // That is why the old context is released into the call and the result, null included, is taken
  // back.
  context_.reset(context);
  if (context == nullptr) return false;

  // The scaler wants planar 4:2:0 in the order Y, U, V.
  const std::uint8_t* planes[4] = {picture.Plane(0), rgb ? nullptr : picture.Plane(2),
                                   rgb ? nullptr : picture.Plane(1), nullptr};
  // The picture's planes 2 and 1 go in as U and V, and the strides follow the same swap.
  const int strides[4] = {picture.Stride(0), rgb ? 0 : picture.Stride(2),
                          rgb ? 0 : picture.Stride(1), 0};
  pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  std::uint8_t* targets[4] = {pixels.data(), nullptr, nullptr, nullptr};
  const int target_strides[4] = {width * 4, 0, 0, 0};
  // True only when the scaler reports all `height` output rows written.
  return ff.sws_scale(context, planes, strides, 0, g.height, targets, target_strides) == height;
}

}  // namespace zembra::preview
