// The DVD drive list of the wizard: the places holding a video DVD (dvd::TDvdCombo: optical
// drives with a disc and mounted discs), the places the user chose during this run, and two
// entries that choose one: "ISO image…" and "VIDEO_TS folder…".
//
// Listing the drives reads every optical drive, which can take a while with a disc spinning
// up, so it runs off the user-interface thread; the box is disabled until the list is there.
// Choosing one of the two entries opens a file or folder chooser; what is chosen is listed and
// selected, and a cancelled chooser leaves the selection as it was.
#pragma once

#include <QComboBox>
#include <string>

#include "dvd/dvd_combo.h"

namespace zembra::ui {

class BackgroundJob;

class TDvdDriveBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TDvdDriveBox(dvd::TDvdCombo::Sources sources = {}, QWidget* parent = nullptr);
  ~TDvdDriveBox() override;

  // Lists the drives again; the places chosen by the user stay. Nothing happens while a
  // listing runs.
  void Rebuild();
  bool Rebuilding() const;

  // The selected place (a device, an image or a folder holding VIDEO_TS); empty when none.
  std::string Drive() const;
  // The index of the selected place, -1 when none.
  int DriveIndex() const;
  // How many places are listed (the two choosing entries not counted).
  int DriveCount() const;
  // Lists `path` (unless it is listed already) and selects it; returns its index.
  int AddPlace(const std::string& path);
  // What happens when the user picks entry `index`, also the one already selected: a place
  // is selected (driveSelected), a choosing entry opens its chooser.
  void Activate(int index);

 signals:
  // A place was picked, by the user (also again) or by AddPlace.
  void driveSelected(int index);
  // The listing of the drives has finished.
  void rebuilt();

 private:
  enum class EntryKind { kPlace, kChooseImage, kChooseFolder, kSeparator };

  void AddChooserEntries();
  void InsertPlace(int row, const std::string& device, const QString& text);
  EntryKind KindAt(int index) const;
  // Opens the chooser of `kind`; the chosen place, or empty.
  QString Choose(EntryKind kind);

  dvd::TDvdCombo::Sources sources_;
  BackgroundJob* job_ = nullptr;
  // The place selected before the current change, to go back to when a chooser is cancelled.
  int last_place_ = -1;
};

}  // namespace zembra::ui
