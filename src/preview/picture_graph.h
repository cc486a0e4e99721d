// The preview's picture path: decoded pictures through the user's filter text to the output
// format, in one libavfilter graph from a buffer source "src" to a buffer sink "out".
//
// Between the two stand, in order: a deinterlacer when the stream is interlaced, the turn or
// mirror the stream's display matrix asks for (so the picture is upright as a conversion makes
// it), and the user's filter text with its open output "in" on that chain and its open input
// "out" on the sink. Failures raise the fixed messages "Can not create filter", "Parse Graph
// Failed with Filter %s", "line filter failed" and "config graph failed".
#pragma once

#include <string>

#include "media/av_ptr.h"
#include "preview/av_config.h"

namespace zembra::preview {

struct PictureGraphRequest {
  const AVStream* stream = nullptr;
  // The decoded pictures the graph is built for.
  int width = 0;
  int height = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  AVRational sample_aspect{0, 1};
  std::string filters;
  bool rgb = false;
  int scaler_flags = 4;  // bicubic
};

struct PictureGraph {
  media::FilterGraphPtr graph;
  AVFilterContext* source = nullptr;  // owned by `graph`
  AVFilterContext* sink = nullptr;    // owned by `graph`
  // What the source was built for: a decoded picture of another size or format needs a new
  // graph.
  int source_width = 0;
  int source_height = 0;
  int source_format = AV_PIX_FMT_NONE;
  // A graph holding pictures back (the deinterlacer looks one ahead) is rebuilt after a seek
  // instead of drained.
  bool holds_pictures = false;

  bool Fits(const AVFrame& frame) const {
    return frame.width == source_width && frame.height == source_height &&
           frame.format == source_format;
  }
  // The size, format and pixel shape at the sink.
  PictureGeometry Output() const;
};

// Throws PreviewError with one of the fixed messages.
PictureGraph BuildPictureGraph(const PictureGraphRequest& request);

}  // namespace zembra::preview
