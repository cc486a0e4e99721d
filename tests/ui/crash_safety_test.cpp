// The application killed (SIGKILL) while two conversions run: the next start lists every task
// that had finished, lists the two that were running as unfinished, and the store is sound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/probe.h"
#include "tasks/task_objects.h"
#include "ui/application.h"
#include "ui/data_module.h"
#include "ui_test_support.h"

// Declared here so that posix_spawn below hands the driver this test process's environment
// unchanged.
extern char** environ;

namespace zembra::ui {
namespace {

namespace fs = std::filesystem;
using testing::Arguments;

// Passed to the driver as its short count, then reused as the expected number of "finished" lines,
// of rows in the converted list, and of store rows with Converting = 0.
constexpr int kShortConversions = 3;

// Runs `sql` on `file` and returns the first column of every row.
std::vector<std::string> Query(const std::string& file, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  // The flags give read-write without create, so a missing store fails here rather than being
  // created empty, where integrity_check would pass.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db);
    // sqlite3_open_v2 can return a handle that carries the error message even when it fails, so it
    // is closed on this path too.
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* statement = nullptr;
  // On failure the statement stays null, so the loop below is skipped and
  // sqlite3_finalize(nullptr) does nothing; the caller then gets no rows, and its comparison fails
  // as well.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  }
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    // A NULL column becomes an empty string, so each row still counts once.
    rows.emplace_back(text == nullptr ? "" : reinterpret_cast<const char*>(text));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// The driver in a child process, its standard output read line by line.
class Driver {
 public:
  // The pipe is made with O_CLOEXEC, so its original ends close in the child at exec. Only the
  // dup2'd copy on standard output survives there. If pipe2 fails, pid_ stays -1 and out_ null,
  // and ReadLine returns false at once.
  explicit Driver(const std::vector<std::string>& words) {
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    Arguments arguments(words);
    // posix_spawn does no PATH search, so the first word must be a path to the driver.
    if (posix_spawn(&pid_, arguments.argv()[0], &actions, nullptr, arguments.argv(), environ) !=
        0) {
      // With pid_ at -1, the destructor signals nothing.
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed: while it stays open, fgets never sees end of file
    // after the child exits, and ReadLine would block forever.
    close(output[1]);
    out_ = fdopen(output[0], "r");
  }
  // Runs when an ASSERT returns early. It closes the reading end, then kills and reaps a child
  // that Kill has not already ended, so no driver outlives the test.
  ~Driver() {
    if (out_ != nullptr) std::fclose(out_);
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Blocks until a whole line or end of file arrives. A line longer than 4095 bytes comes back in
  // pieces, and trailing newlines are stripped.
  bool ReadLine(std::string& line) {
    char buffer[4096];
    if (out_ == nullptr || std::fgets(buffer, sizeof buffer, out_) == nullptr) return false;
    line = buffer;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return true;
  }
  // Kills the child and returns its wait status.
  int Kill() {
    // SIGKILL cannot be caught, so the application gets no chance to finish writing or close its
    // store; this is the crash under test.
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  // Set by Kill so that the destructor does not signal a pid that has already been reaped.
  bool ended_ = false;
  FILE* out_ = nullptr;
};

TEST(CrashSafety, AKilledApplicationLosesNoFinishedTaskAndLeavesASoundStore) {
  testing::UserSession session;
  testing::TempFolder media;
  // Cheap to make and to decode, slow enough to encode on one thread that the short
  // conversions finish first.
  const std::string long_source =
      testing::MakeMedia(media, "long.mkv",
                         "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=120 "
                         "-f lavfi -i sine=duration=120 -c:v mpeg4 -q:v 8 -c:a pcm_s16le");
  const std::string short_source = testing::MakeTestClip(media, "short.mp4", 1.0);
  const fs::path outputs = media.path() / "out";
  fs::create_directories(outputs);

  std::set<std::string> finished;
  {
    // The braces end the Driver, and with it the pipe and the child, before this process opens the
    // same store.
    Driver driver({ZEMBRA_CRASH_DRIVER, long_source, short_source, outputs.string(),
                   std::to_string(kShortConversions)});
    std::string line;
    bool ready = false;
    // Stops at "ready" or at end of file. A "too-fast" or "failed" line is reported by the else
    // branch; the driver then exits, so the loop ends with ready false.
    while (!ready && driver.ReadLine(line)) {
      if (line.rfind("finished ", 0) == 0) {
        // Dropping the 9 characters of "finished " leaves the target path.
        finished.insert(line.substr(9));
      } else if (line == "ready") {
        ready = true;
      } else {
        ADD_FAILURE() << "the driver said: " << line;
      }
    }
    ASSERT_TRUE(ready) << "the driver ended before both long conversions were running with "
                       << kShortConversions << " short ones finished";
    const int status = driver.Kill();
    // The child must have died of our SIGKILL; had it exited by itself, with 3 or 4, this fails.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
  // The driver reports each task id once, so three short conversions give three distinct targets.
  ASSERT_EQ(finished.size(), static_cast<std::size_t>(kShortConversions));

  const std::string store = session.DataFolder() + "av.cfg";
  // Checked right after the kill, before the restarted application opens the store and can change
  // it.
  EXPECT_EQ(Query(store, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});

  // The next start: everything that had finished is filed, the two that were running are back
  // as unfinished, and the folder the killed program held is free.
  Arguments arguments({"zembra"});
  ZembraApplication application(arguments.count, arguments.argv());
  ASSERT_TRUE(application.Start());
  TdmGlobal& module = *application.DataModule();
  tasks::TConvertedNode* root = nullptr;
  for (tasks::TNodeObject* node : module.Explorer().ChildrenOf(nullptr)) {
    auto* category = dynamic_cast<tasks::TConvertedNode*>(node);
    if (category != nullptr && category->IsRoot()) root = category;
  }
  ASSERT_NE(root, nullptr);
  tasks::TaskListModel list;
  module.Explorer().SetSelected(root);
  root->LoadTaskList(list);
  EXPECT_EQ(list.RowCount(), kShortConversions);
  std::set<std::string> listed;
  for (const auto& task : root->Tasks()) {
    listed.insert(task->Settings().TargetFile());
    EXPECT_TRUE(task->IsConverted());
    EXPECT_TRUE(task->Date().isValid());
  }
  EXPECT_EQ(listed, finished);

  tasks::TaskListModel converting;
  module.Explorer().SetSelected(&module.ConvertingNode());
  module.ConvertingNode().LoadTaskList(converting);
  ASSERT_EQ(converting.RowCount(), 2);
  for (const auto& task : module.ConvertingNode().Tasks()) {
    EXPECT_EQ(task->Settings().SourceFile(), long_source);
    // A task that was running at the kill comes back in the converting list with stError status.
    EXPECT_EQ(task->Status(), tasks::TAVTaskStatus::stError);
  }
  application.Shutdown();

  EXPECT_EQ(Query(store, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  // After the restart and shutdown, exactly the short tasks are filed with Converting = 0; the two
  // long rows are not among them.
  EXPECT_EQ(Query(store, "SELECT COUNT(*) FROM Conversions WHERE Converting = 0"),
            std::vector<std::string>{std::to_string(kShortConversions)});
  // What was filed as finished is whole.
  for (const std::string& target : finished) {
    // An H.264 stream lasting about the 1 s of the source shows that the file was fully written
    // before the kill.
    const testing::Probe probe(target, false);
    EXPECT_EQ(probe.Stream(probe.Find("video"), "codec_name"), "h264") << target;
    const std::string duration = probe.Get("format.duration");
    ASSERT_FALSE(duration.empty()) << target;
    EXPECT_NEAR(std::stod(duration), 1.0, 0.2) << target;
  }
}

}  // namespace
}  // namespace zembra::ui
