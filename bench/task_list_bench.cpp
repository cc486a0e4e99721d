// A conversion run as a task, with its row on show (every progress notification repaints the
// row: all ten captions computed) and with nothing on show. The two should take the same time.
//   build/bench/zembra_task_bench
// and four conversions with and without a limit on how many run at once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "media/media_loader.h"
#include "tasks/task_objects.h"

namespace {

namespace fs = std::filesystem;
using namespace zembra;

const std::string& Clip() {
  static const std::string path = [] {
    const std::string file = (fs::temp_directory_path() / "zembra-task-bench.mp4").string();
    const std::string command =
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 "
        "-f lavfi -i sine=duration=10 -c:v libx264 -preset veryfast -c:a aac '" +
        file + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    return file;
  }();
  return path;
}

void BM_TaskConversion(benchmark::State& state) {
  media::LoadMediaLibraries();
  const std::string& clip = Clip();  // made before the timing starts
  const bool shown = state.range(0) != 0;
  const fs::path folder = fs::temp_directory_path() / "zembra-task-bench";
  fs::remove_all(folder);
  fs::create_directories(folder);
  tasks::TPersistentManager store(folder / "av.cfg", folder.string());
  engine::EventLoopDispatcher dispatcher;
  tasks::TaskEnvironment environment;
  environment.store = &store;
  environment.dispatcher = &dispatcher;
  tasks::CategoryTreeModel tree;
  tasks::TaskListModel list;
  long repaints = 0;
  // What a view does on dataChanged: ask every caption of the row.
  QObject::connect(
      &list, &QAbstractItemModel::dataChanged,
      [&](const QModelIndex& first, const QModelIndex& last) {
        for (int column = first.column(); column <= last.column(); ++column) {
          benchmark::DoNotOptimize(list.data(list.index(first.row(), column), Qt::DisplayRole));
        }
        ++repaints;
      });
  auto* converting = static_cast<tasks::TConvertingNode*>(
      tree.AddNode(std::make_unique<tasks::TConvertingNode>(environment)));
  tree.SetSelected(converting);
  converting->LoadTaskList(list);
  if (!shown) tree.SetSelected(nullptr);
  int run = 0;
  for (auto _ : state) {
    tasks::TConversionSettings settings;
    settings.SetSourceFile(clip);
    settings.SetTargetFile((folder / ("out" + std::to_string(run++) + ".mp4")).string());
    settings.SetCategoryId(tasks::kRootCategoryId);
    settings.ConvertOptions().SetThreadCount(0);
    converting->NewConversion(settings);
    dispatcher.RunUntil([&] { return converting->Tasks().empty(); }, std::chrono::minutes(5));
    dispatcher.ProcessPending();
  }
  state.counters["repaints"] = static_cast<double>(repaints);
}
BENCHMARK(BM_TaskConversion)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Four 720p conversions added at once: all at the same time (0) or two at a time (2). The
// total wall time shows what a limit costs or saves on this machine.
void BM_FourConversionsWithALimit(benchmark::State& state) {
  media::LoadMediaLibraries();
  const std::string& clip = Clip();
  const int limit = static_cast<int>(state.range(0));
  const fs::path folder = fs::temp_directory_path() / "zembra-queue-bench";
  fs::remove_all(folder);
  fs::create_directories(folder);
  tasks::TPersistentManager store(folder / "av.cfg", folder.string());
  engine::EventLoopDispatcher dispatcher;
  tasks::TaskEnvironment environment;
  environment.store = &store;
  environment.dispatcher = &dispatcher;
  environment.max_running = [limit] { return limit; };
  tasks::CategoryTreeModel tree;
  auto* converting = static_cast<tasks::TConvertingNode*>(
      tree.AddNode(std::make_unique<tasks::TConvertingNode>(environment)));
  int run = 0;
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) {
      tasks::TConversionSettings settings;
      settings.SetSourceFile(clip);
      settings.SetTargetFile((folder / ("out" + std::to_string(run++) + ".mp4")).string());
      settings.SetCategoryId(tasks::kRootCategoryId);
      settings.ConvertOptions().SetThreadCount(0);
      converting->NewConversion(settings);
    }
    dispatcher.RunUntil([&] { return converting->Tasks().empty(); }, std::chrono::minutes(10));
    dispatcher.ProcessPending();
  }
}
BENCHMARK(BM_FourConversionsWithALimit)
    ->Arg(0)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
