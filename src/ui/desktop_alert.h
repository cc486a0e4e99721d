// The completion alert: a small frameless popup at the bottom right of the primary screen's
// work area that names a converted file and offers to open its folder.
//
// It fades in, stays for its display time (longer while the pointer rests on it), fades out
// and deletes itself; "Close" and the small cross close it at once. Alerts on screen together
// take the lowest free place in a stack growing upwards, so none covers another; a place is
// free again once its alert has gone. It can be dragged anywhere by any part that is not a
// button. User-interface thread only.
#pragma once

#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>

QT_BEGIN_NAMESPACE
class QLabel;
class QPropertyAnimation;
class QPushButton;
QT_END_NAMESPACE

namespace zembra::ui {

class TAVDesktopAlert : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 270;
  static constexpr int kHeight = 150;

  TAVDesktopAlert();
  ~TAVDesktopAlert() override;

  // The converted file whose folder the alert opens.
  void SetFile(const QString& path);
  const QString& File() const { return file_; }
  void SetHeaderText(const QString& text);
  // Shown as it is, broken over the lines there are; a text too long for them is shortened
  // in the middle of the file name and shown whole as the tool tip.
  void SetMessageText(const QString& text);
  void SetPicture(const QIcon& picture);
  void SetDisplayTime(std::chrono::milliseconds display_time);

  // Takes a place in the stack and shows the alert.
  void Execute();

  // Opens the folder of the file with the file selected, or says it is gone.
  void OpenFolder();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void FadeTo(double opacity, std::chrono::milliseconds duration);
  void FadeOut();
  int FreeSlot() const;
  QPoint SlotPosition(int slot) const;

  QString file_;
  QString message_text_;
  std::chrono::milliseconds display_time_ = std::chrono::seconds(40);
  QLabel* header_ = nullptr;
  QLabel* picture_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* folder_ = nullptr;
  QPushButton* close_ = nullptr;
  QTimer display_timer_;
  QPointer<QPropertyAnimation> fade_;
  bool fading_out_ = false;
  // Place in the stack of alerts on screen: 0 at the bottom; -1 until executed.
  int slot_ = -1;
  // Where a press with the left button began (global), while it lasts.
  QPoint press_global_;
  QPoint press_window_origin_;
  bool pressed_ = false;
  bool dragged_ = false;
};

}  // namespace zembra::ui
