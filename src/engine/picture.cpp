// The colour facts the set-up and the filter stage both read.
#include "engine/picture.h"

#include "media/media_loader.h"

namespace zembra::engine {

namespace {
using media::ff;
}  // namespace

// A format counts as YUV only when it has a descriptor, at least three components and none of the
// RGB, palette, Bayer or hardware flags, so one-component gray formats and RGB formats are both
// excluded.
bool IsYuv(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = ff.av_pix_fmt_desc_get(format);
  return descriptor != nullptr && descriptor->nb_components >= 3 &&
         (descriptor->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER |
                               AV_PIX_FMT_FLAG_HWACCEL)) == 0;
}

bool IsPlain420(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = ff.av_pix_fmt_desc_get(format);
  // The descriptor is dereferenced only after IsYuv returned true, which has already ruled out
  // null. For example, yuv420p (depth 8, chroma shifts 1 and 1) passes, while yuv422p fails
  // because its vertical chroma shift is 0.
  return IsYuv(format) && descriptor->comp[0].depth == 8 && descriptor->log2_chroma_w == 1 &&
         descriptor->log2_chroma_h == 1;
}

bool IsFullRangeFormat(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return false;
  }
}

AVColorRange PictureRange(AVPixelFormat format, AVColorRange flagged) {
  // The JPEG formats win over any flag: yuvj420p flagged limited still gives full range. Unflagged
  // RGB gives unspecified.
  if (IsFullRangeFormat(format)) return AVCOL_RANGE_JPEG;
  if (flagged != AVCOL_RANGE_UNSPECIFIED) return flagged;
  return IsYuv(format) ? AVCOL_RANGE_MPEG : AVCOL_RANGE_UNSPECIFIED;
}

const char* MatrixName(AVColorSpace space) {
  switch (space) {
    // BT470BG and SMPTE170M both map to "bt601", and both BT.2020 variants map to "bt2020".
    case AVCOL_SPC_BT709:
      return "bt709";
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      return "bt601";
    case AVCOL_SPC_FCC:
      return "fcc";
    case AVCOL_SPC_SMPTE240M:
      return "smpte240m";
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return "bt2020";
    default:
      return nullptr;
  }
}

}  // namespace zembra::engine
