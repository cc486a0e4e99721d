/*
 * Adapts a ByteStream to the media libraries' AVIOContext callbacks. MakeStreamIo passes the
 * stream itself as the opaque pointer. MakeOwningStreamIo wraps the stream in an OwnedStream and
 * uses forwarders that unwrap it. IsStreamIo and TakeOwnedStream later recognise these contexts by
 * their read callback.
 */
#include "media/stream_io.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace zembra::media {
namespace {

ByteStream& StreamOf(void* opaque) { return *static_cast<ByteStream*>(opaque); }

int ReadStream(void* opaque, std::uint8_t* buffer, int size) noexcept {
  try {
    const int read = StreamOf(opaque).Read(buffer, size);
    if (read < 0) return AVERROR(EIO);
    // A zero-byte read becomes end of file, so a stream may return 0 only at its end.
    return read == 0 ? AVERROR_EOF : read;
  } catch (...) {
    return AVERROR(EIO);
  }
}

int WriteStream(void* opaque, std::uint8_t* buffer, int size) noexcept {
  try {
    const int written = StreamOf(opaque).Write(buffer, size);
    return written < 0 ? AVERROR(EIO) : written;
  } catch (...) {
    return AVERROR(ENOSYS);
  }
}

std::int64_t SeekStream(void* opaque, std::int64_t offset, int whence) noexcept {
  try {
    ByteStream& stream = StreamOf(opaque);
    // AVSEEK_FORCE is a flag, so it is stripped before the size query and the origins are matched.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
      const std::int64_t size = stream.Size();
      // A negative size means unknown, which the libraries receive as ENOSYS.
      return size < 0 ? AVERROR(ENOSYS) : size;
    }
    SeekOrigin origin = SeekOrigin::kBeginning;
    switch (whence) {
      case SEEK_SET:
        origin = SeekOrigin::kBeginning;
        break;
      case SEEK_CUR:
        origin = SeekOrigin::kCurrent;
        break;
      case SEEK_END:
        origin = SeekOrigin::kEnd;
        break;
      default:
        return AVERROR(EINVAL);
    }
    const std::int64_t position = stream.Seek(offset, origin);
    // A stream that refuses a move answers -1; the libraries want an error code.
    return position < 0 ? AVERROR(ESPIPE) : position;
  } catch (...) {
    return AVERROR(EIO);
  }
}

// The opaque pointer of a context that owns its stream.
struct OwnedStream {
  std::unique_ptr<ByteStream> stream;
};

int ReadOwnedStream(void* opaque, std::uint8_t* buffer, int size) noexcept {
  return ReadStream(static_cast<OwnedStream*>(opaque)->stream.get(), buffer, size);
}

std::int64_t SeekOwnedStream(void* opaque, std::int64_t offset, int whence) noexcept {
  return SeekStream(static_cast<OwnedStream*>(opaque)->stream.get(), offset, whence);
}

}  // namespace

IoContextPtr MakeStreamIo(ByteStream& stream) {
  // A stream that cannot seek is read from wherever it stands.
  try {
    // An exception from a stream that cannot seek is swallowed so that the context is still made.
    stream.Seek(0, SeekOrigin::kBeginning);
  } catch (...) {
  }
  auto* buffer = static_cast<unsigned char*>(ff.av_malloc(kStreamIoBufferSize));
  if (buffer == nullptr) throw AvError(AVERROR(ENOMEM), "av_malloc");
  IoContextPtr context(ff.avio_alloc_context(buffer, kStreamIoBufferSize, 0, &stream, ReadStream,
                                             WriteStream, SeekStream));
  if (!context) {
    // The context takes the buffer only once the context exists, so when allocation fails the
    // buffer is freed here.
    ff.av_free(buffer);
    throw AvError(AVERROR(ENOMEM), "avio_alloc_context");
  }
  return context;
}

IoContextPtr MakeOwningStreamIo(std::unique_ptr<ByteStream> stream) {
  auto owned = std::make_unique<OwnedStream>(OwnedStream{std::move(stream)});
  auto* buffer = static_cast<unsigned char*>(ff.av_malloc(kStreamIoBufferSize));
  if (buffer == nullptr) throw AvError(AVERROR(ENOMEM), "av_malloc");
  // There is no write callback, so this context only reads.
  IoContextPtr context(ff.avio_alloc_context(buffer, kStreamIoBufferSize, 0, owned.get(),
                                             ReadOwnedStream, nullptr, SeekOwnedStream));
  if (!context) {
    ff.av_free(buffer);
    throw AvError(AVERROR(ENOMEM), "avio_alloc_context");
  }
  // Ownership passes to the context only after success; if anything above throws, `owned` still
  // frees the stream.
  owned.release();
  return context;
}

bool IsStreamIo(const AVIOContext* context) {
  // These read callbacks live in an anonymous namespace, so only contexts made by the two
  // factories here match.
  return context != nullptr &&
         (context->read_packet == ReadStream || context->read_packet == ReadOwnedStream);
}

std::unique_ptr<ByteStream> TakeOwnedStream(AVIOContext* context) {
  if (context == nullptr || context->read_packet != ReadOwnedStream) return nullptr;
  // Takes over the OwnedStream and clears opaque so that the context no longer points at it.
  const std::unique_ptr<OwnedStream> owned(static_cast<OwnedStream*>(context->opaque));
  context->opaque = nullptr;
  return owned ? std::move(owned->stream) : nullptr;
}

}  // namespace zembra::media
