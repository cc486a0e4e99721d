/*
 * Builds the preview's libavfilter picture graph and reads back what its sink delivers.
 * BuildPictureGraph describes the decoded pictures to a buffer source, limits the sink to one
 * pixel format, chains the deinterlace and upright steps after the source, and then puts either
 * the user's filter text or a plain link between that chain and the sink before configuring the
 * graph. Output is meant to be read after that configuration.
 */
#include "preview/picture_graph.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/orientation.h"

namespace zembra::preview {
namespace {

using media::ff;

// Formats into a 512-byte buffer, so snprintf cuts any longer text to 511 characters. This bounds
// the filter argument strings built here.
std::string Format(const char* format, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Trims blanks at both ends.
std::string Trimmed(const std::string& text) {
  // Any byte up to and including the space counts as blank, so tabs, newlines and other control
  // bytes are trimmed too. All-blank text becomes empty.
  const auto blank = [](unsigned char c) { return c <= ' '; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && blank(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && blank(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The filters that turn a stored picture as the display matrix says, as the conversion turns
// it: quarter turns and mirrors only; any other angle is shown as stored.
std::vector<std::string> UprightFilters(const AVStream& stream) {
  const media::Orientation orientation = media::OrientationOf(stream);
  std::vector<std::string> filters;
  if (orientation.transpose != nullptr) {
    filters.push_back(std::string("transpose=dir=") + orientation.transpose);
  }
  if (orientation.hflip) filters.push_back("hflip");
  if (orientation.vflip) filters.push_back("vflip");
  return filters;
}

bool Interlaced(const AVStream& stream) {
  const AVFieldOrder order = stream.codecpar->field_order;
  // An unknown field order counts as progressive, so such a stream gets no deinterlacer.
  return order != AV_FIELD_UNKNOWN && order != AV_FIELD_PROGRESSIVE;
}

}  // namespace

PictureGeometry PictureGraph::Output() const {
  PictureGeometry geometry;
  if (sink == nullptr) return geometry;
  geometry.width = ff.av_buffersink_get_w(sink);
  geometry.height = ff.av_buffersink_get_h(sink);
  // Only BGRA reads as RGB. Any other sink format is taken for 4:2:0, the only other format the
  // sink is ever allowed.
  geometry.format = ff.av_buffersink_get_format(sink) == AV_PIX_FMT_BGRA ? PictureFormat::kRGB32
                                                                         : PictureFormat::kYV12;
  const AVRational aspect = ff.av_buffersink_get_sample_aspect_ratio(sink);
  // A zero or negative ratio, which marks an unknown shape, leaves the geometry's default pixel
  // shape.
  if (aspect.num > 0 && aspect.den > 0) geometry.sample_aspect = aspect;
  return geometry;
}

PictureGraph BuildPictureGraph(const PictureGraphRequest& request) {
  PictureGraph built;
  built.graph = media::MakeFilterGraph();
  AVFilterGraph& graph = *built.graph;
  graph.nb_threads = 1;
  // These options reach every scale filter the graph inserts for conversions; a scaler_flags of 4,
  // for example, becomes the text "flags=4".
  graph.scale_sws_opts = ff.av_strdup(Format("flags=%d", request.scaler_flags).c_str());
  built.source_width = request.width;
  built.source_height = request.height;
  built.source_format = request.format;

  const AVStream& stream = *request.stream;
  // The pixel shape falls back from the request to the stream and then to square pixels: a request
  // of 0/1 on a stream of 0/1 ends as 1/1.
  AVRational aspect = request.sample_aspect;
  if (aspect.num <= 0 || aspect.den <= 0) aspect = stream.sample_aspect_ratio;
  if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
  std::string source_args =
      Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", request.width,
             request.height, static_cast<int>(request.format), stream.time_base.num,
             stream.time_base.den, aspect.num, aspect.den);
  if (stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0) {
    source_args +=
        Format(":frame_rate=%d/%d", stream.avg_frame_rate.num, stream.avg_frame_rate.den);
  }
  if (ff.avfilter_graph_create_filter(&built.source, ff.avfilter_get_by_name("buffer"), "src",
                                      source_args.c_str(), nullptr, &graph) < 0 ||
      ff.avfilter_graph_create_filter(&built.sink, ff.avfilter_get_by_name("buffersink"), "out",
                                      nullptr, nullptr, &graph) < 0) {
    throw PreviewError("Can not create filter");
  }
  // The sink accepts exactly one format, so the graph converts to BGRA or YUV420P before its end
  // and Output meets only these two.
  const AVPixelFormat formats[] = {request.rgb ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P};
  if (ff.av_opt_set_bin(built.sink, "pix_fmts", reinterpret_cast<const std::uint8_t*>(formats),
                        sizeof formats, AV_OPT_SEARCH_CHILDREN) < 0) {
    throw PreviewError("Can not create filter");
  }

  std::vector<std::string> fixed;
  if (Interlaced(stream)) {
    fixed.push_back("yadif=deint=interlaced");
    built.holds_pictures = true;
  }
  for (std::string& upright : UprightFilters(stream)) fixed.push_back(std::move(upright));
  AVFilterContext* last = built.source;
  for (const std::string& step : fixed) {
    // A step is split at its first '=' only. "yadif=deint=interlaced" gives the filter "yadif"
    // with the options "deint=interlaced", and a step without '=' gets empty options.
    const std::size_t equals = step.find('=');
    const std::string name = step.substr(0, equals);
    const std::string args = equals == std::string::npos ? "" : step.substr(equals + 1);
    AVFilterContext* filter = nullptr;
    if (ff.avfilter_graph_create_filter(&filter, ff.avfilter_get_by_name(name.c_str()), nullptr,
                                        args.c_str(), nullptr, &graph) < 0) {
      throw PreviewError("Can not create filter");
    }
    if (ff.avfilter_link(last, 0, filter, 0) < 0) throw PreviewError("line filter failed");
    last = filter;
  }

  const std::string text = Trimmed(request.filters);
  if (!text.empty()) {
    // The open output "in" hangs on the end of the fixed chain and the open input "out" on the
    // sink, so the user's text can use both as labels.
    media::FilterInOutPtr outputs(ff.avfilter_inout_alloc());
    media::FilterInOutPtr inputs(ff.avfilter_inout_alloc());
    if (!outputs || !inputs) throw PreviewError("Can not create filter");
    outputs->name = ff.av_strdup("in");
    outputs->filter_ctx = last;
    outputs->pad_idx = 0;
    inputs->name = ff.av_strdup("out");
    inputs->filter_ctx = built.sink;
    inputs->pad_idx = 0;
    // Both lists move to raw pointers because the parser rewrites them to what it left
    // unconnected. Whatever remains is freed right after, whether parsing worked or not.
    AVFilterInOut* open_inputs = inputs.release();
    AVFilterInOut* open_outputs = outputs.release();
    const int parsed =
        ff.avfilter_graph_parse_ptr(&graph, text.c_str(), &open_inputs, &open_outputs, nullptr);
    ff.avfilter_inout_free(&open_inputs);
    ff.avfilter_inout_free(&open_outputs);
    if (parsed < 0) throw PreviewError("Parse Graph Failed with Filter " + request.filters);
  } else if (ff.avfilter_link(last, 0, built.sink, 0) < 0) {
    throw PreviewError("line filter failed");
  }
  // Formats and sizes are negotiated across all links only here, so Output reports real values
  // after this call.
  if (ff.avfilter_graph_config(&graph, nullptr) < 0) throw PreviewError("config graph failed");
  return built;
}

}  // namespace zembra::preview
