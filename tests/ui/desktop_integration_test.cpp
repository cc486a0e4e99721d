/*
 * Tests how the program presents itself to the desktop: its compiled-in icons in the data module's
 * image lists, actions and windows, its desktop entry file, and the English translation chosen by
 * locale. Icons are compared by rendering them at 16 and 32 px and comparing the images pixel for
 * pixel. ReadTs parses the translation file into entries, and ExpectAllTranslated checks them; the
 * lupdate test runs this pair on a freshly regenerated copy. Tests that start the whole program
 * create a UserSession, construct ZembraApplication, then call Start and Shutdown, setting
 * LC_MESSAGES before construction where the language matters.
 */
#include "ui/desktop_integration.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QTranslator>
#include <QTreeView>
#include <QXmlStreamReader>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/application.h"
#include "ui/data_module.h"
#include "ui/dialog_support.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

namespace zembra::ui {
namespace {

using testing::Arguments;

// The icon drawn at `size` px: empty when nothing of it is opaque.
QImage Drawn(const QIcon& icon, int size) {
  // QIcon::pixmap may return a smaller pixmap than asked for, which is why callers also check the
  // size. A wholly transparent result gives a null image, so a blank icon fails the isNull check
  // instead of matching another blank one.
  const QImage image = icon.pixmap(size).toImage();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y).alpha() > 0) return image;
    }
  }
  return QImage();
}

// Checks that `icon` is drawn at 16 and 32 px exactly as the compiled-in icon `name` is.
void ExpectDrawnAs(const QIcon& icon, const char* name, const std::string& where) {
  // The reference drawing; a name ZembraIcon does not know gives a null icon, as the second test
  // checks.
  const QIcon own = ZembraIcon(QString::fromLatin1(name));
  ASSERT_FALSE(own.isNull()) << name;
  ASSERT_FALSE(icon.isNull()) << where;
  for (int size : {16, 32}) {
    const QImage drawn = Drawn(icon, size);
    ASSERT_FALSE(drawn.isNull()) << where << " at " << size << " px";
    EXPECT_EQ(drawn.size(), QSize(size, size)) << where << " at " << size << " px";
    // QImage equality compares every pixel, so both icons must be the same artwork at each size.
    EXPECT_EQ(drawn, Drawn(own, size)) << where << " is not " << name << " at " << size << " px";
  }
}

TEST(DesktopIntegration, TheImageListsAndToolBarActionsUseTheProgramsOwnIcons) {
  testing::UserSession session;
  Arguments arguments({"zembra"});
  ZembraApplication application(arguments.count, arguments.argv());
  testing::MessageBoxWatcher watcher(QMessageBox::Ok);
  ASSERT_TRUE(application.Start());
  const TdmGlobal& module = *application.DataModule();

  struct ListRow {
    const char* list;
    // Refers to the data module's list rather than holding a copy; the module lives through the
    // loop below.
    const QList<QIcon>& icons;
    std::vector<const char*> names;
  };
  // Names are listed in the lists' index order, so each position must hold that picture: for
  // example, index 2 of the task list must draw as task_error.
  const ListRow lists[] = {
      {"explorer", module.ExplorerImages(), {"converting", "folder"}},
      {"task list",
       module.ListImages(),
       {"task_running", "task_paused", "task_error", "task_finished", "task_waiting"}},
      {"tool bar",
       module.ToolBarImages(),
       {"add_task", "start", "pause", "stop", "home_page", "new_audio_profile", "new_video_profile",
        "delete_profile", "save_profiles"}},
      {"large", module.LargeImages(), {"alert"}},
  };
  for (const ListRow& row : lists) {
    // Equal sizes mean no image in a list goes unchecked.
    ASSERT_EQ(static_cast<std::size_t>(row.icons.size()), row.names.size()) << row.list;
    for (std::size_t i = 0; i < row.names.size(); ++i) {
      ExpectDrawnAs(row.icons.at(static_cast<qsizetype>(i)), row.names[i],
                    std::string(row.list) + " image " + std::to_string(i));
    }
  }
  // Each state and each button looks different from the others.
  for (const QList<QIcon>* list : {&module.ListImages(), &module.ToolBarImages()}) {
    for (qsizetype i = 0; i < list->size(); ++i) {
      // Starting j at i + 1 compares each pair once: 10 comparisons for the 5 task states, 36 for
      // the 9 tool bar images.
      for (qsizetype j = i + 1; j < list->size(); ++j) {
        EXPECT_NE(Drawn(list->at(i), 16), Drawn(list->at(j), 16)) << i << " and " << j;
      }
    }
  }

  const std::pair<const char*, const char*> actions[] = {
      {"actNewConversion", "add_task"}, {"actStartTask", "start"},    {"actPauseTask", "pause"},
      {"actStopTask", "stop"},          {"actHomePage", "home_page"},
  };
  for (const auto& [action_name, icon_name] : actions) {
    // Actions are found by object name among the data module's children.
    const auto* action = module.findChild<QAction*>(action_name);
    ASSERT_NE(action, nullptr) << action_name;
    ExpectDrawnAs(action->icon(), icon_name, action_name);
  }
  application.Shutdown();
  // An empty list means no message box appeared during start-up or shutdown.
  EXPECT_TRUE(watcher.seen.empty());
}

TEST(DesktopIntegration, TheApplicationAndItsMainWindowCarryTheProgramsIcon) {
  testing::UserSession session;
  Arguments arguments({"zembra"});
  ZembraApplication application(arguments.count, arguments.argv());
  // Checked before Start, so the constructor alone must set the application's icon and desktop
  // file name.
  ExpectDrawnAs(QApplication::windowIcon(), "zembra", "the application's icon");
  EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), "zembra");
  ASSERT_TRUE(application.Start());
  ExpectDrawnAs(application.MainWindow()->windowIcon(), "zembra", "the main window's icon");
  // An unknown name gives no icon rather than an empty picture.
  EXPECT_TRUE(ZembraIcon(QStringLiteral("no_such_icon")).isNull());
  application.Shutdown();
}

// The desktop entry read the way the desktop reads it: "key=value" lines under groups.
std::map<std::string, std::string> DesktopEntry(const std::string& path) {
  // Keeps only keys of the [Desktop Entry] group. Blank lines, lines starting with '#' and lines
  // without '=' are skipped; a repeated key keeps its last value. Localised keys such as
  // Name[zh_CN] stay whole, and nothing is trimmed, so "Key = value" would keep its spaces.
  std::map<std::string, std::string> keys;
  std::ifstream file(path);
  std::string line;
  std::string group;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The line is known to be non-empty here, so front() and back() are valid.
    if (line.front() == '[' && line.back() == ']') {
      group = line.substr(1, line.size() - 2);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (group != "Desktop Entry" || equals == std::string::npos) continue;
    keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

TEST(DesktopIntegration, TheDesktopEntryStartsTheProgramUnderItsIcon) {
  ASSERT_TRUE(std::filesystem::exists(ZEMBRA_DESKTOP_FILE)) << ZEMBRA_DESKTOP_FILE;
  const std::map<std::string, std::string> entry = DesktopEntry(ZEMBRA_DESKTOP_FILE);
  const std::pair<const char*, const char*> expected[] = {
      {"Type", "Application"},
      {"Name", "Zembra"},
      {"Name[zh_CN]", "Zembra免费视频格式转换器"},
      {"Exec", "zembra %f"},
      {"Icon", "zembra"},
      {"Terminal", "false"},
      {"Categories", "AudioVideo;Video;AudioVideoEditing;"},
  };
  for (const auto& [key, value] : expected) {
    ASSERT_TRUE(entry.contains(key)) << key;
    EXPECT_EQ(entry.at(key), value) << key;
  }
  ASSERT_TRUE(entry.contains("MimeType"));
  // The leading ";" lets every type be matched as ";type;": "video/mp4;audio/mpeg;" becomes
  // ";video/mp4;audio/mpeg;". A type therefore matches only as a whole entry, and the last one
  // must be followed by ';'.
  const std::string types = ";" + entry.at("MimeType");
  for (const char* type : {"video/mp4", "video/x-msvideo", "video/x-matroska", "video/mpeg",
                           "audio/mpeg", "audio/x-wav"}) {
    EXPECT_NE(types.find(std::string(";") + type + ";"), std::string::npos) << type;
  }
  // The name under Icon is the program's own mark, installed as zembra.svg.
  EXPECT_STREQ(kDesktopName, "zembra");
}

TEST(DesktopIntegration, EveryLanguageButChineseGetsTheEnglishTexts) {
  struct Case {
    QLocale locale;
    bool english;
  };
  const Case cases[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), true},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), true},
      {QLocale(QLocale::German, QLocale::Germany), true},
      {QLocale(QLocale::Japanese, QLocale::Japan), true},
      {QLocale(QLocale::Chinese, QLocale::China), false},
      {QLocale(QLocale::Chinese, QLocale::Taiwan), false},
      {QLocale(QLocale::Chinese, QLocale::HongKong), false},
      // Names no language: the program's own texts.
      {QLocale::c(), false},
  };
  for (const Case& c : cases) {
    // A locale that names no language, such as C, keeps the program's own texts.
    EXPECT_EQ(WantsEnglishTranslation(c.locale), c.english) << c.locale.name().toStdString();
  }
}

TEST(DesktopIntegration, TheTranslationIsInstalledOnceAndTranslatesTheCaptions) {
  testing::UserSession session;
  int argc = 1;
  char name[] = "ui_tests";
  char* argv[] = {name, nullptr};
  // A plain QApplication rather than ZembraApplication, so the only translator present is the one
  // InstallTranslation adds.
  QApplication application(argc, argv);
  // A Chinese locale installs nothing and returns false; translate then hands back the source text
  // unchanged.
  EXPECT_FALSE(InstallTranslation(QLocale(QLocale::Chinese, QLocale::China)));
  EXPECT_EQ(QCoreApplication::translate("zembra::ui::TdmGlobal", "添加任务").toStdString(),
            "添加任务");
  EXPECT_TRUE(InstallTranslation(QLocale(QLocale::English, QLocale::UnitedStates)));
  EXPECT_TRUE(InstallTranslation(QLocale(QLocale::French, QLocale::France)));
  // Two successful installs must still leave a single translator parented directly to the
  // application.
  EXPECT_EQ(application.findChildren<QTranslator*>(Qt::FindDirectChildrenOnly).size(), 1);
  const std::pair<const char*, const char*> texts[] = {
      {"zembra::ui::TdmGlobal", "添加任务"},
      {"zembra::ui::TdmGlobal", "开始转换"},
      {"zembra::ui::TdmGlobal", "暂停"},
      {"zembra::ui::TdmGlobal", "停止"},
      {"zembra::ui::TFormMain", "Zembra免费视频格式转换器 - 讨论区 "},
  };
  for (const auto& [context, text] : texts) {
    const std::string translated = QCoreApplication::translate(context, text).toStdString();
    // translate returns the source when it has no translation, so an unchanged text means the text
    // is missing from the file.
    EXPECT_NE(translated, text) << context << " " << text;
    EXPECT_FALSE(translated.empty()) << context << " " << text;
  }
}

// One text of the English translation file.
struct TsEntry {
  std::string context;
  std::string source;
  std::string translation;
  // The translation's type: empty when finished, else "unfinished", "obsolete" or "vanished".
  std::string type;
};

// Streams the file: each <name> sets the context for the <source> elements after it, and each
// <translation> fills in the most recent entry. An open failure is recorded as a test failure, and
// parsing still runs.
std::vector<TsEntry> ReadTs(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  std::vector<TsEntry> entries;
  std::string context;
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1StringView("name")) {
      context = xml.readElementText().toStdString();
    } else if (xml.name() == QLatin1StringView("source")) {
      entries.push_back({context, xml.readElementText().toStdString(), {}, {}});
    } else if (xml.name() == QLatin1StringView("translation") && !entries.empty()) {
      // The attribute is read first because readElementText moves the reader past the element.
      entries.back().type =
          xml.attributes().value(QLatin1StringView("type")).toString().toStdString();
      entries.back().translation = xml.readElementText().toStdString();
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return entries;
}

// The %1 … %9 of a text, in order of number.
std::set<std::string> Placeholders(const std::string& text) {
  std::set<std::string> found;
  // Matches a single digit only, so "%10" yields "%1". The set ignores repeats and order, so "%2
  // of %1" gives {"%1", "%2"}.
  static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
  for (const auto& match : placeholder.globalMatch(QString::fromStdString(text))) {
    found.insert(match.captured().toStdString());
  }
  return found;
}

// Whether a text marks an accelerator: an "&" not doubled.
bool HasAccelerator(const std::string& text) {
  // A doubled "&&" is a literal ampersand and is skipped whole, and a lone '&' in the last
  // position is never examined: "&Delete Task" is true, while "Save && Exit" and "Fish &" are
  // false.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] != '&') return true;
    ++i;
  }
  return false;
}

bool HasChinese(const std::string& text) {
  for (const QChar c : QString::fromStdString(text)) {
    // Counts UTF-16 code units from U+3000 to U+9FFF and from U+FF00 to U+FFEF. Characters outside
    // the Basic Multilingual Plane arrive as surrogate pairs and are not counted.
    if (c.unicode() >= 0x3000 && c.unicode() <= 0x9FFF) return true;
    if (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF) return true;
  }
  return false;
}

// Every text of `entries` is finished, in English, with the source's placeholders and
// accelerator.
void ExpectAllTranslated(const std::vector<TsEntry>& entries) {
  for (const TsEntry& entry : entries) {
    const std::string where = entry.context + " \"" + entry.source + "\"";
    // An empty type means the translation is finished.
    EXPECT_EQ(entry.type, "") << where;
    EXPECT_FALSE(entry.translation.empty()) << where;
    EXPECT_FALSE(HasChinese(entry.translation)) << where << " -> " << entry.translation;
    EXPECT_EQ(Placeholders(entry.translation), Placeholders(entry.source))
        << where << " -> " << entry.translation;
    // A menu title may gain an accelerator in English; one the source has is never lost.
    if (HasAccelerator(entry.source)) {
      EXPECT_TRUE(HasAccelerator(entry.translation)) << where << " -> " << entry.translation;
    }
  }
}

TEST(DesktopIntegration, EveryTextOfTheTranslationFileIsTranslated) {
  const std::vector<TsEntry> entries = ReadTs(QStringLiteral(ZEMBRA_TS_FILE));
  ASSERT_FALSE(entries.empty());
  ExpectAllTranslated(entries);
}

// The texts collected from the code as the update_translations target collects them: none is
// missing from the file or left over in it.
TEST(DesktopIntegration, TheTranslationFileHoldsEveryTextOfTheCode) {
#ifndef ZEMBRA_LUPDATE
  // Without lupdate there is nothing to regenerate the file with.
  GTEST_SKIP() << "lupdate was not found when the tests were configured";
#else
  const testing::TempFolder folder;
  const QString copy = QString::fromStdString((folder.path() / "zembra_en.ts").string());
  ASSERT_TRUE(QFile::copy(QStringLiteral(ZEMBRA_TS_FILE), copy));
  // QFile::copy can keep a read-only file's permissions, and lupdate must write to the copy.
  QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
  QProcess lupdate;
  // Runs on a temporary copy so the source tree is untouched. -no-obsolete drops texts the code no
  // longer has, which lowers the entry count. A new text enters as unfinished, which
  // ExpectAllTranslated reports. -locations none and -no-ui-lines keep line numbers out of the
  // result.
  lupdate.start(
      QStringLiteral(ZEMBRA_LUPDATE),
      {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
       QStringLiteral("-no-ui-lines"), QStringLiteral("-no-obsolete"), QStringLiteral("-I"),
       QStringLiteral(ZEMBRA_UI_SOURCE_DIR "/.."), QStringLiteral(ZEMBRA_UI_SOURCE_DIR),
       QStringLiteral(ZEMBRA_UI_SOURCE_DIR "/../tasks"), QStringLiteral("-extensions"),
       QStringLiteral("cpp,h"), QStringLiteral("-ts"), copy});
  ASSERT_TRUE(lupdate.waitForFinished(60000));
  ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();
  const std::vector<TsEntry> collected = ReadTs(copy);
  // A lower count means texts were removed from the code but are still in the file.
  EXPECT_EQ(collected.size(), ReadTs(QStringLiteral(ZEMBRA_TS_FILE)).size())
      << "texts left the code; run the update_translations target";
  ExpectAllTranslated(collected);
#endif
}

// The text Qt gives a message box's standard `button`.
std::string StandardButtonText(QMessageBox::StandardButton button) {
  // The button's text comes from whatever Qt translation is installed at the time of the call.
  QMessageBox box;
  box.setStandardButtons(button);
  return box.button(button)->text().toStdString();
}

// The whole start-up on an English desktop: the captions the user sees are English.
TEST(DesktopIntegration, OnAnEnglishDesktopTheProgramSpeaksEnglish) {
  testing::UserSession session;
  // Must be set before ZembraApplication is constructed; the ASSERT below catches a locale read
  // too early.
  testing::ScopedEnvironment english("LC_MESSAGES", "en_US.UTF-8");
  Arguments arguments({"zembra"});
  ZembraApplication application(arguments.count, arguments.argv());
  ASSERT_EQ(QLocale::system().language(), QLocale::English)
      << "the system locale was read before the test set it";
  testing::MessageBoxWatcher watcher(QMessageBox::Ok);
  ASSERT_TRUE(application.Start());
  const TdmGlobal& module = *application.DataModule();
  struct ActionRow {
    const char* name;
    const char* caption;
    const char* button_caption;
  };
  // A null button caption checks only the menu text. Otherwise iconText, the tool bar label, is
  // checked too, and may differ: "Start Conversion" against "Convert".
  const ActionRow rows[] = {
      {"actNewConversion", "Add Task", "Add Task"},
      {"actStartTask", "Start Conversion", "Convert"},
      {"actPauseTask", "Pause", "Pause"},
      {"actStopTask", "Stop", "Stop"},
      {"actHomePage", "Zembra Home Page", "Zembra Home Page"},
      {"actDeleteTask", "&Delete Task", nullptr},
      {"actClearLog", "Clear Log", nullptr},
  };
  for (const ActionRow& row : rows) {
    const auto* action = module.findChild<QAction*>(row.name);
    ASSERT_NE(action, nullptr) << row.name;
    EXPECT_EQ(action->text().toStdString(), row.caption) << row.name;
    if (row.button_caption != nullptr) {
      EXPECT_EQ(action->iconText().toStdString(), row.button_caption) << row.name;
    }
  }
  // rfind at position 0 tests only for the prefix, since the title goes on after it.
  EXPECT_EQ(application.MainWindow()->windowTitle().toStdString().rfind(
                "Zembra Free Video Converter - Forum ", 0),
            0U)
      << application.MainWindow()->windowTitle().toStdString();
  // The task list's own texts: the explorer's entries and the columns' captions.
  const auto* explorer = application.MainWindow()->findChild<QTreeView*>("vstExplorer");
  ASSERT_NE(explorer, nullptr);
  // Rows 0 and 1 of the explorer's model are its two top-level entries.
  EXPECT_EQ(explorer->model()->index(0, 0).data().toString().toStdString(), "Converting");
  EXPECT_EQ(explorer->model()->index(1, 0).data().toString().toStdString(), "Converted");
  const auto* list = application.MainWindow()->findChild<QTreeView*>("vstTaskList");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString().toStdString(), "File");
  // Column 7 is the bitrate column of the task list.
  EXPECT_EQ(list->model()->headerData(7, Qt::Horizontal).toString().toStdString(),
            "Bitrate (kbps)");
  // The profile categories that are words; product names stay as they are.
  EXPECT_EQ(CategoryCaption("视频").toStdString(), "Video");
  EXPECT_EQ(CategoryCaption("MP4").toStdString(), "MP4");
  // Qt's own button texts must not be in Chinese on an English desktop.
  EXPECT_EQ(StandardButtonText(QMessageBox::Yes), "&Yes");
  application.Shutdown();
  EXPECT_TRUE(watcher.seen.empty());
}

TEST(DesktopIntegration, OnAChineseDesktopTheProgramKeepsItsOwnTexts) {
  testing::UserSession session;
  testing::ScopedEnvironment chinese("LC_MESSAGES", "zh_CN.UTF-8");
  Arguments arguments({"zembra"});
  ZembraApplication application(arguments.count, arguments.argv());
  ASSERT_EQ(QLocale::system().language(), QLocale::Chinese)
      << "the system locale was read before the test set it";
  ASSERT_TRUE(application.Start());
  const auto* action = application.DataModule()->findChild<QAction*>("actNewConversion");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text().toStdString(), "添加任务");
  EXPECT_EQ(application.MainWindow()->windowTitle().toStdString().rfind(
                "Zembra免费视频格式转换器 - 讨论区 ", 0),
            0U);
  // Qt's own buttons speak the same language as the program's texts around them.
  EXPECT_EQ(StandardButtonText(QMessageBox::Yes), "是(&Y)");
  EXPECT_EQ(StandardButtonText(QMessageBox::Cancel), "取消");
  application.Shutdown();
}

}  // namespace
}  // namespace zembra::ui
