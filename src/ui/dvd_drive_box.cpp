/*
 * A combo box of DVD places: drives that a drive scan found and places the user picked. Below them
 * come a separator and two entries that open file dialogs. All place entries sit before the
 * separator, at rows 0 to DriveCount - 1, since each one is inserted at or before that count.
 * Rebuild runs the scan on a background job, with the box disabled while it runs. When the scan
 * ends, only the scanned entries are replaced, and the previous device is selected again.
 * last_place_ remembers the last place chosen, so a cancelled file dialog can restore it. Changes
 * made in code block the box's own signals.
 */
#include "ui/dvd_drive_box.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStyle>
#include <memory>
#include <utility>
#include <vector>

#include "ui/background_job.h"

namespace zembra::ui {
namespace {

// Item data: what an entry is, the place it names, and whether the drive list found it.
constexpr int kKindRole = Qt::UserRole + 1;
// kFromDriveListRole marks the entries Rebuild may remove; places added through AddPlace lack it
// and survive a rebuild.
constexpr int kDeviceRole = Qt::UserRole + 2;
constexpr int kFromDriveListRole = Qt::UserRole + 3;

}  // namespace

TDvdDriveBox::TDvdDriveBox(dvd::TDvdCombo::Sources sources, QWidget* parent)
    : QComboBox(parent), sources_(std::move(sources)), job_(new BackgroundJob(this)) {
  setObjectName(QStringLiteral("FCbbDvd"));
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(24);
  AddChooserEntries();
  connect(this, &QComboBox::activated, this, &TDvdDriveBox::Activate);
  connect(job_, &BackgroundJob::busyChanged, this, [this](bool busy) { setEnabled(!busy); });
}

TDvdDriveBox::~TDvdDriveBox() = default;

void TDvdDriveBox::AddChooserEntries() {
  const QSignalBlocker blocker(this);
  // The separator gets no kind data, so KindAt reports it as kSeparator.
  insertSeparator(count());
  addItem(tr("ISO image…"));
  setItemData(count() - 1, static_cast<int>(EntryKind::kChooseImage), kKindRole);
  addItem(tr("VIDEO_TS folder…"));
  setItemData(count() - 1, static_cast<int>(EntryKind::kChooseFolder), kKindRole);
  // Adding to an empty box selects the first entry; nothing is chosen yet.
  setCurrentIndex(-1);
}

void TDvdDriveBox::Rebuild() {
  // The worker and the completion share the result. The worker scans with its own TDvdCombo built
  // from a copy of sources_, so it touches no widget.
  auto found = std::make_shared<std::vector<dvd::TDvdDrive>>();
  job_->Start(
      [found, sources = sources_] {
        dvd::TDvdCombo combo(sources);
        combo.Rebuild();
        *found = combo.Items();
      },
      [this, found](std::exception_ptr) {
        const QSignalBlocker blocker(this);
        // The device is read before rows are removed, so the selection can be restored by device
        // once the rows have shifted.
        const std::string selected = Drive();
        // Counting down keeps a removal from shifting rows still to be visited.
        for (int row = DriveCount() - 1; row >= 0; --row) {
          if (itemData(row, kFromDriveListRole).toBool()) removeItem(row);
        }
        // Scanned drives go to the top in scan order, ahead of places the user added.
        int row = 0;
        for (const dvd::TDvdDrive& drive : *found) {
          InsertPlace(row, drive.device, QString::fromStdString(drive.text));
          setItemData(row, true, kFromDriveListRole);
          ++row;
        }
        // A device that has gone gives -1: nothing is selected, and last_place_ becomes -1 too.
        setCurrentIndex(findData(QString::fromStdString(selected), kDeviceRole));
        last_place_ = currentIndex();
        emit rebuilt();
      });
}

bool TDvdDriveBox::Rebuilding() const { return job_->Busy(); }

std::string TDvdDriveBox::Drive() const {
  const int index = DriveIndex();
  // Empty when nothing is selected, or when a separator or chooser entry is current.
  return index < 0 ? std::string() : itemData(index, kDeviceRole).toString().toStdString();
}

int TDvdDriveBox::DriveIndex() const {
  const int index = currentIndex();
  return index >= 0 && KindAt(index) == EntryKind::kPlace ? index : -1;
}

int TDvdDriveBox::DriveCount() const {
  int places = 0;
  while (places < count() && KindAt(places) == EntryKind::kPlace) ++places;
  return places;
}

// A path already listed is only selected again. A new one goes right after the last place; for
// example, a path with the volume label MOVIE shows as the path followed by " [MOVIE]".
int TDvdDriveBox::AddPlace(const std::string& path) {
  int index = findData(QString::fromStdString(path), kDeviceRole);
  if (index < 0) {
    index = DriveCount();
    const std::string label = dvd::TDvdCombo::VolumeLabel(path);
    InsertPlace(index, path,
                QString::fromStdString(label.empty() ? path : path + " [" + label + "]"));
  }
  {
    const QSignalBlocker blocker(this);
    setCurrentIndex(index);
  }
  last_place_ = index;
  // Emitted for an existing entry as well, since the selection is set with signals blocked.
  emit driveSelected(index);
  return index;
}

void TDvdDriveBox::InsertPlace(int row, const std::string& device, const QString& text) {
  const QSignalBlocker blocker(this);
  // The selection is read first, because inserting can select the new entry.
  const int selected = currentIndex();
  insertItem(row, style()->standardIcon(QStyle::SP_DriveDVDIcon), text);
  setItemData(row, static_cast<int>(EntryKind::kPlace), kKindRole);
  setItemData(row, QString::fromStdString(device), kDeviceRole);
  setItemData(row, text, Qt::ToolTipRole);
  // Inserting into a box without a selection would select the new entry.
  if (selected < 0) setCurrentIndex(-1);
}

TDvdDriveBox::EntryKind TDvdDriveBox::KindAt(int index) const {
  const QVariant kind = itemData(index, kKindRole);
  // Entries without kind data are separators.
  return kind.isValid() ? static_cast<EntryKind>(kind.toInt()) : EntryKind::kSeparator;
}

void TDvdDriveBox::Activate(int index) {
  if (index < 0 || index >= count()) return;
  // Set under a blocker, so activated handling is not run a second time through a selection
  // change.
  if (index != currentIndex()) {
    const QSignalBlocker blocker(this);
    setCurrentIndex(index);
  }
  const EntryKind kind = KindAt(index);
  if (kind == EntryKind::kSeparator) return;
  if (kind == EntryKind::kPlace) {
    last_place_ = index;
    emit driveSelected(index);
    return;
  }
  const QString chosen = Choose(kind);
  // A cancelled dialog restores the last place, or no selection when there was none.
  if (chosen.isEmpty()) {
    const QSignalBlocker blocker(this);
    setCurrentIndex(last_place_);
    return;
  }
  // cleanPath drops redundant separators and a trailing slash, so that picking the same place
  // again finds the existing entry.
  AddPlace(QDir::cleanPath(chosen).toStdString());
}

QString TDvdDriveBox::Choose(EntryKind kind) {
  const std::string current = last_place_ >= 0
                                  ? itemData(last_place_, kDeviceRole).toString().toStdString()
                                  : std::string();
  // Dialogs open in the folder that holds the last place, or the home folder when there is none.
  const QString start =
      current.empty() ? QDir::homePath() : QFileInfo(QString::fromStdString(current)).path();
  if (kind == EntryKind::kChooseImage) {
    return QFileDialog::getOpenFileName(window(), tr("ISO image"), start,
                                        tr("ISO image (*.iso *.img);;All Files (*)"));
  }
  return QFileDialog::getExistingDirectory(window(), tr("VIDEO_TS folder"), start,
                                           QFileDialog::ShowDirsOnly);
}

}  // namespace zembra::ui
