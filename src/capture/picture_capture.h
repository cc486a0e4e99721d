// Video capture of a registered picture (picture_registry.h), as a media input of its own.
//
// The input's name is the picture's number. Frames are taken at a fixed rate: before frame n the
// reader waits until n frame times have passed since the input opened, then copies the picture
// under its lock. The copies are served through a custom I/O context to the "rawvideo" demuxer,
// which stamps frame n with n frame times, so each frame carries the moment it was taken and a
// conversion of a capture takes as long as what it records.
#pragma once

#include <string_view>

#include "media/av_ptr.h"

namespace zembra::capture {

inline constexpr const char* kPictureCaptureFormat = "bmpcap";

// Frames a second when the caller names no rate.
inline constexpr AVRational kDefaultPictureRate{25, 1};

// Opens the picture named `name` as an input taking `frame_rate` frames a second (a rate of 0 or
// less takes kDefaultPictureRate). `context` is a preallocated format context or null; `options`
// are handed to the raw demuxer. Results: 0 with `opened` owning the input; AVERROR(EINTR) (-4)
// when the name is no registered picture or the picture holds no pixels of a layout it can
// deliver; another negative code from the demuxer.
int OpenPictureCapture(std::string_view name, AVRational frame_rate,
                       media::FormatContextPtr context, AVDictionary** options,
                       media::InputFormatContextPtr& opened);

}  // namespace zembra::capture
