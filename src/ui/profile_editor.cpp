// Stand-in until the editor lands: hands the profile back unchanged.
#include "ui/profile_editor.h"

namespace zembra::ui {

profiles::TAVProfile* EditProfiles(QWidget*, profiles::TAVProfileList&,
                                   profiles::TAVProfile* profile) {
  return profile;
}

}  // namespace zembra::ui
