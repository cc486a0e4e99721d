// The profile editor: a modal dialog over the editable profiles of the catalogue.
#pragma once

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace zembra::profiles {
class TAVProfile;
class TAVProfileList;
}  // namespace zembra::profiles

namespace zembra::ui {

// Runs the editor over `parent`, opened on `profile` (may be null). Profiles are changed in
// place; "保存并关闭" writes them to "Profiles.ini". Returns the profile shown last, which the
// caller selects afterwards (null when none was shown).
profiles::TAVProfile* EditProfiles(QWidget* parent, profiles::TAVProfileList& list,
                                   profiles::TAVProfile* profile);

}  // namespace zembra::ui
