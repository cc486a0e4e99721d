// TAVPlayer: the preview's own small player over the decoding core.
//
// It owns one TFFPushSource per opened source and presents it: audio goes to a QAudioSink in
// push mode, pictures to a TVideoWidget when their time comes. The clock that decides "when"
// is the audio actually played (the sink's processed time counted from the first audio block
// written after a start or seek); with no audio stream, no audio device, or once the audio has
// ended, a monotonic clock takes over from the same position. Pictures whose successor is due
// as well are dropped as late. One timer on the player's thread does all of it, set for the
// next picture's time; pausing stops the timer and the sink, so a paused player costs nothing.
//
// State machine (all transitions in SetState): psInactive (nothing opened) → psStopped (opened,
// first picture shown) ⇄ psPlaying ⇄ psPaused; Close returns to psInactive from anywhere.
// Errors of the core's worker arrive here through a queued call and leave as errorOccurred.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

#include "preview/av_config.h"

class QAudioSink;
class QIODevice;

namespace zembra::preview {

class TFFPushSource;
class TVideoWidget;

enum class PlayerState { psInactive, psStopped, psPaused, psPlaying };
enum class ClockKind { kAudio, kMonotonic };

class TAVPlayer : public QObject {
  Q_OBJECT

 public:
  explicit TAVPlayer(QObject* parent = nullptr);
  ~TAVPlayer() override;

  // Published properties, handed to each newly opened source. Setting VideoFilters to a text
  // that differs (trimmed, ignoring case) passes it on at once, with the current picture shown
  // again through it; a text the libraries refuse raises PreviewError and is not kept.
  QString VideoFilters() const { return video_filters_; }
  void SetVideoFilters(const QString& text);
  int LoopCount() const { return loop_count_; }
  void SetLoopCount(int count) { loop_count_ = count; }
  bool DisableAudio() const { return disable_audio_; }
  void SetDisableAudio(bool disable);
  void SetOnBuffer(TFFOnBufferEvent handler) { on_buffer_ = std::move(handler); }
  void SetOnAudioBuffer(TFFOnAudioBufferEvent handler) { on_audio_buffer_ = std::move(handler); }

  // Where pictures are shown (not owned; null shows nothing).
  void SetVideoWidget(TVideoWidget* widget);
  // False keeps the player off the audio device even when there is one.
  void SetAudioOutputAllowed(bool allowed) { audio_allowed_ = allowed; }

  // Creates a new source, hands it the properties (filters, audio switch, picture event, audio
  // event, loop count, in this order) and loads `name`. True: the player is stopped at the
  // start and shows the first picture. False: it stays inactive. Errors of the picture path
  // raise PreviewError.
  bool Open(const QString& name);
  // Lets go of the source: psInactive.
  void Close();
  QString FileName() const { return file_name_; }

  void Play();
  void Pause();
  void Stop();
  PlayerState State() const { return state_; }
  bool IsActive() const { return state_ != PlayerState::psInactive; }

  // Moves to `seconds`; the first picture there is shown at once, playing or not.
  void Seek(double seconds);
  // Seconds: where the clock is (the picture shown while not playing).
  double Position() const;
  // Seconds: the source's length as far as it is known (it grows while an unknown length is
  // played and settles at the end); 0 when nothing is known.
  double Duration() const { return duration_; }
  ClockKind Clock() const { return clock_kind_; }

  // The source's configuration interface and the source itself (null while inactive).
  IAVConfig* Config() const;
  TFFPushSource* Source() const { return source_.get(); }

  // How presentation went since the last open or seek.
  struct Statistics {
    int shown = 0;
    int dropped = 0;
    // |picture time - clock| at each picture shown while playing, seconds.
    std::vector<double> sync_errors;
  };
  const Statistics& Stats() const { return stats_; }

 signals:
  void stateChanged(zembra::preview::PlayerState state);
  void positionChanged(double seconds);
  void durationChanged(double seconds);
  // An error that ended the source's worker; what was decoded before still plays.
  void errorOccurred(const QString& message);
  void endReached();

 private:
  void SetState(PlayerState state);
  void Tick();
  void FeedAudio();
  void DrainAudioTo(double clock);
  bool PresentPictures(double clock, double& next_due);
  void ShowPicture(TFFSample& picture);
  void CheckEnd();
  double ClockNow() const;
  void FreezeClock(double at);
  void StartAudio();
  void StopAudio();
  void UseMonotonicClock(double from);
  void LearnDuration(double seen);
  void Schedule(int milliseconds);
  void ReportError(const QString& message);

  // Properties.
  QString video_filters_;
  int loop_count_ = 1;
  bool disable_audio_ = false;
  TFFOnBufferEvent on_buffer_;
  TFFOnAudioBufferEvent on_audio_buffer_;
  bool audio_allowed_ = true;

  // Everything below is the player's thread's own.
  std::unique_ptr<TFFPushSource> source_;
  QPointer<TVideoWidget> video_widget_;  // may go before the player
  QString file_name_;
  PlayerState state_ = PlayerState::psInactive;
  QTimer timer_;

  // The clock. While frozen it reads `frozen_at_`; while running, the audio clock (once audio
  // has been written since the last start) or the monotonic one.
  ClockKind clock_kind_ = ClockKind::kMonotonic;
  bool clock_running_ = false;
  double frozen_at_ = 0;
  double monotonic_base_ = 0;
  QElapsedTimer monotonic_;
  bool audio_based_ = false;  // the audio clock is in force
  double audio_base_ = 0;     // media time of the first audio byte written since start()
  bool audio_ended_ = false;
  double audio_clock_seen_ = -1;     // the audio clock at the last look after the audio ended
  QElapsedTimer audio_clock_still_;  // since it last moved
  bool video_ended_ = false;
  bool end_announced_ = false;

  // Audio output; null when there is no audio or no device.
  std::unique_ptr<QAudioSink> sink_;
  QIODevice* sink_device_ = nullptr;  // owned by sink_
  AudioFormat sink_format_;
  std::vector<std::uint8_t> audio_buffer_;
  AudioChunk pending_chunk_;  // read from the core but not yet taken by the sink
  int pending_offset_ = 0;

  // Presentation.
  bool show_next_ = false;  // show the next picture at once (after open or seek)
  double shown_time_ = 0;   // the picture on screen
  double duration_ = 0;
  double last_position_reported_ = -1;
  Statistics stats_;
};

}  // namespace zembra::preview

Q_DECLARE_METATYPE(zembra::preview::PlayerState)
