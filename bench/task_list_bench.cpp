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

// A store, a dispatcher and the converting entry in a fresh folder, as the data module has them.
class Queue {
 public:
  explicit Queue(const std::string& name, int limit = 0)
      : folder_(PrepareFolder(name)), store_(folder_ / "av.cfg", folder_.string()) {
    media::LoadMediaLibraries();
    environment_.store = &store_;
    environment_.dispatcher = &dispatcher_;
    environment_.max_running = [limit] { return limit; };
    converting_ = static_cast<tasks::TConvertingNode*>(
        tree.AddNode(std::make_unique<tasks::TConvertingNode>(environment_)));
  }
  // Adds `count` conversions of the clip and runs until every one has finished.
  void Convert(int count) {
    for (int i = 0; i < count; ++i) {
      tasks::TConversionSettings settings;
      settings.SetSourceFile(Clip());
      settings.SetTargetFile((folder_ / ("out" + std::to_string(run_++) + ".mp4")).string());
      settings.SetCategoryId(tasks::kRootCategoryId);
      settings.ConvertOptions().SetThreadCount(0);
      converting_->NewConversion(settings);
    }
    dispatcher_.RunUntil([&] { return converting_->Tasks().empty(); }, std::chrono::minutes(10));
    dispatcher_.ProcessPending();
  }
  tasks::TConvertingNode& converting() const { return *converting_; }

  tasks::CategoryTreeModel tree;

 private:
  static fs::path PrepareFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
  }
  fs::path folder_;
  tasks::TPersistentManager store_;
  engine::EventLoopDispatcher dispatcher_;
  tasks::TaskEnvironment environment_;
  tasks::TConvertingNode* converting_ = nullptr;
  int run_ = 0;
};

void BM_TaskConversion(benchmark::State& state) {
  Clip();  // made before the timing starts
  Queue queue("zembra-task-bench");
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
  queue.tree.SetSelected(&queue.converting());
  queue.converting().LoadTaskList(list);
  if (state.range(0) == 0) queue.tree.SetSelected(nullptr);
  for (auto _ : state) queue.Convert(1);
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
  Clip();
  Queue queue("zembra-queue-bench", static_cast<int>(state.range(0)));
  for (auto _ : state) queue.Convert(4);
}
BENCHMARK(BM_FourConversionsWithALimit)
    ->Arg(0)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
