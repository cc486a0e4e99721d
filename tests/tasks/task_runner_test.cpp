// The task runner through its models, on a real store file and real conversions.
#include <gtest/gtest.h>

#include <QLocale>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "dvd/authored_dvd.h"
#include "media/helpers.h"
#include "media/media_loader.h"
#include "support/media_fixtures.h"
#include "support/probe.h"
#include "tasks/task_objects.h"

namespace zembra::tasks {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The objects the data module would set up, over a store in a temporary folder.
class Runner {
  // First, so that they outlive the node objects and their converters.
  TPersistentManager store_;
  engine::EventLoopDispatcher dispatcher_;
  TaskEnvironment environment_;

 public:
  explicit Runner(const fs::path& folder) : store_(folder / "av.cfg", (folder / "out").string()) {
    environment_.store = &store_;
    environment_.dispatcher = &dispatcher_;
    environment_.show_alert = [this] { return show_alert; };
    environment_.shutdown_when_done = [this] { return shutdown_when_done; };
    environment_.completion_alert = [this](const std::string& target) { alerts.push_back(target); };
    environment_.shutdown_computer = [this] { ++shutdowns; };
    environment_.show_error = [this](const std::string& message) { errors.push_back(message); };
    environment_.task_released = [this](TAVTask*) { ++released; };
    environment_.max_running = [this] { return max_running; };
    environment_.confirm_replace = [this](const std::vector<std::string>& existing) {
      asked.insert(asked.end(), existing.begin(), existing.end());
      return replace;
    };
    converting = static_cast<TConvertingNode*>(
        tree.AddNode(std::make_unique<TConvertingNode>(environment_)));
    for (const CategoryTreeEntry& entry : store_.LoadCategoryTree()) {
      categories.push_back(static_cast<TConvertedNode*>(
          tree.AddNode(std::make_unique<TConvertedNode>(environment_, entry.category))));
    }
  }

  // Selects a category entry and shows its list, as the window does.
  void Show(TNodeObject* node) {
    tree.SetSelected(node);
    node->LoadTaskList(list);
  }
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
    return dispatcher_.RunUntil(done, timeout);
  }
  void Drain() { dispatcher_.ProcessPending(); }
  TPersistentManager& store() { return store_; }

  bool show_alert = false;
  bool shutdown_when_done = false;
  int max_running = 0;
  bool replace = false;  // the answer to "replace the numbered files already there?"
  std::vector<std::string> asked;
  std::vector<std::string> alerts;
  std::vector<std::string> errors;
  int shutdowns = 0;
  int released = 0;
  CategoryTreeModel tree;
  TaskListModel list;
  TaskListModel info;
  LogListModel log;
  TConvertingNode* converting = nullptr;
  std::vector<TConvertedNode*> categories;
};

std::unique_ptr<TConversionSettings> Settings(const std::string& source, const std::string& target,
                                              std::int32_t category = kRootCategoryId) {
  auto settings = std::make_unique<TConversionSettings>();
  settings->SetSourceFile(source);
  settings->SetTargetFile(target);
  settings->SetProfile("MP4");
  settings->SetCategoryId(category);
  settings->ConvertOptions().SetThreadCount(0);
  return settings;
}

std::string Caption(const TaskListModel& list, int row, int column) {
  return list.data(list.index(row, column), Qt::DisplayRole).toString().toStdString();
}

class TaskRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { media::LoadMediaLibraries(); }
  testing::TempFolder folder_;
};

TEST_F(TaskRunnerTest, ATaskRunsIsListedLiveAndIsFiledWhenItCompletes) {
  const std::string clip = testing::MakeTestClip(folder_, "clip.mp4", 20.0);
  Runner runner(folder_.path());
  ASSERT_FALSE(runner.categories.empty());
  TConvertedNode& root = *runner.categories.front();
  runner.Show(&root);
  runner.converting->LoadTaskList(runner.list);  // loads the (no) unfinished tasks once
  runner.Show(&root);

  // Started while a category is shown: no row there.
  TAVTask& task = runner.converting->NewConversion(*Settings(clip, folder_.File("out.mp4")));
  EXPECT_EQ(runner.list.RowCount(), 0);
  EXPECT_EQ(task.Status(), TAVTaskStatus::stRunning);
  EXPECT_GT(task.ID(), 0);

  // The converting entry lists it with figures that rise as it runs.
  runner.Show(runner.converting);
  ASSERT_EQ(runner.list.RowCount(), 1);
  ASSERT_EQ(runner.list.ColumnCount(), 10);
  EXPECT_EQ(runner.list.ColumnCaption(6), "进度");
  EXPECT_EQ(runner.list.headerData(0, Qt::Horizontal, kColumnWidthRole).toInt(), 150);
  EXPECT_EQ(Caption(runner.list, 0, 0), "clip.mp4");
  int repaints = 0;
  QObject::connect(&runner.list, &QAbstractItemModel::dataChanged, [&] { ++repaints; });
  ASSERT_TRUE(runner.RunUntil([&] { return task.Converter().Progress() >= 5; }));
  EXPECT_GT(repaints, 0);
  const std::string progress = Caption(runner.list, 0, 6);
  EXPECT_NE(progress, "0%");

  // Pause and resume show in the status and its icon.
  task.Pause();
  EXPECT_EQ(runner.list.data(runner.list.index(0, 0), kImageIndexRole).toInt(), 1);
  task.Resume();
  EXPECT_EQ(task.GetImageIndex(), 0);

  // Completed while the root category is shown: it joins that list with its date.
  runner.Show(&root);
  ASSERT_TRUE(runner.RunUntil([&] { return root.Tasks().size() == 1; }));
  runner.Drain();
  EXPECT_TRUE(runner.converting->Tasks().empty());
  ASSERT_EQ(runner.list.RowCount(), 1);
  const auto* filed = static_cast<TAVTask*>(runner.list.ObjectAt(0));
  EXPECT_EQ(filed->Status(), TAVTaskStatus::stFinished);
  EXPECT_TRUE(filed->IsConverted());
  EXPECT_EQ(Caption(runner.list, 0, 5), "0:0:20");
  EXPECT_EQ(Caption(runner.list, 0, 6), DateTimeText(filed->Date()));
  EXPECT_FALSE(Caption(runner.list, 0, 6).empty());
  EXPECT_TRUE(filed->ConvertedIsValid());

  // The store has it as finished, under its category, with its duration.
  const std::vector<StoredTask> stored = runner.store().LoadConvertedTask(kRootCategoryId);
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_NEAR(stored[0].settings->Duration(), 20.0, 0.1);
  EXPECT_TRUE(stored[0].converted_date.isValid());
  EXPECT_TRUE(runner.store().LoadConvertingTask().empty());
  EXPECT_EQ(testing::Probe(folder_.File("out.mp4")).StreamCount(), 2);
}

TEST_F(TaskRunnerTest, WhereACompletedTaskGoes) {
  const std::string clip = testing::MakeTestClip(folder_, "clip.mp4", 1.0);
  Runner runner(folder_.path());
  TConvertedNode& root = *runner.categories.front();
  const std::int32_t other_id = runner.store().NewCategory("其他", folder_.File("other"), -1);
  auto* other = static_cast<TConvertedNode*>(runner.tree.AddNode(std::make_unique<TConvertedNode>(
      runner.converting->Environment(),
      StoredCategory{other_id, "其他", folder_.File("other"), -1})));
  runner.Show(runner.converting);

  struct Case {
    const char* what;
    TNodeObject* shown;
    std::size_t in_root;  // tasks the root holds afterwards
    int rows;             // rows of the shown list afterwards
  };
  const Case cases[] = {
      {"converting entry shown: the row leaves", runner.converting, 0, 0},
      {"another category shown: nowhere", other, 0, 0},
      // Shown, the category lists the two filed before from the store, then this one.
      {"its category shown: listed there", &root, 3, 3},
  };
  int index = 0;
  for (const Case& c : cases) {
    runner.Show(c.shown);
    TAVTask& task = runner.converting->NewConversion(
        *Settings(clip, folder_.File("out" + std::to_string(index++) + ".mp4")));
    const std::int32_t id = task.ID();
    ASSERT_TRUE(runner.RunUntil([&] { return runner.converting->Tasks().empty(); })) << c.what;
    runner.Drain();
    EXPECT_EQ(root.Tasks().size(), c.in_root) << c.what;
    EXPECT_EQ(runner.list.RowCount(), c.rows) << c.what;
    EXPECT_EQ(runner.store().LoadConvertedTask(kRootCategoryId).front().id, id) << c.what;
  }
  // Shown later, the category lists every finished task from the store.
  runner.Show(&root);
  EXPECT_EQ(runner.list.RowCount(), 3);
  // Two released at completion, three with the reload.
  EXPECT_EQ(runner.released, 2 + 3);
}

TEST_F(TaskRunnerTest, CaptionsAsTheListShowsThem) {
  Runner runner(folder_.path());
  const std::string source = testing::WriteTextFile(folder_, "source.avi", std::string(5000, 'x'));
  const auto settings = Settings(source, folder_.File("sub/target.mp4"));
  settings->SetSourceFileSize(3 * 1024 * 1024 + 5);
  TConvertingTask waiting(runner.converting->Environment(), *settings);
  // Not converted yet: the live figures of an idle converter.
  struct Row {
    int column;
    const char* text;
  };
  for (const Row& row : {Row{0, "source.avi"}, Row{1, "3072KB"}, Row{2, "target.mp4"},
                         Row{3, "0KB"}, Row{4, "MP4"}, Row{6, "0%"}, Row{10, ""}}) {
    EXPECT_EQ(waiting.GetCaption(row.column), row.text) << row.column;
  }
  // Before any progress the time left is unknown and shown as nothing, not as a placeholder.
  EXPECT_EQ(waiting.GetCaption(8), "");

  // Converted: the stored duration and the target's size on disk.
  testing::WriteTextFile(folder_, "target.mp4", std::string(4096, 'y'));
  const auto finished = Settings(source, folder_.File("target.mp4"));
  const std::int32_t id = runner.store().NewDbTask(*finished);
  runner.store().FinishDbTask(id, kRootCategoryId, *finished, 3725, {});
  runner.Show(runner.categories.front());
  ASSERT_EQ(runner.list.RowCount(), 1);
  EXPECT_EQ(Caption(runner.list, 0, 5), "1:2:5");
  EXPECT_EQ(Caption(runner.list, 0, 3), "4KB");
  EXPECT_EQ(runner.list.ColumnCaption(6), "日期");

  TConversionSettings dvd;
  dvd.Assign(*settings);
  dvd.SetSourceType(TAVSourceType::stDvd);
  dvd.SetDvdVolume("HOLIDAY");
  dvd.SetDvdTitle(3);
  EXPECT_EQ(TConvertingTask(runner.converting->Environment(), dvd).GetCaption(0),
            "dvd[HOLIDAY:title3]");

  // The "###,###.0#" bit rate, in the locale's own separators.
  struct Rate {
    QLocale::Language language;
    double value;
    const char* text;
  };
  for (const Rate& rate :
       {Rate{QLocale::English, 1234.5, "1,234.5"}, Rate{QLocale::English, 987654.321, "987,654.32"},
        Rate{QLocale::English, 0, ".0"}, Rate{QLocale::English, 12, "12.0"},
        Rate{QLocale::German, 1234.5, "1.234,5"}, Rate{QLocale::German, 64.25, "64,25"}}) {
    QLocale::setDefault(QLocale(rate.language));
    EXPECT_EQ(FormatBitrate(rate.value), rate.text) << rate.value;
  }
  QLocale::setDefault(QLocale::c());
}

TEST_F(TaskRunnerTest, TheLogKeepsTheNewest51LinesInOrder) {
  Runner runner(folder_.path());
  TConvertingTask task(runner.converting->Environment(), *Settings("a", "b"));
  runner.converting->LoadTaskList(runner.list);
  TaskListModel info;
  task.LoadTaskInfo(info, runner.log);
  EXPECT_EQ(info.ColumnCaption(1), "Property");
  // Lines raised on another thread, the way a converter's worker raises them.
  std::thread worker([&] {
    for (int i = 1; i <= 52; ++i) {
      task.Converter().OnLog(task.Converter(), 24, "  line " + std::to_string(i) + "\r\n");
    }
  });
  worker.join();
  runner.Drain();
  ASSERT_EQ(task.Log().Count(), 51U);
  EXPECT_EQ(task.Log()[0], "line 2");
  EXPECT_EQ(task.Log()[50], "line 52");
  for (std::size_t i = 1; i < task.Log().Count(); ++i) {
    EXPECT_EQ(task.Log()[i], "line " + std::to_string(i + 2));
  }
}

TEST_F(TaskRunnerTest, AFailedTaskStaysWithItsErrorAndRunsAgain) {
  Runner runner(folder_.path());
  runner.Show(runner.converting);
  const std::string source = folder_.File("later.mp4");
  TAVTask& task = runner.converting->NewConversion(*Settings(source, folder_.File("out.mp4")));
  ASSERT_TRUE(runner.RunUntil([&] { return task.Status() == TAVTaskStatus::stError; }));
  runner.Drain();
  EXPECT_EQ(task.Outcome(), engine::ConvertOutcome::kFailed);
  EXPECT_EQ(runner.list.RowCount(), 1);
  EXPECT_EQ(task.GetImageIndex(), 2);
  bool logged = false;
  for (std::size_t i = 0; i < task.Log().Count(); ++i) {
    logged = logged || task.Log()[i].find("Could not open file") != std::string::npos;
  }
  EXPECT_TRUE(logged);
  // The store keeps it unfinished, with the reason.
  const std::vector<StoredTask> stored = runner.store().LoadConvertingTask();
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_GT(stored[0].log.Count(), 0U);

  // Once the source exists, starting it again completes it.
  testing::MakeTestClip(folder_, "later.mp4", 1.0);
  task.Start();
  ASSERT_TRUE(runner.RunUntil([&] { return runner.converting->Tasks().empty(); }));
  EXPECT_TRUE(fs::exists(folder_.File("out.mp4")));
}

TEST_F(TaskRunnerTest, APictureSequenceAsksBeforeReplacingNumberedFiles) {
  const std::string clip = testing::MakeTestClip(folder_, "clip.mp4", 1.0);
  fs::create_directory(folder_.File("pictures"));
  testing::WriteTextFile(folder_, "pictures/pic3.png", "old");
  Runner runner(folder_.path());
  runner.Show(runner.converting);
  auto settings = Settings(clip, folder_.File("pictures/pic1.png"));
  settings->ConvertOptions().SetOutputFormat("image2");
  settings->ConvertOptions().VideoOptions().SetEncoderVideoCodecName("png");
  settings->ConvertOptions().AudioOptions().SetAudioDisable(true);
  settings->ConvertOptions().SetRecordingTime(200000);  // five pictures

  // Declined: nothing runs, the log says which file is in the way.
  TAVTask& task = runner.converting->NewConversion(*settings);
  EXPECT_EQ(task.Status(), TAVTaskStatus::stError);
  EXPECT_EQ(runner.asked, std::vector<std::string>{folder_.File("pictures/pic3.png")});
  ASSERT_GT(task.Log().Count(), 0U);
  EXPECT_EQ(task.Log()[task.Log().Count() - 1],
            "The output file already exists: " + folder_.File("pictures/pic3.png"));
  EXPECT_EQ(testing::ReadFileBytes(folder_.File("pictures/pic3.png")).size(), 3U);
  EXPECT_FALSE(fs::exists(folder_.File("pictures/pic1.png")));

  // Agreed: the sequence is written, numbered from the name's own number.
  runner.replace = true;
  task.Start();
  ASSERT_TRUE(runner.RunUntil([&] { return runner.converting->Tasks().empty(); }));
  for (const char* name : {"pic1.png", "pic3.png", "pic5.png"}) {
    EXPECT_EQ(testing::Probe(folder_.File(std::string("pictures/") + name)).Stream(0, "codec_name"),
              "png")
        << name;
  }
  EXPECT_FALSE(fs::exists(folder_.File("pictures/pic6.png")));
}

TEST_F(TaskRunnerTest, AStoppedTaskIsFiledSayingSo) {
  const std::string clip = testing::MakeTestClip(folder_, "clip.mp4", 20.0);
  Runner runner(folder_.path());
  runner.Show(runner.converting);
  TAVTask& task = runner.converting->NewConversion(*Settings(clip, folder_.File("out.mp4")));
  ASSERT_TRUE(runner.RunUntil([&] { return task.Converter().ConvertedDuration() > 1.0; }));
  task.Stop();
  EXPECT_EQ(task.GetImageIndex(), 2);
  ASSERT_TRUE(runner.RunUntil([&] { return runner.converting->Tasks().empty(); }));
  const std::vector<StoredTask> stored = runner.store().LoadConvertedTask(kRootCategoryId);
  ASSERT_EQ(stored.size(), 1U);
  ASSERT_GT(stored[0].log.Count(), 0U);
  EXPECT_EQ(stored[0].log[stored[0].log.Count() - 1].rfind("stopped at ", 0), 0U);
  EXPECT_NE(stored[0].log[stored[0].log.Count() - 1].find(" of 0:0:20"), std::string::npos);
}

TEST_F(TaskRunnerTest, ARestartShowsUnfinishedTasksAndRebuildsDvdTitles) {
  const testing::AuthoredDvd& disc = testing::TestDvd();
  ASSERT_TRUE(disc.ok) << disc.error;
  {
    Runner first(folder_.path());
    const auto dvd = Settings("stream:999999.vob", folder_.File("dvd.mkv"));
    dvd->SetSourceType(TAVSourceType::stDvd);
    dvd->SetDvdDriver(disc.image);
    dvd->SetDvdVolume(testing::kTestDvdLabel);
    dvd->SetDvdTitle(2);
    first.store().NewDbTask(*dvd);
    first.store().NewDbTask(*Settings(folder_.File("gone.mp4"), folder_.File("gone-out.mp4")));
  }
  Runner second(folder_.path());
  second.Show(second.converting);
  ASSERT_EQ(second.list.RowCount(), 2);
  for (const auto& task : second.converting->Tasks()) {
    EXPECT_EQ(task->Status(), TAVTaskStatus::stError);
  }
  TAVTask& dvd_task = *second.converting->Tasks().front();
  EXPECT_EQ(Caption(second.list, 0, 0), std::string("dvd[") + testing::kTestDvdLabel + ":title2]");
  dvd_task.Start();
  ASSERT_TRUE(second.RunUntil([&] { return second.converting->Tasks().size() == 1; }));
  const testing::Probe probe(folder_.File("dvd.mkv"));
  EXPECT_NEAR(probe.Duration(), 2.0, 0.3);

  // A disc with another label is refused with the reason in the log.
  TAVTask& other = *second.converting->Tasks().front();
  other.Settings().SetSourceType(TAVSourceType::stDvd);
  other.Settings().SetSourceFile("stream:999998.vob");
  other.Settings().SetDvdDriver(disc.image);
  other.Settings().SetDvdVolume("SOMETHING_ELSE");
  other.Start();
  EXPECT_EQ(other.Status(), TAVTaskStatus::stError);
  ASSERT_GT(other.Log().Count(), 0U);
  EXPECT_NE(other.Log()[0].find("SOMETHING_ELSE"), std::string::npos);
}

TEST_F(TaskRunnerTest, DeletingAFinishedTaskRemovesEverything) {
  const std::string clip = testing::MakeTestClip(folder_, "clip.mp4", 1.0);
  const std::string source = folder_.File("copy.mp4");
  fs::copy_file(clip, source);
  Runner runner(folder_.path());
  TConvertedNode& root = *runner.categories.front();
  runner.Show(&root);
  runner.converting->NewConversion(*Settings(source, folder_.File("out.mp4")));
  ASSERT_TRUE(runner.RunUntil([&] { return root.Tasks().size() == 1; }));
  TAVTask& task = *root.Tasks().front();
  task.Delete(true, true);
  runner.Drain();
  EXPECT_EQ(runner.list.RowCount(), 0);
  EXPECT_TRUE(root.Tasks().empty());
  EXPECT_TRUE(runner.store().LoadConvertedTask(kRootCategoryId).empty());
  EXPECT_FALSE(fs::exists(source));
  EXPECT_FALSE(fs::exists(folder_.File("out.mp4")));
  EXPECT_TRUE(fs::exists(clip));
}

TEST_F(TaskRunnerTest, ShutdownComesOnceWhenTheLastRunningTaskCompletes) {
  const std::string short_clip = testing::MakeTestClip(folder_, "short.mp4", 1.0);
  const std::string long_clip = testing::MakeTestClip(folder_, "long.mp4", 20.0);
  Runner runner(folder_.path());
  runner.shutdown_when_done = true;
  runner.show_alert = true;
  runner.Show(runner.converting);
  TAVTask& paused = runner.converting->NewConversion(*Settings(long_clip, folder_.File("a.mp4")));
  paused.Pause();
  TAVTask& first = runner.converting->NewConversion(*Settings(short_clip, folder_.File("b.mp4")));
  TAVTask& second = runner.converting->NewConversion(*Settings(short_clip, folder_.File("c.mp4")));
  (void)first;
  (void)second;
  ASSERT_TRUE(runner.RunUntil([&] { return runner.converting->Tasks().size() == 1; }));
  runner.Drain();
  EXPECT_EQ(runner.shutdowns, 1);
  EXPECT_EQ(runner.alerts.size(), 2U);
  EXPECT_EQ(paused.Status(), TAVTaskStatus::stPaused);
  // Both finished with their own figures.
  for (const char* name : {"b.mp4", "c.mp4"}) {
    EXPECT_NEAR(testing::Probe(folder_.File(name)).Duration(), 1.0, 0.1) << name;
  }
  // Stopped, it is filed and released: wait for it to leave the list, not on the object.
  paused.Stop();
  ASSERT_TRUE(runner.RunUntil([&] { return runner.converting->Tasks().empty(); }));
}

TEST_F(TaskRunnerTest, BeyondTheLimitTasksWaitTheirTurnInOrder) {
  const std::string clip = testing::MakeTestClip(folder_, "clip.mp4", 1.0);
  Runner runner(folder_.path());
  runner.max_running = 1;
  runner.Show(runner.converting);
  TAVTask& first = runner.converting->NewConversion(*Settings(clip, folder_.File("1.mp4")));
  TAVTask& second = runner.converting->NewConversion(*Settings(clip, folder_.File("2.mp4")));
  TAVTask& third = runner.converting->NewConversion(*Settings(clip, folder_.File("3.mp4")));
  TAVTask& fourth = runner.converting->NewConversion(*Settings(clip, folder_.File("4.mp4")));
  EXPECT_EQ(first.Status(), TAVTaskStatus::stRunning);
  for (TAVTask* waiting : {&second, &third, &fourth}) {
    EXPECT_EQ(waiting->Status(), TAVTaskStatus::stWaiting);
    EXPECT_EQ(waiting->GetImageIndex(), 4);
    EXPECT_GT(waiting->ID(), 0);  // stored as converting
  }
  EXPECT_EQ(Caption(runner.list, 1, 6), "等待");
  EXPECT_EQ(runner.store().LoadConvertingTask().size(), 4U);
  // A stopped waiting task never starts; one started by hand runs at once, over the limit.
  fourth.Stop();
  EXPECT_EQ(fourth.Status(), TAVTaskStatus::stError);
  third.Start();
  EXPECT_EQ(third.Status(), TAVTaskStatus::stRunning);

  // Each completion starts the next waiting task, in the order added.
  std::vector<std::string> finished;
  while (runner.converting->Tasks().size() > 1) {
    const std::size_t before = runner.converting->Tasks().size();
    ASSERT_TRUE(runner.RunUntil([&] { return runner.converting->Tasks().size() < before; }));
    for (const char* name : {"1.mp4", "2.mp4", "3.mp4"}) {
      if (fs::exists(folder_.File(name)) &&
          std::find(finished.begin(), finished.end(), name) == finished.end()) {
        finished.push_back(name);
      }
    }
    // Never more than the limit started by themselves: the second only after the first.
    if (std::find(finished.begin(), finished.end(), "1.mp4") == finished.end()) {
      EXPECT_EQ(second.Status(), TAVTaskStatus::stWaiting);
    }
  }
  EXPECT_EQ(finished.size(), 3U);
  EXPECT_FALSE(fs::exists(folder_.File("4.mp4")));
  ASSERT_EQ(runner.converting->Tasks().size(), 1U);
  EXPECT_EQ(runner.converting->Tasks().front().get(), &fourth);
}

TEST_F(TaskRunnerTest, TheQueuesRemainingTimeFallsAndLeavesPausesOut) {
  const std::string clip = testing::MakeTestClip(folder_, "clip.mp4", 20.0);
  Runner runner(folder_.path());
  runner.max_running = 1;
  runner.Show(runner.converting);
  TAVTask& running = runner.converting->NewConversion(*Settings(clip, folder_.File("1.mp4")));
  runner.converting->NewConversion(*Settings(clip, folder_.File("2.mp4")));
  EXPECT_EQ(runner.converting->QueueLeftTime(), -1);  // nothing measured yet
  const TAVTask* first = &running;
  const auto listed = [&] {
    return std::any_of(runner.converting->Tasks().begin(), runner.converting->Tasks().end(),
                       [&](const auto& task) { return task.get() == first; });
  };
  // Paused from inside the wait, so that it cannot finish (and be released) in between.
  const auto pause_at = [&](int percent) {
    return runner.RunUntil([&] {
      if (!listed()) return true;
      if (running.Converter().Progress() < percent) return false;
      running.Pause();
      return true;
    });
  };
  // Measured once a third is done: a short conversion's first per cent runs faster than the
  // rest, which would make the early estimate of the waiting task too small to compare with.
  ASSERT_TRUE(pause_at(30));
  ASSERT_TRUE(listed());
  // The worker finishes the packet in hand before it parks.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  runner.Drain();
  const double early = runner.converting->QueueLeftTime();
  EXPECT_GT(early, 0);
  // The pause is not time spent: the estimate stays as it was.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  runner.Drain();
  EXPECT_NEAR(runner.converting->QueueLeftTime(), early, 0.05 * early);
  running.Resume();
  ASSERT_TRUE(pause_at(90));
  if (listed()) {
    EXPECT_LT(runner.converting->QueueLeftTime(), early);
    running.Resume();
  }
  // The rest is stopped; only the node's list is looked at from here on.
  ASSERT_TRUE(runner.RunUntil([&] { return !listed(); }));
  for (const auto& task : runner.converting->Tasks()) task->Stop();
  ASSERT_TRUE(runner.RunUntil([&] {
    return std::none_of(runner.converting->Tasks().begin(), runner.converting->Tasks().end(),
                        [](const auto& task) { return task->Active(); });
  }));
}

}  // namespace
}  // namespace zembra::tasks
