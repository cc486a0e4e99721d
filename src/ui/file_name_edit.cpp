/*
 * Builds the file-path edit on top of the shared browse edit and connects its button to a handler.
 * The handler picks the folder where the file dialog opens and writes the chosen file back into
 * the edit. NamesExistingFile checks the edit's path against the file system.
 */
#include "ui/file_name_edit.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QToolButton>

namespace zembra::ui {

const char kFontFileFilter[] = "Font File(*.ttf *.ttc *.otf)";

QString SystemFontFolder() { return QStringLiteral("/usr/share/fonts"); }

FileNameEdit MakeFileNameEdit(QWidget* parent, const QString& object_name,
                              const QString& dialog_caption, const QString& filter,
                              const QString& start_folder) {
  // Room for a usual path below the home folder without scrolling.
  FileNameEdit file = MakeBrowseEdit(parent, object_name, dialog_caption, 40);

  QLineEdit* edit = file.edit;
  QObject::connect(file.browse, &QToolButton::clicked, edit,
                   [edit, dialog_caption, filter, start_folder] {
                     // Relative text resolves against the working directory. If "~/fonts/a.ttf" is
                     // typed and ~/fonts exists, the dialog opens there with that file preset,
                     // even if the file itself is missing.
                     const QFileInfo typed(edit->text().trimmed());
                     QString from = QDir::homePath();
                     if (!edit->text().trimmed().isEmpty() && typed.absoluteDir().exists()) {
                       from = typed.absoluteFilePath();
                     } else if (!start_folder.isEmpty() && QFileInfo(start_folder).isDir()) {
                       from = start_folder;
                     }
                     const QString chosen =
                         QFileDialog::getOpenFileName(edit->window(), dialog_caption, from, filter);
                     // A cancelled dialog returns an empty string, and the typed text then stays
                     // as it was.
                     if (!chosen.isEmpty()) edit->setText(QDir::toNativeSeparators(chosen));
                   });
  return file;
}

bool NamesExistingFile(const QLineEdit& edit) {
  const QString path = edit.text();
  // Empty text fails at once; isFile is false both for folders and for missing paths.
  return !path.isEmpty() && QFileInfo(path).isFile();
}

}  // namespace zembra::ui
