// The new-conversion wizard: the settings of one new task.
//
// Page "pgSettings" takes the source (a media file, or a title of a DVD), the output profile
// and the output path, and shows the source in the embedded preview, where the user may mark
// the part to convert; page "pgFilter" takes the video filters. Finishing applies the profile
// to options of the wizard's own; GetConversionSettings then turns everything into a
// TConversionSettings, which the caller hands to a new task.
//
// Whatever takes longer than a moment (listing the drives, scanning a disc, probing the chosen
// file) runs off the user-interface thread: the busy cursor shows, the controls concerned are
// disabled, and the wizard refuses to close until it is done. The buttons follow every change
// at once. A DVD title is read through a "stream:" address; the wizard frees the stream objects
// it made once the preview has let go of them, and a task opens the title again for itself.
#pragma once

#include <QString>
#include <QWizard>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dvd/dvd_combo.h"
#include "engine/options.h"
#include "filters/av_filter.h"
#include "tasks/conversion_settings.h"

QT_BEGIN_NAMESPACE
class QComboBox;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QToolButton;
QT_END_NAMESPACE

namespace zembra::app {
class TAVConfiguration;
}
namespace zembra::dvd {
class TDvdInfo;
class TDvdStream;
struct TDvdTitle;
}  // namespace zembra::dvd
namespace zembra::media {
class StreamRegistration;
}
namespace zembra::profiles {
class TAVProfile;
class TAVProfileList;
}  // namespace zembra::profiles

namespace zembra::ui {

class BackgroundJob;
class TDvdDriveBox;
class TFramePreview;
class TFrameVideoInfo;

// Puts the range marked in the preview into `options`: the start, and the length when an end
// after the start is marked (an end of 0 is none), limited to `max_recording_time`. Marks are
// whole seconds.
void ApplyTimeRange(engine::TAVConvertOptions& options, int sel_start, int sel_end,
                    std::int64_t max_recording_time = engine::kRecordingTimeUnlimited);

class TFormNewConversion : public QWizard {
  Q_OBJECT

 public:
  // Page ids.
  static constexpr int kSettingsPage = 0;
  static constexpr int kFilterPage = 1;

  // Lists the profiles of `profiles`; new files go to `configuration`'s OutputFolder. The
  // drive list reads the system's drives, or those `dvd_sources` name.
  TFormNewConversion(profiles::TAVProfileList& profiles, const app::TAVConfiguration& configuration,
                     QWidget* parent = nullptr, dvd::TDvdCombo::Sources dvd_sources = {});
  ~TFormNewConversion() override;

  // Puts `path` into the source edit as a file the user dropped: not probed.
  void SetSourceFile(const QString& path);
  // The settings of the new task, after the wizard was finished. Stops the preview.
  std::unique_ptr<tasks::TConversionSettings> GetConversionSettings();

  // The profile of the selected profile entry; null when none is selected.
  profiles::TAVProfile* CurrentProfile() const;
  // The title of the selected title entry; null when none is selected.
  const dvd::TDvdTitle* CurrentTitle() const;
  // Whether the source of the shown tab is there: an existing file, or a chosen title.
  bool SourceIsValid() const;
  // Whether a scan, a probe or the drive listing is running (closing is refused meanwhile).
  bool Busy() const;
  // The options being composed; the profile is applied when the wizard is finished.
  const engine::TAVConvertOptions& Options() const { return options_; }
  // The filters of the filter page, in list order.
  const filters::TAVFilterList& Filters() const { return filters_; }

  void done(int result) override;

 signals:
  // Busy() changed.
  void busyChanged(bool busy);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class SettingsPage;

  QWizardPage* MakeSettingsPage();
  QWizardPage* MakeFilterPage();
  QWidget* MakeFileTab();
  QWidget* MakeDvdTab();
  QWidget* MakeSavePathRow();

  void BrowseSource();
  void SourceChanged();
  void CategoryChanged();
  void ProfileChanged();
  void EditProfile();
  void DriveSelected(int index);
  void DvdScanned(std::unique_ptr<dvd::TDvdInfo> info);
  void ClearTitles();
  void TitleChanged();
  // The first and the last chapter never cross.
  void ChapterRangeChanged(QComboBox* moved);
  // The disc's name for output files: its volume label, or the folder holding VIDEO_TS.
  QString DiscName() const;

  void NewFilter(std::unique_ptr<filters::TAVFilter> filter);
  void EditFilter();
  void DeleteFilter();
  void FiltersChanged();

  // Selects `profile` (none: the first of the category shown), after the lists were filled
  // again.
  void SelectProfile(profiles::TAVProfile* profile);
  // Whether the selected profile can run with the loaded media libraries.
  bool ProfileUsable() const;
  // Source, output path and a usable profile are there, and nothing runs.
  bool SettingsComplete() const;
  void UpdateButtons();
  void SetBusy(bool busy);
  // The checks and the option steps of finishing; false keeps the wizard open.
  bool Finish();

  profiles::TAVProfileList& profiles_;
  const app::TAVConfiguration& configuration_;
  // The category picker: the folder and category the new task is filed under. It is fixed
  // for the wizard's lifetime.
  QString category_folder_;
  std::int32_t category_id_ = 0;

  engine::TAVConvertOptions options_;
  std::int64_t max_recording_time_ = engine::kRecordingTimeUnlimited;
  filters::TAVFilterList filters_;

  int dvd_index_ = -1;
  std::unique_ptr<dvd::TDvdInfo> dvd_info_;
  // The stream the preview reads, and the one made when the wizard is finished, whose address
  // the settings carry. Both go with the wizard, after the preview has stopped; the task reads
  // the title through a stream of its own.
  struct DvdSource;
  std::unique_ptr<DvdSource> MakeDvdSource() const;
  std::unique_ptr<DvdSource> preview_stream_;
  std::unique_ptr<DvdSource> task_stream_;

  // The scan of a disc or the probe of a chosen file; `busy_tab_` is disabled while it runs.
  BackgroundJob* job_ = nullptr;
  bool busy_ = false;
  QWidget* busy_tab_ = nullptr;

  QWizardPage* pgSettings_ = nullptr;
  QWizardPage* pgFilter_ = nullptr;
  QTabWidget* pgcSource_ = nullptr;
  QWidget* tabFile_ = nullptr;
  QWidget* tabDvd_ = nullptr;
  QLineEdit* edtSource_ = nullptr;
  QToolButton* btnSource_ = nullptr;
  TDvdDriveBox* FCbbDvd_ = nullptr;
  QComboBox* cbbTitle_ = nullptr;
  QComboBox* cbbAngle_ = nullptr;
  QComboBox* cbbChapter_ = nullptr;
  QComboBox* cbbThrough_ = nullptr;
  QComboBox* cbbCategory_ = nullptr;
  QComboBox* cbbProfile_ = nullptr;
  QToolButton* btnEditProfile_ = nullptr;
  QLineEdit* edtSavePath_ = nullptr;
  TFrameVideoInfo* FrameVideoInfoDst_ = nullptr;
  TFramePreview* FramePreview_ = nullptr;
  QListWidget* lstFilters_ = nullptr;
  QToolButton* btnEditFilter_ = nullptr;
  QToolButton* btnDeleteFilter_ = nullptr;
};

}  // namespace zembra::ui
