/*
 * Turns a horizontal slider into a time bar. Its range starts empty and its maximum grows as
 * ShowPosition is given later positions. The showing_ flag marks knob moves made in code, so
 * positionChosen fires only for the user's moves. The paint pass draws the stored selection as a
 * translucent band with an end line at each mark, over the groove the style reports.
 */
#include "ui/time_bar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>

namespace zembra::ui {

TTimeBar::TTimeBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setRange(0, 0);
  setTickPosition(QSlider::TicksBelow);
  // A tick every 60 positions, one a minute when positions are seconds.
  setTickInterval(60);
  setPageStep(10);
  setSingleStep(1);
  connect(this, &QSlider::valueChanged, this, [this](int position) {
    // valueChanged fires for every change, so the flag is what tells a user's move from
    // ShowPosition.
    if (!showing_) emit positionChosen(position);
  });
}

void TTimeBar::SetSelStart(int position) {
  sel_start_ = position;
  update();
}

void TTimeBar::SetSelEnd(int position) {
  sel_end_ = position;
  update();
}

void TTimeBar::ShowPosition(int position) {
  if (isSliderDown()) return;  // the user's hand wins
  showing_ = true;
  // The maximum only grows here. From a range of 0..0, ShowPosition(90) makes the range 0..90 and
  // puts the knob at 90.
  if (position > maximum()) setMaximum(position);
  setValue(position);
  showing_ = false;
}

void TTimeBar::paintEvent(QPaintEvent* event) {
  QSlider::paintEvent(event);
  const int low = std::min(sel_start_, sel_end_);
  const int high = std::max(sel_start_, sel_end_);
  // Marks given in either order give the same band. An empty selection, or a range with no length,
  // draws nothing.
  if (low == high || maximum() <= minimum()) return;
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect groove =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const QRect handle =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  // The knob's centre travels from half a knob in to half a knob before the end.
  const int span = groove.width() - handle.width();
  const auto x = [&](int value) {
    return groove.left() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, span);
  };
  QPainter painter(this);
  QColor fill = palette().color(QPalette::Highlight);
  fill.setAlpha(150);
  // The band is 8 pixels tall and centred on the groove; each end line reaches 3 pixels beyond it
  // on both sides.
  const int top = groove.center().y() - 4;
  painter.fillRect(QRect(QPoint(x(low), top), QPoint(x(high), top + 8)), fill);
  painter.setPen(QPen(palette().color(QPalette::Highlight).darker(140), 2));
  painter.drawLine(x(low), top - 3, x(low), top + 11);
  painter.drawLine(x(high), top - 3, x(high), top + 11);
}

}  // namespace zembra::ui
