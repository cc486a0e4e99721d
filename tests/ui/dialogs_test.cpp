/*
 * Drives the program's modal dialogs and desktop completion alerts under the offscreen Qt platform
 * and checks their layout, texts, defaults and results. Each test gets a fresh QApplication over
 * its own testing::UserSession, so the configuration file, the home folder and the recorded
 * desktop calls belong to that test alone. Dialog tests arm a ModalDialogDriver with a callback
 * that inspects and operates the dialog while it is open. They then call the blocking Run*, Show*
 * or Confirm* function and check its return value, the outputs it wrote and the driver's ran flag.
 * Alert tests find each new TAVDesktopAlert among the top-level widgets, watch its opacity and
 * geometry, and use QPointer to see it delete itself; error boxes are captured by
 * MessageBoxWatcher and desktop actions are checked through session.desktop_calls.
 */
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/configuration.h"
#include "maker_addresses.h"
#include "modal_dialog_driver.h"
#include "ui/data_module.h"
#include "ui/desktop_alert.h"
#include "ui_test_support.h"
#include "zembra_version.h"

namespace zembra::ui {
namespace {

using testing::Child;
using testing::ModalDialogDriver;
using testing::ReadText;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The offscreen platform says on every step of a fade that it cannot show opacity; the fade
// is checked through the property, so those lines are only noise.
QtMessageHandler standard_message_handler = nullptr;

// Drops only messages whose text begins with the offscreen plugin's refusal prefix. Every other
// message goes on to the handler that was installed before, and is dropped as well when there was
// none.
void QuietOffscreenPlatform(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
  if (message.startsWith(QLatin1StringView("This plugin does not support"))) return;
  if (standard_message_handler != nullptr) standard_message_handler(type, context, message);
}

// The offscreen application with the program's look, over a user session of the test's own.
class Dialogs : public ::testing::Test {
 protected:
  // The body runs after every member, QApplication included, has been built, so the style and
  // palette apply to that application. The previous handler is kept both for forwarding and for
  // restoring in the destructor.
  Dialogs() {
    standard_message_handler = qInstallMessageHandler(QuietOffscreenPlatform);
    // Fusion with its own standard palette keeps sizes and colours independent of the host's
    // desktop style, which the pixel checks and screenshots below rely on.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
  }
  // The destructor body runs before any member is destroyed, so leftover alerts are deleted while
  // the application still exists.
  ~Dialogs() override {
    qInstallMessageHandler(standard_message_handler);
    // Alerts left open by a failed expectation go before the application does.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      // Deleting a window here removes it from the top-level list only after the loop has taken
      // its copy of that list, so the iteration stays valid.
      if (qobject_cast<TAVDesktopAlert*>(window) != nullptr) delete window;
    }
  }

  // Members are built in declaration order and destroyed in reverse, so the session is set up
  // before the application and torn down after it.
  testing::UserSession session;
  // QApplication keeps references to argc and argv, so both are members that live as long as the
  // application.
  int argc = 1;
  // Nine chars hold the eight letters plus the terminating NUL; argv ends with a null pointer as C
  // requires.
  char program_name[9] = "ui_tests";
  char* argv[2] = {program_name, nullptr};
  QApplication application{argc, argv};
};

// Returns the first child push button whose text matches exactly. On no match it records a
// non-fatal failure and returns null, so callers either ASSERT on the result or pass it to Click,
// which stops on null.
QPushButton* Button(QWidget& parent, const QString& text) {
  for (QPushButton* button : parent.findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

// Collects every label with exactly this text; tests expect a size of one to prove a text appears
// once and only once.
std::vector<QLabel*> LabelsSaying(QWidget& parent, const QString& text) {
  std::vector<QLabel*> found;
  for (QLabel* label : parent.findChildren<QLabel*>()) {
    if (label->text() == text) found.push_back(label);
  }
  return found;
}

void Click(QWidget* widget) {
  // ASSERT in a void helper returns only from this helper, so a missing widget fails the test
  // while the caller's callback goes on.
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton);
}

// Replaces the text as typed keys; other than Latin text arrives as an input method commits it.
void Type(QLineEdit* edit, const QString& text) {
  // Selecting all and deleting first makes each call replace the text, so typing an empty string
  // leaves the field empty.
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  // Characters below 0x80 go through key clicks, as a user's typing would; for example "/srv/影片"
  // sends five key clicks and inserts the last two characters.
  for (const QChar character : text) {
    if (character.unicode() < 0x80) {
      QTest::keyClicks(edit, QString(character));
    } else {
      edit->insert(QString(character));
    }
  }
}

// Fixed size, centred on the screen.
void ExpectFixedAndCentred(QDialog& dialog) {
  // Equal minimum and maximum sizes mean the user cannot resize the dialog.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << dialog.objectName().toStdString();
  const QPoint screen_centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  const QPoint centre = dialog.geometry().center();
  // A Manhattan distance of at most 2 pixels allows for integer rounding when an odd-sized dialog
  // is centred; an offset of (1, 1) still passes.
  EXPECT_LE((centre - screen_centre).manhattanLength(), 2) << dialog.objectName().toStdString();
}

// Keeps only top-level widgets that are alerts; qobject_cast gives null for any other window.
std::vector<TAVDesktopAlert*> Alerts() {
  std::vector<TAVDesktopAlert*> alerts;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* alert = qobject_cast<TAVDesktopAlert*>(window)) alerts.push_back(alert);
  }
  return alerts;
}

// Shows an alert for `file` and returns it.
TAVDesktopAlert* ShowAlert(const std::string& file, std::chrono::milliseconds display_time) {
  // Snapshot taken before showing, so the new alert is told apart from alerts still open from
  // earlier steps; the first alert not in the snapshot is returned, or null with a recorded
  // failure.
  const std::vector<TAVDesktopAlert*> before = Alerts();
  ShowCompletionAlert(file, display_time);
  for (TAVDesktopAlert* alert : Alerts()) {
    if (std::find(before.begin(), before.end(), alert) == before.end()) return alert;
  }
  ADD_FAILURE() << "no alert for " << file;
  return nullptr;
}

// Opens Options on a default configuration, checks the General page, switches to Performance and
// leaves by the closing button, so RunOptions must return false.
TEST_F(Dialogs, OptionsShowsTheSettingsTreeWithBothPages) {
  app::TAVConfiguration configuration;
  ModalDialogDriver driver([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle().toStdString(), "设置");
    ExpectFixedAndCentred(dialog);
    auto* tree = Child<QTreeWidget>(dialog, "tvOptions");
    auto* pages = Child<QStackedWidget>(dialog, "plOptions");
    auto* threads = Child<QComboBox>(dialog, "cbbThreadCnt");
    auto* simultaneous = Child<QComboBox>(dialog, "cbbSimultaneous");
    auto* priority = Child<QSlider>(dialog, "tbPriority");
    auto* alert = Child<QCheckBox>(dialog, "chkAlert");
    ASSERT_TRUE(tree && pages && threads && simultaneous && priority && alert);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(), "General");
    EXPECT_EQ(tree->topLevelItem(1)->text(0).toStdString(), "Performance");
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    EXPECT_EQ(dialog.focusWidget(), tree);
    EXPECT_EQ(pages->currentIndex(), 0);
    // Page 0 holds the output folder edit and the alert check box.
    EXPECT_TRUE(pages->currentWidget()->isAncestorOf(Child<QLineEdit>(dialog, "edtOutputFolder")));
    EXPECT_TRUE(pages->currentWidget()->isAncestorOf(alert));
    EXPECT_NE(Child<QWidget>(dialog, "edtOutputFolderBrowse"), nullptr);
    EXPECT_EQ(LabelsSaying(dialog, "输出文件夹").size(), 1U);
    EXPECT_EQ(alert->text().toStdString(), "完成后右下角提示");
    EXPECT_EQ(alert->layoutDirection(), Qt::RightToLeft);  // text on the left

    // Selecting the second tree item must switch the stacked widget to page 1.
    tree->setCurrentItem(tree->topLevelItem(1));
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_TRUE(pages->currentWidget()->isAncestorOf(priority));
    EXPECT_TRUE(pages->currentWidget()->isAncestorOf(threads));
    EXPECT_TRUE(pages->currentWidget()->isAncestorOf(simultaneous));
    EXPECT_EQ(priority->minimum(), 0);
    EXPECT_EQ(priority->maximum(), 5);
    EXPECT_FALSE(priority->toolTip().isEmpty());
    for (const char* text : {"线程速度", "低", "高", "CPU数", "同时转换数"}) {
      EXPECT_EQ(LabelsSaying(dialog, text).size(), 1U) << text;
    }
    // 33 entries: index 0 for automatic, then one per count from 1 to 32, so the index equals the
    // stored thread count.
    ASSERT_EQ(threads->count(), 33);
    EXPECT_EQ(threads->itemText(0).toStdString(), "Automatic(use all CPU(s))");
    for (int count = 1; count <= 32; ++count) {
      EXPECT_EQ(threads->itemText(count), QString::number(count));
    }
    // 17 entries, with the unlimited entry at index 0 and counts 1 to 16 after it; a default
    // configuration shows the unlimited entry.
    ASSERT_EQ(simultaneous->count(), 17);
    EXPECT_EQ(simultaneous->currentText().toStdString(), "不限");
    for (int count = 1; count <= 16; ++count) {
      EXPECT_EQ(simultaneous->itemText(count), QString::number(count));
    }
    QPushButton* ok = Button(dialog, "确定");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    Click(Button(dialog, "关闭"));
  });
  // A null parent is accepted; leaving by the closing button must report not accepted.
  EXPECT_FALSE(RunOptions(nullptr, configuration));
  EXPECT_TRUE(driver.ran);
}

// Table-driven: each case saves a starting configuration, checks the dialog loaded it, applies an
// edit and leaves by a named button. Afterwards both the in-memory configuration and a fresh load
// of Config.Xml must hold the expected values.
TEST_F(Dialogs, OptionsLoadsTheConfigurationAndAcceptingSavesIt) {
  struct Values {
    int thread_count;
    int priority;
    const char* folder;  // "~" stands for the session's home
    bool alert;
    int simultaneous;
  };
  struct Case {
    const char* what;
    Values before;
    std::function<void(QDialog&)> edit;
    const char* button;
    bool accepted;
    Values after;  // in memory and in Config.Xml
  };
  const std::string home = session.Home();
  // Turns a leading "~" into the session home, so "~/Conversion" becomes home + "/Conversion";
  // other paths pass unchanged.
  auto expand = [&home](const char* folder) {
    const std::string text = folder;
    return text.starts_with("~") ? home + text.substr(1) : text;
  };
  // Combo indices equal the stored numbers: choosing the item "4" stores 4, and the automatic and
  // unlimited items at index 0 store 0.
  const Case cases[] = {
      {"Automatic stores 0",
       {4, 2, "~/Conversion", true, 0},
       [](QDialog& dialog) {
         auto* threads = Child<QComboBox>(dialog, "cbbThreadCnt");
         threads->setCurrentIndex(threads->findText("Automatic(use all CPU(s))"));
       },
       "确定",
       true,
       {0, 2, "~/Conversion", true, 0}},
      {"4 stores 4",
       {0, 2, "~/Conversion", true, 0},
       [](QDialog& dialog) {
         auto* threads = Child<QComboBox>(dialog, "cbbThreadCnt");
         threads->setCurrentIndex(threads->findText("4"));
       },
       "确定",
       true,
       {4, 2, "~/Conversion", true, 0}},
      {"2 conversions at once stores 2",
       {0, 2, "~/Conversion", true, 0},
       [](QDialog& dialog) {
         auto* simultaneous = Child<QComboBox>(dialog, "cbbSimultaneous");
         simultaneous->setCurrentIndex(simultaneous->findText("2"));
       },
       "确定",
       true,
       {0, 2, "~/Conversion", true, 2}},
      {"no limit stores 0",
       {0, 2, "~/Conversion", true, 5},
       [](QDialog& dialog) {
         auto* simultaneous = Child<QComboBox>(dialog, "cbbSimultaneous");
         simultaneous->setCurrentIndex(simultaneous->findText("不限"));
       },
       "确定",
       true,
       {0, 2, "~/Conversion", true, 0}},
      {"priority, folder and alert",
       {8, 2, "~/Conversion", true, 3},
       [](QDialog& dialog) {
         auto* priority = Child<QSlider>(dialog, "tbPriority");
         // The slider starts at 2 from the saved configuration; one Right key while it has focus
         // moves it to 3.
         priority->setFocus();
         QTest::keyClick(priority, Qt::Key_Right);
         // The non-Latin folder name exercises Type's insert path.
         Type(Child<QLineEdit>(dialog, "edtOutputFolder"), "/srv/影片");
         Click(Child<QCheckBox>(dialog, "chkAlert"));
       },
       "确定",
       true,
       {8, 3, "/srv/影片", false, 3}},
      {"closing changes nothing",
       {32, 1, "/srv/a", false, 16},
       [](QDialog& dialog) {
         // Every field is changed before closing, so each value proves that the close path writes
         // nothing back.
         Child<QComboBox>(dialog, "cbbThreadCnt")->setCurrentIndex(2);
         Child<QComboBox>(dialog, "cbbSimultaneous")->setCurrentIndex(1);
         Child<QSlider>(dialog, "tbPriority")->setValue(3);
         Type(Child<QLineEdit>(dialog, "edtOutputFolder"), "/elsewhere");
         Click(Child<QCheckBox>(dialog, "chkAlert"));
       },
       "关闭",
       false,
       {32, 1, "/srv/a", false, 16}},
  };
  // Save writes Config.Xml into the session's data folder, where it is read back below.
  const std::string config_file = session.DataFolder() + "Config.Xml";
  for (const Case& c : cases) {
    app::TAVConfiguration configuration;
    configuration.PerformanceOptions().SetThreadCount(c.before.thread_count);
    configuration.PerformanceOptions().SetThreadPrority(c.before.priority);
    configuration.SetOutputFolder(expand(c.before.folder));
    configuration.SetShowAlert(c.before.alert);
    configuration.PerformanceOptions().SetSimultaneousConversions(c.before.simultaneous);
    // Saved before the dialog runs, so the file already holds the before values and its bytes can
    // be compared after a rejected run.
    configuration.Save();
    const std::string saved_before = ReadText(config_file);

    // Captures by reference are fine because c and expand outlive the driver within this loop
    // iteration.
    ModalDialogDriver driver([&c, &expand](QDialog& dialog) {
      // Loaded from the configuration.
      EXPECT_EQ(Child<QComboBox>(dialog, "cbbThreadCnt")->currentIndex(), c.before.thread_count)
          << c.what;
      EXPECT_EQ(Child<QSlider>(dialog, "tbPriority")->value(), c.before.priority) << c.what;
      EXPECT_EQ(Child<QLineEdit>(dialog, "edtOutputFolder")->text().toStdString(),
                expand(c.before.folder))
          << c.what;
      EXPECT_EQ(Child<QCheckBox>(dialog, "chkAlert")->isChecked(), c.before.alert) << c.what;
      EXPECT_EQ(Child<QComboBox>(dialog, "cbbSimultaneous")->currentIndex(), c.before.simultaneous)
          << c.what;
      c.edit(dialog);
      Click(Button(dialog, c.button));
    });
    EXPECT_EQ(RunOptions(nullptr, configuration), c.accepted) << c.what;
    EXPECT_TRUE(driver.ran) << c.what;

    // A separate object reads the file back, so a value held only in memory would fail here.
    app::TAVConfiguration stored;
    ASSERT_TRUE(stored.LoadFromFile(config_file)) << c.what;
    for (const app::TAVConfiguration* read : {&configuration, &stored}) {
      EXPECT_EQ(read->PerformanceOptions().ThreadCount(), c.after.thread_count) << c.what;
      EXPECT_EQ(read->PerformanceOptions().ThreadPrority(), c.after.priority) << c.what;
      EXPECT_EQ(read->OutputFolder(), expand(c.after.folder)) << c.what;
      EXPECT_EQ(read->ShowAlert(), c.after.alert) << c.what;
      EXPECT_EQ(read->PerformanceOptions().SimultaneousConversions(), c.after.simultaneous)
          << c.what;
    }
    // For a rejected run the file must be byte-for-byte what was saved before, not only equal in
    // value.
    if (!c.accepted) {
      EXPECT_EQ(ReadText(config_file), saved_before) << c.what;
    }
  }
}

// Points XDG_DATA_HOME at a plain file, so creating the data folder below it fails when the
// accepted values are saved.
TEST_F(Dialogs, OptionsShowsWhyTheConfigurationCouldNotBeSaved) {
  // The data folder cannot be made where a file stands in its way.
  const std::string blocker = session.Home() + "/blocked";
  // The temporary ofstream writes and closes at the end of this statement, leaving a file in the
  // folder's way.
  std::ofstream(blocker) << "x";
  testing::ScopedEnvironment data_home("XDG_DATA_HOME", blocker);
  app::TAVConfiguration configuration;
  // Answers each message box with Ok and records its caption and text in seen.
  testing::MessageBoxWatcher boxes(QMessageBox::Ok);
  ModalDialogDriver driver([](QDialog& dialog) {
    // Index 6 of the thread combo stands for six threads.
    Child<QComboBox>(dialog, "cbbThreadCnt")->setCurrentIndex(6);
    Click(Button(dialog, "确定"));
  });
  // Accepted all the same: the values hold for this run and the save at exit tries again.
  EXPECT_TRUE(RunOptions(nullptr, configuration));
  // The in-memory value is set even though the save failed.
  EXPECT_EQ(configuration.PerformanceOptions().ThreadCount(), 6);
  ASSERT_EQ(boxes.seen.size(), 1U);
  EXPECT_EQ(boxes.seen[0].caption.toStdString(), "Error");
  EXPECT_TRUE(boxes.seen[0].text.startsWith("Cannot create")) << boxes.seen[0].text.toStdString();
}

// Add must enable only when both fields are non-empty after trimming, and Enter must not accept
// while it is disabled. Outputs are written trimmed on acceptance and left untouched on rejection.
TEST_F(Dialogs, CategoryAcceptsOnlyWithBothFieldsAndReturnsThemTrimmed) {
  struct Step {
    const char* name;
    const char* folder;
    bool add_enabled;
  };
  struct Case {
    const char* what;
    bool is_new;
    const char* caption;
    const char* shown_name;
    const char* shown_folder;
    std::vector<Step> steps;
    std::vector<const char*> finish;  // buttons clicked, or "Enter"
    bool accepted;
    std::string name;  // afterwards; given as "Music" and "/srv/music"
    std::string folder;
  };
  // Examples: "   " with "" keeps add disabled, and " 电影 " with "  " still does, since the folder
  // is blank after trimming; " 电影 " with " /srv/films " enables it and yields "电影" and
  // "/srv/films". Trimming touches only both ends, so "/srv/music/ " keeps its trailing slash. New
  // cases show empty fields even though "Music" and "/srv/music" are passed in.
  const Case cases[] = {
      {"new, typed and added",
       true,
       "New Category",
       "",
       "",
       {{"   ", "", false}, {" 电影 ", "  ", false}, {" 电影 ", " /srv/films ", true}},
       {"添加"},
       true,
       "电影",
       "/srv/films"},
      {"new, Enter while the folder is blank",
       true,
       "New Category",
       "",
       "",
       {{"Films", "  ", false}},
       {"Enter", "放弃"},
       false,
       "Music",
       "/srv/music"},
      {"new, Enter once both are there",
       true,
       "New Category",
       "",
       "",
       {{"Films", "/srv/films", true}},
       {"Enter"},
       true,
       "Films",
       "/srv/films"},
      {"properties, renamed",
       false,
       "Category Properties",
       "Music",
       "/srv/music",
       {{"", "/srv/music", false}, {"  Songs\t", "/srv/music/ ", true}},
       {"添加"},
       true,
       "Songs",
       "/srv/music/"},
      {"properties, given up",
       false,
       "Category Properties",
       "Music",
       "/srv/music",
       {{"Other", "/other", true}},
       {"放弃"},
       false,
       "Music",
       "/srv/music"},
  };
  for (const Case& c : cases) {
    // Reset for each case; a rejected run must leave these exact strings.
    std::string name = "Music";
    std::string folder = "/srv/music";
    ModalDialogDriver driver([&c](QDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle().toStdString(), c.caption) << c.what;
      ExpectFixedAndCentred(dialog);
      EXPECT_EQ(LabelsSaying(dialog, "名称").size(), 1U) << c.what;
      EXPECT_EQ(LabelsSaying(dialog, "路径:").size(), 1U) << c.what;
      auto* name_edit = Child<QLineEdit>(dialog, "edtName");
      auto* path_edit = Child<QLineEdit>(dialog, "edtPath");
      QPushButton* add = Button(dialog, "添加");
      ASSERT_TRUE(name_edit && path_edit && add && Button(dialog, "放弃"));
      EXPECT_TRUE(add->isDefault()) << c.what;
      EXPECT_EQ(name_edit->text().toStdString(), c.shown_name) << c.what;
      EXPECT_EQ(path_edit->text().toStdString(), c.shown_folder) << c.what;
      // A new category starts with add disabled because both fields are empty; properties start
      // enabled with the current values filled in.
      EXPECT_EQ(add->isEnabled(), !c.is_new) << c.what;
      for (const Step& step : c.steps) {
        Type(name_edit, QString::fromUtf8(step.name));
        Type(path_edit, QString::fromUtf8(step.folder));
        EXPECT_EQ(add->isEnabled(), step.add_enabled)
            << c.what << ": " << step.name << "|" << step.folder;
      }
      for (const char* finish : c.finish) {
        // Enter goes to the path edit. In the blank-folder case it must not accept, so 放弃 is still
        // needed to close the dialog.
        if (std::string_view(finish) == "Enter") {
          QTest::keyClick(path_edit, Qt::Key_Return);
        } else {
          Click(Button(dialog, QString::fromUtf8(finish)));
        }
      }
    });
    EXPECT_EQ(RunCategory(nullptr, name, folder, c.is_new), c.accepted) << c.what;
    EXPECT_TRUE(driver.ran) << c.what;
    EXPECT_EQ(name, c.name) << c.what;
    EXPECT_EQ(folder, c.folder) << c.what;
  }
}

// Two drivers: the category callback clicks the browse button, which opens a file dialog that the
// second driver handles. The category callback then goes on with the folder already in the path
// edit.
TEST_F(Dialogs, CategoryBrowsesFromTheOutputFolder) {
  const QString output_folder = QString::fromStdString(session.Home() + "/Conversion");
  const QString chosen = output_folder + QStringLiteral("/Films");
  ASSERT_TRUE(QDir().mkpath(chosen));
  // Stores the output folder in the configuration reached through app::AVConfiguration(); the file
  // dialog must open there.
  app::AVConfiguration().SetOutputFolder(output_folder.toStdString());

  QString opened_at;
  ModalDialogDriver folder_dialog(
      [&](QDialog& dialog) {
        // The FileDialog selector makes this callback receive a QFileDialog, so the static cast
        // holds.
        auto& files = static_cast<QFileDialog&>(dialog);
        opened_at = files.directory().absolutePath();
        files.setDirectory(chosen);
        dialog.accept();  // QFileDialog's own, which takes the folder shown
      },
      ModalDialogDriver::FileDialog());
  ModalDialogDriver category(
      [&](QDialog& dialog) {
        Type(Child<QLineEdit>(dialog, "edtName"), "Films");
        Click(Child<QWidget>(dialog, "edtPathBrowse"));  // returns once a folder was chosen
        EXPECT_EQ(Child<QLineEdit>(dialog, "edtPath")->text(), chosen);
        Click(Button(dialog, "添加"));
      },
      ModalDialogDriver::Named("FormCategory"));
  // Empty going in; a new category starts with blank fields either way.
  std::string name;
  std::string folder;
  EXPECT_TRUE(RunCategory(nullptr, name, folder, true));
  EXPECT_TRUE(folder_dialog.ran);
  EXPECT_EQ(opened_at, output_folder);
  EXPECT_EQ(name, "Films");
  EXPECT_EQ(folder, chosen.toStdString());
}

// Whatever the caller passes, the dialog opens with source unchecked and target checked, and the
// outputs change only when it is accepted.
TEST_F(Dialogs, DeleteKeepsSourcesAndDeletesConvertedFilesByDefault) {
  struct Case {
    const char* what;
    std::vector<const char*> toggled;
    const char* finish;  // a button, "Enter" or "Escape"
    bool accepted;
    bool delete_source;  // afterwards; true and false going in
    bool delete_target;
  };
  // Each case starts from true and false. Toggling both and pressing 是 gives true and false again,
  // the same as a rejection, so only the return value tells them apart; 否 after toggling source
  // leaves true and false.
  const Case cases[] = {
      {"untouched, 是", {}, "是", true, false, true},
      {"untouched, Enter", {}, "Enter", true, false, true},
      {"both toggled, 是", {"chkSource", "chkTarget"}, "是", true, true, false},
      {"否", {"chkSource"}, "否", false, true, false},
      {"Escape", {}, "Escape", false, true, false},
  };
  for (const Case& c : cases) {
    bool delete_source = true;
    bool delete_target = false;
    ModalDialogDriver driver([&c](QDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle().toStdString(), "提示框") << c.what;
      ExpectFixedAndCentred(dialog);
      EXPECT_EQ(LabelsSaying(dialog, "删除所选？？").size(), 1U) << c.what;
      auto* source = Child<QCheckBox>(dialog, "chkSource");
      auto* target = Child<QCheckBox>(dialog, "chkTarget");
      ASSERT_TRUE(source && target);
      EXPECT_EQ(source->text().toStdString(), "删除原文件");
      EXPECT_EQ(target->text().toStdString(), "删除转换完的文件");
      EXPECT_FALSE(source->isChecked()) << c.what;
      EXPECT_TRUE(target->isChecked()) << c.what;
      QPushButton* yes = Button(dialog, "是");
      ASSERT_TRUE(yes && Button(dialog, "否"));
      EXPECT_TRUE(yes->isDefault());
      for (const char* box : c.toggled) Click(Child<QCheckBox>(dialog, box));
      const std::string_view finish = c.finish;
      if (finish == "Enter" || finish == "Escape") {
        // Keys go to the dialog itself: Enter must accept through the default 是 button, Escape
        // must reject.
        QTest::keyClick(&dialog, finish == "Enter" ? Qt::Key_Return : Qt::Key_Escape);
      } else {
        Click(Button(dialog, QString::fromUtf8(c.finish)));
      }
    });
    EXPECT_EQ(RunDelete(nullptr, delete_source, delete_target), c.accepted) << c.what;
    EXPECT_TRUE(driver.ran) << c.what;
    EXPECT_EQ(delete_source, c.delete_source) << c.what;
    EXPECT_EQ(delete_target, c.delete_target) << c.what;
  }
}

// Checks the version text, the acknowledgements, the icon above the version, and the link label's
// look. Clicking the link must record one open call while the dialog stays open.
TEST_F(Dialogs, AboutShowsTheVersionAndOpensTheHomePage) {
  ModalDialogDriver driver([this](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle().toStdString(), "About...");
    ExpectFixedAndCentred(dialog);
    auto* version = Child<QLabel>(dialog, "lblVersion");
    auto* url = Child<QLabel>(dialog, "lblUrl");
    ASSERT_TRUE(version && url);
    EXPECT_EQ(version->text().toStdString(),
              std::string("Zembra免费视频转换器 ") + ZEMBRA_VERSION_TEXT);
    EXPECT_FALSE(std::string(ZEMBRA_VERSION_TEXT).empty());
    // The version label must use a larger font than the dialog.
    EXPECT_GT(version->font().pointSizeF(), dialog.font().pointSizeF());
    // The acknowledgements name what the program stands on.
    bool thanked = false;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
      const QString text = label->text();
      // One label must hold all four names; spreading them over several labels fails.
      thanked = thanked || (text.contains("FFmpeg") && text.contains("Qt") &&
                            text.contains("SQLite") && text.contains("libdvdread"));
    }
    EXPECT_TRUE(thanked);
    auto* icon = Child<QLabel>(dialog, "imgIcon");
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_GT(version->y(), icon->y());  // the icon at the top

    EXPECT_EQ(url->text().toStdString(), ZEMBRA_HOME_PAGE_URL);
    EXPECT_TRUE(url->font().underline());
    EXPECT_EQ(url->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(url->palette().color(QPalette::WindowText), QColor(Qt::blue));
    // No desktop call may happen before the click; the click records exactly "open " followed by
    // the home page URL.
    EXPECT_TRUE(session.desktop_calls.empty());
    Click(url);
    EXPECT_EQ(session.desktop_calls,
              std::vector<std::string>{std::string("open ") + ZEMBRA_HOME_PAGE_URL});
    EXPECT_TRUE(dialog.isVisible());
    QPushButton* ok = Button(dialog, "OK");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    Click(ok);
  });
  ShowAbout(nullptr);
  EXPECT_TRUE(driver.ran);
  // Leaving by OK adds no further call.
  EXPECT_EQ(session.desktop_calls.size(), 1U);
}

// Checks the alert's frameless tool window, its 270 by 150 size at the bottom right of the
// available area, its texts, its button geometry and its fade-in. It also checks how a long path
// is elided and that each alert deletes itself once closed.
TEST_F(Dialogs, AlertSitsAtTheBottomRightAndNamesTheFile) {
  const std::string file = session.Home() + "/Conversion/clip.mp4";
  TAVDesktopAlert* alert = ShowAlert(file, 60s);
  ASSERT_NE(alert, nullptr);
  // QPointer turns null once the alert is deleted, which is how closing is seen to destroy it.
  const QPointer<TAVDesktopAlert> alert_alive = alert;
  EXPECT_TRUE(alert->isVisible());
  EXPECT_EQ(alert->windowType(), Qt::Tool);
  EXPECT_TRUE(alert->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(alert->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(alert->size(), QSize(270, 150));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(alert->geometry().bottomRight(), area.bottomRight());
  EXPECT_EQ(alert->File().toStdString(), file);

  EXPECT_EQ(Child<QLabel>(*alert, "lblHeader")->text().toStdString(), "转换完成");
  EXPECT_EQ(Child<QLabel>(*alert, "lblMessage")->text().toStdString(), file + " 点我打开文件目录.");
  EXPECT_FALSE(Child<QLabel>(*alert, "imgPicture")->pixmap().isNull());
  QPushButton* folder = Button(*alert, "Folder");
  QPushButton* close = Button(*alert, "Close");
  ASSERT_TRUE(folder && close);
  // Buttons at x 105 and 195, each 60 wide, leave a 30 pixel gap between them and end at 255, 15
  // pixels inside the 270-wide alert.
  EXPECT_EQ(folder->geometry().x(), 105);
  EXPECT_EQ(folder->size(), QSize(60, 23));
  EXPECT_EQ(close->geometry().x(), 195);
  EXPECT_EQ(close->size(), QSize(60, 23));
  // Side by side near the bottom, inside the alert.
  EXPECT_EQ(folder->y(), close->y());
  // With a height of 150 and buttons 23 high, a y of at least 107 keeps the row within 20 pixels
  // of the bottom; a bottom of at most 149 keeps it inside.
  EXPECT_GE(folder->y(), 150 - 23 - 20);
  EXPECT_LE(folder->geometry().bottom(), 149);

  // It fades in.
  EXPECT_TRUE(QTest::qWaitFor([&] { return alert->windowOpacity() == 1.0; }, 3000));

  // A long path is cut in its middle so that the message still fits; the tool tip has it whole.
  const std::string long_file = session.Home() + "/" + std::string(30, 'a') + "/" +
                                std::string(40, 'b') + "/" + std::string(30, 'c') + "/clip.mp4";
  // Segments of 30, 40 and 30 characters make the path too long for the label. The expected text
  // keeps the file name and the suffix, and shows U+2026 where the middle was cut.
  TAVDesktopAlert* long_alert = ShowAlert(long_file, 60s);
  ASSERT_NE(long_alert, nullptr);
  const QPointer<TAVDesktopAlert> long_alert_alive = long_alert;
  auto* message = Child<QLabel>(*long_alert, "lblMessage");
  EXPECT_TRUE(message->text().endsWith("clip.mp4 点我打开文件目录."))
      << message->text().toStdString();
  EXPECT_TRUE(message->text().contains(QChar(0x2026)));
  EXPECT_EQ(message->toolTip().toStdString(), long_file + " 点我打开文件目录.");
  // heightForWidth at the label's width being no more than its height means the wrapped text fits
  // without clipping.
  EXPECT_LE(message->heightForWidth(message->width()), message->height());

  // Both alerts are closed; the wait lets the event loop run until both are deleted.
  Click(Button(*alert, "Close"));
  Click(Button(*long_alert, "Close"));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return alert_alive.isNull() && long_alert_alive.isNull(); }, 3000));
}

// Each case shows an alert for an existing or a missing file, then clicks either the Folder button
// or the message label. Existing files record "file <path>"; missing ones record no call and raise
// one Error box.
TEST_F(Dialogs, AlertOpensTheFolderOfTheFileOrSaysItIsGone) {
  const std::string existing = session.Home() + "/clip.mp4";
  std::ofstream(existing) << "x";
  const std::string missing = session.Home() + "/gone.mp4";
  struct Case {
    const char* what;
    std::string file;
    const char* clicked;  // a button's text or the message label's name
    std::vector<std::string> calls;
    const char* box;  // the error box's text, or null for none
  };
  const Case cases[] = {
      {"Folder, existing file", existing, "Folder", {"file " + existing}, nullptr},
      {"message, existing file", existing, "lblMessage", {"file " + existing}, nullptr},
      {"Folder, missing file", missing, "Folder", {}, "does not exists."},
      {"message, missing file", missing, "lblMessage", {}, "does not exists."},
  };
  for (const Case& c : cases) {
    // Cleared so each case's calls are compared on their own.
    session.desktop_calls.clear();
    TAVDesktopAlert* alert = ShowAlert(c.file, 60s);
    ASSERT_NE(alert, nullptr) << c.what;
    const QPointer<TAVDesktopAlert> alive = alert;
    // Made per case so that boxes.seen holds only this case's boxes.
    testing::MessageBoxWatcher boxes(QMessageBox::Ok);
    if (std::string_view(c.clicked) == "lblMessage") {
      Click(Child<QLabel>(*alert, "lblMessage"));
    } else {
      Click(Button(*alert, c.clicked));
    }
    EXPECT_EQ(session.desktop_calls, c.calls) << c.what;
    if (c.box == nullptr) {
      EXPECT_TRUE(boxes.seen.empty()) << c.what;
    } else {
      ASSERT_EQ(boxes.seen.size(), 1U) << c.what;
      EXPECT_EQ(boxes.seen[0].caption.toStdString(), "Error");
      EXPECT_EQ(boxes.seen[0].text.toStdString(), c.file + " does not exists.") << c.what;
    }
    // The alert stays either way.
    ASSERT_FALSE(alive.isNull()) << c.what;
    EXPECT_TRUE(alert->isVisible()) << c.what;
    // Closed here so the next case's ShowAlert finds a newly created alert.
    alert->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 3000)) << c.what;
  }
}

// With a display time of 300 ms the alert must reach full opacity, then drop below it while fading
// out, and finally delete itself within 5 seconds.
TEST_F(Dialogs, AlertClosesItselfAfterItsDisplayTime) {
  QPointer<TAVDesktopAlert> alert = ShowAlert(session.Home() + "/clip.mp4", 300ms);
  ASSERT_FALSE(alert.isNull());
  double lowest_opacity_seen = 1.0;
  bool was_opaque = false;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        if (alert.isNull()) return true;
        // The lowest opacity is tracked only after full opacity was seen, so values from the
        // fade-in are not mistaken for a fade-out.
        was_opaque = was_opaque || alert->windowOpacity() == 1.0;
        if (was_opaque) lowest_opacity_seen = std::min(lowest_opacity_seen, alert->windowOpacity());
        return false;
      },
      5000));
  EXPECT_TRUE(was_opaque);
  EXPECT_LT(lowest_opacity_seen, 1.0);  // it faded out before going
  EXPECT_TRUE(Alerts().empty());
}

// With two alerts open, the first takes the bottom right and the second sits right-aligned wholly
// above it. Once the first is gone, a third alert takes the first's exact rectangle.
TEST_F(Dialogs, AlertsOnScreenTogetherStackUpwards) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  TAVDesktopAlert* first = ShowAlert(session.Home() + "/a.mp4", 60s);
  TAVDesktopAlert* second = ShowAlert(session.Home() + "/b.mp4", 60s);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const QRect first_place = first->geometry();
  const QRect second_place = second->geometry();
  EXPECT_FALSE(first_place.intersects(second_place));
  EXPECT_EQ(first_place.bottomRight(), area.bottomRight());
  EXPECT_EQ(second_place.right(), area.right());
  EXPECT_LT(second_place.bottom(), first_place.top());

  // The bottom place is free again once its alert has gone; the new one takes it.
  const QPointer<TAVDesktopAlert> first_alive = first;
  Click(Button(*first, "Close"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return first_alive.isNull(); }, 3000));
  TAVDesktopAlert* third = ShowAlert(session.Home() + "/c.mp4", 60s);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->geometry(), first_place);
}

// Dragging the message label moves the alert by the pointer's travel, and the release after a drag
// opens nothing.
TEST_F(Dialogs, AlertMovesWhereItIsDraggedWithoutOpeningAnything) {
  TAVDesktopAlert* alert = ShowAlert(session.Home() + "/clip.mp4", 60s);
  ASSERT_NE(alert, nullptr);
  const QPoint start = alert->pos();
  auto* message = Child<QLabel>(*alert, "lblMessage");
  const QPoint grip = message->rect().center();
  // Positions are the label's own, which moves with the alert under the pointer.
  QTest::mousePress(message, Qt::LeftButton, {}, grip);
  // First move: 60 left and 40 up from the grip, so the alert moves by (-60, -40).
  QTest::mouseMove(message, grip + QPoint(-60, -40));
  EXPECT_EQ(alert->pos(), start + QPoint(-60, -40));
  // The label has moved with the alert, so grip + (-10, 0) is 10 more pixels to the left: (-70,
  // -40) in total.
  QTest::mouseMove(message, grip + QPoint(-10, 0));
  EXPECT_EQ(alert->pos(), start + QPoint(-70, -40));
  // A release at the grip after a drag keeps the position and must not count as a click on the
  // message.
  QTest::mouseRelease(message, Qt::LeftButton, {}, grip);
  EXPECT_EQ(alert->pos(), start + QPoint(-70, -40));
  EXPECT_TRUE(session.desktop_calls.empty());
}

// Cancel, Escape and Enter return false; the immediate shutdown button and an expired count return
// true. No case records a desktop call from ConfirmShutdown itself.
TEST_F(Dialogs, ShutdownCountsDownAndCanBeCancelled) {
  struct Case {
    const char* what;
    std::chrono::seconds count_down;
    const char* action;  // a button, "Escape", "Enter" or null to wait
    bool shut_down;
  };
  const Case cases[] = {
      {"取消", 60s, "取消", false},    {"Escape", 60s, "Escape", false},
      {"Enter", 60s, "Enter", false},  {"立即关机", 60s, "立即关机", true},
      {"runs out", 1s, nullptr, true},
  };
  for (const Case& c : cases) {
    ModalDialogDriver driver([&c](QDialog& dialog) {
      ExpectFixedAndCentred(dialog);
      // The label shows the starting count in seconds, for example 60 for a 60 s count down.
      EXPECT_EQ(Child<QLabel>(dialog, "lblCountDown")->text(),
                QString::fromUtf8("%1 秒后关机").arg(c.count_down.count()))
          << c.what;
      ASSERT_TRUE(Button(dialog, "取消") && Button(dialog, "立即关机"));
      // Without an action the callback returns, and the count down must end the dialog by itself.
      if (c.action == nullptr) return;
      const std::string_view action = c.action;
      if (action == "Escape" || action == "Enter") {
        QTest::keyClick(&dialog, action == "Enter" ? Qt::Key_Return : Qt::Key_Escape);
      } else {
        Click(Button(dialog, QString::fromUtf8(c.action)));
      }
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ConfirmShutdown(nullptr, c.count_down), c.shut_down) << c.what;
    EXPECT_TRUE(driver.ran) << c.what;
    if (c.action == nullptr) {
      // A 1 s count must take at least 900 ms; 100 ms is allowed for timer slack.
      EXPECT_GE(std::chrono::steady_clock::now() - started, c.count_down - 100ms) << c.what;
    }
  }
  EXPECT_TRUE(session.desktop_calls.empty());
}

// The data module's task environment exposes completion_alert and shutdown_computer. The first
// must show an alert with the module's first large image at 48 by 48, the second the count down
// dialog; only the immediate shutdown records a "shutdown" call.
TEST_F(Dialogs, TasksReachTheAlertAndTheCountDownThroughTheDataModule) {
  app::TAVConfiguration configuration;
  TdmGlobal data_module(configuration);
  tasks::TaskEnvironment& environment = data_module.TaskEnvironment();
  ASSERT_TRUE(environment.completion_alert);
  ASSERT_TRUE(environment.shutdown_computer);

  const std::string file = session.Home() + "/clip.mp4";
  environment.completion_alert(file);
  ASSERT_EQ(Alerts().size(), 1U);
  TAVDesktopAlert* alert = Alerts().front();
  ASSERT_NE(alert, nullptr);
  const QPointer<TAVDesktopAlert> alert_alive = alert;
  EXPECT_EQ(alert->File().toStdString(), file);
  // Compared as QImage, since QPixmap has no pixel comparison.
  EXPECT_EQ(Child<QLabel>(*alert, "imgPicture")->pixmap().toImage(),
            data_module.LargeImages().first().pixmap(48, 48).toImage());
  // Its deletion is awaited at the end; the modal loops below also process events meanwhile.
  alert->close();

  {
    ModalDialogDriver cancel([](QDialog& dialog) { Click(Button(dialog, "取消")); });
    // Blocks in the count down dialog until the driver's click ends it.
    environment.shutdown_computer();
    EXPECT_TRUE(cancel.ran);
    EXPECT_TRUE(session.desktop_calls.empty());
  }
  {
    ModalDialogDriver now([](QDialog& dialog) { Click(Button(dialog, "立即关机")); });
    environment.shutdown_computer();
    EXPECT_TRUE(now.ran);
    EXPECT_EQ(session.desktop_calls, std::vector<std::string>{"shutdown"});
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return alert_alive.isNull(); }, 3000));
}

// One picture of each window, for the documentation (see testing::ScreenshotFolder).
TEST_F(Dialogs, Screenshots) {
  const testing::ScreenshotFolder folder(session.Home() + "/screenshots");
  std::vector<QString> written;
  // Pending events are processed before the grab so that layouts and paints are current in the
  // picture.
  auto save = [&](QWidget& widget, const char* file_name) {
    QApplication::processEvents();
    const QString path = folder.Path(file_name);
    EXPECT_TRUE(widget.grab().save(path, "PNG")) << file_name;
    written.push_back(path);
  };

  app::TAVConfiguration configuration;
  // Paths as a user would see them, not the test's temporary ones.
  configuration.SetOutputFolder("/home/user/Conversion");
  {
    ModalDialogDriver driver([&](QDialog& dialog) {
      save(dialog, "options.png");
      auto* tree = Child<QTreeWidget>(dialog, "tvOptions");
      tree->setCurrentItem(tree->topLevelItem(1));
      save(dialog, "options-performance.png");
      // Rejecting ends each dialog without accepting anything; the return values are not checked
      // here.
      dialog.reject();
    });
    RunOptions(nullptr, configuration);
  }
  {
    ModalDialogDriver driver([&](QDialog& dialog) {
      const QString name = QString::fromUtf8(folder.Text("电影", "Movies"));
      Type(Child<QLineEdit>(dialog, "edtName"), name);
      Type(Child<QLineEdit>(dialog, "edtPath"), QStringLiteral("/home/user/Conversion/") + name);
      save(dialog, "category.png");
      dialog.reject();
    });
    std::string name;
    std::string path;
    RunCategory(nullptr, name, path, true);
  }
  {
    ModalDialogDriver driver([&](QDialog& dialog) {
      save(dialog, "delete.png");
      dialog.reject();
    });
    bool source = false;
    bool target = false;
    RunDelete(nullptr, source, target);
  }
  {
    ModalDialogDriver driver([&](QDialog& dialog) {
      save(dialog, "about.png");
      dialog.reject();
    });
    ShowAbout(nullptr);
  }
  {
    ModalDialogDriver driver([&](QDialog& dialog) {
      save(dialog, "shutdown.png");
      dialog.reject();
    });
    // Called without a count, so the dialog uses its default count down.
    ConfirmShutdown(nullptr);
  }
  TAVDesktopAlert* alert = ShowAlert("/home/user/Conversion/holiday-2023.mp4", 60s);
  ASSERT_NE(alert, nullptr);
  // Waits for the fade-in so the grab is not taken while the alert is half transparent.
  ASSERT_TRUE(QTest::qWaitFor([&] { return alert->windowOpacity() == 1.0; }, 3000));
  save(*alert, "alert.png");
  alert->close();

  // The options dialog gives two pictures, and the other four dialogs and the alert one each:
  // seven in all.
  ASSERT_EQ(written.size(), 7U);
  for (const QString& path : written) {
    // Each file is read back to prove it holds a valid image wider than 100 pixels.
    const QImage image(path);
    EXPECT_FALSE(image.isNull()) << path.toStdString();
    EXPECT_GT(image.width(), 100) << path.toStdString();
  }
}

}  // namespace
}  // namespace zembra::ui
