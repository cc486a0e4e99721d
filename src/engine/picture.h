// What a source's pictures are: how they are turned to be seen as meant, and the colour facts
// (YUV or not, full or limited range, the matrix) by which the set-up flags the encoder and the
// filter stage converts pictures.
#pragma once

#include "media/media_headers.h"

namespace zembra::engine {

// How a stream's stored pictures are turned to be seen as meant. The display matrix maps a stored
// pixel (x, y) to the shown (a*x + c*y, b*x + d*y); quarter turns and mirrors are exact and cheap
// to apply, any other angle is left as stored.
struct Orientation {
  const char* transpose = nullptr;  // direction of the transpose filter, or none
  bool hflip = false;
  bool vflip = false;
  bool SwapsSize() const { return transpose != nullptr; }
};

Orientation OrientationOf(const AVStream& stream);

bool IsYuv(AVPixelFormat format);

// The JPEG pixel formats are full range by definition, whatever the flag says.
bool IsFullRangeFormat(AVPixelFormat format);

// The range pictures of `format` flagged `flagged` are in; unflagged YUV is shown as limited.
AVColorRange PictureRange(AVPixelFormat format, AVColorRange flagged);

// The scaler's name for the YUV matrix `space`, or null for one it has no name for.
const char* MatrixName(AVColorSpace space);

}  // namespace zembra::engine
