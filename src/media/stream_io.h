// The custom I/O context through which the media libraries read a registered byte stream.
//
// The context's opaque pointer is the stream itself; its callbacks forward reads, writes, seeks
// and the size query to it, answer with the libraries' negative error codes and never throw.
// A context over a registered stream never frees the stream; one made over a stream handed to it
// (a capture source that exists only for one input) owns it. An input opened over such a context
// owns the context: the input's deleter (InputFormatContextDeleter) recognises it by its read
// callback and frees it together with its buffer, and an owned stream, after closing the input.
#pragma once

#include <memory>

#include "media/av_ptr.h"
#include "media/byte_stream.h"

namespace zembra::media {

// Size of the buffer the libraries read through.
inline constexpr int kStreamIoBufferSize = 32 * 1024;

// A read-only context over `stream`, which is first moved to its beginning: each connection
// reads from the start whatever an earlier one left behind. Throws AvError when out of memory.
[[nodiscard]] IoContextPtr MakeStreamIo(ByteStream& stream);

// A read-only context over `stream`, which it owns from now on; the stream is read from where it
// stands. Throws AvError when out of memory (the stream is freed then).
[[nodiscard]] IoContextPtr MakeOwningStreamIo(std::unique_ptr<ByteStream> stream);

// True when `context` was made by MakeStreamIo or MakeOwningStreamIo.
bool IsStreamIo(const AVIOContext* context);

// The stream a context made by MakeOwningStreamIo owns, handed over to the caller (who frees it
// after the context); null for any other context.
std::unique_ptr<ByteStream> TakeOwnedStream(AVIOContext* context);

}  // namespace zembra::media
