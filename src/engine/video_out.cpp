// Video and subtitle output.
//
// A filtered picture arrives with its time on the output timeline. The video sync method decides
// how it is written: 0 writes it once at its own time; 2 drops early pictures and jumps over
// gaps; 1 and the default -1 keep a constant frame rate, where each output frame shows the latest
// picture that has started by the frame's time. That picture is held back until the next one
// arrives (or the input ends), so a gap is filled with the picture before it and no picture is
// ever shown before its time. `sync_pos` is the number of the next output frame.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/encode.h"
#include "engine/engine_error.h"
#include "engine/input.h"
#include "engine/mux.h"

namespace zembra::engine {

struct VideoHold {
  // Constant-rate video: the last picture, shown until a later one has started, and when it
  // ends (output frames).
  media::FramePtr held;
  double held_end = 0;
  // Subtitle encoder output, allocated on the first subtitle.
  std::vector<std::uint8_t> subtitle_buffer;
};

void StageStateDeleter::operator()(VideoHold* state) const noexcept {
  std::default_delete<VideoHold>()(state);
}

namespace {

VideoHold& HoldOf(OutputStream& ost) {
  if (!ost.video_hold) ost.video_hold = MakeStageState<VideoHold>();
  return *ost.video_hold;
}

using media::ff;

constexpr int kSubtitleBufferSize = 1024 * 1024;

// While a gap is filled, progress is told every this many frames.
constexpr std::int64_t kFillProgressFrames = 250;

// How far (output frames) a picture's time may lie after a frame's time and still count as
// started by then: timestamps rounded to milliseconds are a little off.
constexpr double kSlotTolerance = 0.1;

int CopiesFor(int method, double sync_frame, std::int64_t& sync_pos) {
  if (method == 0) {
    sync_pos = std::llround(sync_frame);
    return 1;
  }
  const double frame_delta = sync_frame - static_cast<double>(sync_pos);
  if (frame_delta < -1.1) return 0;
  if (frame_delta > 0.6) sync_pos = std::llround(sync_frame);
  return frame_delta <= -0.6 ? 0 : 1;
}

bool ConstantRate(int method) { return method != 0 && method != 2; }

// The first frame at or after `frames` (output frame units).
std::int64_t SlotAt(double frames) {
  return static_cast<std::int64_t>(std::ceil(frames - kSlotTolerance));
}

// The frame number the output ends before: the recording time.
std::int64_t EndSlot(const JobContext& job, const AVCodecContext& encoder) {
  const std::int64_t recording_time = job.options.RecordingTime();
  if (recording_time == kRecordingTimeUnlimited) return std::numeric_limits<std::int64_t>::max();
  return SlotAt(static_cast<double>(recording_time) / 1e6 / av_q2d(encoder.time_base));
}

// Encodes `picture` for the output frames [sync_pos, end), within the frame limit.
void WriteFrames(JobContext& job, OutputStream& ost, AVFrame& picture, std::int64_t end) {
  const AVCodecContext& encoder = *ost.encoder_context;
  end = std::min(end, EndSlot(job, encoder));
  const std::int64_t allowed = std::int64_t{job.options.VideoOptions().MaxFrames()} - ost.written;
  end = std::min(end, ost.sync_pos + std::max<std::int64_t>(allowed, 0));
  // A long gap is filled picture by picture: a stop must not wait for the end of it.
  while (ost.sync_pos < end && !job.StopRequested()) {
    picture.pts = ost.sync_pos;
    EncodeFrame(job, ost, &picture);
    ++ost.sync_pos;
    ++ost.written;
    // A long gap is filled inside one step of the loop: its progress shows as it goes.
    if (ost.sync_pos % kFillProgressFrames == 0) {
      job.control->SetConvertedDuration(static_cast<double>(ost.sync_pos) *
                                        av_q2d(encoder.time_base));
      job.control->NotifyProgress();
    }
  }
  ost.position = static_cast<double>(ost.sync_pos) * av_q2d(encoder.time_base);
}

void PreparePicture(const JobContext& job, const OutputStream& ost, const InputStream& ist,
                    AVFrame& picture) {
  const TVideoOptions& video = job.options.VideoOptions();
  picture.pict_type = AV_PICTURE_TYPE_NONE;
  if (video.TopFieldFirst() != -1) picture.top_field_first = video.TopFieldFirst();
  picture.quality = static_cast<int>(
      std::lround(video.SameQuality() ? static_cast<float>(ist.quality) : ost.quality));
}

}  // namespace

void WriteVideo(JobContext& job, OutputStream& ost, InputStream& ist, AVFrame& picture,
                double position, double duration) {
  const TVideoOptions& video = job.options.VideoOptions();
  const AVCodecContext& encoder = *ost.encoder_context;
  const double frame = av_q2d(encoder.time_base);
  const double start = position / frame;
  const int method = video.VideoSyncMethod();
  const std::int64_t recording_time = job.options.RecordingTime();
  const bool after_end = recording_time != kRecordingTimeUnlimited &&
                         position >= static_cast<double>(recording_time) / 1e6;

  if (ConstantRate(method)) {
    VideoHold& hold = HoldOf(ost);
    // The picture held so far is shown until this one starts.
    if (hold.held) WriteFrames(job, ost, *hold.held, SlotAt(start));
    if (after_end) {
      hold.held.reset();
      return;
    }
    if (!hold.held) hold.held = media::MakeFrame();
    ff.av_frame_unref(hold.held.get());
    if (ff.av_frame_ref(hold.held.get(), &picture) < 0) Fail(msg::kNoMemory);
    PreparePicture(job, ost, ist, *hold.held);
    // A picture claiming to last longer than a leap (before a damaged stretch) lasts a frame.
    const bool timed = duration > 0 && duration * 1e6 <= LeapThreshold(job);
    hold.held_end = start + (timed ? duration / frame : 1.0);
    return;
  }

  // Pictures the decoder still held when the recording time ended stay out.
  if (after_end) return;
  const std::int64_t previous = ost.sync_pos;
  const int copies = CopiesFor(method, start, ost.sync_pos);
  // Two pictures at the same frame position cannot both be written: the encoder needs rising
  // timestamps.
  if (copies <= 0 || (method == 0 && ost.written > 0 && ost.sync_pos < previous)) {
    if (method == 0) ost.sync_pos = previous;
    return;
  }
  PreparePicture(job, ost, ist, picture);
  WriteFrames(job, ost, picture, ost.sync_pos + copies);
}

void FlushVideo(JobContext& job, OutputStream& ost) {
  if (ost.video_hold && ost.video_hold->held) {
    VideoHold& hold = *ost.video_hold;
    WriteFrames(job, ost, *hold.held, SlotAt(hold.held_end));
    hold.held.reset();
  }
  EncodeFrame(job, ost, nullptr);
}

void WriteSubtitle(JobContext& job, OutputStream& ost, InputStream& ist, AVSubtitle& subtitle,
                   std::int64_t pts) {
  if (pts == AV_NOPTS_VALUE) Fail(msg::kSubtitlePts);
  AVCodecContext& encoder = *ost.encoder_context;
  const AVRational microseconds{1, AV_TIME_BASE};
  std::vector<std::uint8_t>& buffer = HoldOf(ost).subtitle_buffer;
  if (buffer.empty()) buffer.resize(kSubtitleBufferSize);
  const int packets = encoder.codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;

  // The subtitle's own display window, moved onto the output timeline.
  const std::int64_t start =
      ff.av_rescale_q(pts, ist.stream->time_base, microseconds) +
      ff.av_rescale_q(subtitle.start_display_time, AVRational{1, 1000}, microseconds) -
      job.temp_start_time;
  if (start < 0) return;
  const std::uint32_t shown_ms = subtitle.end_display_time - subtitle.start_display_time;
  for (int i = 0; i < packets; ++i) {
    subtitle.pts = start;
    subtitle.end_display_time = shown_ms;
    subtitle.start_display_time = 0;
    // The DVB encoder clears the screen with a subtitle without rectangles.
    const unsigned rects = subtitle.num_rects;
    if (i == 1) subtitle.num_rects = 0;
    const int size =
        ff.avcodec_encode_subtitle(&encoder, buffer.data(), kSubtitleBufferSize, &subtitle);
    subtitle.num_rects = rects;
    if (size < 0) {
      Fail(msg::kSubtitleEncoding, size);
    }
    media::PacketPtr packet = media::MakePacket();
    if (ff.av_new_packet(packet.get(), size) < 0) Fail(msg::kNoMemory);
    std::memcpy(packet->data, buffer.data(), static_cast<std::size_t>(size));
    const AVRational stream_base = ost.stream->time_base;
    packet->pts = ff.av_rescale_q(start, microseconds, stream_base);
    if (encoder.codec_id == AV_CODEC_ID_DVB_SUBTITLE) {
      packet->pts += ff.av_rescale_q(i == 0 ? 0 : shown_ms, AVRational{1, 1000}, stream_base);
    }
    packet->dts = packet->pts;
    packet->duration = ff.av_rescale_q(shown_ms, AVRational{1, 1000}, stream_base);
    WritePacket(job, ost, *packet, stream_base);
    ++ost.written;
  }
  ost.position = static_cast<double>(start) / 1e6;
}

}  // namespace zembra::engine
