// The preview source's worker: reading, decoding into the queues, looping and seeking.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "preview/push_source.h"

namespace zembra::preview {
namespace {

using media::ff;

// Seek positions and lengths here are in 100-ns units, while the demuxer's are in microseconds.
constexpr std::int64_t kUnitsPerMicrosecond = 10;  // 100-ns units in a microsecond
// Pictures held back for a subtitle that may follow them; beyond this the oldest goes on.
constexpr std::size_t kMaxHeldPictures = 4;

// Unreferencing on scope exit releases the frame's buffers on every path through the receive
// loops, so the same AVFrame can be reused.
struct FrameUnref {
  AVFrame* frame;
  ~FrameUnref() { ff.av_frame_unref(frame); }
};

struct PacketUnref {
  AVPacket* packet;
  ~PacketUnref() { ff.av_packet_unref(packet); }
};

}  // namespace

void TFFPushSource::Run() {
  pthread_setname_np(pthread_self(), "zembra-preview");
  try {
    for (;;) {
      bool seek = false;
      {
        std::unique_lock state(state_mutex_);
        // Once end_reached_ is set, only a stop or a seek wakes the worker, and a seek takes
        // precedence over reading.
        wake_.wait(state, [this] {
          return stop_request_ || seek_request_ || (!end_reached_ && NeedsData());
        });
        if (stop_request_) break;
        seek = seek_request_;
      }
      if (seek) {
        PerformSeek();
      } else {
        ReadOnePacket();
      }
    }
  } catch (const std::exception& error) {
    // The handler is copied under its lock and called after the lock is released.
    ErrorHandler handler;
    {
      std::lock_guard lock(handlers_mutex_);
      handler = on_error_;
    }
    if (handler) handler(error.what());
  }
  {
    // Clearing seek_request_ and then notifying releases anyone waiting for a seek that will no
    // longer be performed.
    std::lock_guard state(state_mutex_);
    worker_running_ = false;
    seek_request_ = false;
  }
  seek_done_.notify_all();
}

// Only kinds that are actually decoding count. Pictures held in held_pictures_ are not yet in the
// queue, so they do not count.
bool TFFPushSource::NeedsData() const {
  const bool audio = audio_decoding_ && !disable_audio_;
  return (video_decoding_ && video_output_.Count() < kQueueCapacity) ||
         (audio && audio_output_.Count() < kQueueCapacity);
}

void TFFPushSource::ReadOnePacket() {
  std::lock_guard decode(decode_mutex_);
  AVPacket* packet = packet_.get();
  const int read = ff.av_read_frame(input_.get(), packet);
  // Seconds covered by the passes already finished. For example, with a 2.5 s source, the third
  // pass is offset by 5.0 s.
  const double loop_offset = static_cast<double>(source_duration_ * loops_done_) / kUnitsPerSecond;
  // No data yet: sleep briefly and return to the wait loop instead of spinning.
  if (read == AVERROR(EAGAIN)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return;
  }
  // Any other failure, end of file included, ends the pass.
  if (read < 0) {
    EndOfPass(loop_offset);
    return;
  }
  const PacketUnref release{packet};
  const int index = packet->stream_index;
  const std::int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (stamp != AV_NOPTS_VALUE) {
    const double time =
        static_cast<double>(stamp) * av_q2d(input_->streams[index]->time_base) - reference_start_;
    // read_time_ is the furthest time read so far on any stream. Held pictures that start before
    // it can no longer get a later subtitle.
    read_time_ = std::max(read_time_, loop_offset + time);
  }
  if (index == video_.Selected() && video_decoder_) {
    DecodeVideo(packet, loop_offset);
  } else if (index == audio_.Selected() && audio_decoder_ && !disable_audio_) {
    DecodeAudio(packet, loop_offset);
  } else if (index == subtitle_.Selected() && subtitle_decoder_) {
    DecodeSubtitle(*packet, loop_offset);
  }
  // A packet without a time says nothing of what is still to come.
  ReleasePictures(stamp == AV_NOPTS_VALUE || !subtitle_decoder_);
}

// Pictures are held so that a subtitle packet read after them can reach the subtitle queue before
// Take sees them. They are released when all is set, when more than kMaxHeldPictures are held, or
// when they start before read_time_.
void TFFPushSource::ReleasePictures(bool all) {
  while (!held_pictures_.empty() && (all || held_pictures_.size() > kMaxHeldPictures ||
                                     held_pictures_.front().start < read_time_)) {
    video_output_.Append(std::move(held_pictures_.front()));
    held_pictures_.pop_front();
  }
}

void TFFPushSource::EndOfPass(double loop_offset) {
  // What the decoders still hold belongs to this pass.
  if (video_decoder_) {
    // A null packet drains the decoder. Flushing afterwards lets it accept packets of the next
    // pass.
    DecodeVideo(nullptr, loop_offset);
    ff.avcodec_flush_buffers(video_decoder_.get());
  }
  if (audio_decoder_) {
    DecodeAudio(nullptr, loop_offset);
    ff.avcodec_flush_buffers(audio_decoder_.get());
  }
  ReleasePictures(true);
  ++loops_done_;
  std::lock_guard state(state_mutex_);
  // The first pass tells the real length when the container did not (or told it wrong).
  if (loops_done_ == 1 && pass_end_ > 0) {
    const auto seen = static_cast<std::int64_t>(pass_end_ * kUnitsPerSecond);
    if (source_duration_ <= 0 || std::llabs(seen - source_duration_) > kUnitsPerSecond) {
      source_duration_ = seen;
      duration_ = source_duration_ * loop_count_;
      if (stop_ == kUnknownDuration || stop_ > duration_) stop_ = duration_;
    }
  }
  // Another pass: start_ moves to where that pass begins on the timeline, and previous_start_
  // keeps the old value.
  if (loops_done_ < loop_count_ && source_duration_ > 0) {
    previous_start_ = start_;
    start_ = source_duration_ * loops_done_;
    pass_end_ = 0;
    // Back to the beginning of the file, whatever was asked before.
    const std::int64_t begin = input_->start_time == AV_NOPTS_VALUE ? 0 : input_->start_time;
    // With a window up to begin, the demuxer lands on a key frame at or before the file's start.
    ff.avformat_seek_file(input_.get(), -1, std::numeric_limits<std::int64_t>::min(), begin, begin,
                          0);
  } else {
    // No more passes: the worker sleeps until a seek or a stop.
    end_reached_ = true;
  }
}

void TFFPushSource::PerformSeek() {
  // decode_mutex_ is held for the whole seek, the same lock ReadOnePacket holds while reading and
  // decoding.
  std::lock_guard decode(decode_mutex_);
  std::int64_t start = 0;
  std::int64_t previous = 0;
  {
    std::lock_guard state(state_mutex_);
    start = start_;
    previous = previous_start_;
  }
  SeekInput(start, previous);
  ResetAfterSeek();
  {
    std::lock_guard state(state_mutex_);
    // The queues are emptied after the decoders are reset, so the next items taken are from the
    // new position and are flagged as discontinuities.
    video_output_.Clear();
    audio_output_.Clear();
    end_reached_ = false;
    seek_request_ = false;
  }
  seek_done_.notify_all();
}

void TFFPushSource::SeekInput(std::int64_t start, std::int64_t previous) {
  // The window the demuxer may land in lies on the side of the target away from where the
  // previous start was, so stepping back never lands after it, nor forward before it. The
  // input's start time is part of the target and of the window alike.
  const std::int64_t duration = source_duration_;
  // Splits the timeline position into a pass number and an offset within the pass. Example: with a
  // 100 s source, start 250 s gives loops_done_ 2 and a target of 50 s in microseconds plus
  // origin.
  loops_done_ = duration > 0 ? start / duration : 0;
  const std::int64_t origin = input_->start_time == AV_NOPTS_VALUE ? 0 : input_->start_time;
  const std::int64_t target =
      (duration > 0 ? start % duration : start) / kUnitsPerMicrosecond + origin;
  const std::int64_t p =
      (duration > 0 ? previous % duration : previous) / kUnitsPerMicrosecond + origin;
  std::int64_t low = std::numeric_limits<std::int64_t>::min();
  std::int64_t high = std::numeric_limits<std::int64_t>::max();
  // Example: previous at 40 s and target 50 s gives low = 40 s + 2 µs, so the demuxer cannot land
  // back at or before the previous start. Seeking backwards caps high the same way.
  if (target > p) {
    low = std::min(p + 2, target);
  } else if (target < p) {
    high = std::max(p - 2, target);
  } else {
    // For an unchanged target, the window is ±2 µs around it.
    low = p - 2;
    high = p + 2;
  }
  if (ff.avformat_seek_file(input_.get(), -1, low, target, high, 0) < 0) {
    // Nothing to land on in that window (past the last key frame): the one before will do.
    ff.avformat_seek_file(input_.get(), -1, std::numeric_limits<std::int64_t>::min(), target,
                          target, 0);
  }
  const double seconds = static_cast<double>(target - origin) / AV_TIME_BASE;
  // Both clocks start at the target, so frames without timestamps still get times near the new
  // position.
  video_clock_ = seconds;
  audio_clock_ = seconds;
  pass_end_ = 0;
}

void TFFPushSource::ResetAfterSeek() {
  held_pictures_.clear();
  // At minus infinity, no held picture is released by time until a timestamped packet has been
  // read.
  read_time_ = -std::numeric_limits<double>::infinity();
  if (video_decoder_) ff.avcodec_flush_buffers(video_decoder_.get());
  if (audio_decoder_) ff.avcodec_flush_buffers(audio_decoder_.get());
  if (subtitle_decoder_) ff.avcodec_flush_buffers(subtitle_decoder_.get());
  if (!graph_.graph) return;
  // A graph that holds pictures internally is rebuilt, so that no pre-seek picture comes out of
  // it.
  if (graph_.holds_pictures) {
    RebuildPictureGraph();
    return;
  }
  // Nothing is held inside the graph: what waits at its end is from before the seek.
  while (ff.av_buffersink_get_frame(graph_.sink, filtered_.get()) >= 0) {
    ff.av_frame_unref(filtered_.get());
  }
}

void TFFPushSource::DecodeVideo(const AVPacket* packet, double loop_offset) {
  AVCodecContext& decoder = *video_decoder_;
  const int sent = ff.avcodec_send_packet(&decoder, packet);
  // AVERROR_EOF is let through so the receive loop still drains a decoder that has already been
  // given its end.
  if (sent < 0 && sent != AVERROR_EOF) return;  // a damaged packet: its picture is lost
  AVFrame* frame = decoded_.get();
  for (;;) {
    const int received = ff.avcodec_receive_frame(&decoder, frame);
    if (received < 0) return;
    const FrameUnref release{frame};
    // The graph is built on the first frame and rebuilt whenever a frame no longer fits it, for
    // example after a size or format change.
    if (!graph_.graph || !graph_.Fits(*frame)) {
      graph_ =
          MakePictureGraph(video_filters_, frame->width, frame->height,
                           static_cast<AVPixelFormat>(frame->format), frame->sample_aspect_ratio);
      geometry_ = graph_.Output();
    }
    frame->pts = frame->best_effort_timestamp;
    // A frame the graph refuses is skipped, and FrameUnref still releases it.
    if (ff.av_buffersrc_add_frame_flags(graph_.source, frame, 0) < 0) continue;
    PullPictures(loop_offset);
  }
}

void TFFPushSource::PullPictures(double loop_offset) {
  AVFrame* filtered = filtered_.get();
  while (ff.av_buffersink_get_frame(graph_.sink, filtered) >= 0) {
    const FrameUnref release{filtered};
    QueuePicture(*filtered, loop_offset);
  }
}

void TFFPushSource::QueuePicture(const AVFrame& filtered, double loop_offset) {
  const AVRational base = ff.av_buffersink_get_time_base(graph_.sink);
  // Without a pts, the picture continues from where the previous one ended.
  double time = video_clock_;
  if (filtered.pts != AV_NOPTS_VALUE) {
    time = static_cast<double>(filtered.pts) * av_q2d(base) - reference_start_;
  }
  // Duration comes from the packet duration, else the graph's frame rate, else 0.04 s. repeat_pict
  // adds half a duration per step: 1/25 s with repeat_pict 1 gives 0.06 s.
  double duration = 0;
  if (filtered.pkt_duration > 0) {
    duration = static_cast<double>(filtered.pkt_duration) * av_q2d(base);
  } else if (const AVRational rate = ff.av_buffersink_get_frame_rate(graph_.sink);
             rate.num > 0 && rate.den > 0) {
    duration = 1.0 / av_q2d(rate);
  } else {
    duration = 0.04;
  }
  duration += filtered.repeat_pict * duration / 2;
  video_clock_ = time + duration;
  // pass_end_ feeds the length correction at the end of the first pass.
  pass_end_ = std::max(pass_end_, video_clock_);

  TFFSample picture;
  picture.geometry = geometry_;
  picture.geometry.width = filtered.width;
  picture.geometry.height = filtered.height;
  picture.size = picture.geometry.ImageSize();
  picture.start = loop_offset + time;
  picture.stop = loop_offset + video_clock_;
  // The picture travels by reference: no copy of its pixels is made on the way.
  picture.frame = media::MakeFrame();
  // If the reference fails, the picture is dropped.
  if (ff.av_frame_ref(picture.frame.get(), &filtered) < 0) return;
  held_pictures_.push_back(std::move(picture));
  // Without a subtitle decoder there is nothing to wait for, so the picture is released at once.
  ReleasePictures(!subtitle_decoder_);
}

void TFFPushSource::DecodeAudio(const AVPacket* packet, double loop_offset) {
  AVCodecContext& decoder = *audio_decoder_;
  const int sent = ff.avcodec_send_packet(&decoder, packet);
  if (sent < 0 && sent != AVERROR_EOF) return;  // the rest of a damaged packet is dropped
  AVFrame* frame = decoded_.get();
  for (;;) {
    const int received = ff.avcodec_receive_frame(&decoder, frame);
    if (received < 0) return;
    const FrameUnref release{frame};
    QueueAudio(*frame, loop_offset);
  }
}

void TFFPushSource::QueueAudio(const AVFrame& frame, double loop_offset) {
  if (frame.nb_samples <= 0 || frame.sample_rate <= 0) return;
  const AudioFormat from{frame.ch_layout.nb_channels, frame.sample_rate};
  // The resampler converts to interleaved 16-bit at the same rate with out_channels_. It is
  // rebuilt whenever the channel count, rate or sample format of the frames changes.
  if (!resampler_ || !(from == resampler_from_) || frame.format != resampler_format_) {
    resampler_.reset();
    AVChannelLayout out_layout{};
    ff.av_channel_layout_default(&out_layout, out_channels_);
    SwrContext* made = nullptr;
    const int allocated = ff.swr_alloc_set_opts2(
        &made, &out_layout, AV_SAMPLE_FMT_S16, frame.sample_rate,
        const_cast<AVChannelLayout*>(&frame.ch_layout), static_cast<AVSampleFormat>(frame.format),
        frame.sample_rate, 0, nullptr);
    ff.av_channel_layout_uninit(&out_layout);
    resampler_.reset(made);
    if (allocated < 0 || !resampler_ || ff.swr_init(resampler_.get()) < 0) {
      resampler_.reset();
      return;  // no converter: the block is dropped
    }
    resampler_from_ = from;
    resampler_format_ = frame.format;
  }
  const AudioFormat out{out_channels_, frame.sample_rate};
  // Upper bound on the samples this call can produce, used to size the block at channels·2 bytes
  // per sample.
  const int capacity = ff.swr_get_out_samples(resampler_.get(), frame.nb_samples);
  if (capacity <= 0) return;
  TFFSample block;
  block.data = AllocateSampleData(capacity * out.channels * 2);
  std::uint8_t* planes[] = {block.data.get()};
  const int converted =
      ff.swr_convert(resampler_.get(), planes, capacity,
                     const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
  if (converted <= 0) return;
  // A timestamp resets the audio clock; otherwise the block continues from the previous one's end.
  // For example, 1024 samples at 48000 Hz advance the clock by about 0.0213 s.
  if (frame.best_effort_timestamp != AV_NOPTS_VALUE) {
    const AVStream& stream = *input_->streams[audio_.Selected()];
    audio_clock_ = static_cast<double>(frame.best_effort_timestamp) * av_q2d(stream.time_base) -
                   reference_start_;
  }
  block.size = converted * out.channels * 2;
  block.start = loop_offset + audio_clock_;
  audio_clock_ += static_cast<double>(converted) / out.sample_rate;
  block.stop = loop_offset + audio_clock_;
  pass_end_ = std::max(pass_end_, audio_clock_);
  // SetFormat runs before Append, so a format change empties the older queued audio instead of
  // mixing formats.
  audio_output_.SetFormat(out);
  audio_output_.Append(std::move(block));
}

void TFFPushSource::DecodeSubtitle(const AVPacket& packet, double loop_offset) {
  const AVStream& stream = *input_->streams[subtitle_.Selected()];
  auto subtitle = std::make_unique<TFFSubtitle>();
  int got = 0;
  // A packet that yields no subtitle, or fails to decode, is ignored.
  if (ff.avcodec_decode_subtitle2(subtitle_decoder_.get(), subtitle->subtitle.get(), &got,
                                  const_cast<AVPacket*>(&packet)) < 0 ||
      got == 0) {
    return;
  }
  // Only pictures can be drawn into pictures.
  if (subtitle->subtitle.get()->format != 0) return;
  double time = 0;
  // Display times count from the packet's pts. Without a pts they count from 0 plus the loop
  // offset.
  if (packet.pts != AV_NOPTS_VALUE) {
    time = static_cast<double>(packet.pts) * av_q2d(stream.time_base) - reference_start_;
  }
  subtitle->time = loop_offset + time;
  video_output_.AppendSubtitle(std::move(subtitle));
}

}  // namespace zembra::preview
