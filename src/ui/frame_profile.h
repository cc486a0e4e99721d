// The settings panel of the profile editor: every field of one editable profile as a pick-only
// list or an edit, written into the profile the moment it changes (nothing is copied or
// undone). A list whose item does not match the profile's value shows no selection and leaves
// that value alone, so a value from the profile file that the lists do not offer survives
// edits of the other fields.
#pragma once

#include <QWidget>

#include "profiles/profile.h"

QT_BEGIN_NAMESPACE
class QComboBox;
class QGroupBox;
class QLineEdit;
QT_END_NAMESPACE

namespace zembra::ui {

class TFrameProfile : public QWidget {
  Q_OBJECT

 public:
  explicit TFrameProfile(QWidget* parent);

  // Fills every control from `profile` and edits it from now on; null empties and disables
  // the panel.
  void ShowProfile(profiles::TAVCustomAudioProfile* profile);
  profiles::TAVCustomAudioProfile* Profile() const { return profile_; }

 signals:
  // The profile shown was changed through the panel.
  void ProfileEdited();
  // The description edit's text changed (as typed, untrimmed) and was written.
  void DescriptionEdited(const QString& text);

 private:
  QComboBox* MakeList(const char* object_name);
  // Writes the whole panel into the profile shown.
  void ControlChanged();

  profiles::TAVCustomAudioProfile* profile_ = nullptr;
  // Set while the panel fills itself from a profile: those changes are not the user's.
  bool updating_ = false;

  QLineEdit* edtDescript_ = nullptr;
  QLineEdit* edtExtension_ = nullptr;
  QComboBox* cbbFormat_ = nullptr;
  QGroupBox* audio_group_ = nullptr;
  QComboBox* cbbSampleRate_ = nullptr;
  QComboBox* cbbAudioEncoder_ = nullptr;
  QComboBox* cbbChannels_ = nullptr;
  QComboBox* cbbAudioBitrate_ = nullptr;
  QGroupBox* video_group_ = nullptr;
  QComboBox* cbbFrameSize_ = nullptr;
  QComboBox* cbbVideoEncoder_ = nullptr;
  QComboBox* cbbFrameRate_ = nullptr;
  QComboBox* cbbVideoBitrate_ = nullptr;
};

}  // namespace zembra::ui
