// The preview frame: a video window, a time bar with start and end marks, play and pause.
//
// The new-conversion wizard embeds it, opens the chosen source in it and reads the marked
// range back from its time bar. The frame owns its player; the player owns the decoding core.
// Widgets carry these object names: tlbTop, VideoWindow, pnlTime with tbTime,
// tlbNavi with lblStart and lblEnd, StatusBar, the player plyPlayer and the actions actPlay,
// actSetStart and actSetEnd. The time panel and the marks work only while the source is
// playing or paused; a worker's error shows in the status bar.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

namespace zembra::preview {
class TAVPlayer;
}

namespace zembra::ui {

class TFramePreview : public QWidget {
  Q_OBJECT

 public:
  explicit TFramePreview(QWidget* parent = nullptr);
  ~TFramePreview() override;

  // Opens `name` (a file or a "stream:" address) for previewing, stopped until the user plays
  // it, and resets both marks to 0. On failure shows "打不开 %s!" and stays inactive.
  bool OpenVideoFile(const QString& name);
  // Stops playing and lets go of the source.
  void StopVideo();
  // True between a successful OpenVideoFile and the next StopVideo.
  bool IsActive() const;

  // The time bar's selection, in whole seconds.
  int SelStart() const;
  int SelEnd() const;

  // The filter-graph text the pictures go through (the same text a conversion applies).
  void SetVideoFilters(const QString& text);

  // The embedding form's own captions: the top label, the start button's hint and label,
  // the end button's hint and label.
  void SetCaptions(const QString& top, const QString& start_hint, const QString& start_label,
                   const QString& end_hint, const QString& end_label);

  preview::TAVPlayer* Player() const;

 signals:
  // A mark was set or reset.
  void selectionChanged();

 private:
  struct Widgets;
  void TogglePlay();
  void SetMark(bool start);
  void UpdateActions();
  void ShowProgress();

  std::unique_ptr<Widgets> widgets_;
};

}  // namespace zembra::ui
