#include "ui/dialog_support.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <utility>

#include "app/configuration.h"
#include "ui/data_module.h"

namespace zembra::ui {

FolderEdit MakeFolderEdit(QWidget* parent, const QString& object_name,
                          const QString& dialog_caption, std::function<QString()> start_folder) {
  FolderEdit folder;
  folder.row = new QWidget(parent);
  folder.edit = new QLineEdit(folder.row);
  folder.edit->setObjectName(object_name);
  // Room for a usual home-folder path without scrolling.
  folder.edit->setMinimumWidth(folder.edit->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 36);
  folder.browse = new QToolButton(folder.row);
  folder.browse->setObjectName(object_name + QStringLiteral("Browse"));
  folder.browse->setIcon(folder.row->style()->standardIcon(QStyle::SP_DirOpenIcon));
  folder.browse->setToolTip(dialog_caption);
  auto* layout = new QHBoxLayout(folder.row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(folder.edit, 1);
  layout->addWidget(folder.browse);

  QLineEdit* edit = folder.edit;
  QObject::connect(folder.browse, &QToolButton::clicked, edit,
                   [edit, dialog_caption, start = std::move(start_folder)] {
                     const QString typed = edit->text().trimmed();
                     const QString from =
                         !typed.isEmpty() && QFileInfo(typed).isDir() ? typed : start();
                     const QString chosen = QFileDialog::getExistingDirectory(
                         edit->window(), dialog_caption, from, QFileDialog::ShowDirsOnly);
                     if (!chosen.isEmpty()) edit->setText(QDir::toNativeSeparators(chosen));
                   });
  return folder;
}

void FixSizeAndCentre(QDialog& dialog) {
  if (QLayout* layout = dialog.layout()) layout->setSizeConstraint(QLayout::SetFixedSize);
  dialog.setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  dialog.adjustSize();
  QWidget* parent = dialog.parentWidget();
  QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect place(QPoint(), dialog.size());
  place.moveCenter(screen->availableGeometry().center());
  // Placed explicitly, the dialog no longer centres itself over its parent when shown. The
  // frame is not known before the window manager has it, so the client area is centred.
  dialog.setGeometry(place);
}

QString DefaultOutputFolder() {
  const app::TAVConfiguration& configuration =
      dmGlobal != nullptr ? dmGlobal->Configuration() : app::AVConfiguration();
  if (!configuration.OutputFolder().empty()) {
    return QString::fromStdString(configuration.OutputFolder());
  }
  return QDir::homePath() + QStringLiteral("/Conversion");
}

namespace {

constexpr char kCategoryContext[] = "zembra::ui::Categories";
// The catalogue's category names that are words rather than product names
// (profiles/catalogue.cpp), marked for the translation.
[[maybe_unused]] constexpr const char* kCategoryWords[] = {
    QT_TRANSLATE_NOOP("zembra::ui::Categories", "视频"),
    QT_TRANSLATE_NOOP("zembra::ui::Categories", "音频"),
};

}  // namespace

QString CategoryCaption(const std::string& category) {
  return QCoreApplication::translate(kCategoryContext, category.c_str());
}

}  // namespace zembra::ui
