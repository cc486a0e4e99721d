// The preview's video window: the latest picture on a black ground, as large as the widget
// allows while keeping the picture's display aspect (its pixel shape included; turns from the
// stream's display matrix are already applied in the picture path).
#pragma once

#include <QImage>
#include <QWidget>
#include <vector>

#include "preview/av_config.h"
#include "preview/picture_scaler.h"

namespace zembra::preview {

class TVideoWidget : public QWidget {
  Q_OBJECT

 public:
  explicit TVideoWidget(QWidget* parent = nullptr);

  // Shows `picture` (kept, so the widget can draw it again at another size).
  void ShowPicture(TFFSample picture);
  // Back to black.
  void Clear();
  bool HasPicture() const { return picture_.frame != nullptr; }
  // Where the picture is drawn, inside the widget.
  QRect PictureRect() const;
  // The picture as shown (empty while there is none).
  const QImage& ShownImage() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Convert();

  TFFSample picture_;
  PictureScaler scaler_;
  std::vector<std::uint8_t> pixels_;
  QImage image_;  // over pixels_
};

}  // namespace zembra::preview
