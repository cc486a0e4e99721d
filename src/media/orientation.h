// How a video stream's stored pictures are turned to be seen as meant, read from its display
// matrix. The conversion and the preview both turn pictures upright, each with filters of its
// own; they read the turn here so that a file is never shown one way and converted another.
#pragma once

#include "media/media_headers.h"

namespace zembra::media {

// The display matrix maps a stored pixel (x, y) to the shown (a*x + c*y, b*x + d*y); quarter
// turns and mirrors are exact and cheap to apply, any other angle is left as stored. A turn is
// either a transpose or mirrors, never both.
struct Orientation {
  const char* transpose = nullptr;  // direction of the transpose filter, or none
  bool hflip = false;
  bool vflip = false;
  bool SwapsSize() const { return transpose != nullptr; }
};

Orientation OrientationOf(const AVStream& stream);

}  // namespace zembra::media
