#include "ui/application.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/configuration.h"
#include "maker_addresses.h"
#include "media/media_loader.h"
#include "media/reporting.h"
#include "tasks/sqlite_db.h"
#include "tasks/task_store.h"
#include "ui/data_module.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

extern char** environ;

namespace zembra::ui {
namespace {

using testing::Arguments;
using testing::ReadText;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Application, StartsInOrderRunsAndSavesTheConfigurationAtExit) {
  testing::UserSession session;
  const std::string config_file = session.DataFolder() + "Config.Xml";
  Arguments arguments({"zembra", kQuitAfterStartOption});
  ZembraApplication application(arguments.count, arguments.argv());

  // The configuration exists before anything else: a first start writes its defaults.
  ASSERT_TRUE(fs::exists(config_file));
  EXPECT_EQ(app::AVConfiguration().OutputFolder(), session.Home() + "/Conversion");
  // Titles are the windows' own: no name is set that the window system would append to them.
  EXPECT_EQ(QApplication::applicationDisplayName(), QApplication::applicationName());
  EXPECT_EQ(QApplication::style()->name().toStdString(), "fusion");
  EXPECT_EQ(dmGlobal, nullptr);

  testing::MessageBoxWatcher watcher(QMessageBox::Ok);
  ASSERT_TRUE(application.Start());
  TdmGlobal* data_module = application.DataModule();
  ASSERT_NE(data_module, nullptr);
  EXPECT_EQ(dmGlobal, data_module);

  // The task store, with its root category filed under the configured output folder.
  EXPECT_TRUE(fs::exists(session.DataFolder() + "av.cfg"));
  const std::vector<tasks::StoredCategory> top = data_module->Store().LoadConvertedNodes(-1);
  ASSERT_EQ(top.size(), 1U);
  EXPECT_EQ(top[0].id, 1);
  EXPECT_EQ(top[0].caption, "已转换");
  EXPECT_EQ(top[0].folder, session.Home() + "/Conversion");
  // No Profiles.ini yet: the built-in catalogue.
  EXPECT_EQ(data_module->profileList().Count(), 147);

  // What the task objects will work with.
  tasks::TaskEnvironment& environment = data_module->TaskEnvironment();
  EXPECT_EQ(environment.store, &data_module->Store());
  EXPECT_EQ(environment.dispatcher, &data_module->Dispatcher());
  EXPECT_TRUE(environment.show_alert());
  EXPECT_FALSE(environment.shutdown_when_done());
  app::AVConfiguration().SetShutdownWhenDone(true);
  EXPECT_TRUE(environment.shutdown_when_done());
  // Shutting down asks first (the count-down has tests of its own).
  EXPECT_TRUE(environment.shutdown_computer);

  TFormMain* window = application.MainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->objectName().toStdString(), "FormMain");
  EXPECT_EQ(window->windowTitle().toStdString(),
            std::string("Zembra免费视频格式转换器 - 讨论区 ") + ZEMBRA_FORUM_URL);
  // The window was made while ShutdownWhenDone was still off.
  EXPECT_FALSE(data_module->actShutdownWhenDone->isChecked());

  struct ActionRow {
    const char* name;
    const char* caption;
    const char* button_caption;
    const char* hint;
    const char* shortcut;
  };
  const ActionRow actions[] = {
      {"actNewConversion", "添加任务", "添加任务", "开始转换文件的第一步", "Ctrl+N"},
      {"actStartTask", "开始转换", "转换", "开始转换", ""},
      {"actPauseTask", "暂停", "暂停", "暂停", ""},
      {"actStopTask", "停止", "停止", "停止", ""},
      {"actShutdownWhenDone", "完成后关机", "", "", ""},
      {"actAbout", "关于Zembra...", "", "", ""},
      {"actHomePage", "Zembra官网", "Zembra官网", "", ""},
      {"actDeleteTask", "删除任务(&d)", "", "", ""},
      {"actOpenConvertedFolder", "打开已完成文件夹", "", "", ""},
      {"actDeleteCategory", "删除", "", "", ""},
      {"actClearLog", "清除LOG记录", "", "", ""},
  };
  for (const ActionRow& row : actions) {
    const auto* action = data_module->findChild<QAction*>(row.name);
    ASSERT_NE(action, nullptr) << row.name;
    EXPECT_EQ(action->text().toStdString(), row.caption) << row.name;
    // What a tool bar button shows.
    if (*row.button_caption != '\0') {
      EXPECT_EQ(action->iconText().toStdString(), row.button_caption) << row.name;
    }
    if (*row.hint != '\0') {
      EXPECT_EQ(action->toolTip().toStdString(), row.hint) << row.name;
    }
    EXPECT_EQ(action->shortcut().toString().toStdString(), row.shortcut) << row.name;
  }
  const std::pair<QMenu*, std::vector<std::string>> menus[] = {
      {&data_module->pmTask(),
       {"删除任务(&d)", "打开原文件", "打开已经转换完成的文件", "打开已完成文件夹"}},
      {&data_module->pmCategory(), {"打开文件夹", "新建分类", "删除", "属性"}},
      {&data_module->pmLog(), {"清除LOG记录"}},
  };
  for (const auto& [menu, captions] : menus) {
    std::vector<std::string> seen;
    for (const QAction* action : menu->actions()) seen.push_back(action->text().toStdString());
    EXPECT_EQ(seen, captions) << menu->objectName().toStdString();
  }

  // The run: the window opens maximised and closes at once.
  EXPECT_EQ(application.Exec(), 0);
  EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
  EXPECT_FALSE(window->isVisible());

  // Nothing is saved before the end.
  EXPECT_EQ(ReadText(config_file).find("ShutdownWhenDone"), std::string::npos);
  // As a conversion would have.
  media::LoadMediaLibraries();
  application.Shutdown();
  EXPECT_EQ(dmGlobal, nullptr);
  EXPECT_EQ(application.MainWindow(), nullptr);
  EXPECT_FALSE(media::MediaLibrariesReady());
  EXPECT_NE(ReadText(config_file).find("<ShutdownWhenDone>1</ShutdownWhenDone>"), std::string::npos)
      << ReadText(config_file);
  EXPECT_TRUE(watcher.seen.empty());
}

TEST(Application, TheUsersProfilesReplaceTheEditableOnes) {
  struct Case {
    const char* what;
    const char* profiles_ini;  // null: no file
    int expected_count;
    const char* expected_last;
  };
  const Case cases[] = {
      {"no file", nullptr, 147, nullptr},
      {"two profiles",
       "[Profile]\nProfileCount=2\nDescription0=我的音频\nCategory0=音频\nIsVideo0=0\n"
       "Description1=My Video\nCategory1=MP4\nIsVideo1=1\nFrameWidth1=640\n",
       20 + 2, "My Video"},
  };
  for (const Case& c : cases) {
    testing::UserSession session;
    if (c.profiles_ini != nullptr) {
      fs::create_directories(session.DataFolder());
      std::ofstream(session.DataFolder() + "Profiles.ini") << c.profiles_ini;
    }
    Arguments arguments({"zembra"});
    ZembraApplication application(arguments.count, arguments.argv());
    testing::MessageBoxWatcher watcher(QMessageBox::Ok);
    ASSERT_TRUE(application.Start()) << c.what;
    const profiles::TAVProfileList& list = application.DataModule()->profileList();
    EXPECT_EQ(list.Count(), c.expected_count) << c.what;
    if (c.profiles_ini != nullptr) {
      EXPECT_EQ(list.Profiles(list.Count() - 1).Description(), c.expected_last) << c.what;
    }
    application.Shutdown();
    EXPECT_TRUE(watcher.seen.empty()) << c.what;
  }
}

TEST(Application, ErrorBoxesAreShownOnTheUserInterfaceThreadOnly) {
  testing::UserSession session;
  Arguments arguments({"zembra"});
  ZembraApplication application(arguments.count, arguments.argv());
  testing::MessageBoxWatcher watcher(QMessageBox::Ok);
  ASSERT_TRUE(application.Start());

  // A worker's report is handed over and shown once the user-interface thread gets to it; a
  // diagnostic shows nothing.
  std::thread([] {
    media::ReportDiagnostic("only for the log");
    media::ShowError("Could not open file:clip.avi error(-2)!");
  }).join();
  EXPECT_TRUE(watcher.seen.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.seen.empty(); }, 10000));
  // On the user-interface thread the box is shown before the report returns.
  media::ShowError("Invalid value for Option!");
  ASSERT_EQ(watcher.seen.size(), 2U);
  EXPECT_EQ(watcher.seen[0].caption.toStdString(), "Error");
  EXPECT_EQ(watcher.seen[0].text.toStdString(), "Could not open file:clip.avi error(-2)!");
  EXPECT_EQ(watcher.seen[1].text.toStdString(), "Invalid value for Option!");
  application.Shutdown();
}

TEST(Application, AnUnusableDataFolderIsReportedAndStopsTheStart) {
  testing::UserSession session;
  // A file where the data folder's parent should be: nothing can be created under it.
  const fs::path blocker = fs::path(session.DataFolder()).parent_path().parent_path();
  fs::create_directories(blocker.parent_path());
  std::ofstream(blocker.string()) << "not a folder";

  Arguments arguments({"zembra"});
  ZembraApplication application(arguments.count, arguments.argv());
  testing::MessageBoxWatcher watcher(QMessageBox::Ok);
  EXPECT_FALSE(application.Start());
  EXPECT_EQ(application.MainWindow(), nullptr);
  EXPECT_EQ(dmGlobal, nullptr);
  // The configuration's failure first (raised before there was an application), then the
  // store's.
  ASSERT_EQ(watcher.seen.size(), 2U);
  EXPECT_NE(watcher.seen[0].text.toStdString().find("Cannot create"), std::string::npos)
      << watcher.seen[0].text.toStdString();
  EXPECT_NE(watcher.seen[1].text.toStdString().find("av.cfg"), std::string::npos)
      << watcher.seen[1].text.toStdString();
  // The save at exit fails the same way and says so.
  application.Shutdown();
  ASSERT_EQ(watcher.seen.size(), 3U);
  EXPECT_EQ(watcher.seen[2].caption.toStdString(), "Error");
}

// A store file the program cannot use is never changed: the box names it and says why, and
// only when the user agrees is it kept under another name, with its journal, while a new store
// starts in its place.
TEST(Application, AStoreFileItCannotUseIsKeptAndReplacedOnlyWhenTheUserAgrees) {
  using WriteStore = void (*)(const std::string& file);
  const WriteStore not_sqlite = [](const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 256; ++i) out << "not a database, ";
  };
  const WriteStore newer = [](const std::string& file) {
    tasks::sqlite::Database db(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.Execute(
        "CREATE TABLE Conversions (ID INTEGER); CREATE TABLE Categories (ID INTEGER);"
        "PRAGMA user_version = 7");
  };
  // A store of this program whose table pages were overwritten.
  const WriteStore damaged = [](const std::string& file) {
    { tasks::TPersistentManager store(file, "/tmp"); }
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(100);
    for (int i = 100; i < 8192; ++i) out.put('\xee');
  };
  struct Case {
    const char* what;
    WriteStore write;
    const char* reason;
    // A journal file left beside it, which belongs to it; only beside a file that is no SQLite
    // database, since SQLite itself checks (and empties a stale) journal of one it opens.
    const char* journal;
    QMessageBox::StandardButton answer;
  };
  const Case cases[] = {
      {"another kind of file, kept", not_sqlite, "is not a task store", "-wal", QMessageBox::No},
      {"another kind of file, replaced", not_sqlite, "is not a task store", "-wal",
       QMessageBox::Yes},
      {"a newer program's store, kept", newer, "schema 7", nullptr, QMessageBox::No},
      {"a newer program's store, replaced", newer, "schema 7", nullptr, QMessageBox::Yes},
      {"damaged pages, kept", damaged, "malformed", nullptr, QMessageBox::No},
      {"damaged pages, replaced", damaged, "malformed", nullptr, QMessageBox::Yes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::UserSession session;
    fs::create_directories(session.DataFolder());
    const std::string store = session.DataFolder() + tasks::kTaskStoreFileName;
    c.write(store);
    const std::string journal = c.journal != nullptr ? store + c.journal : std::string();
    if (!journal.empty()) std::ofstream(journal) << "its journal";
    const std::string bytes = ReadText(store);

    Arguments arguments({"zembra"});
    ZembraApplication application(arguments.count, arguments.argv());
    testing::MessageBoxWatcher watcher(c.answer);
    const bool started = application.Start();
    ASSERT_EQ(watcher.seen.size(), 1U);
    const std::string text = watcher.seen[0].text.toStdString();
    EXPECT_NE(text.find(store), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_NE(text.find("文件没有被改动"), std::string::npos) << text;
    EXPECT_EQ(watcher.seen[0].buttons, QMessageBox::Yes | QMessageBox::No);

    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(session.DataFolder())) {
      if (entry.path().filename().string().starts_with("av.cfg.damaged-")) {
        kept.push_back(entry.path());
      }
    }
    if (c.answer == QMessageBox::No) {
      EXPECT_FALSE(started);
      EXPECT_EQ(application.MainWindow(), nullptr);
      EXPECT_EQ(ReadText(store), bytes);
      if (!journal.empty()) {
        EXPECT_EQ(ReadText(journal), "its journal");
      }
      EXPECT_TRUE(kept.empty());
      continue;
    }
    ASSERT_TRUE(started);
    ASSERT_NE(application.MainWindow(), nullptr);
    ASSERT_EQ(kept.size(), journal.empty() ? 1U : 2U);
    std::sort(kept.begin(), kept.end());
    EXPECT_NE(text.find(kept[0].filename().string()), std::string::npos) << text;
    EXPECT_EQ(ReadText(kept[0].string()), bytes);
    if (!journal.empty()) {
      EXPECT_EQ(kept[1].string(), kept[0].string() + c.journal);
      EXPECT_EQ(ReadText(kept[1].string()), "its journal");
    }
    application.Shutdown();
    // The new file is a store of this program.
    tasks::TPersistentManager reopened(store, "/tmp");
    EXPECT_FALSE(reopened.LoadCategoryTree().empty());
  }
}

// The real program, started the way the desktop starts it, ended in the two ways it can be
// ended without a window manager: its own test option and the session's SIGTERM.
TEST(Application, TheProgramStartsAndEndsSavingItsConfiguration) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    bool terminate;
  };
  const Case cases[] = {
      {"quit after start", {ZEMBRA_APP_BINARY, kQuitAfterStartOption}, false},
      {"SIGTERM", {ZEMBRA_APP_BINARY}, true},
  };
  for (const Case& c : cases) {
    testing::UserSession session;
    const std::string config_file = session.DataFolder() + "Config.Xml";
    const std::string videos = session.Home() + "/Videos";
    fs::create_directories(session.DataFolder());
    // Written by hand in other letter case: the rewritten file shows the save at exit.
    std::ofstream(config_file) << "<data PropFormat=\"node\"><TAVConfiguration>"
                                  "<performanceoptions><threadcount>3</threadcount>"
                                  "</performanceoptions><showalert>0</showalert>"
                                  "<OUTPUTFOLDER>"
                               << videos << "</OUTPUTFOLDER></TAVConfiguration></data>";

    Arguments arguments(c.arguments);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, arguments.argv()[0], nullptr, nullptr, arguments.argv(), environ),
              0)
        << c.what;
    int status = 0;
    bool ended = false;
    bool signalled = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      // The store exists once the program is past its start-up.
      if (c.terminate && !signalled && fs::exists(session.DataFolder() + "av.cfg")) {
        std::this_thread::sleep_for(200ms);
        kill(pid, SIGTERM);
        signalled = true;
      }
      std::this_thread::sleep_for(20ms);
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << c.what << ": the program did not end";
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
    EXPECT_TRUE(fs::exists(session.DataFolder() + "av.cfg")) << c.what;
    const std::string saved = ReadText(config_file);
    for (const std::string& element :
         {std::string("<ThreadCount>3</ThreadCount>"), std::string("<ShowAlert>0</ShowAlert>"),
          "<OutputFolder>" + videos + "</OutputFolder>"}) {
      EXPECT_NE(saved.find(element), std::string::npos) << c.what << ": " << saved;
    }
  }
}

}  // namespace
}  // namespace zembra::ui

namespace zembra::ui {
namespace {

TEST(Application, TheExplorerHoldsTheConvertingEntryAndTheCategoriesAndSurvivesARestart) {
  testing::UserSession session;
  testing::TempFolder media;
  const std::string clip = testing::MakeTestClip(media, "clip.mp4", 20.0);
  {
    Arguments arguments({"zembra", kQuitAfterStartOption});
    ZembraApplication application(arguments.count, arguments.argv());
    ASSERT_TRUE(application.Start());
    TdmGlobal& module = *application.DataModule();
    const std::int32_t child = module.Store().NewCategory("子类", media.File("child"), 1);
    (void)child;
    // A conversion still running when the program ends: stopped and waited for, stored as
    // unfinished.
    tasks::TConversionSettings settings;
    settings.SetSourceFile(clip);
    settings.SetTargetFile(media.File("out.mp4"));
    settings.SetCategoryId(1);
    tasks::TaskListModel list;
    module.Explorer().SetSelected(&module.ConvertingNode());
    module.ConvertingNode().LoadTaskList(list);
    tasks::TAVTask& task = module.ConvertingNode().NewConversion(settings);
    EXPECT_EQ(task.Status(), tasks::TAVTaskStatus::stRunning);
    EXPECT_EQ(list.RowCount(), 1);
    application.Shutdown();
  }
  Arguments arguments({"zembra", kQuitAfterStartOption});
  ZembraApplication application(arguments.count, arguments.argv());
  ASSERT_TRUE(application.Start());
  TdmGlobal& module = *application.DataModule();
  tasks::CategoryTreeModel& explorer = module.Explorer();
  ASSERT_EQ(explorer.rowCount(), 2);  // the converting entry and the root category
  EXPECT_EQ(explorer.data(explorer.index(0, 0), Qt::DisplayRole).toString().toStdString(),
            "正在转换");
  const QModelIndex root = explorer.index(1, 0);
  EXPECT_EQ(explorer.data(root, Qt::DisplayRole).toString().toStdString(), "已转换");
  EXPECT_EQ(explorer.data(root, tasks::kImageIndexRole).toInt(), 1);
  ASSERT_EQ(explorer.rowCount(root), 1);
  EXPECT_EQ(explorer.data(explorer.index(0, 0, root), Qt::DisplayRole).toString().toStdString(),
            "子类");
  // The unfinished task is back, as an error to be started again.
  tasks::TaskListModel list;
  explorer.SetSelected(&module.ConvertingNode());
  module.ConvertingNode().LoadTaskList(list);
  ASSERT_EQ(list.RowCount(), 1);
  EXPECT_EQ(list.data(list.index(0, 0), tasks::kImageIndexRole).toInt(),
            static_cast<int>(tasks::TAVTaskStatus::stError));
  application.Shutdown();
}

}  // namespace
}  // namespace zembra::ui
