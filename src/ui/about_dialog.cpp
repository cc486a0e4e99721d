// The about dialog: the program's icon, name and version (the build's project version), the
// libraries it stands on, and the home page, which opens in the desktop's browser on a click.
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <functional>
#include <utility>

#include "app/desktop.h"
#include "maker_addresses.h"
#include "ui/dialog_support.h"
#include "ui/desktop_integration.h"
#include "ui/dialogs.h"
#include "zembra_version.h"

namespace zembra::ui {
namespace {

// A label that looks and acts like a link, without rich text: the address is shown as it is.
class LinkLabel : public QLabel {
 public:
  LinkLabel(const QString& text, QWidget* parent, std::function<void()> on_click)
      : QLabel(text, parent), on_click_(std::move(on_click)) {
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    setPalette(blue);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      on_click_();
    }
    QLabel::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> on_click_;
};

}  // namespace

class TFormAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TFormAbout(QWidget* parent);
};

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowTitle(tr("About..."));

  // The program's own icon, whether or not the application has set it as the window icon yet.
  const QIcon program_icon = ApplicationIcon();
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("imgIcon"));
  icon->setPixmap(program_icon.pixmap(48, 48));
  icon->setAlignment(Qt::AlignCenter);

  auto* version =
      new QLabel(tr("Zembra免费视频转换器 %1").arg(QStringLiteral(ZEMBRA_VERSION_TEXT)), this);
  version->setObjectName(QStringLiteral("lblVersion"));
  QFont larger = version->font();
  larger.setPointSizeF(larger.pointSizeF() * 1.5);
  larger.setBold(true);
  version->setFont(larger);
  version->setAlignment(Qt::AlignCenter);

  auto* thanks = new QLabel(
      tr("感谢 FFmpeg、Qt、SQLite 和 libdvdread 的开发者，本软件建立在它们之上。"), this);
  thanks->setObjectName(QStringLiteral("lblThanks"));
  thanks->setAlignment(Qt::AlignCenter);

  const QString home_page = QStringLiteral(ZEMBRA_HOME_PAGE_URL);
  auto* url =
      new LinkLabel(home_page, this, [home_page] { app::ShellOpen(home_page.toStdString()); });
  url->setObjectName(QStringLiteral("lblUrl"));
  url->setAlignment(Qt::AlignCenter);
  url->setToolTip(home_page);

  auto* ok = new QPushButton(tr("OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 18, 24, 14);
  layout->setSpacing(10);
  layout->addWidget(icon);
  layout->addWidget(version);
  layout->addWidget(thanks);
  layout->addWidget(url, 0, Qt::AlignHCenter);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  ok->setFocus();
}

void ShowAbout(QWidget* parent) {
  TFormAbout form(parent);
  FixSizeAndCentre(form);
  form.exec();
}

}  // namespace zembra::ui

#include "about_dialog.moc"
