// The new-conversion wizard driven as a user drives it: real widgets found by name, clips and a
// DVD made at test time, a profile catalogue of the test's own, and conversions by the real
// engine checked with ffprobe.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QWizardPage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/configuration.h"
#include "application_fixture.h"
#include "dvd/authored_dvd.h"
#include "dvd/dvd_info.h"
#include "filters/av_filter.h"
#include "media/byte_stream.h"
#include "modal_dialog_driver.h"
#include "preview/av_player.h"
#include "profiles/catalogue.h"
#include "profiles/profile.h"
#include "support/probe.h"
#include "tasks/task_objects.h"
#include "ui/application.h"
#include "ui/data_module.h"
#include "ui/dvd_drive_box.h"
#include "ui/frame_preview.h"
#include "ui/frame_video_info.h"
#include "ui/new_conversion_wizard.h"
#include "ui_test_support.h"

namespace zembra::ui {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::ModalDialogDriver;
using testing::TestDvd;

// Both are timeouts for QTest::qWaitFor, which processes events while it polls, so the wizard's
// background work and signals keep running during the wait.
constexpr int kScanWait = 60000;         // ms: scanning the authored disc on a busy machine
constexpr int kConversionWait = 180000;  // ms: converting a short clip on a busy machine

// Texts of every entry of a combo box, in order.
std::vector<std::string> Entries(QComboBox& list) {
  std::vector<std::string> entries;
  for (int i = 0; i < list.count(); ++i) entries.push_back(list.itemText(i).toStdString());
  return entries;
}

// Chooses `path` in the file dialog that opens next (an empty path cancels it), noting its
// filters and the folder it opened in.
ModalDialogDriver ChooseFile(const QString& path, QStringList* filters = nullptr,
                             QString* opened_in = nullptr) {
  // The returned driver waits for the next file dialog; `path` and the two pointers are captured
  // by value, so the strings they point to must live until the dialog has run.
  return ModalDialogDriver(
      [path, filters, opened_in](QDialog& dialog) {
        auto& files = static_cast<QFileDialog&>(dialog);
        // Recorded before anything is chosen, so they describe the dialog as it opened.
        if (filters != nullptr) *filters = files.nameFilters();
        if (opened_in != nullptr) *opened_in = files.directory().absolutePath();
        // An empty path stands for the user pressing Cancel.
        if (path.isEmpty()) {
          files.reject();
          return;
        }
        // Typed, as a user may: the dialog need not have listed the folder yet.
        auto* name = files.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(path);
        static_cast<QDialog&>(files).accept();  // QFileDialog's own
        // A dialog still shown has refused the typed path; the failure reports what it held
        // instead, and rejecting ends its modal loop so the test goes on.
        if (files.isVisible()) {
          ADD_FAILURE() << "the file dialog did not take " << path.toStdString() << " but "
                        << files.selectedFiles().join(QLatin1Char(',')).toStdString() << " in "
                        << files.directory().path().toStdString();
          files.reject();
        }
      },
      ModalDialogDriver::FileDialog());
}

// Filter dialogs that take fixed values, as a user filling them would.
class AcceptingFilterDialogs final : public filters::FilterDialogHost {
 public:
  // Each Run fills the filter with fixed values and returns `accept` as the dialog's result, so a
  // test can make the next dialog count as cancelled.
  bool Run(filters::TLogoFilter& filter, filters::FilterDialogMode) override {
    filter.SetLogoFile(logo);
    filter.SetX(8);
    filter.SetY(8);
    return accept;
  }
  bool Run(filters::TOverlayTextFilter& filter, filters::FilterDialogMode mode) override {
    // A new overlay text says "Zembra" and an edited one says "Edited", so an edit can be told
    // from an addition.
    filter.SetText(mode == filters::FilterDialogMode::kNew ? "Zembra" : "Edited");
    filter.SetFontSize(24);
    return accept;
  }
  // Nothing is set on a subtitle filter; only the answer is given.
  bool Run(filters::TSubtitleFilter&, filters::FilterDialogMode) override { return accept; }
  bool Run(filters::TVideoStdFilter& filter, filters::FilterDialogMode) override {
    filter.SetVerticalFilp(true);
    return accept;
  }
  // Path of the picture the logo dialog takes; a test sets it before any logo filter is added.
  std::string logo;
  // false makes every dialog answer as cancelled until it is set back.
  bool accept = true;
};

// The offscreen application with the program's look, a user session of the test's own, the
// built-in profiles, and a machine without optical drives.
class WizardTest : public ::testing::Test {
 protected:
  // The wizard gets this fixture's own profile list and configuration rather than a data module's,
  // so these tests run without the main window.
  WizardTest() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    // Fills the list with the built-in profiles the tests pick by category and description.
    profiles::BuildCatalogue(profile_list);
    // Output folder under the temporary home; expected save paths are built from it.
    output_folder = session.Home() + "/Conversion";
    configuration.SetOutputFolder(output_folder);
    // Paths in the media folder that nothing writes, so the drive list reads no drives and no
    // mounts.
    no_drives.cdrom_info = media.File("no-cdrom-info");
    no_drives.mounts = media.File("no-mounts");
  }

  // A caller that names no cdrom_info gets the machine without drives in full; the wizard is shown
  // and its drive box's first scan awaited, so each test starts from a settled drive list.
  std::unique_ptr<TFormNewConversion> MakeWizard(dvd::TDvdCombo::Sources sources = {}) {
    if (sources.cdrom_info == dvd::TDvdCombo::Sources().cdrom_info) sources = no_drives;
    auto form = std::make_unique<TFormNewConversion>(profile_list, configuration, nullptr, sources);
    form->show();
    auto* drives = Child<TDvdDriveBox>(*form, "FCbbDvd");
    EXPECT_TRUE(QTest::qWaitFor([drives] { return !drives->Rebuilding(); }, kScanWait));
    return form;
  }

  // The category first, because choosing it refills the profile list; the final check makes sure
  // the wizard itself took the profile as current.
  void SelectProfile(TFormNewConversion& form, const char* category, const char* description) {
    auto* categories = Child<QComboBox>(form, "cbbCategory");
    const int c = categories->findText(QString::fromUtf8(category));
    ASSERT_GE(c, 0) << category;
    categories->setCurrentIndex(c);
    auto* list = Child<QComboBox>(form, "cbbProfile");
    const int p = list->findText(QString::fromUtf8(description));
    ASSERT_GE(p, 0) << description;
    list->setCurrentIndex(p);
    ASSERT_EQ(form.CurrentProfile()->Description(), description);
  }

  // Opens `place` through the drive list and waits for its scan.
  void OpenDisc(TFormNewConversion& form, const std::string& place) {
    Child<QTabWidget>(form, "pgcSource")->setCurrentIndex(1);
    Child<TDvdDriveBox>(form, "FCbbDvd")->AddPlace(place);
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.Busy(); }, kScanWait));
  }

  // The save path exactly as the field shows it.
  std::string SavePath(TFormNewConversion& form) {
    return Child<QLineEdit>(form, "edtSavePath")->text().toStdString();
  }
  // Finish and Next are read from the wizard's own buttons, whose enabled state the wizard sets.
  bool FinishEnabled(TFormNewConversion& form) {
    return form.button(QWizard::FinishButton)->isEnabled();
  }
  bool NextEnabled(TFormNewConversion& form) {
    return form.button(QWizard::NextButton)->isEnabled();
  }
  // Captions of the recorded boxes whose text is exactly `text`: the size counts how often the
  // message came, and each entry tells the box's kind.
  std::vector<std::string> ErrorsSaying(const testing::MessageBoxWatcher& boxes,
                                        const QString& text) {
    std::vector<std::string> found;
    for (const testing::SeenBox& box : boxes.seen) {
      if (box.text == text) found.push_back(box.caption.toStdString());
    }
    return found;
  }

  // Declared first so the offscreen platform and temporary home are in place before the
  // QApplication below is made.
  testing::UserSession session;
  testing::TempFolder media;
  int argc = 1;
  // Nine letters and the terminating zero; QApplication keeps argc and argv, so both live as long
  // as it does.
  char program_name[10] = "ui_wizard";
  char* argv[2] = {program_name, nullptr};
  QApplication application{argc, argv};
  profiles::TAVProfileList profile_list;
  app::TAVConfiguration configuration;
  std::string output_folder;
  // Copied into MakeWizard's sources unless a test gives its own cdrom_info.
  dvd::TDvdCombo::Sources no_drives;
};

// One wizard goes through a file source, a disc image and a VIDEO_TS folder: the suggested save
// path follows each, and the DVD title, chapter and angle lists follow the disc.
TEST_F(WizardTest, OutputNamesFollowTheSourceTheProfileAndTheDisc) {
  ASSERT_TRUE(TestDvd().ok) << TestDvd().error;
  testing::MessageBoxWatcher boxes;  // the preview's own complaints, if any
  // A nested folder shows that only the file's own name reaches the output, not its folders.
  fs::create_directories(media.path() / "x" / "v");
  const std::string clip = testing::MakeTestClip(media, "x/v/clip.avi");
  auto form = MakeWizard();

  // A file: its name, the profile's extension, the output folder.
  SelectProfile(*form, "MP4", "MPEG-4 Video (*.mp4)");
  form->SetSourceFile(QString::fromStdString(clip));
  // clip.avi with the MP4 profile: the name without its extension, then the profile's ".mp4", in
  // the configured output folder.
  EXPECT_EQ(SavePath(*form), output_folder + "/clip.mp4");
  SelectProfile(*form, "MP3", "MP3 192 (*.mp3)");
  // Changing the profile renames the suggestion: the same clip becomes clip.mp3.
  EXPECT_EQ(SavePath(*form), output_folder + "/clip.mp3");

  // A disc image: the volume label and the title's number; its titles with their lengths.
  SelectProfile(*form, "MP4", "MPEG-4 Video (*.mp4)");
  OpenDisc(*form, TestDvd().image);
  auto* titles = Child<QComboBox>(*form, "cbbTitle");
  // The disc is read a second time here, apart from the wizard, to build the expected title texts.
  const dvd::TDvdInfo disc(TestDvd().image);
  ASSERT_EQ(disc.TitleCount(), 2);
  std::vector<std::string> expected;
  for (int i = 0; i < disc.TitleCount(); ++i) {
    const dvd::TDvdTitle& title = disc.Title(i);
    // Each title reads "number(hh:mm:ss)", numbered from 1 and padded to two digits: a four-second
    // first title gives "1(00:00:04)".
    expected.push_back(
        QString::asprintf("%d(%.2d:%.2d:%.2d)", i + 1, title.hours, title.minutes, title.seconds)
            .toStdString());
  }
  EXPECT_EQ(Entries(*titles), expected);
  EXPECT_EQ(expected[0], "1(00:00:04)");
  // The first title is chosen on opening; the name is the volume label, an underscore and the
  // title number.
  EXPECT_EQ(SavePath(*form), output_folder + "/" + testing::kTestDvdLabel + "_1.mp4");
  titles->setCurrentIndex(1);
  EXPECT_EQ(SavePath(*form), output_folder + "/" + testing::kTestDvdLabel + "_2.mp4");
  // The title's angles and chapters, the whole title chosen.
  EXPECT_EQ(Entries(*Child<QComboBox>(*form, "cbbAngle")), std::vector<std::string>{"1"});
  // Title 2 has one angle and two chapters; chapter 1 through 2, the whole title, is preselected.
  EXPECT_EQ(Entries(*Child<QComboBox>(*form, "cbbChapter")), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Child<QComboBox>(*form, "cbbChapter")->currentText(), "1");
  EXPECT_EQ(Child<QComboBox>(*form, "cbbThrough")->currentText(), "2");
  // The range never turns round, and choosing it changes neither name nor title.
  auto* first = Child<QComboBox>(*form, "cbbChapter");
  auto* last = Child<QComboBox>(*form, "cbbThrough");
  // Setting the end to chapter 1 and then the start to chapter 2 pushes the end up to 2.
  last->setCurrentIndex(0);
  first->setCurrentIndex(1);
  EXPECT_EQ(last->currentText(), "2");
  first->setCurrentIndex(0);
  // With start and end both at 1, moving the start to 2 raises the end to 2 again, and moving the
  // end back to 1 then pulls the start down to 1.
  last->setCurrentIndex(0);
  first->setCurrentIndex(1);
  last->setCurrentIndex(0);
  EXPECT_EQ(first->currentText(), "1");
  EXPECT_EQ(SavePath(*form), output_folder + "/" + testing::kTestDvdLabel + "_2.mp4");

  // A VIDEO_TS folder has no label: the folder holding it names the output.
  OpenDisc(*form, TestDvd().video_ts());
  // A newly opened place starts again at title 1.
  EXPECT_EQ(SavePath(*form), output_folder + "/disc_1.mp4");

  // Back on the file tab, the file's name again.
  Child<QTabWidget>(*form, "pgcSource")->setCurrentIndex(0);
  // The file tab keeps its source and the MP4 profile chosen last, so its name comes back as
  // before.
  EXPECT_EQ(SavePath(*form), output_folder + "/clip.mp4");
}

// Finish and Next need a source on the current tab, a save path that is not blank and a usable
// profile; each is taken away in turn.
TEST_F(WizardTest, FinishAndNextFollowTheSourceThePathAndTheProfile) {
  testing::MessageBoxWatcher boxes;
  const std::string clip = testing::MakeTestClip(media, "clip.mp4");
  auto form = MakeWizard();
  auto* save_path = Child<QLineEdit>(*form, "edtSavePath");
  EXPECT_FALSE(FinishEnabled(*form));
  EXPECT_FALSE(NextEnabled(*form));

  // Without a source, with a typed path.
  save_path->setText(QString::fromStdString(output_folder + "/out.mp4"));
  // A typed path alone is not enough.
  EXPECT_FALSE(FinishEnabled(*form));

  form->SetSourceFile(QString::fromStdString(clip));
  EXPECT_TRUE(FinishEnabled(*form));
  EXPECT_TRUE(NextEnabled(*form));

  // An empty path and one made only of blanks both count as missing; any other path enables both
  // buttons.
  struct Case {
    const char* save_path;
    bool enabled;
  } cases[] = {{"", false}, {"   ", false}, {"/tmp/a.mp4", true}};
  for (const Case& c : cases) {
    save_path->setText(QString::fromUtf8(c.save_path));
    EXPECT_EQ(FinishEnabled(*form), c.enabled) << '"' << c.save_path << '"';
    EXPECT_EQ(NextEnabled(*form), c.enabled) << '"' << c.save_path << '"';
  }

  // A profile whose encoder the libraries lack is listed, disabled, with the reason.
  auto* categories = Child<QComboBox>(*form, "cbbCategory");
  // findText needs the exact caption; this category holds the 3GP mono profile looked up next.
  categories->setCurrentIndex(categories->findText(QStringLiteral("视频")));
  auto* list = Child<QComboBox>(*form, "cbbProfile");
  const int amr = list->findText(QStringLiteral("手机3GP- 单声道Mono (*.3gp)"));
  ASSERT_GE(amr, 0);
  // QComboBox's default model is a QStandardItemModel, whose items carry the enabled flag the
  // wizard clears for a profile that cannot run.
  auto* model = qobject_cast<QStandardItemModel*>(list->model());
  EXPECT_FALSE(model->item(amr)->isEnabled());
  EXPECT_FALSE(list->itemData(amr, Qt::ToolTipRole).toString().isEmpty());
  EXPECT_TRUE(model->item(list->currentIndex())->isEnabled()) << "the first usable is chosen";
  EXPECT_TRUE(FinishEnabled(*form));
  // Code can still make a disabled entry current; the wizard then disables Finish and shows the
  // reason as the combo's tooltip.
  list->setCurrentIndex(amr);
  EXPECT_FALSE(FinishEnabled(*form));
  EXPECT_FALSE(list->toolTip().isEmpty());
  list->setCurrentIndex(0);
  EXPECT_TRUE(FinishEnabled(*form));

  // The DVD tab without a title.
  Child<QTabWidget>(*form, "pgcSource")->setCurrentIndex(1);
  EXPECT_FALSE(FinishEnabled(*form));
}

// ApplyTimeRange takes marks in whole seconds and stores microseconds: marks 10 and 70 give a
// start of 10 000 000 and a length of 60 000 000. An end of 0, or one not after the start, means
// no length limit.
TEST_F(WizardTest, TheMarkedRangeBecomesStartAndRecordingTime) {
  constexpr std::int64_t kNoLimit = engine::kRecordingTimeUnlimited;
  struct Case {
    int start, end;
    std::int64_t start_time, recording_time;
  } cases[] = {
      {10, 70, 10'000'000, 60'000'000},  // both marks
      {10, 0, 10'000'000, kNoLimit},     // a start alone
      {0, 0, 0, kNoLimit},               // nothing marked
      {0, 5, 0, 5'000'000},              // an end alone
      {70, 10, 70'000'000, kNoLimit},    // an end before the start is no end
      {30, 30, 30'000'000, kNoLimit},
  };
  // Each case starts from default options, so no case inherits the previous one's values.
  for (const Case& c : cases) {
    engine::TAVConvertOptions options;
    ApplyTimeRange(options, c.start, c.end);
    EXPECT_EQ(options.StartTime(), c.start_time) << c.start << "-" << c.end;
    EXPECT_EQ(options.RecordingTime(), c.recording_time) << c.start << "-" << c.end;
  }
  // The length never passes the largest allowed.
  engine::TAVConvertOptions options;
  // Marks 0 and 100 would give 100 000 000, but the optional fourth argument caps the length at 20
  // 000 000.
  ApplyTimeRange(options, 0, 100, 20'000'000);
  EXPECT_EQ(options.RecordingTime(), 20'000'000);
}

// A configured thread count of 0 becomes the machine's ideal count, never below 1, and a positive
// count is kept; the profile's settings are applied on top of that.
TEST_F(WizardTest, FinishingTakesTheThreadCountThenAppliesTheProfile) {
  testing::MessageBoxWatcher boxes;
  const std::string clip = testing::MakeTestClip(media, "clip.mp4");
  struct Case {
    std::int32_t configured;
    const char* category;
    const char* profile;
    std::int32_t expected;
  } cases[] = {
      {0, "MP4", "MPEG-4 Video (*.mp4)", std::max(1, QThread::idealThreadCount())},
      {3, "MP4", "MPEG-4 Video (*.mp4)", 3},
  };
  for (const Case& c : cases) {
    // Set before the wizard is made, on the configuration the wizard is given.
    configuration.PerformanceOptions().SetThreadCount(c.configured);
    auto form = MakeWizard();
    SelectProfile(*form, c.category, c.profile);
    form->SetSourceFile(QString::fromStdString(clip));
    // accept() stands for the Finish click; with a readable source and the MP4 profile the wizard
    // closes as Accepted.
    form->accept();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(form->Options().ThreadCount(), c.expected) << c.configured;
    // The profile was applied on top.
    EXPECT_EQ(form->Options().VideoOptions().EncoderVideoCodecName(), "mpeg4");
    EXPECT_EQ(form->Options().InputFormat(), "");
  }
}

// The target may be neither the source nor a folder, and an existing file is overwritten only
// after a Yes.
TEST_F(WizardTest, FinishingRefusesTheSourceAsTargetAndAsksBeforeOverwriting) {
  const std::string clip = testing::MakeTestClip(media, "clip.mp4");
  const std::string existing = testing::WriteTextFile(media, "existing.mp4", "old");
  auto form = MakeWizard();
  {
    // A watcher only for messages the preview may show while opening the source, ended before the
    // boxes that are checked.
    testing::MessageBoxWatcher preview_boxes;
    form->SetSourceFile(QString::fromStdString(clip));
  }
  auto* save_path = Child<QLineEdit>(*form, "edtSavePath");
  {
    testing::MessageBoxWatcher boxes(QMessageBox::Yes);
    // "./clip.mp4" in the media folder names the source under another spelling; it is still
    // refused as the input file.
    save_path->setText(QString::fromStdString(media.File("./clip.mp4")));
    form->accept();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(ErrorsSaying(boxes, QStringLiteral("保存路径不能是输入文件。")),
              std::vector<std::string>{"Error"});
    // A folder as the target also keeps the wizard open.
    save_path->setText(QString::fromStdString(media.path().string()));
    form->accept();
    EXPECT_TRUE(form->isVisible());
  }
  {
    // No to the overwrite question keeps the wizard open; the single box is a warning that names
    // the file.
    testing::MessageBoxWatcher boxes(QMessageBox::No);
    save_path->setText(QString::fromStdString(existing));
    form->accept();
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(boxes.seen.size(), 1U);
    EXPECT_EQ(boxes.seen[0].caption, "Warning");
    EXPECT_TRUE(boxes.seen[0].text.contains(QString::fromStdString(existing)));
  }
  // Yes closes the wizard as accepted.
  testing::MessageBoxWatcher boxes(QMessageBox::Yes);
  form->accept();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(testing::ReadText(existing), "old") << "the wizard itself writes nothing";
}

// Sources come only through the browse button and its file dialog: a file the probe cannot read is
// refused, audio alone is taken, a cancel keeps what was there, and the last folder is remembered
// for the next wizard.
TEST_F(WizardTest, TheBrowseDialogTakesOnlyFilesTheProbeCanRead) {
  testing::MessageBoxWatcher boxes;
  const std::string clip = testing::MakeTestClip(media, "clip.mp4");
  // One second of a 440 Hz tone from ffmpeg's lavfi sine source: audio without video.
  const std::string tone = testing::MakeMedia(
      media, "tone.mp4", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1");
  // Text under a video extension, so the dialog's filter lists it but the probe cannot read it.
  const std::string text = testing::WriteTextFile(media, "notes.avi", "not a video\n");
  auto form = MakeWizard();
  auto* source = Child<QLineEdit>(*form, "edtSource");
  auto* browse = Child<QToolButton>(*form, "edtSourceBrowse");
  // The field is read-only, so browsing is the only way in.
  EXPECT_TRUE(source->isReadOnly());

  // The driver is set up before the click, because the click opens the modal dialog and returns
  // only after it closes; then the wizard's probe of the chosen file is awaited.
  auto choose = [&](const std::string& path, QStringList* filters = nullptr) {
    ModalDialogDriver driver = ChooseFile(QString::fromStdString(path), filters);
    browse->click();
    EXPECT_TRUE(driver.ran);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Busy(); }, kScanWait));
  };
  QStringList filters;
  choose(clip, &filters);
  EXPECT_EQ(source->text().toStdString(), clip);
  // Four filters in this order; ".mp4" appears under both video and audio.
  ASSERT_EQ(filters.size(), 4);
  EXPECT_EQ(filters[0].toStdString(),
            "Video Files (*.flv *.wmv *.mp4 *.avi *.mkv *.mpg *.mpeg *.mov *.3gp *.3gpp *.3g2 "
            "*.vob *.ts *.mts *.mt2s *.asf *.m4v *.swf *.dv)");
  EXPECT_EQ(filters[1].toStdString(), "Picture Files (*.bmp *.jpg *.gif *.tiff *.png)");
  EXPECT_EQ(filters[2].toStdString(),
            "Audio Files (*.wav *.mp3 *.wma *.mp4 *.m4a *.amr *.mka *.mp2 *.ac3)");
  EXPECT_EQ(filters[3].toStdString(), "All Files (*)");

  // Not a media file: refused, the previous file stays.
  choose(text);
  EXPECT_EQ(ErrorsSaying(boxes, QStringLiteral("不支持的文件格式")),
            std::vector<std::string>{"Error"});
  EXPECT_EQ(source->text().toStdString(), clip);
  // Sound alone is a source.
  choose(tone);
  EXPECT_EQ(source->text().toStdString(), tone);
  // A cancelled dialog changes nothing.
  choose("");
  EXPECT_EQ(source->text().toStdString(), tone);

  // The next wizard's dialog opens where the last source came from.
  form.reset();
  auto next = MakeWizard();
  QString opened_in;
  // An empty path cancels; only the folder the dialog opened in is recorded.
  ModalDialogDriver cancel = ChooseFile(QString(), nullptr, &opened_in);
  Child<QToolButton>(*next, "edtSourceBrowse")->click();
  EXPECT_TRUE(cancel.ran);
  // The folder holding the tone, the source accepted last.
  EXPECT_EQ(opened_in.toStdString(), std::filesystem::path(tone).parent_path().string());
}

// A machine with one DVD drive built from files: a device file holding the test disc, a cdrom_info
// listing it, and no mounts.
TEST_F(WizardTest, TheDriveListOffersDrivesImagesAndFoldersAndReportsWhatCannotBeOpened) {
  ASSERT_TRUE(TestDvd().ok) << TestDvd().error;
  testing::MessageBoxWatcher boxes;
  // One drive with the disc in it.
  fs::create_directories(media.path() / "dev");
  fs::copy_file(TestDvd().image, media.path() / "dev" / "sr0");
  // Lines in the layout of Linux's cdrom info file: one drive named sr0 that can read DVDs.
  std::ofstream(media.File("cdrom_info")) << "drive name:\tsr0\nCan read DVD:\t1\n";
  dvd::TDvdCombo::Sources sources;
  sources.cdrom_info = media.File("cdrom_info");
  // Drive names are looked up in this folder, so sr0 is the copied image.
  sources.device_folder = media.File("dev");
  sources.mounts = media.File("no-mounts");
  auto form = MakeWizard(sources);
  auto* drives = Child<TDvdDriveBox>(*form, "FCbbDvd");
  auto* titles = Child<QComboBox>(*form, "cbbTitle");
  auto* dvd_tab = Child<QWidget>(*form, "tabDvd");
  Child<QTabWidget>(*form, "pgcSource")->setCurrentIndex(1);

  ASSERT_EQ(drives->DriveCount(), 1);
  // A drive is listed by its device path with the disc's volume label in brackets.
  EXPECT_EQ(drives->itemText(0).toStdString(),
            media.File("dev/sr0") + " [" + testing::kTestDvdLabel + "]");
  // The last two entries open choosers for an image and a VIDEO_TS folder rather than naming a
  // drive.
  EXPECT_EQ(drives->itemText(drives->count() - 2).toStdString(), "ISO image…");
  EXPECT_EQ(drives->itemText(drives->count() - 1).toStdString(), "VIDEO_TS folder…");
  EXPECT_EQ(drives->DriveIndex(), -1) << "nothing is scanned before the user picks a drive";

  // Picking the drive scans it off this thread: the tab is disabled, the cursor busy, and the
  // wizard does not close meanwhile.
  drives->Activate(0);
  EXPECT_TRUE(form->Busy());
  EXPECT_FALSE(dvd_tab->isEnabled());
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  // A reject during the scan is ignored: the wizard stays open.
  form->reject();
  EXPECT_TRUE(form->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Busy(); }, kScanWait));
  EXPECT_TRUE(dvd_tab->isEnabled());
  // After the scan the override cursor is gone and the disc's two titles are listed.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(titles->count(), 2);
  EXPECT_TRUE(FinishEnabled(*form));

  // A folder that holds no DVD: the message, and the old titles are gone.
  const std::string empty_folder = media.File("empty");
  fs::create_directories(empty_folder);
  {
    // The folder chooser is answered with the empty folder by pointing the dialog at it and
    // accepting.
    ModalDialogDriver folder_dialog(
        [&](QDialog& dialog) {
          auto& files = static_cast<QFileDialog&>(dialog);
          files.setDirectory(QString::fromStdString(empty_folder));
          static_cast<QDialog&>(files).accept();  // QFileDialog's own
        },
        ModalDialogDriver::FileDialog());
    // The last entry opens the VIDEO_TS folder chooser.
    drives->Activate(drives->count() - 1);
    EXPECT_TRUE(folder_dialog.ran);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Busy(); }, kScanWait));
  // The chosen folder becomes the current drive even though no DVD was found in it.
  EXPECT_EQ(drives->Drive(), empty_folder);
  EXPECT_EQ(ErrorsSaying(boxes, QStringLiteral("打不开DVD 请弹出光驱关闭光驱重试")),
            std::vector<std::string>{"Error"});
  // The earlier disc's titles are cleared, so no title is left for Finish to use.
  EXPECT_EQ(titles->count(), 0);
  EXPECT_EQ(form->CurrentTitle(), nullptr);
  EXPECT_FALSE(FinishEnabled(*form));
  // Picking it again tries again.
  drives->Activate(drives->DriveIndex());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Busy(); }, kScanWait));
  EXPECT_EQ(ErrorsSaying(boxes, QStringLiteral("打不开DVD 请弹出光驱关闭光驱重试")).size(), 2U);

  // An image chosen in the file dialog; a cancelled chooser leaves the selection.
  const int before = drives->DriveIndex();
  {
    ModalDialogDriver cancel = ChooseFile(QString());
    // The second-to-last entry opens the image chooser; cancelling leaves the current entry as it
    // was.
    drives->Activate(drives->count() - 2);
    EXPECT_TRUE(cancel.ran);
  }
  EXPECT_EQ(drives->DriveIndex(), before);
  {
    ModalDialogDriver image = ChooseFile(QString::fromStdString(TestDvd().image));
    drives->Activate(drives->count() - 2);
    EXPECT_TRUE(image.ran);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Busy(); }, kScanWait));
  EXPECT_EQ(drives->Drive(), TestDvd().image);
  // The drive, the folder and the image make three entries now: each chosen place is added to the
  // list.
  EXPECT_EQ(drives->DriveCount(), 3);
  EXPECT_EQ(titles->count(), 2);
}

// For each profile: the destination panel's video and audio values, the edit button's state and a
// round trip through the profile editor.
TEST_F(WizardTest, TheInformationPanelShowsTheCustomProfilesValues) {
  testing::MessageBoxWatcher boxes;
  auto form = MakeWizard();
  auto* info = Child<TFrameVideoInfo>(*form, "FrameVideoInfoDst");
  // Four labels per group: video encoder, frame size, frame rate and bit rate; audio encoder,
  // channels, sample rate and bit rate.
  auto texts = [](const std::array<QLabel*, 4>& labels) {
    std::vector<std::string> values;
    for (QLabel* label : labels) values.push_back(label->text().toStdString());
    return values;
  };
  using Texts = std::vector<std::string>;
  // An audio-only profile leaves all four video values empty, and the VCD profile leaves all eight
  // empty.
  struct Case {
    const char* category;
    const char* profile;
    Texts video;
    Texts audio;
  } cases[] = {
      {"MP4",
       "MPEG-4 Video (*.mp4)",
       {"MPEG4", "640x480", "29.97", "1200"},
       {"AAC", "stereo", "44100", "96"}},
      {"视频",
       "手机3GP- 单声道Mono (*.3gp)",
       {"H263", "176x144", "14.99", "256"},
       {"AMR_NB", "mono", "8000", "7.4"}},
      {"MP3", "MP3 192 (*.mp3)", {"", "", "", ""}, {"MP3", "stereo", "44100", "192"}},
      // The source's own size and rate.
      {"视频",
       "DVD MPEG TS(PAL) (*.vob)",
       {"MPEG2VIDEO", "Original", "25.00", "6000"},
       {"AC3", "stereo", "48000", "448"}},
      {"HD Video",
       "Xbox360 HD MPEG4 Video (*.mp4)",
       {"MPEG4", "1280x720", "Original", "5000"},
       {"AAC", "stereo", "44100", "128"}},
      {"VCD", "VCD PAL (*.mpg)", {"", "", "", ""}, {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    auto* categories = Child<QComboBox>(*form, "cbbCategory");
    categories->setCurrentIndex(categories->findText(QString::fromUtf8(c.category)));
    auto* list = Child<QComboBox>(*form, "cbbProfile");
    const int entry = list->findText(QString::fromUtf8(c.profile));
    // A missing profile is reported with the list's size and skipped, so the other cases still
    // run.
    if (entry < 0) {
      ADD_FAILURE() << c.profile << " in " << Entries(*list).size() << " entries";
      continue;
    }
    list->setCurrentIndex(entry);
    EXPECT_EQ(texts(info->VideoValues()), c.video) << c.profile;
    EXPECT_EQ(texts(info->AudioValues()), c.audio) << c.profile;
    // Only editable profiles can be edited.
    EXPECT_EQ(Child<QToolButton>(*form, "btnEditProfile")->isEnabled(),
              form->CurrentProfile()->IsEditable())
        << c.profile;
    // The editor hands a profile back: it stays chosen, in its category.
    profiles::TAVProfile* chosen = form->CurrentProfile();
    if (chosen->IsEditable()) {
      // The editor is modal: the user closes it without changing anything.
      QTimer::singleShot(0, [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
          if (auto* editor = qobject_cast<QDialog*>(window);
              editor != nullptr && editor->objectName() == "FormEditProfile") {
            editor->reject();
          }
        }
      });
      Child<QToolButton>(*form, "btnEditProfile")->click();
      // After the editor closes, the wizard keeps the same profile and category.
      EXPECT_EQ(form->CurrentProfile(), chosen) << c.profile;
      EXPECT_EQ(categories->currentText().toStdString(), c.category) << c.profile;
    }
  }
}

// Filters are added from the new-filter menu, edited and deleted in the list, and end up in the
// conversion settings as one filter graph in list order.
TEST_F(WizardTest, TheFilterPageAddsEditsAndDeletesFiltersInListOrder) {
  testing::MessageBoxWatcher boxes;
  AcceptingFilterDialogs dialogs;
  dialogs.logo =
      testing::MakeMedia(media, "logo.png", "-f lavfi -i color=red:size=16x16 -frames:v 1");
  // Every filter dialog the wizard opens is answered by `dialogs` until the host is set back to
  // null at the end.
  filters::SetFilterDialogHost(&dialogs);
  const std::string clip = testing::MakeTestClip(media, "clip.mp4");
  auto form = MakeWizard();
  form->SetSourceFile(QString::fromStdString(clip));
  // With a source set, Next leads to the filter page.
  form->next();
  ASSERT_EQ(form->currentId(), TFormNewConversion::kFilterPage);
  auto* list = Child<QListWidget>(*form, "lstFilters");
  auto* edit = Child<QToolButton>(*form, "btnEditFilter");
  auto* remove = Child<QToolButton>(*form, "btnDeleteFilter");
  QMenu* menu = Child<QToolButton>(*form, "btnNewFilter")->menu();
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> offered;
  for (QAction* action : menu->actions()) offered.push_back(action->text().toStdString());
  EXPECT_EQ(offered, (std::vector<std::string>{"New Standard Filters", "New Logo Filter",
                                               "New Overlay Text Filter", "New Subtitle Filter"}));
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_FALSE(remove->isEnabled());

  // Each menu action once, all accepted: four filters in menu order.
  for (QAction* action : menu->actions()) action->trigger();
  // A fifth, a second standard filter, is cancelled and adds nothing, so the count stays 4.
  dialogs.accept = false;  // a cancelled dialog adds nothing
  menu->actions()[0]->trigger();
  dialogs.accept = true;
  ASSERT_EQ(list->count(), 4);
  std::vector<std::string> names;
  for (int i = 0; i < list->count(); ++i) names.push_back(list->item(i)->text().toStdString());
  // The list shows its own names for the filters, not the menu's texts.
  EXPECT_EQ(names, (std::vector<std::string>{"Standar Filters", "Logo Filter",
                                             "Overlay Text Filter", "Hard Subtitle Filter"}));
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_TRUE(remove->isEnabled());

  // Edit the text, delete the subtitle (which has nothing to do anyway) and the flip.
  list->setCurrentRow(2);
  edit->click();
  list->setCurrentRow(3);
  remove->click();
  list->setCurrentRow(0);
  remove->click();
  ASSERT_EQ(list->count(), 2);
  ASSERT_EQ(form->Filters().size(), 2U);
  // The text filter is now the second of the two.
  auto* text = dynamic_cast<filters::TOverlayTextFilter*>(form->Filters()[1].get());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Text(), "Edited");

  // Yes answers any overwrite question on finishing.
  testing::MessageBoxWatcher answers(QMessageBox::Yes);
  form->accept();
  ASSERT_EQ(form->result(), QDialog::Accepted);
  const std::unique_ptr<tasks::TConversionSettings> settings = form->GetConversionSettings();
  // The settings hold exactly the graph built from the wizard's filters; the overlay text shows up
  // as ffmpeg's drawtext.
  EXPECT_EQ(settings->ConvertOptions().FilterOptions().VideoFilters(),
            filters::BuildFilterGraph(form->Filters()));
  EXPECT_NE(settings->ConvertOptions().FilterOptions().VideoFilters().find("drawtext"),
            std::string::npos);
  filters::SetFilterDialogHost(nullptr);
}

// Pictures of both pages for docs/screenshots (scripts/screenshots.sh), with a source opened
// and two filters on the filter page.
TEST_F(WizardTest, Screenshots) {
  // Made before the wizard so its captions are set in the chosen language.
  const testing::ScreenshotFolder folder(session.Home() + "/screenshots");
  testing::MessageBoxWatcher boxes;
  AcceptingFilterDialogs dialogs;
  filters::SetFilterDialogHost(&dialogs);
  fs::create_directories(media.path() / "Videos");
  const std::string clip = testing::MakeTestClip(media, "Videos/holiday.mp4");
  // Paths as a user would see them, not the test's temporary ones.
  configuration.SetOutputFolder("/home/user/Conversion");
  auto form = MakeWizard();
  SelectProfile(*form, "MP4", "MPEG-4 Video (*.mp4)");
  form->SetSourceFile(QString::fromStdString(clip));
  // The fields show where a user would keep the sources, not the test's temporary folders
  // (without telling the wizard, which has already opened them).
  const auto show_as = [](QWidget* field, const QString& temporary, const QString& shown) {
    const QSignalBlocker quiet(field);
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
      edit->setText(edit->text().replace(temporary, shown));
    } else if (auto* box = qobject_cast<QComboBox*>(field)) {
      box->setItemText(box->currentIndex(), box->currentText().replace(temporary, shown));
    }
  };
  // The preview decodes its first picture in the background; the page is taken with it, of
  // the source opened last (not of `earlier`).
  const auto picture_shown = [&form](const QString& earlier) {
    const auto* preview = Child<TFramePreview>(*form, "FramePreview");
    return QTest::qWaitFor(
        [preview, &earlier] {
          const preview::TAVPlayer* player = preview->Player();
          return player != nullptr && player->FileName() != earlier && player->Stats().shown > 0;
        },
        kScanWait);
  };
  auto save = [&](const char* file_name) {
    QApplication::processEvents();
    EXPECT_TRUE(form->grab().save(folder.Path(file_name), "PNG")) << file_name;
  };
  // An empty `earlier` accepts the first picture of whatever was opened.
  EXPECT_TRUE(picture_shown(QString()));
  const QString real_folder = QString::fromStdString(media.path().string());
  show_as(Child<QLineEdit>(*form, "edtSource"), real_folder, QStringLiteral("/home/user"));
  save("wizard-settings.png");
  // The real path goes back into the field right after the picture is taken.
  show_as(Child<QLineEdit>(*form, "edtSource"), QStringLiteral("/home/user"), real_folder);
  // The disc picture is taken only when the test disc could be made.
  if (TestDvd().ok) {
    OpenDisc(*form, TestDvd().image);
    show_as(Child<TDvdDriveBox>(*form, "FCbbDvd"),
            QString::fromStdString(fs::path(TestDvd().image).parent_path().string()),
            QStringLiteral("/home/user/Videos"));
    // The preview must have moved from the clip to the disc before the page is taken.
    EXPECT_TRUE(picture_shown(QString::fromStdString(clip)));
    save("wizard-dvd.png");
    // Back to the file tab, whose source leads on to the filter page.
    Child<QTabWidget>(*form, "pgcSource")->setCurrentIndex(0);
  }
  form->next();
  QMenu* menu = Child<QToolButton>(*form, "btnNewFilter")->menu();
  // Two filters, the standard one and the overlay text, for the filter page's picture.
  menu->actions()[0]->trigger();
  menu->actions()[2]->trigger();
  save("wizard-filters.png");
  filters::SetFilterDialogHost(nullptr);
}

// The whole road: the main window's "添加任务" opens the wizard, the wizard's settings become a
// task, and the task converts.
class WizardConversionTest : public testing::ApplicationTest {
 protected:
  // The program is started by ApplicationTest; a fatal failure there ends SetUp before the
  // configuration is touched.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    dm_->Configuration().SetOutputFolder(session_.Home() + "/Conversion");
  }

  // Runs the wizard from the main window, doing `fill` in it and finishing it; returns the
  // task made from its settings.
  tasks::TAVTask* RunWizard(const std::function<void(TFormNewConversion&)>& fill) {
    // Counted before the wizard runs, so exactly one new task can be required afterwards.
    const std::size_t tasks_before = dm_->ConvertingNode().Tasks().size();
    testing::MessageBoxWatcher boxes(QMessageBox::Yes);
    // Matched by type rather than by name; `fill` sets the wizard up, then Finish must be enabled
    // and is clicked.
    ModalDialogDriver wizard(
        [&](QDialog& dialog) {
          auto& form = static_cast<TFormNewConversion&>(dialog);
          fill(form);
          EXPECT_TRUE(form.button(QWizard::FinishButton)->isEnabled());
          form.button(QWizard::FinishButton)->click();
        },
        [](QDialog& dialog) { return qobject_cast<TFormNewConversion*>(&dialog) != nullptr; });
    // Opens the wizard modally from the data module's action; the call returns after Finish has
    // closed it.
    dm_->actNewConversion->trigger();
    EXPECT_TRUE(wizard.ran);
    const auto& tasks = dm_->ConvertingNode().Tasks();
    // No new task, or more than one, gives null.
    if (tasks.size() != tasks_before + 1) return nullptr;
    return tasks.back().get();
  }

  // Category first, since choosing it refills the profile list.
  void Choose(TFormNewConversion& form, const char* category, const char* profile) {
    auto* categories = form.findChild<QComboBox*>("cbbCategory");
    categories->setCurrentIndex(categories->findText(QString::fromUtf8(category)));
    auto* list = form.findChild<QComboBox*>("cbbProfile");
    list->setCurrentIndex(list->findText(QString::fromUtf8(profile)));
  }

  // Waits for `task` to finish; the task objects then file it under its category.
  bool Converted(const std::string& target) {
    // A task with `target` still in the converting node is unfinished; the wait ends once no such
    // task is left, or after kConversionWait.
    return QTest::qWaitFor(
        [&] {
          for (const auto& task : dm_->ConvertingNode().Tasks()) {
            if (task->Settings().TargetFile() == target) return false;
          }
          return true;
        },
        kConversionWait);
  }
};

// A file and title 2 of the test disc go through the main window's wizard with the MPEG-4 profile;
// each task's settings, their text round trip and the converted file are checked.
TEST_F(WizardConversionTest, AFileAndADvdTitleBecomeTasksThatConvert) {
  ASSERT_TRUE(TestDvd().ok) << TestDvd().error;
  // A two-second clip, so the output's length can be checked.
  const std::string clip = testing::MakeTestClip(media_, "clip.mkv", 2.0);
  const std::string folder = session_.Home() + "/Conversion";

  struct Case {
    const char* name;
    std::function<void(TFormNewConversion&)> source;
    std::string target;
    double seconds;
  } cases[] = {
      {"file", [&](TFormNewConversion& form) { form.SetSourceFile(QString::fromStdString(clip)); },
       folder + "/clip.mp4", 2.0},
      {"dvd title 2",
       [&](TFormNewConversion& form) {
         form.findChild<QTabWidget*>("pgcSource")->setCurrentIndex(1);
         form.findChild<TDvdDriveBox*>("FCbbDvd")->AddPlace(TestDvd().image);
         ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.Busy(); }, kScanWait));
         // Index 1 is title 2, whose output is named with the disc's label and "_2".
         form.findChild<QComboBox*>("cbbTitle")->setCurrentIndex(1);
       },
       folder + "/" + testing::kTestDvdLabel + "_2.mp4", 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tasks::TAVTask* task = RunWizard([&](TFormNewConversion& form) {
      Choose(form, "MP4", "MPEG-4 Video (*.mp4)");
      c.source(form);
    });
    ASSERT_NE(task, nullptr);
    const tasks::TConversionSettings& settings = task->Settings();
    EXPECT_EQ(settings.TargetFile(), c.target);
    EXPECT_EQ(settings.Profile(), "MPEG-4 Video (*.mp4)");
    EXPECT_EQ(settings.ConvertOptions().VideoOptions().EncoderVideoCodecName(), "mpeg4");
    // The file case keeps the clip's path; the DVD case reads through a stream address and carries
    // the drive, title, chapters 1 to 2, angle and volume label.
    if (std::string(c.name) == "file") {
      EXPECT_EQ(settings.SourceType(), tasks::TAVSourceType::stFile);
      EXPECT_EQ(settings.SourceFile(), clip);
    } else {
      EXPECT_EQ(settings.SourceType(), tasks::TAVSourceType::stDvd);
      // rfind from position 0 checks that the source starts with "stream:".
      EXPECT_EQ(settings.SourceFile().rfind("stream:", 0), 0U) << settings.SourceFile();
      EXPECT_EQ(settings.DvdDriver(), TestDvd().image);
      EXPECT_EQ(settings.DvdTitle(), 2);
      EXPECT_EQ(settings.DvdChapter(), 1);
      EXPECT_EQ(settings.DvdThrough(), 2);
      EXPECT_EQ(settings.DvdAngle(), 1);
      EXPECT_EQ(settings.DvdVolume(), testing::kTestDvdLabel);
    }
    // The wizard's own streams went with it; the task reads the title through its own.
    if (const std::optional<int> number = media::ParseStreamAddress(settings.SourceFile())) {
      EXPECT_EQ(media::FindRegisteredStream(*number), nullptr);
    }
    // The stored text gives the same settings back.
    const std::string text = tasks::SettingsToText(settings);
    tasks::TConversionSettings read;
    tasks::SettingsFromText(text, read);
    EXPECT_EQ(tasks::SettingsToText(read), text);

    ASSERT_TRUE(Converted(c.target));
    // ffprobe on the output: an mpeg4 video stream 640 wide and a length within half a second of
    // the source's.
    const testing::Probe output(c.target);
    EXPECT_EQ(output.Stream(output.Find("video"), "codec_name"), "mpeg4");
    EXPECT_EQ(output.Stream(output.Find("video"), "width"), "640");
    EXPECT_NEAR(output.Duration(), c.seconds, 0.5);
  }
}

}  // namespace
}  // namespace zembra::ui
