// Opening the preview's source: the input, its streams by kind, one decoder per kind and the
// picture graph.
#include <cmath>

#include "media/input_open.h"
#include "preview/push_source.h"

namespace zembra::preview {
namespace {

using media::ff;

// The stream's own start, in seconds; false when it has none.
bool StreamStart(const AVStream& stream, double& seconds) {
  if (stream.start_time == AV_NOPTS_VALUE) return false;
  seconds = static_cast<double>(stream.start_time) * av_q2d(stream.time_base);
  return true;
}

}  // namespace

// Returns false when the input cannot be opened or probed, or when neither a video nor an audio
// decoder opens. A missing subtitle decoder or picture graph leaves the source working without it.
bool TFFPushSource::OpenSource(const std::string& name) {
  media::InputOpenRequest request;
  request.url = name;
  if (media::OpenInput(std::move(request), input_) < 0) return false;
  AVFormatContext& input = *input_;
  // Streams that announce themselves only in the packets need a longer look.
  if ((input.ctx_flags & AVFMTCTX_NOHEADER) != 0) {
    // Both limits grow tenfold.
    input.probesize *= 10;
    input.max_analyze_duration *= 10;
  }
  if (ff.avformat_find_stream_info(&input, nullptr) < 0) return false;
  // Clears any end-of-file mark left by probing, so packet reading starts normally.
  if (input.pb != nullptr) input.pb->eof_reached = 0;

  // When audio is disabled, no audio stream is listed, so audio_.selected stays -1 and no audio
  // decoder is opened.
  const bool list_audio = !disable_audio_.load();
  for (unsigned i = 0; i < input.nb_streams; ++i) {
    AVStream& stream = *input.streams[i];
    // Only the selected streams are read at all.
    stream.discard = AVDISCARD_ALL;
    switch (stream.codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        // A cover picture is not a video to preview.
        if ((stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
          video_.indices.push_back(static_cast<int>(i));
        }
        break;
      case AVMEDIA_TYPE_AUDIO:
        if (list_audio) audio_.indices.push_back(static_cast<int>(i));
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        subtitle_.indices.push_back(static_cast<int>(i));
        break;
      default:
        break;
    }
  }
  // selected indexes into indices, so the first stream found of each kind is chosen.
  video_.selected = video_.indices.empty() ? -1 : 0;
  audio_.selected = audio_.indices.empty() ? -1 : 0;
  subtitle_.selected = subtitle_.indices.empty() ? -1 : 0;
  if (video_.selected < 0 && audio_.selected < 0) return false;

  if (video_.selected >= 0) {
    OpenDecoder(AVMEDIA_TYPE_VIDEO);
    // Subtitles are decoded only when there is video, since they are drawn into pictures.
    if (subtitle_.selected >= 0) OpenDecoder(AVMEDIA_TYPE_SUBTITLE);
  }
  if (audio_.selected >= 0) OpenDecoder(AVMEDIA_TYPE_AUDIO);
  // A decoder that fails to open leaves its slot empty. Opening fails only when both the video and
  // the audio slot are empty.
  if (!video_decoder_ && !audio_decoder_) return false;

  // Times read from the start of the video, or of the audio without video.
  double start = 0;
  // The start comes from the video stream's start, then the audio stream's, then the container's
  // start (in AV_TIME_BASE units), and is otherwise 0. For example, a video start_time of 900 in
  // 1/90000 gives 0.01 s.
  if (!(video_decoder_ && StreamStart(*input.streams[video_.Selected()], start)) &&
      !(audio_decoder_ && StreamStart(*input.streams[audio_.Selected()], start)) &&
      input.start_time != AV_NOPTS_VALUE) {
    start = static_cast<double>(input.start_time) / AV_TIME_BASE;
  }
  // Picture, audio and subtitle times all subtract reference_start_, so output times count from
  // this point.
  reference_start_ = start;

  // The graph is built here only if the decoder already knows the size and format. Otherwise
  // DecodeVideo builds it from the first decoded frame.
  if (video_decoder_ && video_decoder_->width > 0 && video_decoder_->pix_fmt != AV_PIX_FMT_NONE) {
    graph_ = MakePictureGraph(video_filters_, video_decoder_->width, video_decoder_->height,
                              video_decoder_->pix_fmt, video_decoder_->sample_aspect_ratio);
    geometry_ = graph_.Output();
  }

  std::lock_guard state(state_mutex_);
  // A length the container only guessed from the bit rate is still the best there is; the
  // end of the first pass corrects it.
  source_duration_ = input.duration > 0 ? input.duration * 10 : 0;
  // The total length covers every loop pass, and stop_ lies that far after start_. Both are
  // kUnknownDuration when the container gives no length.
  duration_ = source_duration_ > 0 ? source_duration_ * loop_count_ : kUnknownDuration;
  stop_ = source_duration_ > 0 ? start_ + duration_ : kUnknownDuration;
  return true;
}

void TFFPushSource::OpenDecoder(AVMediaType type) {
  // Any type other than video or audio is treated as subtitle.
  StreamList& list = type == AVMEDIA_TYPE_VIDEO   ? video_
                     : type == AVMEDIA_TYPE_AUDIO ? audio_
                                                  : subtitle_;
  media::CodecContextPtr& slot = type == AVMEDIA_TYPE_VIDEO   ? video_decoder_
                                 : type == AVMEDIA_TYPE_AUDIO ? audio_decoder_
                                                              : subtitle_decoder_;
  // Any previous decoder of this kind is freed first. On every early return the slot stays empty
  // and the stream keeps AVDISCARD_ALL, so it is not read.
  slot.reset();
  if (list.selected < 0) return;
  AVStream& stream = *input_->streams[list.Selected()];
  const AVCodec* codec = ff.avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec == nullptr) return;
  media::CodecContextPtr decoder = media::MakeCodecContext(codec);
  if (ff.avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0) return;
  // pkt_timebase tells the decoder which units the packet timestamps are in.
  decoder->pkt_timebase = stream.time_base;
  decoder->workaround_bugs = FF_BUG_AUTODETECT;
  decoder->idct_algo = FF_IDCT_AUTO;
  decoder->err_recognition = AV_EF_CAREFUL;
  decoder->error_concealment = FF_EC_GUESS_MVS | FF_EC_DEBLOCK;
  decoder->thread_count = 1;
  if (type == AVMEDIA_TYPE_AUDIO) {
    const int channels = stream.codecpar->ch_layout.nb_channels;
    // Mono and stereo are kept as they are; any other count is converted to stereo by the
    // resampler. This is set before avcodec_open2, so it holds even if the open fails.
    out_channels_ = channels == 1 || channels == 2 ? channels : 2;
  }
  if (ff.avcodec_open2(decoder.get(), codec, nullptr) < 0) return;
  // The stream is read only once its decoder is open.
  stream.discard = AVDISCARD_DEFAULT;
  slot = std::move(decoder);
  if (type == AVMEDIA_TYPE_VIDEO) video_decoding_ = true;
  if (type == AVMEDIA_TYPE_AUDIO) {
    audio_decoding_ = true;
    // The resampler is dropped so QueueAudio builds a new one for this decoder's frames. SetFormat
    // empties the audio queue if the format differs.
    resampler_.reset();
    audio_output_.SetFormat({out_channels_, slot->sample_rate});
  }
}

void TFFPushSource::CloseDecoder(AVMediaType type) {
  const StreamList& list = type == AVMEDIA_TYPE_VIDEO   ? video_
                           : type == AVMEDIA_TYPE_AUDIO ? audio_
                                                        : subtitle_;
  // The stream goes back to AVDISCARD_ALL so its packets are skipped. Closing video also drops the
  // graph, and closing audio also drops the resampler.
  if (list.selected >= 0) input_->streams[list.Selected()]->discard = AVDISCARD_ALL;
  if (type == AVMEDIA_TYPE_VIDEO) {
    video_decoding_ = false;
    video_decoder_.reset();
    graph_ = PictureGraph{};
  } else if (type == AVMEDIA_TYPE_AUDIO) {
    audio_decoding_ = false;
    audio_decoder_.reset();
    resampler_.reset();
  } else {
    subtitle_decoder_.reset();
  }
}

PictureGraph TFFPushSource::MakePictureGraph(const std::string& filters, int width, int height,
                                             AVPixelFormat format, AVRational aspect) const {
  PictureGraphRequest request;
  // Needs a selected video stream, since the request refers to it.
  request.stream = input_->streams[video_.Selected()];
  request.width = width;
  request.height = height;
  request.format = format;
  request.sample_aspect = aspect;
  request.filters = filters;
  request.rgb = rgb_output_;
  request.scaler_flags = scaler_flags_;
  return BuildPictureGraph(request);
}

// Rebuilds from the input size and format the current graph was made for, falling back to the
// decoder's. The aspect always comes from the decoder. Nothing happens while size or format is
// unknown.
void TFFPushSource::RebuildPictureGraph() {
  if (!video_decoder_) return;
  const bool built = graph_.graph != nullptr;
  const int width = built ? graph_.source_width : video_decoder_->width;
  const int height = built ? graph_.source_height : video_decoder_->height;
  const auto format =
      static_cast<AVPixelFormat>(built ? graph_.source_format : video_decoder_->pix_fmt);
  if (width <= 0 || height <= 0 || format == AV_PIX_FMT_NONE) return;
  graph_ =
      MakePictureGraph(video_filters_, width, height, format, video_decoder_->sample_aspect_ratio);
  geometry_ = graph_.Output();
}

}  // namespace zembra::preview
