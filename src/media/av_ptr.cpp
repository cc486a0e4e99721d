/*
 * Implements the deleters that need more than one library call and the allocating factories. Each
 * factory wraps the raw result in its owning handle before checking it, and NotNull throws AvError
 * with ENOMEM when the handle is null.
 */
#include "media/av_ptr.h"

#include <cerrno>

#include "media/stream_io.h"

namespace zembra::media {
namespace {

template <typename Ptr>
Ptr NotNull(Ptr ptr, std::string_view what) {
  if (!ptr) throw AvError(AVERROR(ENOMEM), what);
  return ptr;
}

}  // namespace

void InputFormatContextDeleter::operator()(AVFormatContext* context) const {
  // Freed after the input is closed, when it leaves this scope.
  IoContextPtr stream_io(IsStreamIo(context->pb) ? context->pb : nullptr);
  ff.avformat_close_input(&context);
}

void IoContextDeleter::operator()(AVIOContext* context) const {
  // Declared first, so the owned stream is destroyed only after the buffer and context below are
  // freed.
  const std::unique_ptr<ByteStream> owned_stream = TakeOwnedStream(context);
  ff.av_freep(static_cast<void*>(&context->buffer));
  ff.avio_context_free(&context);
}

FramePtr MakeFrame() { return NotNull(FramePtr(ff.av_frame_alloc()), "av_frame_alloc"); }

PacketPtr MakePacket() { return NotNull(PacketPtr(ff.av_packet_alloc()), "av_packet_alloc"); }

CodecContextPtr MakeCodecContext(const AVCodec* codec) {
  return NotNull(CodecContextPtr(ff.avcodec_alloc_context3(codec)), "avcodec_alloc_context3");
}

FilterGraphPtr MakeFilterGraph() {
  return NotNull(FilterGraphPtr(ff.avfilter_graph_alloc()), "avfilter_graph_alloc");
}

}  // namespace zembra::media
