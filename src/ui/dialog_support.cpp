/*
 * Builds the parts the small dialogs share: an edit with a browse button, a folder edit that wires
 * that button to the system folder dialog, an OK and Cancel row wired to accept and reject, and
 * spin boxes. It also fixes a finished dialog's size and centres it. Widgets are created with
 * parents, so Qt frees them together. Returned layouts have no parent until the caller adds them
 * to a layout. DefaultOutputFolder reads the configuration of the data module when there is one.
 * CategoryCaption looks category names up in the translation context whose words are marked below.
 */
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
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <utility>

#include "app/configuration.h"
#include "ui/data_module.h"

namespace zembra::ui {

BrowseEdit MakeBrowseEdit(QWidget* parent, const QString& object_name, const QString& caption,
                          int width_in_characters) {
  BrowseEdit browse_edit;
  browse_edit.row = new QWidget(parent);
  browse_edit.edit = new QLineEdit(browse_edit.row);
  browse_edit.edit->setObjectName(object_name);
  // The minimum width is the width of 'x' times the count; for example, 36 characters at 7 pixels
  // give 252 pixels.
  browse_edit.edit->setMinimumWidth(
      browse_edit.edit->fontMetrics().horizontalAdvance(QLatin1Char('x')) * width_in_characters);
  browse_edit.browse = new QToolButton(browse_edit.row);
  browse_edit.browse->setObjectName(object_name + QStringLiteral("Browse"));
  browse_edit.browse->setIcon(browse_edit.row->style()->standardIcon(QStyle::SP_DirOpenIcon));
  browse_edit.browse->setToolTip(caption);
  auto* layout = new QHBoxLayout(browse_edit.row);
  // No margins, so the row lines up with the plain fields of a form layout.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(browse_edit.edit, 1);
  layout->addWidget(browse_edit.browse);
  return browse_edit;
}

FolderEdit MakeFolderEdit(QWidget* parent, const QString& object_name,
                          const QString& dialog_caption, std::function<QString()> start_folder) {
  // Room for a usual home-folder path without scrolling.
  FolderEdit folder = MakeBrowseEdit(parent, object_name, dialog_caption, 36);
  QLineEdit* edit = folder.edit;
  // With the edit as context, the connection ends when the edit is destroyed. start_folder is
  // called only at click time, so it reflects the state of that moment.
  QObject::connect(folder.browse, &QToolButton::clicked, edit,
                   [edit, dialog_caption, start = std::move(start_folder)] {
                     const QString typed = edit->text().trimmed();
                     // Typed text is used only when it names an existing folder; otherwise the
                     // caller's start folder is used.
                     const QString from =
                         !typed.isEmpty() && QFileInfo(typed).isDir() ? typed : start();
                     const QString chosen = QFileDialog::getExistingDirectory(
                         edit->window(), dialog_caption, from, QFileDialog::ShowDirsOnly);
                     // A cancelled dialog returns an empty string and leaves the edit as it was.
                     if (!chosen.isEmpty()) edit->setText(QDir::toNativeSeparators(chosen));
                   });
  return folder;
}

DialogButtons MakeDialogButtons(QDialog& dialog, const QString& ok_text,
                                const QString& cancel_text) {
  DialogButtons buttons;
  buttons.ok = new QPushButton(ok_text, &dialog);
  buttons.ok->setObjectName(QStringLiteral("btnOK"));
  buttons.ok->setDefault(true);
  buttons.cancel = new QPushButton(cancel_text, &dialog);
  buttons.cancel->setObjectName(QStringLiteral("btnCancel"));
  QObject::connect(buttons.ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(buttons.cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  // The row has no parent; the layout the caller adds it to takes it over.
  buttons.row = new QHBoxLayout;
  buttons.row->addStretch(1);
  buttons.row->addWidget(buttons.ok);
  buttons.row->addWidget(buttons.cancel);
  return buttons;
}

QSpinBox* MakeSpin(QWidget* parent, const char* object_name, int minimum, int maximum, int value) {
  auto* spin = new QSpinBox(parent);
  // The name is read as Latin-1, so it must be plain ASCII to come out as written.
  spin->setObjectName(QLatin1StringView(object_name));
  spin->setRange(minimum, maximum);
  spin->setValue(value);
  return spin;
}

void FixSizeAndCentre(QDialog& dialog) {
  // SetFixedSize makes the dialog take its layout's size hint and refuse resizing. Without a
  // layout, only adjustSize below sizes it.
  if (QLayout* layout = dialog.layout()) layout->setSizeConstraint(QLayout::SetFixedSize);
  dialog.setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  dialog.adjustSize();
  QWidget* parent = dialog.parentWidget();
  // With neither a parent's screen nor a primary screen, the dialog keeps its size but is not
  // moved.
  QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect place(QPoint(), dialog.size());
  // Example: a 300 by 200 dialog on an area of 0, 0, 1920 by 1040 is centred on (959, 519), which
  // puts its top left at (810, 420).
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
  // A name with no translation comes back as it is, so product names show unchanged.
  return QCoreApplication::translate(kCategoryContext, category.c_str());
}

}  // namespace zembra::ui
