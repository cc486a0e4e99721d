/*
 * A frameless, always-on-top notice that deletes itself once closed, with several alerts stacked
 * so that none covers another. Construction adds the alert to a shared list of live alerts, and
 * the destructor removes it. Execute takes the lowest stack place that no other live alert holds,
 * turns that place into a screen position and fades the alert in. FadeTo replaces any running
 * opacity animation. A fade-in that ends while the pointer is away starts the single-shot display
 * timer, whose timeout fades the alert out, and a fade to zero closes it. The mouse handlers tell
 * a drag, which moves the window, from a click on the message, which opens the file's folder.
 */
#include "ui/desktop_alert.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <vector>

#include "app/desktop.h"
#include "ui/data_module.h"
#include "ui/dialogs.h"
#include "ui/message_boxes.h"

namespace zembra::ui {
namespace {

using std::chrono::milliseconds;

constexpr int kStackGap = 4;  // between alerts stacked on screen
constexpr int kHeaderHeight = 26;
constexpr int kPictureSize = 48;
// 150 - 23 - 8 = 119: the top of the 23-pixel-high buttons, leaving 8 pixels below them.
constexpr int kButtonTop = TAVDesktopAlert::kHeight - 23 - 8;
constexpr milliseconds kFadeInTime(300);
constexpr milliseconds kFadeOutTime(600);

// The alerts on screen, in no order; user-interface thread only.
std::vector<TAVDesktopAlert*>& LiveAlerts() {
  // A function-local static, built on first use; every alert's slot search reads it.
  static std::vector<TAVDesktopAlert*> alerts;
  return alerts;
}

}  // namespace

TAVDesktopAlert::TAVDesktopAlert()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("DesktopAlert"));
  // Every way of closing (cross, Close button, end of the fade-out) therefore deletes the widget,
  // and the destructor frees its stack place.
  setAttribute(Qt::WA_DeleteOnClose);
  // A notice must neither take the focus from what the user is typing into nor keep the
  // program running once its main window has closed.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(kWidth, kHeight);
  // Listed with slot_ still -1, so FreeSlot of other alerts ignores it until it is executed.
  LiveAlerts().push_back(this);

  header_ = new QLabel(this);
  header_->setObjectName(QStringLiteral("lblHeader"));
  QFont bold = header_->font();
  bold.setBold(true);
  header_->setFont(bold);
  QPalette header_palette = header_->palette();
  // The header band is painted in Highlight, so its text takes the matching HighlightedText
  // colour.
  header_palette.setColor(QPalette::WindowText, palette().color(QPalette::HighlightedText));
  header_->setPalette(header_palette);
  header_->setGeometry(10, 0, kWidth - 40, kHeaderHeight);

  auto* cross = new QToolButton(this);
  cross->setObjectName(QStringLiteral("btnCross"));
  cross->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  cross->setAutoRaise(true);
  cross->setGeometry(kWidth - 24, 4, 18, 18);
  connect(cross, &QToolButton::clicked, this, &QWidget::close);

  picture_ = new QLabel(this);
  picture_->setObjectName(QStringLiteral("imgPicture"));
  picture_->setGeometry(12, kHeaderHeight + 10, kPictureSize, kPictureSize);

  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("lblMessage"));
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  message_->setCursor(Qt::PointingHandCursor);
  // 12 + 48 + 10 = 70, so the label is 270 - 70 - 10 = 190 wide and 119 - 26 - 12 = 81 high,
  // running from y 34 to y 115, just above the buttons.
  const int message_left = 12 + kPictureSize + 10;
  message_->setGeometry(message_left, kHeaderHeight + 8, kWidth - message_left - 10,
                        kButtonTop - kHeaderHeight - 12);

  folder_ = new QPushButton(tr("Folder"), this);
  folder_->setObjectName(QStringLiteral("btnFolder"));
  folder_->setGeometry(105, kButtonTop, 60, 23);
  connect(folder_, &QPushButton::clicked, this, &TAVDesktopAlert::OpenFolder);
  close_ = new QPushButton(tr("Close"), this);
  close_->setObjectName(QStringLiteral("btnClose"));
  close_->setGeometry(195, kButtonTop, 60, 23);
  connect(close_, &QPushButton::clicked, this, &QWidget::close);

  // Each start restarts the whole count, and the timer gives one timeout per start.
  display_timer_.setSingleShot(true);
  connect(&display_timer_, &QTimer::timeout, this, &TAVDesktopAlert::FadeOut);
}

TAVDesktopAlert::~TAVDesktopAlert() { std::erase(LiveAlerts(), this); }

void TAVDesktopAlert::SetFile(const QString& path) {
  file_ = path;
  // Shortening looks for file_ inside the text, so setting the file after the message redoes it;
  // the two setters may come in either order.
  if (!message_text_.isEmpty()) SetMessageText(message_text_);
}

void TAVDesktopAlert::SetHeaderText(const QString& text) { header_->setText(text); }

// The message is shortened by narrowing only the path. Each pass starts again from the full text
// and elides file_ in its middle to a width one average character narrower. With a 400-pixel path
// and 7-pixel characters it tries 400, 393, 386, and so on. It stops at the first version that
// fits the label, or when the width reaches zero, and then the last version tried stays. Without
// file_ in the text, nothing is shortened.
void TAVDesktopAlert::SetMessageText(const QString& text) {
  message_text_ = text;
  const QFontMetrics metrics = message_->fontMetrics();
  const QRect room = message_->contentsRect();
  auto fits = [&](const QString& shown) {
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, shown);
    return needed.width() <= room.width() && needed.height() <= room.height();
  };
  QString shown = text;
  // A long path is cut in its middle, where the folders repeat what the user knows, keeping
  // its start and the file name.
  const qsizetype at = file_.isEmpty() ? -1 : text.indexOf(file_);
  for (int width = metrics.horizontalAdvance(file_); at >= 0 && !fits(shown) && width > 0;
       width -= metrics.averageCharWidth()) {
    shown = text;
    shown.replace(at, file_.size(), metrics.elidedText(file_, Qt::ElideMiddle, width));
  }
  message_->setText(shown);
  // An empty tip clears a tip left by an earlier, longer message.
  message_->setToolTip(shown == text ? QString() : text);
}

void TAVDesktopAlert::SetPicture(const QIcon& picture) {
  picture_->setPixmap(picture.pixmap(kPictureSize, kPictureSize));
}

void TAVDesktopAlert::SetDisplayTime(milliseconds display_time) { display_time_ = display_time; }

void TAVDesktopAlert::Execute() {
  slot_ = FreeSlot();
  move(SlotPosition(slot_));
  // Zero opacity before show keeps the alert from flashing at full strength before the fade
  // starts.
  setWindowOpacity(0.0);
  show();
  FadeTo(1.0, kFadeInTime);
}

void TAVDesktopAlert::OpenFolder() {
  if (QFileInfo::exists(file_)) {
    app::ExploreFile(file_.toStdString());
  } else {
    ShowError(tr("%1 does not exists.").arg(file_).toStdString());
  }
}

// Example: other live alerts in places 0, 1 and 3 give 2. Alerts not yet executed (-1) and this
// one do not count.
int TAVDesktopAlert::FreeSlot() const {
  std::vector<int> taken;
  for (const TAVDesktopAlert* alert : LiveAlerts()) {
    if (alert != this && alert->slot_ >= 0) taken.push_back(alert->slot_);
  }
  int slot = 0;
  while (std::find(taken.begin(), taken.end(), slot) != taken.end()) ++slot;
  return slot;
}

QPoint TAVDesktopAlert::SlotPosition(int slot) const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen, a 1024 by 768 area is assumed.
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // Upwards first; a full column continues in the next one to its left.
  const int per_column = std::max(1, (area.height() + kStackGap) / (kHeight + kStackGap));
  const int column = slot / per_column;
  const int row = slot % per_column;
  return {area.x() + area.width() - (kWidth + kStackGap) * column - kWidth,
          area.y() + area.height() - (kHeight + kStackGap) * row - kHeight};
}

void TAVDesktopAlert::FadeTo(double opacity, milliseconds duration) {
  // The QPointer is null once an animation has deleted itself. Stopping one does not emit
  // finished, so an interrupted fade-out never closes the alert.
  if (fade_) fade_->stop();  // deletes itself when stopped
  // Compared with the opacity now, so enterEvent reverses only a fade that is heading down.
  fading_out_ = opacity < windowOpacity();
  // No start value is set, so the fade runs from the current opacity. A fade-in after a half-done
  // fade-out resumes from there and still takes its full duration.
  auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
  fade->setDuration(static_cast<int>(duration.count()));
  fade->setEndValue(opacity);
  fade_ = fade;
  // The display time counts once the alert is fully there.
  if (opacity == 0.0) {
    connect(fade, &QPropertyAnimation::finished, this, &QWidget::close);
  } else if (!underMouse()) {
    connect(fade, &QPropertyAnimation::finished, this,
            [this] { display_timer_.start(display_time_); });
  }
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void TAVDesktopAlert::FadeOut() { FadeTo(0.0, kFadeOutTime); }

void TAVDesktopAlert::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = palette();
  painter.fillRect(rect(), colours.color(QPalette::Window));
  painter.fillRect(QRect(0, 0, width(), kHeaderHeight), colours.color(QPalette::Highlight));
  painter.setPen(colours.color(QPalette::Dark));
  // Shrunk by one pixel so the right and bottom lines of the border fall inside the widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TAVDesktopAlert::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  dragged_ = false;
  press_global_ = event->globalPosition().toPoint();
  // Moves are measured from the window's place at the press, so they do not add up from event to
  // event.
  press_window_origin_ = pos();
  event->accept();
}

void TAVDesktopAlert::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return QWidget::mouseMoveEvent(event);
  const QPoint moved = event->globalPosition().toPoint() - press_global_;
  // Below the drag distance, the press still counts as a click. Once it is passed, dragged_ stays
  // set until the next press, even if the pointer returns.
  if (!dragged_ && moved.manhattanLength() < QApplication::startDragDistance()) return;
  dragged_ = true;
  move(press_window_origin_ + moved);
  event->accept();
}

void TAVDesktopAlert::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  event->accept();
  // A press that moved the alert is no click on the message.
  if (!dragged_ && message_->geometry().contains(event->position().toPoint())) OpenFolder();
}

void TAVDesktopAlert::enterEvent(QEnterEvent* event) {
  // Whoever is reading it keeps it.
  display_timer_.stop();
  if (fading_out_) FadeTo(1.0, kFadeInTime);
  QWidget::enterEvent(event);
}

void TAVDesktopAlert::leaveEvent(QEvent* event) {
  // slot_ >= 0 limits this to executed alerts. Each leave gives the full display time again.
  if (slot_ >= 0 && isVisible()) display_timer_.start(display_time_);
  QWidget::leaveEvent(event);
}

void ShowCompletionAlert(const std::string& target_file, milliseconds display_time) {
  auto* alert = new TAVDesktopAlert;  // deletes itself once closed
  const QString file = QString::fromStdString(target_file);
  alert->SetFile(file);
  alert->SetHeaderText(TAVDesktopAlert::tr("转换完成"));
  alert->SetMessageText(TAVDesktopAlert::tr("%1 点我打开文件目录.").arg(file));
  // Without the data module or its images, a standard style icon is used instead.
  const bool has_picture = dmGlobal != nullptr && !dmGlobal->LargeImages().isEmpty();
  alert->SetPicture(has_picture ? dmGlobal->LargeImages().first()
                                : alert->style()->standardIcon(QStyle::SP_DialogApplyButton));
  alert->SetDisplayTime(display_time);
  alert->Execute();
}

}  // namespace zembra::ui
