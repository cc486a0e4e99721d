// The count-down before the computer is powered off once every conversion is done: the user
// who is still there can cancel it, one who has gone away gets the shutdown asked for.
#include <QDeadlineTimer>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/dialog_support.h"
#include "ui/dialogs.h"

namespace zembra::ui {
namespace {

using std::chrono::milliseconds;

// Often enough that the seconds shown never lag by more than a quarter of one.
constexpr milliseconds kTick(250);

}  // namespace

class TFormShutdown : public QDialog {
  Q_OBJECT

 public:
  TFormShutdown(QWidget* parent, std::chrono::seconds count_down);

 private:
  void Tick();

  QDeadlineTimer deadline_;
  QLabel* count_down_label_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTimer ticker_;
};

TFormShutdown::TFormShutdown(QWidget* parent, std::chrono::seconds count_down) : QDialog(parent) {
  setObjectName(QStringLiteral("FormShutdown"));
  setWindowTitle(tr("关机"));

  auto* icon = new QLabel(this);
  const int icon_size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()
                      ->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this)
                      .pixmap(icon_size, icon_size));
  auto* reason = new QLabel(tr("所有转换已经完成。"), this);
  count_down_label_ = new QLabel(this);
  count_down_label_->setObjectName(QStringLiteral("lblCountDown"));
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("pbCountDown"));
  progress_->setRange(0, static_cast<int>(milliseconds(count_down).count()));
  progress_->setTextVisible(false);

  // Cancelling is what Enter and Escape do: a key pressed by chance never powers off.
  auto* cancel = new QPushButton(tr("取消"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  cancel->setDefault(true);
  auto* now = new QPushButton(tr("立即关机"), this);
  now->setObjectName(QStringLiteral("btnShutdownNow"));
  now->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(now, &QPushButton::clicked, this, &QDialog::accept);

  auto* texts = new QVBoxLayout;
  texts->addWidget(reason);
  texts->addWidget(count_down_label_);
  texts->addWidget(progress_);
  auto* body = new QHBoxLayout;
  body->addWidget(icon, 0, Qt::AlignTop);
  body->addSpacing(8);
  body->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(now);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  // Wide enough that the changing number never resizes the dialog.
  setMinimumWidth(fontMetrics().horizontalAdvance(tr("%1 秒后关机").arg(88888)) * 2);

  deadline_ = QDeadlineTimer(count_down);
  connect(&ticker_, &QTimer::timeout, this, &TFormShutdown::Tick);
  ticker_.start(kTick);
  Tick();
  cancel->setFocus();
}

void TFormShutdown::Tick() {
  const qint64 left_ms = std::max<qint64>(0, deadline_.remainingTime());
  // Rounded up: "1" is shown until the very end, never "0" before it.
  count_down_label_->setText(tr("%1 秒后关机").arg((left_ms + 999) / 1000));
  // The bar drains as the time runs out.
  progress_->setValue(static_cast<int>(left_ms));
  if (left_ms == 0) {
    ticker_.stop();
    accept();
  }
}

bool ConfirmShutdown(QWidget* parent, std::chrono::seconds count_down) {
  // Conversions that finish while the count-down is showing ask again from inside its event
  // loop; the one showing decides for all of them.
  static bool showing = false;
  if (showing) return false;
  if (count_down.count() <= 0) return true;
  showing = true;
  TFormShutdown form(parent, count_down);
  FixSizeAndCentre(form);
  const bool shut_down = form.exec() == QDialog::Accepted;
  showing = false;
  return shut_down;
}

}  // namespace zembra::ui

#include "shutdown_dialog.moc"
