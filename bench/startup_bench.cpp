// What a user with a long history waits for: the first window shown over a store that holds
// 1,000 finished tasks, and the list of a category of 1,000 tasks. Offscreen, so the figures
// leave out the display server but include every widget, model and store call.
//   build/bench/zembra_startup_bench
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/configuration.h"
#include "tasks/task_objects.h"
#include "tasks/task_store.h"
#include "ui/application.h"
#include "ui/data_module.h"
#include "ui/main_window.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace zembra;
using Clock = std::chrono::steady_clock;

constexpr int kFinishedTasks = 1000;

const fs::path& BenchHome() {
  static const fs::path home = fs::temp_directory_path() / "zembra-startup-bench";
  return home;
}

// A data folder whose store holds kFinishedTasks finished tasks in the root category, each with
// a few log lines, as a year of use leaves it.
void PrepareStore() {
  fs::remove_all(BenchHome());
  const fs::path data = BenchHome() / "data" / "Quillon" / "ZembraCHS";
  fs::create_directories(data);
  tasks::TPersistentManager store(data / tasks::kTaskStoreFileName,
                                  (BenchHome() / "Conversion").string());
  engine::TStringList log;
  log.Add("Past duration 0.999992 too large");
  log.Add("Stream #0: not enough frames to estimate rate; consider increasing probesize");
  for (int i = 0; i < kFinishedTasks; ++i) {
    tasks::TConversionSettings settings;
    settings.SetSourceFile("/home/user/Videos/holiday clip " + std::to_string(i) + ".avi");
    settings.SetTargetFile(
        (BenchHome() / "Conversion" / ("holiday clip " + std::to_string(i) + ".mp4")).string());
    settings.SetProfile("IPhone H264 Video");
    settings.SetCategoryId(tasks::kRootCategoryId);
    const std::int32_t id = store.NewDbTask(settings);
    store.FinishDbTask(id, tasks::kRootCategoryId, settings, 61.5 + i, log);
  }
}

void ProcessEventsUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// From nothing to the main window on screen: configuration, application object, data module
// (store opened, catalogue loaded), main window built, shown and exposed.
void BM_FirstWindowShown(benchmark::State& state) {
  for (auto _ : state) {
    int argc = 1;
    char program[] = "zembra";
    char* argv[] = {program, nullptr};
    const Clock::time_point start = Clock::now();
    ui::ZembraApplication application(argc, argv);
    if (!application.Start()) {
      state.SkipWithError("the application did not start");
      return;
    }
    ui::TFormMain* window = application.MainWindow();
    window->showMaximized();
    ProcessEventsUntil([&] { return window->windowHandle()->isExposed(); });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    application.Shutdown();
  }
}
BENCHMARK(BM_FirstWindowShown)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Clicking the category of 1,000 tasks in the explorer until the list holds them and has been
// painted.
void BM_ListCategoryOf1000Tasks(benchmark::State& state) {
  int argc = 1;
  char program[] = "zembra";
  char* argv[] = {program, nullptr};
  ui::ZembraApplication application(argc, argv);
  if (!application.Start()) {
    state.SkipWithError("the application did not start");
    return;
  }
  ui::TFormMain* window = application.MainWindow();
  window->showMaximized();
  ProcessEventsUntil([&] { return window->windowHandle()->isExposed(); });
  auto* explorer = window->findChild<QTreeView*>(QStringLiteral("vstExplorer"));
  auto* list = window->findChild<QTreeView*>(QStringLiteral("vstTaskList"));
  QAbstractItemModel* tree = explorer->model();
  // The converting entry first, the root category second.
  const QModelIndex converting = tree->index(0, 0);
  const QModelIndex root = tree->index(1, 0);
  for (auto _ : state) {
    explorer->selectionModel()->setCurrentIndex(converting, QItemSelectionModel::ClearAndSelect);
    ProcessEventsUntil([&] { return list->model()->rowCount() == 0; });
    const Clock::time_point start = Clock::now();
    explorer->selectionModel()->setCurrentIndex(root, QItemSelectionModel::ClearAndSelect);
    ProcessEventsUntil([&] { return list->model()->rowCount() == kFinishedTasks; });
    list->viewport()->repaint();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  application.Shutdown();
}
BENCHMARK(BM_ListCategoryOf1000Tasks)
    ->MeasureProcessCPUTime()
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The parts of the listing, to tell where its time goes: the store's rows read and their
// settings parsed, and the task objects made and put into a list model with no view.
void BM_StoreLoadsCategoryOf1000Tasks(benchmark::State& state) {
  tasks::TPersistentManager store(
      BenchHome() / "data" / "Quillon" / "ZembraCHS" / tasks::kTaskStoreFileName,
      (BenchHome() / "Conversion").string());
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.LoadConvertedTask(tasks::kRootCategoryId));
  }
}
BENCHMARK(BM_StoreLoadsCategoryOf1000Tasks)
    ->MeasureProcessCPUTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

void BM_NodeListsCategoryOf1000Tasks(benchmark::State& state) {
  tasks::TPersistentManager store(
      BenchHome() / "data" / "Quillon" / "ZembraCHS" / tasks::kTaskStoreFileName,
      (BenchHome() / "Conversion").string());
  tasks::TaskEnvironment environment;
  environment.store = &store;
  tasks::CategoryTreeModel tree;
  tasks::StoredCategory root_row{tasks::kRootCategoryId, "已转换", "", tasks::kTopLevelParent};
  auto* root = static_cast<tasks::TConvertedNode*>(
      tree.AddNode(std::make_unique<tasks::TConvertedNode>(environment, root_row)));
  tasks::TaskListModel list;
  tree.SetSelected(root);
  for (auto _ : state) {
    root->LoadTaskList(list);
    // What a view asks of the rows it shows first.
    for (int row = 0; row < 40; ++row) {
      for (int column = 0; column < list.columnCount(); ++column) {
        benchmark::DoNotOptimize(list.data(list.index(row, column), Qt::DisplayRole));
      }
    }
  }
}
BENCHMARK(BM_NodeListsCategoryOf1000Tasks)->Iterations(10)->Unit(benchmark::kMillisecond);

// The whole program as the desktop starts it, from exec to its exit after the first window was
// shown (--quit-after-start): loading, start-up, shutdown and the configuration's save.
void BM_ProgramStartShowAndQuit(benchmark::State& state) {
  for (auto _ : state) {
    char program[] = ZEMBRA_APP_BINARY;
    char option[] = "--quit-after-start";
    char* argv[] = {program, option, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start the program");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the program failed");
      return;
    }
  }
}
BENCHMARK(BM_ProgramStartShowAndQuit)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A user of our own: the offscreen platform and a home and data folder the benchmark owns.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("HOME", BenchHome().c_str(), 1);
  setenv("XDG_DATA_HOME", (BenchHome() / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", BenchHome().c_str(), 1);
  setenv("LC_MESSAGES", "C", 1);
  PrepareStore();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(BenchHome());
  return 0;
}
