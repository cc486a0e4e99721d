/*
 * Drives the profile editor dialog as a user would, over the data module's profile list. Each test
 * opens EditProfiles through a modal dialog driver that matches the dialog named
 * "FormEditProfile", and acts on widgets found by object name while the dialog is shown. It then
 * checks what the editor handed back, what the list holds and whether "Profiles.ini" was written.
 * The fixture's members are built in declaration order: a user session (offscreen platform,
 * temporary home and data folder), the QApplication, the configuration, then the data module.
 * Confirmations and error reports are answered by a MessageBoxWatcher that also records each box
 * it saw.
 */
#include "ui/profile_editor.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyleFactory>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/configuration.h"
#include "modal_dialog_driver.h"
#include "profiles/catalogue.h"
#include "profiles/profile.h"
#include "profiles/profile_store.h"
#include "ui/data_module.h"
#include "ui_test_support.h"

namespace zembra::ui {
namespace {

using profiles::TAVCustomAudioProfile;
using profiles::TAVCustomVideoProfile;
using profiles::TAVProfile;
using testing::ExistingChild;
using testing::ModalDialogDriver;

// The offscreen application with the program's look and its data module, over a user session
// of the test's own; the catalogue is the built-in one (no "Profiles.ini" yet).
class ProfileEditor : public ::testing::Test {
 protected:
  // Fusion with its own standard palette gives the dialog the same look whatever the tester's
  // desktop theme is, so the screenshot does not depend on it.
  ProfileEditor() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    // Made in the body, after every member is initialised, so the data module finds the
    // QApplication and the configuration already in place.
    data_module = std::make_unique<TdmGlobal>(configuration);
  }

  // Every helper and test goes through this one list, so profiles the editor adds or deletes are
  // seen here directly.
  profiles::TAVProfileList& List() { return data_module->profileList(); }

  // Linear search by exact description; the pointer points into the list and is only good while
  // that profile is in it. A missing description records a non-fatal failure and yields null, so
  // the test goes on.
  TAVProfile* Find(const std::string& description) {
    for (int i = 0; i < List().Count(); ++i) {
      if (List().Profiles(i).Description() == description) return &List().Profiles(i);
    }
    ADD_FAILURE() << "no profile " << description;
    return nullptr;
  }

  // Runs the editor opened on `profile`, doing `act` while it is shown; returns what the editor
  // hands back.
  TAVProfile* Edit(TAVProfile* profile, const std::function<void(QDialog&)>& act) {
    // Built before the editor opens, so it is waiting when the modal dialog with that object name
    // appears and can run `act` on it.
    ModalDialogDriver driver("FormEditProfile", act);
    // Blocks until the editor closes; the data module's list is passed, so edits land in the same
    // list that Find and List read.
    TAVProfile* result = EditProfiles(nullptr, List(), profile);
    // Fails the test when no dialog of that name was shown, which would otherwise let `act` and
    // its checks quietly not run.
    EXPECT_TRUE(driver.ran);
    return result;
  }

  // Declared first so its environment (offscreen platform, HOME, XDG folders, LC_MESSAGES) is set
  // before the QApplication below is built, and is restored only after every later member is
  // destroyed.
  testing::UserSession session;
  // QApplication keeps references to argc and argv, so both are members that outlive
  // `application`; the array holds the eight letters and the terminating zero.
  int argc = 1;
  char program_name[9] = "ui_tests";
  char* argv[2] = {program_name, nullptr};
  QApplication application{argc, argv};
  app::TAVConfiguration configuration;
  std::unique_ptr<TdmGlobal> data_module;
};

// The texts of all rows, top to bottom, so a list can be compared whole in one expectation.
std::vector<std::string> Lines(const QListWidget& list) {
  std::vector<std::string> lines;
  for (int row = 0; row < list.count(); ++row)
    lines.push_back(list.item(row)->text().toStdString());
  return lines;
}

// findText matches exactly and case-sensitively by default; a missing text fails the test and,
// since ASSERT returns only from this helper, leaves the current entry as it was.
void Choose(QComboBox& list, const QString& text) {
  const int index = list.findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  list.setCurrentIndex(index);
}

// Exactly one caption must match; making it current is what makes the editor refill its profile
// list, as a user's click would.
void ChooseCategory(QDialog& dialog, const QString& caption) {
  auto& categories = ExistingChild<QListWidget>(dialog, "lstCategory");
  const QList<QListWidgetItem*> found = categories.findItems(caption, Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1) << caption.toStdString();
  categories.setCurrentItem(found.front());
}

// The button the tool bar created for the action, so a QTest click goes through the same widget a
// user presses; null if that widget is not a QToolButton.
QToolButton* ButtonOf(QDialog& dialog, const char* action) {
  auto& bar = ExistingChild<QToolBar>(dialog, "tlbEdit");
  return qobject_cast<QToolButton*>(bar.widgetForAction(&ExistingChild<QAction>(dialog, action)));
}

// Opened on the first MP4 profile: checks the caption, a fixed size, the category list, the
// profile's own values and the tool bar's texts, tooltips and icons.
TEST_F(ProfileEditor, OpensOnTheProfileWithEveryCategoryButImagesAndTheToolBarInOrder) {
  TAVProfile* mp4 = Find("MPEG-4 Video (*.mp4)");
  TAVProfile* result = Edit(mp4, [&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle().toStdString(), "输出配置设置");
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    std::vector<std::string> expected;
    // Expected categories follow the catalogue's captions in their order, dropping only "Images".
    for (std::string_view caption : profiles::kCategoryCaptions) {
      if (caption != "Images") expected.emplace_back(caption);
    }
    auto& categories = ExistingChild<QListWidget>(dialog, "lstCategory");
    EXPECT_EQ(Lines(categories), expected);
    // The first of the two MP4 profiles of the catalogue is the "视频" one; this one is MP4's.
    EXPECT_EQ(categories.currentItem()->text().toStdString(), "MP4");
    auto& profiles = ExistingChild<QListWidget>(dialog, "lstProfile");
    EXPECT_EQ(Lines(profiles),
              (std::vector<std::string>{"MPEG-4 Video (*.mp4)", "H.264/MPEG-4 AVC Video (*.mp4)"}));
    // The opened profile is the first of its category's two rows and is the current one.
    EXPECT_EQ(profiles.currentRow(), 0);
    EXPECT_EQ(ExistingChild<QLineEdit>(dialog, "edtDescript").text().toStdString(),
              mp4->Description());
    EXPECT_EQ(ExistingChild<QLineEdit>(dialog, "edtExtension").text().toStdString(), ".mp4");

    // A separator is recorded as "|" and every other action as "text/tooltip", so order and
    // grouping are checked in one comparison; each non-separator must also carry an icon.
    std::vector<std::string> buttons;
    for (QAction* action : ExistingChild<QToolBar>(dialog, "tlbEdit").actions()) {
      buttons.push_back(action->isSeparator()
                            ? "|"
                            : action->text().toStdString() + "/" + action->toolTip().toStdString());
      if (!action->isSeparator()) {
        EXPECT_FALSE(action->icon().isNull()) << buttons.back();
      }
    }
    EXPECT_EQ(buttons, (std::vector<std::string>{
                           "新建音频配置/New Audio Profile", "新建视频配置/New Video Profile",
                           "删除配置/Delete Profile", "|", "保存并关闭/Save and Exit"}));
    // The fixed targets under "VCD" are not offered for editing.
    ChooseCategory(dialog, QStringLiteral("VCD"));
    // `profiles` still refers to the same widget: choosing a category refills that list in place.
    EXPECT_EQ(Lines(profiles), (std::vector<std::string>{"VOB MPEG2 PS Format (*.vob)"}));
  });
  // Another category was chosen, whose first profile was shown last.
  EXPECT_EQ(result, Find("VOB MPEG2 PS Format (*.vob)"));
  // Closed without saving: no file.
  EXPECT_FALSE(std::filesystem::exists(session.DataFolder() + "Profiles.ini"));
}

// Each row changes one control of the panel over a profile and checks what the profile holds
// afterwards.
struct PanelEdit {
  // Label for SCOPED_TRACE, so a failure names its row.
  const char* name;
  // Runs on the fresh profile before the editor opens, to set the values the row is about.
  std::function<void(TAVCustomVideoProfile&)> prepare;
  const char* control;
  // Entry text, passed through QString::fromLatin1, so it is plain ASCII.
  const char* choice;
  // Runs after the editor has closed, on the same profile object.
  std::function<void(const TAVCustomVideoProfile&)> check;
};

// Each row edits a fresh MP4 video profile (video bit rate 900, sample rate 44100) through one
// combo box, then checks both the changed value and values the combos do not list.
TEST_F(ProfileEditor, ThePanelWritesEachChangeIntoTheProfileAndKeepsValuesItDoesNotList) {
  const std::vector<PanelEdit> rows = {
      {"a bit rate the list lacks survives a sample rate change",
       [](TAVCustomVideoProfile& p) { p.SetVideoBitrate(700); }, "cbbSampleRate", "22050",
       [](const TAVCustomVideoProfile& p) {
         // Changing the sample rate writes only the sample rate: the 700 video bit rate, which the
         // bit-rate combo does not list, is still 700 afterwards.
         EXPECT_EQ(p.SampleRate(), 22050);
         EXPECT_EQ(p.VideoBitrate(), 700);
       }},
      {"Original sets 0 x 0",
       [](TAVCustomVideoProfile& p) {
         p.SetFrameWidth(320);
         p.SetFrameHeight(240);
       },
       "cbbFrameSize", "Original",
       [](const TAVCustomVideoProfile& p) {
         // "Original" is stored as a width and height of 0, replacing the 320 x 240 the row set.
         EXPECT_EQ(p.FrameWidth(), 0);
         EXPECT_EQ(p.FrameHeight(), 0);
       }},
      {"hd720 sets 1280 x 720", [](TAVCustomVideoProfile&) {}, "cbbFrameSize", "hd720(1280x720)",
       [](const TAVCustomVideoProfile& p) {
         // The size written in the entry's text, 1280 x 720, is what is stored.
         EXPECT_EQ(p.FrameWidth(), 1280);
         EXPECT_EQ(p.FrameHeight(), 720);
       }},
      {"a size the table lacks survives other changes",
       [](TAVCustomVideoProfile& p) {
         p.SetFrameWidth(700);
         p.SetFrameHeight(300);
       },
       "cbbVideoBitrate", "1500",
       [](const TAVCustomVideoProfile& p) {
         // 700 x 300 is not a size the combo offers; choosing a bit rate leaves it untouched.
         EXPECT_EQ(p.VideoBitrate(), 1500);
         EXPECT_EQ(p.FrameWidth(), 700);
         EXPECT_EQ(p.FrameHeight(), 300);
       }},
      {"a fractional audio bit rate", [](TAVCustomVideoProfile&) {}, "cbbAudioBitrate", "12.2",
       [](const TAVCustomVideoProfile& p) { EXPECT_DOUBLE_EQ(p.AudioBitrate(), 12.2); }},
      {"encoders, channels, rate and container by position", [](TAVCustomVideoProfile&) {},
       "cbbVideoEncoder", "XVID",
       [](const TAVCustomVideoProfile& p) {
         // The entry text maps to the matching encoder value of the profile.
         EXPECT_EQ(p.VideoEncoder(), profiles::TCustomVideoEncoder::XVID);
       }},
      {"frame rate", [](TAVCustomVideoProfile&) {}, "cbbFrameRate", "29.97",
       [](const TAVCustomVideoProfile& p) {
         EXPECT_EQ(p.FrameRate(), profiles::TCustomFrameRate::r2997);
       }},
      {"container", [](TAVCustomVideoProfile&) {}, "cbbFormat", "MKV",
       [](const TAVCustomVideoProfile& p) {
         EXPECT_EQ(p.Format(), profiles::TCustomAVFormat::F_MKV);
       }},
      {"channels", [](TAVCustomVideoProfile&) {}, "cbbChannels", "stereo",
       [](const TAVCustomVideoProfile& p) {
         EXPECT_EQ(p.AudioChannels(), profiles::TCustomAudioChannels::stereo2);
       }},
      {"audio encoder", [](TAVCustomVideoProfile&) {}, "cbbAudioEncoder", "MP3",
       [](const TAVCustomVideoProfile& p) {
         EXPECT_EQ(p.AudioEncoder(), profiles::TCustomAudioEncoder::MP3);
       }},
  };
  // Each row gets its own profile, added to the data module's list and removed at the end of the
  // row, so no row sees another's changes.
  for (const PanelEdit& row : rows) {
    SCOPED_TRACE(row.name);
    // Appended to the list; the same object is handed to the editor by address and read by the
    // check.
    auto& profile = List().Add<TAVCustomVideoProfile>();
    profile.SetDescription("Test Video");
    // Filed under "MP4", so the editor lists it in that category.
    profile.SetCategory("MP4");
    profile.SetExtension(".mp4");
    profile.SetVideoBitrate(900);
    profile.SetSampleRate(44100);
    // Row values go in after the defaults and override them.
    row.prepare(profile);
    Edit(&profile, [&](QDialog& dialog) {
      // Only the first row sets 700: the bit-rate combo then shows no entry (index -1) rather than
      // a neighbouring one.
      if (profile.VideoBitrate() == 700) {
        EXPECT_EQ(ExistingChild<QComboBox>(dialog, "cbbVideoBitrate").currentIndex(), -1);
      }
      Choose(ExistingChild<QComboBox>(dialog, row.control), QString::fromLatin1(row.choice));
    });
    row.check(profile);
    // Removes this row's profile so the next row starts from the catalogue alone.
    List().Delete(profile);
  }
}

// An audio-only profile: the video group and its four combos are disabled and show no entry, while
// the audio group shows the profile's 192 and MP3.
TEST_F(ProfileEditor, AnAudioProfileShowsTheVideoGroupDisabledAndEmpty) {
  TAVProfile* mp3 = Find("MP3 192 (*.mp3)");
  Edit(mp3, [](QDialog& dialog) {
    EXPECT_FALSE(ExistingChild<QGroupBox>(dialog, "grpVideo").isEnabled());
    for (const char* name :
         {"cbbFrameSize", "cbbVideoEncoder", "cbbFrameRate", "cbbVideoBitrate"}) {
      auto& list = ExistingChild<QComboBox>(dialog, name);
      EXPECT_FALSE(list.isEnabled()) << name;
      EXPECT_EQ(list.currentIndex(), -1) << name;
    }
    EXPECT_TRUE(ExistingChild<QGroupBox>(dialog, "grpAudio").isEnabled());
    EXPECT_EQ(ExistingChild<QComboBox>(dialog, "cbbAudioBitrate").currentText().toStdString(),
              "192");
    EXPECT_EQ(ExistingChild<QComboBox>(dialog, "cbbAudioEncoder").currentText().toStdString(),
              "MP3");
  });
}

TEST_F(ProfileEditor, ADescriptionWithALeadingBlankShowsInTheListButIsStoredTrimmed) {
  TAVProfile* mp4 = Find("MPEG-4 Video (*.mp4)");
  Edit(mp4, [](QDialog& dialog) {
    auto& description = ExistingChild<QLineEdit>(dialog, "edtDescript");
    // Selecting everything first makes the typed keys replace the old description instead of
    // adding to it.
    description.selectAll();
    QTest::keyClicks(&description, " My MP4");
    EXPECT_EQ(ExistingChild<QListWidget>(dialog, "lstProfile").currentItem()->text().toStdString(),
              " My MP4");
  });
  // Read after the editor has closed: the leading blank was dropped on its way into the profile.
  EXPECT_EQ(mp4->Description(), "My MP4");
}

// Both new-profile actions, each run once from an editor opened on no profile.
TEST_F(ProfileEditor, NewProfilesJoinTheChosenCategoryAndTheCatalogue) {
  struct Row {
    const char* action;
    const char* category;
    const char* description;
    bool video;
  };
  for (const Row& row : {Row{"actNewVideo", "MP4", "New Video Profile", true},
                         Row{"actNewMusic", "音频", "New Audio Profile", false}}) {
    SCOPED_TRACE(row.action);
    // Counted first, so the new profile's index is known: it is appended at `before`.
    const int before = List().Count();
    // A null profile opens the editor with no category chosen.
    TAVProfile* result = Edit(nullptr, [&](QDialog& dialog) {
      // Nothing is chosen yet: there is nowhere to add a profile.
      EXPECT_FALSE(ExistingChild<QAction>(dialog, row.action).isEnabled());
      ChooseCategory(dialog, QString::fromUtf8(row.category));
      // The new profile is current at once, in the list and in the description field, and only a
      // video profile enables the video group.
      QTest::mouseClick(ButtonOf(dialog, row.action), Qt::LeftButton);
      auto& lines = ExistingChild<QListWidget>(dialog, "lstProfile");
      EXPECT_EQ(lines.currentItem()->text().toStdString(), row.description);
      EXPECT_EQ(ExistingChild<QLineEdit>(dialog, "edtDescript").text().toStdString(),
                row.description);
      EXPECT_EQ(ExistingChild<QGroupBox>(dialog, "grpVideo").isEnabled(), row.video);
    });
    // Exactly one profile more, and it is the one the editor handed back.
    ASSERT_EQ(List().Count(), before + 1);
    TAVProfile& added = List().Profiles(before);
    EXPECT_EQ(result, &added);
    EXPECT_EQ(added.Description(), row.description);
    EXPECT_EQ(added.Category(), row.category);
    // A new profile has no extension yet.
    EXPECT_EQ(added.Extension(), "");
    // The action decides the type: the video action makes a TAVCustomVideoProfile, the audio
    // action a profile that is not one.
    EXPECT_EQ(dynamic_cast<TAVCustomVideoProfile*>(&added) != nullptr, row.video);
    // The wizard lists a category's profiles this way.
    const std::vector<TAVProfile*> listed = List().ProfilesInCategory(row.category);
    EXPECT_EQ(listed.back(), &added);
  }
}

// Deletes both profiles of a category one after the other, answering Yes to each confirmation.
TEST_F(ProfileEditor, DeletingAsksAndLeavesAnEmptyCategoryWithDeleteDisabled) {
  TAVProfile* first = Find("Xbox360 HD H264 Video");
  TAVProfile* second = Find("Xbox360 MCE HD MPEG2 Video");
  const int before = List().Count();
  // Lives through the whole edit, answering Yes to every confirmation and recording it.
  testing::MessageBoxWatcher watcher(QMessageBox::Yes);
  // The profile files its category as "XBox"; the editor still opens on that category, listed as
  // "Xbox".
  ASSERT_EQ(first->Category(), "XBox");
  TAVProfile* result = Edit(first, [&](QDialog& dialog) {
    // Opened on a profile whose category is written in other letter case.
    EXPECT_EQ(ExistingChild<QListWidget>(dialog, "lstCategory").currentItem()->text().toStdString(),
              "Xbox");
    auto& lines = ExistingChild<QListWidget>(dialog, "lstProfile");
    auto& remove = ExistingChild<QAction>(dialog, "actDelProfile");
    ASSERT_EQ(lines.count(), 2);
    EXPECT_EQ(lines.currentRow(), 0);
    EXPECT_TRUE(remove.isEnabled());
    // Choosing the second row shows its description, so the delete below removes that profile.
    lines.setCurrentRow(1);
    EXPECT_EQ(ExistingChild<QLineEdit>(dialog, "edtDescript").text().toStdString(),
              second->Description());
    QTest::mouseClick(ButtonOf(dialog, "actDelProfile"), Qt::LeftButton);
    // The line before the deleted one is shown.
    EXPECT_EQ(Lines(lines), (std::vector<std::string>{"Xbox360 HD H264 Video"}));
    EXPECT_EQ(lines.currentRow(), 0);
    EXPECT_EQ(ExistingChild<QLineEdit>(dialog, "edtDescript").text().toStdString(),
              "Xbox360 HD H264 Video");
    // Deleting the last row empties the category; with nothing current, delete and the description
    // field are disabled.
    QTest::mouseClick(ButtonOf(dialog, "actDelProfile"), Qt::LeftButton);
    EXPECT_EQ(lines.count(), 0);
    EXPECT_FALSE(remove.isEnabled());
    EXPECT_FALSE(ExistingChild<QLineEdit>(dialog, "edtDescript").isEnabled());
  });
  // One confirmation per deletion.
  ASSERT_EQ(watcher.seen.size(), 2U);
  EXPECT_EQ(watcher.seen[0].text.toStdString(), "Are you sure to delete the profile?");
  // Both profiles left the data module's list, not only the editor's rows.
  EXPECT_EQ(List().Count(), before - 2);
  // Neither a destroyed profile nor anything else is handed back.
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(List().ProfilesInCategory("Xbox").empty());
}

// Answering No keeps the profile: both MP4 rows stay, the count is unchanged and the editor hands
// back the profile it opened on.
TEST_F(ProfileEditor, DeletingIsUndoneByAnsweringNo) {
  TAVProfile* mp4 = Find("MPEG-4 Video (*.mp4)");
  const int before = List().Count();
  testing::MessageBoxWatcher watcher(QMessageBox::No);
  TAVProfile* result = Edit(mp4, [&](QDialog& dialog) {
    QTest::mouseClick(ButtonOf(dialog, "actDelProfile"), Qt::LeftButton);
    EXPECT_EQ(ExistingChild<QListWidget>(dialog, "lstProfile").count(), 2);
  });
  EXPECT_EQ(watcher.seen.size(), 1U);
  EXPECT_EQ(List().Count(), before);
  EXPECT_EQ(result, mp4);
}

// Saves through the tool bar's exit action, then builds a list as the next start would, catalogue
// first and the saved file over it, and finds the edit there.
TEST_F(ProfileEditor, SaveAndCloseWritesTheProfilesFileThatTheNextStartReads) {
  TAVProfile* mp4 = Find("MPEG-4 Video (*.mp4)");
  Edit(mp4, [](QDialog& dialog) {
    Choose(ExistingChild<QComboBox>(dialog, "cbbVideoBitrate"), QStringLiteral("2500"));
    auto& extension = ExistingChild<QLineEdit>(dialog, "edtExtension");
    extension.selectAll();
    // Blanks on both sides of " .m4v " are typed on purpose; the saved extension is ".m4v".
    QTest::keyClicks(&extension, " .m4v ");
    // The exit action saves and closes the editor within the same click.
    QTest::mouseClick(ButtonOf(dialog, "actExit"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
  });
  const std::string file = session.DataFolder() + "Profiles.ini";
  ASSERT_TRUE(std::filesystem::exists(file));
  profiles::TAVProfileList next_start;
  // A fresh list, apart from the data module: the built-in catalogue, then the saved profiles
  // loaded from the folder the configuration names.
  profiles::BuildCatalogue(next_start);
  profiles::LoadProfiles(next_start,
                         profiles::DataFolder{app::TAVConfiguration::GetAppDataFolder()});
  const std::vector<TAVProfile*> mp4s = next_start.ProfilesInCategory("MP4");
  // Still two MP4 profiles, the edited one first: loading did not add it as a third.
  ASSERT_EQ(mp4s.size(), 2U);
  auto* saved = dynamic_cast<TAVCustomVideoProfile*>(mp4s.front());
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->Description(), "MPEG-4 Video (*.mp4)");
  EXPECT_EQ(saved->VideoBitrate(), 2500);
  EXPECT_EQ(saved->Extension(), ".m4v");
}

// A failed save shows one box captioned "Error", answered with Ok, and does not close the editor.
TEST_F(ProfileEditor, ASaveThatFailsIsReportedAndTheEditorStaysOpen) {
  // A folder stands where the file would be written.
  std::filesystem::create_directories(session.DataFolder() + "Profiles.ini");
  testing::MessageBoxWatcher watcher(QMessageBox::Ok);
  Edit(Find("MPEG-4 Video (*.mp4)"), [&](QDialog& dialog) {
    QTest::mouseClick(ButtonOf(dialog, "actExit"), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
  });
  ASSERT_EQ(watcher.seen.size(), 1U);
  EXPECT_EQ(watcher.seen[0].caption.toStdString(), "Error");
}

// The availability label names the library the AMR profile needs, and is emptied when the AAC
// profile in the same list is chosen.
TEST_F(ProfileEditor, AProfileTheLoadedLibrariesCannotRunSaysWhy) {
  Edit(Find("AMR - Adaptive Multi-Rate (*.amr)"), [](QDialog& dialog) {
    auto& reason = ExistingChild<QLabel>(dialog, "lblAvailability");
    EXPECT_NE(reason.text().toStdString().find("libopencore_amrnb"), std::string::npos)
        << reason.text().toStdString();
    auto& lines = ExistingChild<QListWidget>(dialog, "lstProfile");
    lines.setCurrentItem(lines.findItems(QStringLiteral("AAC Audio"), Qt::MatchExactly).front());
    EXPECT_TRUE(reason.text().isEmpty()) << reason.text().toStdString();
  });
}

// Saves a picture of the editor on the H.264 MP4 profile into the screenshot folder, then reads it
// back.
TEST_F(ProfileEditor, Screenshots) {
  // Made after the fixture's QApplication and before the editor opens, as ScreenshotFolder
  // requires.
  const testing::ScreenshotFolder folder(session.Home() + "/screenshots");
  const QString path = folder.Path("profile-editor.png");
  Edit(Find("H.264/MPEG-4 AVC Video (*.mp4)"), [&](QDialog& dialog) {
    // Lets pending layout and paint events run so the grab shows the finished dialog.
    QApplication::processEvents();
    EXPECT_TRUE(dialog.grab().save(path, "PNG"));
  });
  const QImage image(path);
  // Reading the file back shows that a real picture was written, wider than 400 pixels.
  EXPECT_GT(image.width(), 400);
}

}  // namespace
}  // namespace zembra::ui
