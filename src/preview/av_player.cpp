#include "preview/av_player.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <algorithm>
#include <cmath>

#include "preview/push_source.h"
#include "preview/video_widget.h"

namespace zembra::preview {
namespace {

// The most audio handed to the sink in one piece, and the sink's buffer.
constexpr int kAudioPieceBytes = 32768;
constexpr double kSinkBufferSeconds = 0.25;
// How often the timer looks again while it waits for the worker, and the longest it sleeps
// while playing (the sink wants feeding).
constexpr int kPollMilliseconds = 5;
constexpr int kLongestSleepMilliseconds = 20;
// Position reports while playing, at most this often (seconds of media time).
constexpr double kPositionReportStep = 0.1;
// After the last audio block, a sink clock standing still this long has played everything.
constexpr qint64 kAudioStillMilliseconds = 250;

bool SameText(const QString& a, const QString& b) {
  return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

}  // namespace

TAVPlayer::TAVPlayer(QObject* parent) : QObject(parent) {
  qRegisterMetaType<PlayerState>();
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &TAVPlayer::Tick);
  audio_buffer_.resize(kAudioPieceBytes);
}

TAVPlayer::~TAVPlayer() { Close(); }

void TAVPlayer::SetVideoFilters(const QString& text) {
  if (SameText(text, video_filters_)) return;
  if (source_) {
    source_->SetVideoFilters(text.toStdString());  // may raise; the old text stays
    video_filters_ = text;
    // The picture on screen came through the old text: show the current one again.
    Seek(Position());
    return;
  }
  video_filters_ = text;
}

void TAVPlayer::SetDisableAudio(bool disable) {
  disable_audio_ = disable;
  if (!source_) return;
  source_->SetDisableAudio(disable);
  StopAudio();
  audio_ended_ = !source_->HasAudioStream();
}

void TAVPlayer::SetVideoWidget(TVideoWidget* widget) { video_widget_ = widget; }

IAVConfig* TAVPlayer::Config() const { return source_.get(); }

bool TAVPlayer::Open(const QString& name) {
  Close();
  auto source = std::make_unique<TFFPushSource>();
  source->SetVideoFilters(video_filters_.toStdString());
  source->SetDisableAudio(disable_audio_);
  source->SetOnBuffer(on_buffer_);
  source->SetOnAudioBuffer(on_audio_buffer_);
  source->SetLoopCount(loop_count_);
  // The worker's errors come back to this thread; a player gone by then takes none.
  source->SetOnError([this](const std::string& message) {
    QMetaObject::invokeMethod(
        this, [this, text = QString::fromStdString(message)] { ReportError(text); },
        Qt::QueuedConnection);
  });
  if (!source->Load(name.toStdString())) return false;
  source_ = std::move(source);
  file_name_ = name;
  stats_ = Statistics{};
  video_ended_ = !source_->HasVideoStream();
  audio_ended_ = !source_->HasAudioStream();
  end_announced_ = false;
  const bool device = audio_allowed_ && !QMediaDevices::defaultAudioOutput().isNull();
  clock_kind_ = source_->HasAudioStream() && device ? ClockKind::kAudio : ClockKind::kMonotonic;
  duration_ = 0;
  if (source_->DurationKnown()) {
    LearnDuration(static_cast<double>(source_->GetDuration()) / kUnitsPerSecond);
  }
  FreezeClock(0);
  show_next_ = true;
  SetState(PlayerState::psStopped);
  Schedule(0);
  return true;
}

void TAVPlayer::Close() {
  timer_.stop();
  StopAudio();
  source_.reset();
  file_name_.clear();
  show_next_ = false;
  if (video_widget_) video_widget_->Clear();
  SetState(PlayerState::psInactive);
}

void TAVPlayer::Play() {
  if (!source_) return;
  if (state_ == PlayerState::psPlaying) return;
  // At the end, playing starts again from the beginning.
  if (end_announced_) Seek(0);
  clock_running_ = true;
  monotonic_base_ = frozen_at_;
  monotonic_.restart();
  if (sink_ && sink_->state() == QAudio::SuspendedState) sink_->resume();
  SetState(PlayerState::psPlaying);
  Schedule(0);
}

void TAVPlayer::Pause() {
  if (!source_ || state_ == PlayerState::psPaused) return;
  FreezeClock(ClockNow());
  if (sink_ && sink_->state() != QAudio::StoppedState) sink_->suspend();
  if (!show_next_) timer_.stop();
  SetState(PlayerState::psPaused);
}

void TAVPlayer::Stop() {
  if (!source_ || state_ == PlayerState::psStopped) return;
  FreezeClock(ClockNow());
  if (sink_ && sink_->state() != QAudio::StoppedState) sink_->suspend();
  if (!show_next_) timer_.stop();
  SetState(PlayerState::psStopped);
}

void TAVPlayer::SetState(PlayerState state) {
  if (state == state_) return;
  // The allowed transitions; anything else is a mistake of the caller's.
  const bool allowed = state == PlayerState::psInactive ||
                       (state_ == PlayerState::psInactive && state == PlayerState::psStopped) ||
                       (state_ != PlayerState::psInactive && state != PlayerState::psInactive);
  if (!allowed) return;
  state_ = state;
  emit stateChanged(state_);
}

void TAVPlayer::Seek(double seconds) {
  if (!source_) return;
  const double target = std::max(0.0, seconds);
  source_->Seek(static_cast<std::int64_t>(std::llround(target * kUnitsPerSecond)));
  // The sink is emptied; the audio clock starts again with the first block after the seek.
  StopAudio();
  audio_ended_ = !source_->HasAudioStream() || disable_audio_;
  video_ended_ = !source_->HasVideoStream();
  end_announced_ = false;
  if (clock_running_) {
    monotonic_base_ = target;
    monotonic_.restart();
  } else {
    FreezeClock(target);
  }
  show_next_ = true;
  stats_ = Statistics{};
  last_position_reported_ = -1;
  emit positionChanged(target);
  Schedule(0);
}

double TAVPlayer::Position() const { return source_ ? ClockNow() : 0; }

double TAVPlayer::ClockNow() const {
  if (!clock_running_) return frozen_at_;
  if (audio_based_ && sink_) {
    return audio_base_ + static_cast<double>(sink_->processedUSecs()) / 1e6;
  }
  return monotonic_base_ + static_cast<double>(monotonic_.nsecsElapsed()) / 1e9;
}

void TAVPlayer::FreezeClock(double at) {
  clock_running_ = false;
  frozen_at_ = at;
}

void TAVPlayer::UseMonotonicClock(double from) {
  audio_based_ = false;
  monotonic_base_ = from;
  monotonic_.restart();
}

void TAVPlayer::StartAudio() {
  sink_.reset();
  sink_device_ = nullptr;
  QAudioFormat format;
  format.setSampleRate(sink_format_.sample_rate);
  format.setChannelCount(sink_format_.channels);
  format.setSampleFormat(QAudioFormat::Int16);
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull() || !device.isFormatSupported(format)) {
    clock_kind_ = ClockKind::kMonotonic;
    return;
  }
  sink_ = std::make_unique<QAudioSink>(device, format);
  sink_->setBufferSize(static_cast<qsizetype>(sink_format_.BytesPerSecond() * kSinkBufferSeconds) /
                       (sink_format_.channels * 2) * (sink_format_.channels * 2));
  sink_device_ = sink_->start();
  if (sink_device_ == nullptr || sink_->error() != QAudio::NoError) {
    // A device that refuses to start is no device: the preview plays silently.
    sink_.reset();
    sink_device_ = nullptr;
    clock_kind_ = ClockKind::kMonotonic;
  }
}

void TAVPlayer::StopAudio() {
  if (audio_based_) UseMonotonicClock(ClockNow());
  if (sink_) sink_->stop();
  sink_.reset();
  sink_device_ = nullptr;
  audio_based_ = false;
}

void TAVPlayer::FeedAudio() {
  if (audio_ended_ || clock_kind_ != ClockKind::kAudio) return;
  for (int round = 0; round < 16; ++round) {
    int room = kAudioPieceBytes;
    if (sink_) room = std::min<int>(room, static_cast<int>(sink_->bytesFree()));
    if (room <= 0) return;
    AudioChunk chunk;
    const FillResult result = source_->ReadAudio(audio_buffer_.data(), room, chunk);
    if (result == FillResult::kEnd) {
      audio_ended_ = true;
      audio_clock_seen_ = -1;
      return;
    }
    if (result != FillResult::kReady) return;
    if (!sink_ || !(chunk.format == sink_format_)) {
      const double now = ClockNow();
      sink_format_ = chunk.format;
      StartAudio();
      if (!sink_) {
        UseMonotonicClock(now);
        return;
      }
    }
    if (!audio_based_) {
      // Whatever the sink reports from here on counts from this block's time.
      audio_base_ = chunk.start - static_cast<double>(sink_->processedUSecs()) / 1e6;
      audio_based_ = true;
    }
    sink_device_->write(reinterpret_cast<const char*>(audio_buffer_.data()), chunk.bytes);
  }
}

void TAVPlayer::DrainAudioTo(double clock) {
  // Without a device the audio is taken at the clock's pace, so decoding goes on.
  if (audio_ended_ || clock_kind_ == ClockKind::kAudio) return;
  for (int round = 0; round < 64; ++round) {
    AudioChunk chunk;
    const FillResult result = source_->ReadAudio(audio_buffer_.data(), 4096, chunk);
    if (result == FillResult::kEnd) {
      audio_ended_ = true;
      return;
    }
    if (result != FillResult::kReady || chunk.stop >= clock) return;
  }
}

bool TAVPlayer::PresentPictures(double clock, double& next_due) {
  next_due = -1;
  if (video_ended_) return false;
  TFFSample picture;
  bool discontinuity = false;
  if (show_next_) {
    const FillResult result = source_->TakePicture(picture, discontinuity);
    if (result == FillResult::kEnd) {
      show_next_ = false;
      video_ended_ = true;
    } else if (result == FillResult::kReady) {
      show_next_ = false;
      if (clock_running_) {
        if (!audio_based_) UseMonotonicClock(picture.start);
      } else {
        frozen_at_ = picture.start;
      }
      ShowPicture(picture);
      emit positionChanged(picture.start);
    }
    return true;
  }
  if (!clock_running_) return false;
  bool have = false;
  for (;;) {
    double start = 0;
    if (!source_->FrontPictureTime(start)) {
      if (source_->EndReached() && source_->QueuedPictures() == 0) video_ended_ = true;
      next_due = clock + kPollMilliseconds / 1000.0;
      break;
    }
    if (start > clock) {
      next_due = start;
      break;
    }
    // The one before is late when this one is due as well.
    if (have) ++stats_.dropped;
    if (source_->TakePicture(picture, discontinuity) != FillResult::kReady) break;
    have = true;
  }
  if (have) {
    stats_.sync_errors.push_back(std::abs(clock - picture.start));
    ShowPicture(picture);
  }
  return have;
}

void TAVPlayer::ShowPicture(TFFSample& picture) {
  ++stats_.shown;
  shown_time_ = picture.start;
  LearnDuration(picture.stop);
  if (video_widget_) video_widget_->ShowPicture(std::move(picture));
}

void TAVPlayer::LearnDuration(double seen) {
  if (seen <= duration_ + 1e-3) return;
  duration_ = seen;
  emit durationChanged(duration_);
}

void TAVPlayer::CheckEnd() {
  // The last audio is still being heard while its clock is in force.
  if (!audio_ended_ || !video_ended_ || end_announced_ || audio_based_) return;
  const double at = ClockNow();
  end_announced_ = true;
  // The length is what was played, whatever the container claimed.
  if (duration_ > at + 1 || duration_ < at) {
    duration_ = std::max(at, shown_time_);
    emit durationChanged(duration_);
  }
  Pause();
  emit endReached();
}

void TAVPlayer::Tick() {
  if (!source_) return;
  const bool playing = state_ == PlayerState::psPlaying;
  if (playing) {
    FeedAudio();
    // Once the last audio has been heard (the sink's clock stands still) the monotonic clock
    // carries on from there.
    if (audio_based_ && audio_ended_) {
      const double now = ClockNow();
      if (now != audio_clock_seen_) {
        audio_clock_seen_ = now;
        audio_clock_still_.restart();
      } else if (audio_clock_still_.elapsed() >= kAudioStillMilliseconds) {
        UseMonotonicClock(now);
      }
    }
  }
  const double clock = ClockNow();
  if (playing) DrainAudioTo(clock);
  double next_due = -1;
  PresentPictures(clock, next_due);
  if (!playing) {
    if (show_next_) Schedule(kPollMilliseconds);
    return;
  }
  const double position = ClockNow();
  LearnDuration(position);
  if (std::abs(position - last_position_reported_) >= kPositionReportStep) {
    last_position_reported_ = position;
    emit positionChanged(position);
  }
  CheckEnd();
  if (state_ != PlayerState::psPlaying) return;
  int wait = kLongestSleepMilliseconds;
  if (show_next_) wait = kPollMilliseconds;
  if (next_due >= 0) {
    const int until = static_cast<int>(std::ceil((next_due - ClockNow()) * 1000));
    wait = std::clamp(until, 1, kLongestSleepMilliseconds);
  }
  Schedule(wait);
}

void TAVPlayer::Schedule(int milliseconds) { timer_.start(std::max(milliseconds, 0)); }

void TAVPlayer::ReportError(const QString& message) { emit errorOccurred(message); }

}  // namespace zembra::preview
