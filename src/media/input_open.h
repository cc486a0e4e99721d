// The one place where the program opens a media input.
//
// The engine, the media probe and the preview all open their sources here, so that addresses
// with a meaning of their own are understood everywhere alike.
#pragma once

#include <string>
#include <string_view>

#include "media/av_ptr.h"

namespace zembra::media {

struct InputOpenRequest {
  std::string url;                        // a path or a library URL
  const AVInputFormat* format = nullptr;  // forced demuxer, or null to probe
  AVDictionary** options = nullptr;       // demuxer and format options; what is left is unused
  // A context the caller allocated and configured (forced codecs, flags, interrupt callback);
  // null to let the library allocate one.
  FormatContextPtr context;
  // A descriptor already open on the input (a named pipe whose writer was waited for) that the
  // library reads instead of opening `url`; -1 for none. The caller keeps it open as long as
  // the input and closes it.
  int descriptor = -1;
};

// Local file names and library addresses.
//
// A name is local unless it is a "stream:" address or a URL the user typed with "://" after a
// scheme. Local names reach the libraries as "file:" names, so that a colon in them ("12:30.mp4",
// "concat:a.mp4|b.mkv") is never taken for a protocol. A "file:" prefix the caller wrote is
// understood and not doubled.
bool IsLocalName(std::string_view name);
// The path of a local name (without a "file:" prefix); other names unchanged.
std::string LocalPath(std::string_view name);
// What the libraries are given for `name`.
std::string LibraryUrl(std::string_view name);

// Opens the input (request.url goes through LibraryUrl, unless the forced format reads no file). On
// success `opened` owns the context and the result is 0; on failure the result is the library's
// negative error code and the request's context has been freed.
//
// A "stream:" address (byte_stream.h) is read from the stream registered under its number,
// through a custom I/O context that the opened input owns and frees when it is closed; the
// stream itself stays its owner's. An address whose number is not a signed decimal fails with
// AVERROR(EINVAL), one whose number is not registered with AVERROR(ENOENT).
int OpenInput(InputOpenRequest request, InputFormatContextPtr& opened);

}  // namespace zembra::media
