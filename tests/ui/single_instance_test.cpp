// One program per data folder: the real program started twice, a second start while the first
// shows its window minimised, and a start after the holder was killed.
#include "ui/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/application.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

extern char** environ;

namespace zembra::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Arguments;

constexpr auto kDeadline = 60s;

// The real program, started with the test's environment (its home and data folder).
class Program {
 public:
  explicit Program(std::vector<std::string> extra_arguments = {}) {
    std::vector<std::string> words{ZEMBRA_APP_BINARY};
    words.insert(words.end(), extra_arguments.begin(), extra_arguments.end());
    Arguments arguments(words);
    if (posix_spawn(&pid_, arguments.argv()[0], nullptr, nullptr, arguments.argv(), environ) != 0) {
      pid_ = -1;
    }
  }
  ~Program() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Started() const { return pid_ > 0; }
  // The exit status once the program has ended, while `keep_going` runs between looks.
  std::optional<int> WaitForExit(const std::function<void()>& keep_going = [] {}) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!status_ && std::chrono::steady_clock::now() < deadline) {
      Poll();
      if (!status_) {
        keep_going();
        std::this_thread::sleep_for(20ms);
      }
    }
    return status_;
  }
  bool Running() {
    Poll();
    return !status_;
  }
  void Signal(int signal) const { kill(pid_, signal); }

 private:
  void Poll() {
    if (status_) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
};

// True once the program holding `data_folder` answers on its socket.
bool WaitUntilListening(const std::string& data_folder) {
  const QString name = SingleInstance::ServerName(QString::fromStdString(data_folder));
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(200)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool ExitedWith(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

TEST(SingleInstance, TheRealProgramStartedTwiceRunsOnce) {
  testing::UserSession session;
  Program first;
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(WaitUntilListening(session.DataFolder()));

  // The second start, which on its own would run until it is closed, hands over and ends at
  // once; the first keeps running.
  Program second;
  ASSERT_TRUE(second.Started());
  const std::optional<int> second_status = second.WaitForExit();
  ASSERT_TRUE(second_status.has_value()) << "the second start did not end";
  EXPECT_TRUE(ExitedWith(second_status, 0));
  EXPECT_TRUE(first.Running());

  first.Signal(SIGTERM);
  EXPECT_TRUE(ExitedWith(first.WaitForExit(), 0));

  // The folder is free again: the next start is the owner, and shows its window.
  Program third({kQuitAfterStartOption});
  EXPECT_TRUE(ExitedWith(third.WaitForExit(), 0));
  EXPECT_TRUE(fs::exists(session.DataFolder() + kInstanceLockFileName));
}

TEST(SingleInstance, ASecondStartBringsTheMinimisedWindowBack) {
  testing::UserSession session;
  Arguments arguments({"zembra"});
  ZembraApplication application(arguments.count, arguments.argv());
  ASSERT_TRUE(application.Start());
  EXPECT_FALSE(application.HandedOver());
  TFormMain* window = application.MainWindow();
  window->showMinimized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMinimized(); }, 5000));
  const std::string config_before = testing::ReadText(session.DataFolder() + "Config.Xml");

  Program second;
  ASSERT_TRUE(second.Started());
  // This process answers the second start from its own event loop.
  const std::optional<int> status =
      second.WaitForExit([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
  EXPECT_TRUE(ExitedWith(status, 0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isMinimized(); }, 5000));
  EXPECT_TRUE(window->isVisible());
  // The program handed over to saved nothing of its own.
  EXPECT_EQ(testing::ReadText(session.DataFolder() + "Config.Xml"), config_before);
  application.Shutdown();
}

TEST(SingleInstance, AKilledHolderDoesNotBlockTheNextStart) {
  testing::UserSession session;
  {
    Program killed;
    ASSERT_TRUE(killed.Started());
    ASSERT_TRUE(WaitUntilListening(session.DataFolder()));
    killed.Signal(SIGKILL);
    const std::optional<int> status = killed.WaitForExit();
    ASSERT_TRUE(status && WIFSIGNALED(*status));
  }
  // The lock file and the socket file are still there; neither stops the start.
  ASSERT_TRUE(fs::exists(session.DataFolder() + kInstanceLockFileName));
  Program next;
  ASSERT_TRUE(WaitUntilListening(session.DataFolder()));
  EXPECT_TRUE(next.Running());
  next.Signal(SIGTERM);
  EXPECT_TRUE(ExitedWith(next.WaitForExit(), 0));
}

}  // namespace
}  // namespace zembra::ui
