// The preview frame's time bar: a horizontal slider whose positions are seconds, with a
// selection between a start and an end mark drawn over its groove.
#pragma once

#include <QSlider>

namespace zembra::ui {

class TTimeBar : public QSlider {
  Q_OBJECT

 public:
  explicit TTimeBar(QWidget* parent = nullptr);

  int SelStart() const { return sel_start_; }
  int SelEnd() const { return sel_end_; }
  void SetSelStart(int position);
  void SetSelEnd(int position);
  // Moves the knob without telling anyone that the user moved it.
  void ShowPosition(int position);

 signals:
  // The user moved the knob (drag, click or key) to `position`.
  void positionChosen(int position);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int sel_start_ = 0;
  int sel_end_ = 0;
  bool showing_ = false;
};

}  // namespace zembra::ui
