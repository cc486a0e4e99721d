// What the small dialogs share: a folder edit with its browse button, and the fixed size and
// place on the screen every one of them takes.
#pragma once

#include <QString>
#include <functional>
#include <string>

QT_BEGIN_NAMESPACE
class QDialog;
class QLineEdit;
class QToolButton;
class QWidget;
QT_END_NAMESPACE

namespace zembra::ui {

// A line edit holding a folder, with a browse button beside it that opens the system folder
// dialog and puts the chosen folder into the edit.
struct FolderEdit {
  QWidget* row = nullptr;  // the edit and the button, for a layout
  QLineEdit* edit = nullptr;
  QToolButton* browse = nullptr;
};

// The edit carries `object_name`, the button `object_name` + "Browse". The folder dialog opens
// at the edit's folder when that exists, else at `start_folder()`.
FolderEdit MakeFolderEdit(QWidget* parent, const QString& object_name,
                          const QString& dialog_caption, std::function<QString()> start_folder);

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
