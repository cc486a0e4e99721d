// What the small dialogs share: an edit with its browse button (a folder edit here, a file edit in
// file_name_edit.h), number fields, the OK and Cancel buttons, and the fixed size and place on the
// screen every one of them takes.
#pragma once

#include <QString>
#include <functional>
#include <limits>
#include <string>

QT_BEGIN_NAMESPACE
class QDialog;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QWidget;
QT_END_NAMESPACE

namespace zembra::ui {

// A line edit with a browse button beside it, both in one row for a layout.
struct BrowseEdit {
  QWidget* row = nullptr;  // the edit and the button, for a layout
  QLineEdit* edit = nullptr;
  QToolButton* browse = nullptr;
};

// The edit carries `object_name` and has room for `width_in_characters` without scrolling; the
// button, `object_name` + "Browse", shows the open-folder icon with `caption` as its tip. What
// the button opens is the caller's to connect.
BrowseEdit MakeBrowseEdit(QWidget* parent, const QString& object_name, const QString& caption,
                          int width_in_characters);

// A line edit holding a folder, with a browse button beside it that opens the system folder
// dialog and puts the chosen folder into the edit.
using FolderEdit = BrowseEdit;

// The edit carries `object_name`, the button `object_name` + "Browse". The folder dialog opens
// at the edit's folder when that exists, else at `start_folder()`.
FolderEdit MakeFolderEdit(QWidget* parent, const QString& object_name,
                          const QString& dialog_caption, std::function<QString()> start_folder);

// The buttons that end a dialog, right-aligned in one row: "btnOK", the default, accepts it and
// "btnCancel" rejects it.
struct DialogButtons {
  QHBoxLayout* row = nullptr;  // for the dialog's layout
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
};

DialogButtons MakeDialogButtons(QDialog& dialog, const QString& ok_text,
                                const QString& cancel_text);

// A number field called `object_name` from `minimum` to `maximum` (any int by default), showing
// `value`.
QSpinBox* MakeSpin(QWidget* parent, const char* object_name,
                   int minimum = std::numeric_limits<int>::min(),
                   int maximum = std::numeric_limits<int>::max(), int value = 0);

// Fixes `dialog` at the size its layout asks for and centres it on the screen of its parent
// (the primary screen without one). Call once its controls are filled.
void FixSizeAndCentre(QDialog& dialog);

// The folder new categories and the category dialog start from: the configuration's
// OutputFolder, $HOME/Conversion when that is empty.
QString DefaultOutputFolder();

// How the profile category `category` (a name of the profile catalogue, which is also the key
// its profiles are filed under) is shown: in the user's language. Lists keep the name itself
// as the item's data (Qt::UserRole), since the shown text is no key.
QString CategoryCaption(const std::string& category);

}  // namespace zembra::ui
