// Not a test: the application as the crash-safety test runs it in a child process, with a user
// who adds conversions through "添加任务" and never stops.
//
//   zembra_crash_driver LONG_SOURCE SHORT_SOURCE OUTPUT_FOLDER SHORT_COUNT
//
// Adds two conversions of LONG_SOURCE, then SHORT_COUNT conversions of SHORT_SOURCE one after
// another. Prints "finished TARGET" once a task is stored as converted, and "ready" once every
// short conversion is stored while both long ones still run; then waits to be killed. Prints
// "too-fast" and ends with 3 when a long conversion ended first, "failed TARGET" and ends with
// 4 when a conversion failed.
#include <QAction>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <memory>
#include <set>
#include <string>

#include "tasks/task_objects.h"
#include "ui/application.h"
#include "ui/data_module.h"
#include "ui/wizard_entry.h"

namespace {

using namespace zembra;

constexpr int kLookIntervalMilliseconds = 50;

std::unique_ptr<tasks::TConversionSettings> Settings(const std::string& source,
                                                     const std::string& target, int threads) {
  auto settings = std::make_unique<tasks::TConversionSettings>();
  settings->SetSourceFile(source);
  settings->SetTargetFile(target);
  settings->SetProfile("MP4");
  settings->SetCategoryId(tasks::kRootCategoryId);
  settings->ConvertOptions().SetThreadCount(threads);
  return settings;
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s LONG_SOURCE SHORT_SOURCE OUTPUT_FOLDER SHORT_COUNT\n", argv[0]);
    return 2;
  }
  const std::string long_source = argv[1];
  const std::string short_source = argv[2];
  const std::string folder = argv[3];
  const int short_count = std::stoi(argv[4]);

  // What the wizard hands back, in the order the user asks for it.
  std::deque<std::unique_ptr<tasks::TConversionSettings>> answers;
  ui::SetNewConversionWizard(
      [&answers](QWidget*, const std::string&) -> std::unique_ptr<tasks::TConversionSettings> {
        if (answers.empty()) return nullptr;
        std::unique_ptr<tasks::TConversionSettings> settings = std::move(answers.front());
        answers.pop_front();
        return settings;
      });

  int app_argc = 1;
  ui::ZembraApplication application(app_argc, argv);
  if (!application.Start()) return 1;
  ui::TdmGlobal& module = *application.DataModule();
  // One thread each, so that the long conversions outlast the short ones.
  const auto add = [&](const std::string& source, const std::string& target) {
    answers.push_back(Settings(source, target, 1));
    module.actNewConversion->trigger();
  };

  int shorts_added = 0;
  std::set<std::int32_t> reported;
  bool ready = false;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    for (const tasks::StoredTask& task : module.Store().LoadConvertedTask(tasks::kRootCategoryId)) {
      if (reported.insert(task.id).second) Say("finished " + task.settings->TargetFile());
    }
    int long_running = 0;
    bool short_converting = false;
    for (const auto& task : module.ConvertingNode().Tasks()) {
      const bool is_long = task->Settings().SourceFile() == long_source;
      if (is_long && task->Status() == tasks::TAVTaskStatus::stRunning) ++long_running;
      if (!is_long) short_converting = true;
      if (task->Status() == tasks::TAVTaskStatus::stError) {
        Say("failed " + task->Settings().TargetFile());
        QCoreApplication::exit(4);
        return;
      }
    }
    if (ready) return;
    if (long_running < 2) {
      Say("too-fast");
      QCoreApplication::exit(3);
      return;
    }
    if (short_converting) return;
    if (shorts_added < short_count) {
      add(short_source, folder + "/short" + std::to_string(shorts_added++) + ".mp4");
    } else if (static_cast<int>(reported.size()) == short_count) {
      ready = true;
      Say("ready");
    }
  });
  QTimer::singleShot(0, [&] {
    add(long_source, folder + "/long0.mp4");
    add(long_source, folder + "/long1.mp4");
    look.start(kLookIntervalMilliseconds);
  });
  const int status = application.Exec();
  look.stop();
  application.Shutdown();
  return status;
}
