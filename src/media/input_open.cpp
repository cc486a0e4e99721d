#include "media/input_open.h"

#include <cerrno>

#include "media/byte_stream.h"
#include "media/stream_io.h"

namespace zembra::media {
namespace {

// A "stream:" address: the input reads the registered stream through a custom I/O context,
// which the opened input owns from then on (InputFormatContextDeleter frees it).
int OpenStreamInput(InputOpenRequest& request, InputFormatContextPtr& opened) {
  const std::optional<int> number = ParseStreamAddress(request.url);
  if (!number) return AVERROR(EINVAL);
  ByteStream* stream = FindRegisteredStream(*number);
  if (stream == nullptr) return AVERROR(ENOENT);

  IoContextPtr io;
  try {
    io = MakeStreamIo(*stream);
  } catch (const AvError& error) {
    return error.code();
  }
  AVFormatContext* context =
      request.context ? request.context.release() : ff.avformat_alloc_context();
  if (context == nullptr) return AVERROR(ENOMEM);
  // The library marks the context AVFMT_FLAG_CUSTOM_IO and leaves the I/O context to us.
  context->pb = io.get();
  const int result =
      ff.avformat_open_input(&context, request.url.c_str(), request.format, request.options);
  if (result < 0) return result;  // the library freed the format context; `io` frees the rest
  io.release();
  opened.reset(context);
  return 0;
}

constexpr std::string_view kFilePrefix = "file:";

bool HasUrlScheme(std::string_view name) {
  const std::size_t separator = name.find("://");
  if (separator == std::string_view::npos || separator == 0) return false;
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(name[0])) return false;
  for (const char c : name.substr(0, separator)) {
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

bool IsLocalName(std::string_view name) {
  if (name.substr(0, kFilePrefix.size()) == kFilePrefix) return true;
  return !IsStreamAddress(name) && !HasUrlScheme(name);
}

std::string LocalPath(std::string_view name) {
  if (name.substr(0, kFilePrefix.size()) == kFilePrefix) {
    std::string_view path = name.substr(kFilePrefix.size());
    // "file:///tmp/a.mp4" names /tmp/a.mp4.
    if (path.substr(0, 3) == "///") path.remove_prefix(2);
    return std::string(path);
  }
  return std::string(name);
}

std::string LibraryUrl(std::string_view name) {
  if (!IsLocalName(name)) return std::string(name);
  return std::string(kFilePrefix) + LocalPath(name);
}

int OpenInput(InputOpenRequest request, InputFormatContextPtr& opened) {
  if (IsStreamAddress(request.url)) return OpenStreamInput(request, opened);
  // avformat_open_input frees a caller's context when it fails.
  AVFormatContext* context = request.context.release();
  // A forced demuxer that reads no file (a filter graph, a capture device) takes the name as
  // it is.
  const bool reads_file = request.format == nullptr || (request.format->flags & AVFMT_NOFILE) == 0;
  std::string url = reads_file ? LibraryUrl(request.url) : request.url;
  if (reads_file && request.descriptor >= 0) url = "pipe:" + std::to_string(request.descriptor);
  const int result = ff.avformat_open_input(&context, url.c_str(), request.format, request.options);
  if (result < 0) return result;
  opened.reset(context);
  return 0;
}

}  // namespace zembra::media
