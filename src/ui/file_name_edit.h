// A line edit holding the path of a file to read, with a browse button that opens the system
// file dialog on the given filter list and puts the chosen file into the edit.
#pragma once

#include <QString>

QT_BEGIN_NAMESPACE
class QLineEdit;
class QToolButton;
class QWidget;
QT_END_NAMESPACE

namespace zembra::ui {

struct FileNameEdit {
  QWidget* row = nullptr;  // the edit and the button, for a layout
  QLineEdit* edit = nullptr;
  QToolButton* browse = nullptr;
};

// The edit carries `object_name`, the button `object_name` + "Browse". `filter` is in Qt's
// syntax ("PNG files (*.png);;..."). The file dialog opens at the folder of the edit's file
// when that exists, else at the home folder.
FileNameEdit MakeFileNameEdit(QWidget* parent, const QString& object_name,
                              const QString& dialog_caption, const QString& filter);

// Whether a file (not a folder) exists at the edit's path.
bool NamesExistingFile(const QLineEdit& edit);

}  // namespace zembra::ui
