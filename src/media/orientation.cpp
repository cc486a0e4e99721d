/*
 * Reads a video stream's display matrix and reduces it to a transpose direction or to horizontal
 * and vertical mirrors. A missing, short or degenerate matrix, or one that is not a quarter turn,
 * yields the default orientation.
 */
#include "media/orientation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "media/media_loader.h"

namespace zembra::media {

Orientation OrientationOf(const AVStream& stream) {
  std::size_t size = 0;
  const auto* matrix = reinterpret_cast<const std::int32_t*>(
      ff.av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
  // Entries 0, 1, 3 and 4 hold a, b, c and d in 16.16 fixed point.
  if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) return {};
  // Each column gives one shown coordinate; a column scaled for non-square pixels still names
  // its axis.
  const double column_x = std::max(std::abs(matrix[0] / 65536.0), std::abs(matrix[3] / 65536.0));
  const double column_y = std::max(std::abs(matrix[1] / 65536.0), std::abs(matrix[4] / 65536.0));
  if (column_x == 0 || column_y == 0) return {};
  int unit[4] = {};
  const double entries[4] = {matrix[0] / 65536.0 / column_x, matrix[1] / 65536.0 / column_y,
                             matrix[3] / 65536.0 / column_x, matrix[4] / 65536.0 / column_y};
  for (int i = 0; i < 4; ++i) {
    const double magnitude = std::abs(entries[i]);
    // A normalised entry strictly between 0.01 and 0.99 means an angle that is not a quarter turn.
    if (magnitude > 0.01 && magnitude < 0.99) return {};
    unit[i] = magnitude < 0.5 ? 0 : entries[i] > 0 ? 1 : -1;
  }
  const int a = unit[0];
  const int b = unit[1];
  const int c = unit[2];
  const int d = unit[3];
  Orientation orientation;
  if (b == 0 && c == 0 && a != 0 && d != 0) {
    orientation.hflip = a < 0;
    orientation.vflip = d < 0;
  } else if (a == 0 && d == 0 && b != 0 && c != 0) {
    // Shown x follows stored y (c), shown y follows stored x (b).
    if (b < 0 && c > 0) {
      orientation.transpose = "cclock";
    } else if (b > 0 && c < 0) {
      orientation.transpose = "clock";
    } else {
      orientation.transpose = b > 0 ? "cclock_flip" : "clock_flip";
    }
  }
  return orientation;
}

}  // namespace zembra::media
