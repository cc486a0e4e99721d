/*
 * Shows the latest decoded picture scaled to fit the widget on black. ShowPicture keeps the
 * sample, Convert rescales it into pixels_ at the size PictureRect gives, and image_ wraps that
 * buffer; a resize converts again.
 */
#include "preview/video_widget.h"

#include <QPainter>
#include <QPalette>
#include <cmath>

namespace zembra::preview {

TVideoWidget::TVideoWidget(QWidget* parent) : QWidget(parent) {
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
  // paintEvent fills the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(64, 48);
}

void TVideoWidget::ShowPicture(TFFSample picture) {
  picture_ = std::move(picture);
  Convert();
  update();
}

void TVideoWidget::Clear() {
  picture_ = TFFSample{};
  image_ = QImage();
  pixels_.clear();
  update();
}

QRect TVideoWidget::PictureRect() const {
  if (!HasPicture()) return {};
  const double aspect = picture_.geometry.DisplayAspect();
  int w = width();
  // Fits to the width first, then to the height if the result is too tall; e.g. a 400 x 300 widget
  // with aspect 16/9 gives 400 x 225, drawn 37 pixels down.
  int h = static_cast<int>(std::lround(w / aspect));
  if (h > height()) {
    h = height();
    w = static_cast<int>(std::lround(h * aspect));
  }
  w = std::max(w, 1);
  h = std::max(h, 1);
  return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void TVideoWidget::Convert() {
  const QRect target = PictureRect();
  if (target.isEmpty() || !scaler_.Convert(picture_, target.width(), target.height(), pixels_)) {
    image_ = QImage();
    return;
  }
  // The QImage borrows pixels_ without copying it, so image_ is rebuilt after every conversion
  // that may reallocate the buffer.
  image_ = QImage(pixels_.data(), target.width(), target.height(), target.width() * 4,
                  QImage::Format_RGB32);
}

void TVideoWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (!image_.isNull()) painter.drawImage(PictureRect().topLeft(), image_);
}

void TVideoWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (HasPicture()) Convert();
}

}  // namespace zembra::preview
