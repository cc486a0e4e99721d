// What a source's pictures are: the colour facts (YUV or not, full or limited range, the
// matrix) by which the set-up flags the encoder and the filter stage converts pictures. How they
// are turned to be seen as meant is media/orientation.h, which the preview reads too.
#pragma once

#include "media/media_headers.h"

namespace zembra::engine {

bool IsYuv(AVPixelFormat format);

// 8-bit YUV with 4:2:0 chroma (limited or full range): what every H.264 player decodes.
bool IsPlain420(AVPixelFormat format);

// The JPEG pixel formats are full range by definition, whatever the flag says.
bool IsFullRangeFormat(AVPixelFormat format);

// The range pictures of `format` flagged `flagged` are in; unflagged YUV is shown as limited.
AVColorRange PictureRange(AVPixelFormat format, AVColorRange flagged);

// The scaler's name for the YUV matrix `space`, or null for one it has no name for.
const char* MatrixName(AVColorSpace space);

}  // namespace zembra::engine
