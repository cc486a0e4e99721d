/*
 * Builds the preview frame and wires its player to the time bar, the actions and the status panel.
 * All child widgets live in the Widgets struct behind widgets_. The player reports state,
 * position, duration and errors through signals, and the handlers here update the time bar, the
 * enabled actions and the status text. Seeks from the time bar pass through a zero-interval
 * single-shot timer, so only the latest position reaches Seek. OpenVideoFile closes the previous
 * source, resets the marks and the status, then opens the new one; StopVideo and the destructor
 * close the player.
 */
#include "ui/frame_preview.h"

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "media/helpers.h"
#include "preview/av_player.h"
#include "preview/video_widget.h"
#include "ui/message_boxes.h"
#include "ui/time_bar.h"

namespace zembra::ui {
namespace {

using preview::PlayerState;

// The status panel's width and the frame's own design size.
constexpr int kStatusPanelWidth = 240;
// Used by resize in the constructor; the layout and its parent may size the frame differently
// afterwards.
constexpr QSize kDesignSize(242, 264);

// Milliseconds as a time of day in the system's long time format, without a time zone.
QString TimeOfDay(double seconds) {
  // Removing every 't' drops the time-zone field from the locale's long format, which means
  // nothing for a playback position.
  QString format = QLocale::system().timeFormat(QLocale::LongFormat);
  format.remove(QLatin1Char('t'));
  // Negative input counts as 0, and the value wraps at 24 hours. For example, 3725.5 s becomes
  // 3725500 ms, shown as 01:02:05, and 90000 s wraps to 3600 s, shown as 01:00:00.
  const QTime time =
      QTime(0, 0).addMSecs(static_cast<int>(std::max(0.0, seconds) * 1000) % (24 * 3600 * 1000));
  return QLocale::system().toString(time, format.trimmed());
}

// The 1e-3 allowance counts a position a hair below a whole second as that second: 4.9995 gives 5,
// while 4.5 still gives 4.
int WholeSeconds(double seconds) { return static_cast<int>(std::floor(seconds + 1e-3)); }

}  // namespace

struct TFramePreview::Widgets {
  QToolBar* top = nullptr;
  QLabel* top_label = nullptr;
  preview::TVideoWidget* video = nullptr;
  QWidget* time_panel = nullptr;
  TTimeBar* time_bar = nullptr;
  QToolBar* navi = nullptr;
  QAction* play = nullptr;
  QAction* set_start = nullptr;
  QAction* set_end = nullptr;
  QLabel* start_label = nullptr;
  QLabel* end_label = nullptr;
  QStatusBar* status = nullptr;
  QLabel* status_panel = nullptr;
  preview::TAVPlayer* player = nullptr;
  QIcon play_icon;
  QIcon pause_icon;
  // Seeks asked for by the time bar, run once the event loop is free, so a drag seeks to the
  // latest place only.
  QTimer seek_timer;
  // Only the latest position asked for is kept here; earlier ones are overwritten before the timer
  // fires.
  int seek_target = 0;
  // A worker error stays in the status panel until the next open.
  bool error_shown = false;
};

TFramePreview::TFramePreview(QWidget* parent) : QWidget(parent), widgets_(new Widgets) {
  Widgets& w = *widgets_;
  resize(kDesignSize);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  w.top = new QToolBar(this);
  w.top->setObjectName("tlbTop");
  w.top_label = new QLabel(tr("时间范围设置"), w.top);
  w.top->addWidget(w.top_label);
  layout->addWidget(w.top);

  w.video = new preview::TVideoWidget(this);
  w.video->setObjectName("VideoWindow");
  layout->addWidget(w.video, 1);

  w.time_panel = new QWidget(this);
  w.time_panel->setObjectName("pnlTime");
  auto* time_layout = new QVBoxLayout(w.time_panel);
  time_layout->setContentsMargins(4, 2, 4, 2);
  w.time_bar = new TTimeBar(w.time_panel);
  w.time_bar->setObjectName("tbTime");
  time_layout->addWidget(w.time_bar);
  layout->addWidget(w.time_panel);

  w.play_icon = QIcon(":/icons/start.svg");
  w.pause_icon = QIcon(":/icons/pause.svg");
  w.play = new QAction(w.play_icon, tr("预览"), this);
  w.play->setObjectName("actPlay");
  w.set_start = new QAction(tr("开始点"), this);
  w.set_start->setObjectName("actSetStart");
  w.set_start->setIconText(tr("起点"));
  w.set_start->setToolTip(tr("设置剪切用开始点"));
  w.set_end = new QAction(tr("结束点"), this);
  w.set_end->setObjectName("actSetEnd");
  w.set_end->setIconText(tr("终点"));
  w.set_end->setToolTip(tr("设置剪切用结束点"));

  w.navi = new QToolBar(this);
  w.navi->setObjectName("tlbNavi");
  w.navi->setToolButtonStyle(Qt::ToolButtonIconOnly);
  w.navi->addAction(w.play);
  w.navi->addSeparator();
  auto add_text_button = [&](QAction* action) {
    auto* button = new QToolButton(w.navi);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    w.navi->addWidget(button);
  };
  add_text_button(w.set_start);
  w.start_label = new QLabel(tr("起点[00:00:00]"), w.navi);
  w.start_label->setObjectName("lblStart");
  w.start_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  w.navi->addWidget(w.start_label);
  add_text_button(w.set_end);
  w.end_label = new QLabel(tr(" 终点[00:00:00]"), w.navi);
  w.end_label->setObjectName("lblEnd");
  w.end_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  w.navi->addWidget(w.end_label);
  layout->addWidget(w.navi);

  w.status = new QStatusBar(this);
  w.status->setObjectName("StatusBar");
  w.status->setSizeGripEnabled(false);
  w.status_panel = new QLabel(w.status);
  w.status_panel->setMinimumWidth(kStatusPanelWidth);
  w.status->addWidget(w.status_panel, 1);
  layout->addWidget(w.status);

  w.player = new preview::TAVPlayer(this);
  w.player->setObjectName("plyPlayer");
  w.player->SetVideoWidget(w.video);

  // A single-shot timer at interval 0 fires on the next turn of the event loop. Calling start
  // again while it is pending restarts it, so several positionChosen signals in a row lead to one
  // Seek.
  w.seek_timer.setSingleShot(true);
  w.seek_timer.setInterval(0);
  connect(&w.seek_timer, &QTimer::timeout, this,
          [this] { widgets_->player->Seek(widgets_->seek_target); });
  connect(w.time_bar, &TTimeBar::positionChosen, this, [this](int position) {
    widgets_->seek_target = position;
    widgets_->seek_timer.start();
  });
  connect(w.play, &QAction::triggered, this, &TFramePreview::TogglePlay);
  connect(w.set_start, &QAction::triggered, this, [this] { SetMark(true); });
  connect(w.set_end, &QAction::triggered, this, [this] { SetMark(false); });
  connect(w.player, &preview::TAVPlayer::stateChanged, this, &TFramePreview::UpdateActions);
  connect(w.player, &preview::TAVPlayer::positionChanged, this, [this](double seconds) {
    // The time bar works in whole seconds, so the player's fractional position is floored first,
    // with the WholeSeconds allowance.
    widgets_->time_bar->ShowPosition(WholeSeconds(seconds));
    ShowProgress();
  });
  connect(w.player, &preview::TAVPlayer::durationChanged, this, [this](double seconds) {
    // Rounding up keeps the last partial second reachable without adding one for rounding noise:
    // 120.4 s gives a maximum of 121, and 120.0004 s gives 120.
    widgets_->time_bar->setMaximum(static_cast<int>(std::ceil(seconds - 1e-3)));
    ShowProgress();
  });
  connect(w.player, &preview::TAVPlayer::errorOccurred, this, [this](const QString& message) {
    // This flag makes ShowProgress leave the message in place; only OpenVideoFile clears it.
    widgets_->error_shown = true;
    widgets_->status_panel->setText(message);
    widgets_->status_panel->setToolTip(message);
  });
  // Sets the play action, the marks and the time panel from the player's state before any source
  // is open.
  UpdateActions();
}

TFramePreview::~TFramePreview() {
  // The player goes first: its source's worker must not outlive the widgets it feeds.
  widgets_->player->Close();
}

bool TFramePreview::OpenVideoFile(const QString& name) {
  Widgets& w = *widgets_;
  // The pending seek is cancelled before Close, so a seek queued for the old source never runs
  // against the closed player or the new source.
  w.seek_timer.stop();
  w.player->Close();
  w.error_shown = false;
  w.status_panel->clear();
  w.status_panel->setToolTip(QString());
  // The maximum goes back to 0 until the new source reports its duration through durationChanged.
  w.time_bar->setMaximum(0);
  bool opened = false;
  // Open may throw instead of returning false. Both failure paths refresh the actions to match the
  // closed player and report the failure, then return false.
  try {
    opened = w.player->Open(name);
  } catch (const std::exception& error) {
    // A filter text the libraries refuse, while the picture path was built.
    UpdateActions();
    ShowError(error.what());
    return false;
  }
  if (!opened) {
    UpdateActions();
    ShowError(tr("打不开 %1!").arg(name).toStdString());
    return false;
  }
  // Both marks, the position and both labels return to 0. selectionChanged then tells the
  // embedding form to read the range again.
  w.time_bar->SetSelEnd(0);
  w.time_bar->SetSelStart(0);
  w.time_bar->ShowPosition(0);
  w.start_label->setText(tr("起点[%1]").arg(QString::fromStdString(media::SecondsToText(0))));
  w.end_label->setText(tr("终点[%1]").arg(QString::fromStdString(media::SecondsToText(0))));
  UpdateActions();
  emit selectionChanged();
  return true;
}

void TFramePreview::StopVideo() {
  Widgets& w = *widgets_;
  // Without an active source this does nothing; otherwise any pending seek is dropped before the
  // player stops and closes.
  if (!w.player->IsActive()) return;
  w.seek_timer.stop();
  w.player->Stop();
  w.player->Close();
  UpdateActions();
}

bool TFramePreview::IsActive() const { return widgets_->player->IsActive(); }
int TFramePreview::SelStart() const { return widgets_->time_bar->SelStart(); }
int TFramePreview::SelEnd() const { return widgets_->time_bar->SelEnd(); }

void TFramePreview::SetVideoFilters(const QString& text) {
  try {
    // Filter text the player refuses is reported to the user instead of being thrown to the
    // caller.
    widgets_->player->SetVideoFilters(text);
  } catch (const std::exception& error) {
    ShowError(error.what());
  }
}

// The mark labels set here last only until the next OpenVideoFile or SetMark, which write their
// own "起点[...]" and "终点[...]" texts.
void TFramePreview::SetCaptions(const QString& top, const QString& start_hint,
                                const QString& start_label, const QString& end_hint,
                                const QString& end_label) {
  Widgets& w = *widgets_;
  w.top_label->setText(top);
  w.set_start->setToolTip(start_hint);
  w.start_label->setText(start_label);
  w.set_end->setToolTip(end_hint);
  w.end_label->setText(end_label);
}

preview::TAVPlayer* TFramePreview::Player() const { return widgets_->player; }

void TFramePreview::TogglePlay() {
  preview::TAVPlayer& player = *widgets_->player;
  const PlayerState state = player.State();
  // Stopped or paused starts playback; any other state pauses.
  if (state == PlayerState::psStopped || state == PlayerState::psPaused) {
    player.Play();
  } else {
    player.Pause();
  }
}

void TFramePreview::SetMark(bool start) {
  Widgets& w = *widgets_;
  // The mark takes the time bar's value, which is in whole seconds, so marks never fall between
  // seconds.
  const int position = w.time_bar->value();
  const QString text = QString::fromStdString(media::SecondsToText(position));
  if (start) {
    w.time_bar->SetSelStart(position);
    w.start_label->setText(tr("起点[%1]").arg(text));
  } else {
    w.time_bar->SetSelEnd(position);
    w.end_label->setText(tr("终点[%1]").arg(text));
  }
  // This is emitted for either mark, so listeners read both SelStart and SelEnd again.
  emit selectionChanged();
}

void TFramePreview::UpdateActions() {
  Widgets& w = *widgets_;
  const PlayerState state = w.player->State();
  const bool running = state == PlayerState::psPlaying;
  const bool shown = running || state == PlayerState::psPaused;
  // Play depends only on whether a source is open. The marks and the time panel also need the
  // picture to be playing or paused.
  w.play->setEnabled(w.player->IsActive());
  w.set_start->setEnabled(shown);
  w.set_end->setEnabled(shown);
  w.time_panel->setEnabled(shown);
  // While playing, the button shows the pause icon and the hint "Pause". Paused shows "Play", and
  // every other state shows "播放".
  w.play->setIcon(running ? w.pause_icon : w.play_icon);
  const QString hint = running                          ? tr("Pause")
                       : state == PlayerState::psPaused ? tr("Play")
                                                        : tr("播放");
  w.play->setToolTip(hint);
  w.play->setStatusTip(hint);
}

void TFramePreview::ShowProgress() {
  Widgets& w = *widgets_;
  // An error message from the player takes priority and is never overwritten by progress.
  if (w.error_shown) return;
  w.status_panel->setText(
      tr("进度: %1 总时长: %2")
          .arg(TimeOfDay(w.player->Position()), TimeOfDay(w.player->Duration())));
}

}  // namespace zembra::ui
