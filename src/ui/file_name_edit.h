// A line edit holding the path of a file to read, with a browse button that opens the system
// file dialog on the given filter list and puts the chosen file into the edit.
#pragma once

#include <QString>

#include "ui/dialog_support.h"

namespace zembra::ui {

// Built as the folder edit is, with a file dialog behind its button.
using FileNameEdit = BrowseEdit;

// The edit carries `object_name`, the button `object_name` + "Browse". `filter` is in Qt's
// syntax ("PNG files (*.png);;..."). The file dialog opens at the folder of the edit's file
// when that exists, else at `start_folder` when that exists, else at the home folder.
FileNameEdit MakeFileNameEdit(QWidget* parent, const QString& object_name,
                              const QString& dialog_caption, const QString& filter,
                              const QString& start_folder = QString());

// The filter list and the folder where a font is chosen: the desktop's fonts come as TrueType
// files, TrueType collections (the Chinese ones mostly) and OpenType files.
extern const char kFontFileFilter[];
QString SystemFontFolder();

// Whether a file (not a folder) exists at the edit's path.
bool NamesExistingFile(const QLineEdit& edit);

}  // namespace zembra::ui
