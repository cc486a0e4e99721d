/*
 * Checks TAVConfiguration against real files in a temporary home. The fixture points HOME and
 * XDG_DATA_HOME into a fresh directory for each test. The tests cover where the data folder lies,
 * which elements a save writes, and how far damaged files are read. They also cover that failures
 * are reported but do not stop the program, and that saving applies the priority class to the
 * process's threads. ReportCapture collects the error boxes and diagnostics raised meanwhile, so
 * each test can count them.
 */
#include "app/configuration.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/process_priority.h"
#include "support/report_capture.h"

namespace zembra::app {
namespace {

// What a configuration holds, for comparing whole states at once.
// The last value is the conversion limit.
using State = std::tuple<std::int32_t, std::int32_t, bool, std::string, bool, std::int32_t>;

// Gathers every compared value into one tuple, so a single EXPECT_EQ shows the whole state when
// anything differs.
State StateOf(const TAVConfiguration& configuration) {
  return {configuration.PerformanceOptions().ThreadCount(),
          configuration.PerformanceOptions().ThreadPrority(),
          configuration.ShutdownWhenDone(),
          configuration.OutputFolder(),
          configuration.ShowAlert(),
          configuration.PerformanceOptions().SimultaneousConversions()};
}

void SetState(TAVConfiguration& configuration, const State& state) {
  configuration.PerformanceOptions().SetThreadCount(std::get<0>(state));
  configuration.PerformanceOptions().SetThreadPrority(std::get<1>(state));
  configuration.SetShutdownWhenDone(std::get<2>(state));
  configuration.SetOutputFolder(std::get<3>(state));
  configuration.SetShowAlert(std::get<4>(state));
  configuration.PerformanceOptions().SetSimultaneousConversions(std::get<5>(state));
}

std::string ReadFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  // A missing file reads as a marker text, so an expected file that is absent fails the comparison
  // instead of matching an empty text.
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll().toStdString();
}

void WriteFile(const std::string& path, const std::string& text) {
  // The parent folders are created first, so a file can be planted where the configuration has not
  // yet made its folder.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  QFile file(QString::fromStdString(path));
  // Being in a void helper, a failed assert ends only this helper, not the calling test.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text.data(), static_cast<qint64>(text.size()));
}

int NiceOf(pid_t thread) {
  // errno is cleared because getpriority can legitimately return -1. A thread id given to it on
  // Linux reads that thread's nice value, and 0 reads the calling thread's.
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
}

class Configuration : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    home_path_ = home_.path().toStdString();
    // Both variables are overwritten for each test, so no test ever touches the user's real
    // configuration.
    setenv("HOME", home_path_.c_str(), 1);
    setenv("XDG_DATA_HOME", (home_path_ + "/data").c_str(), 1);
  }

  std::string DataFolder() const { return home_path_ + "/data/Quillon/ZembraCHS/"; }
  std::string ConfigFile() const { return DataFolder() + "Config.Xml"; }

  QTemporaryDir home_;
  std::string home_path_;
};

// The data folder must not exist before Load; Load creates it and writes the defaults there.
TEST_F(Configuration, FirstStartWritesTheDefaultsAndReadsThemBack) {
  testing::ReportCapture reports;
  TAVConfiguration configuration;
  EXPECT_EQ(TAVConfiguration::GetAppDataFolder(), DataFolder());
  EXPECT_EQ(TAVConfiguration::GetConfigFile(), ConfigFile());
  EXPECT_FALSE(std::filesystem::exists(DataFolder()));

  configuration.Load();
  // The default text holds only the performance values and the output folder. A shown alert, no
  // shutdown and no conversion limit write nothing.
  EXPECT_EQ(ReadFile(ConfigFile()),
            "<data PropFormat=\"node\">\n"
            "  <TAVConfiguration>\n"
            "    <PerformanceOptions>\n"
            "      <ThreadCount>0</ThreadCount>\n"
            "      <ThreadPrority>2</ThreadPrority>\n"
            "    </PerformanceOptions>\n"
            "    <OutputFolder>" +
                home_path_ +
                "/Conversion</OutputFolder>\n"
                "  </TAVConfiguration>\n"
                "</data>\n");
  // The tuple reads thread count 0, priority class 2, no shutdown, output folder under the home,
  // alert shown and conversion limit 0.
  EXPECT_EQ(StateOf(configuration), State(0, 2, false, home_path_ + "/Conversion", true, 0));
  EXPECT_TRUE(reports.error_boxes.empty());
  EXPECT_TRUE(reports.diagnostics.empty());
}

TEST_F(Configuration, TheDataFolderFollowsXdgDataHome) {
  // A trailing slash is added and a doubled slash is folded.
  const std::pair<const char*, std::string> cases[] = {
      {"/srv/share/", "/srv/share/Quillon/ZembraCHS/"},
      {"/srv//share", "/srv/share/Quillon/ZembraCHS/"},
      // Relative or empty values are to be ignored.
      {"share", home_path_ + "/.local/share/Quillon/ZembraCHS/"},
      {"", home_path_ + "/.local/share/Quillon/ZembraCHS/"},
  };
  for (const auto& [xdg, expected] : cases) {
    setenv("XDG_DATA_HOME", xdg, 1);
    EXPECT_EQ(TAVConfiguration::GetAppDataFolder(), expected) << xdg;
  }
  // With the variable gone, the folder falls back to .local/share under HOME, as with a relative
  // or empty value.
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(TAVConfiguration::GetAppDataFolder(), home_path_ + "/.local/share/Quillon/ZembraCHS/");
}

TEST_F(Configuration, ElementsAreWrittenOnlyWhenTheyHaveSomethingToSay) {
  struct Case {
    const char* what;
    State state;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Together the cases pin down the rules. ShowAlert is written only when false, and
  // ShutdownWhenDone only when true, just before OutputFolder. An empty output folder is left out.
  // Both performance values are always written, with & and < escaped. SimultaneousConversions
  // appears only when non-zero, right after ThreadPrority.
  const std::vector<Case> cases = {
      {"alert off",
       {0, 2, false, "/out", false, 0},
       {"<ShowAlert>0</ShowAlert>"},
       {"ShutdownWhenDone"}},
      {"alert back on", {0, 2, false, "/out", true, 0}, {}, {"ShowAlert"}},
      {"shut down when done",
       {0, 2, true, "/out", true, 0},
       {"<ShutdownWhenDone>1</ShutdownWhenDone>\n    <OutputFolder>/out</OutputFolder>"},
       {"ShowAlert"}},
      {"no output folder", {0, 2, false, "", true, 0}, {}, {"OutputFolder"}},
      {"performance values are always written",
       {32, 5, false, "/视频 & <输出>", true, 0},
       {"<ThreadCount>32</ThreadCount>", "<ThreadPrority>5</ThreadPrority>",
        "<OutputFolder>/视频 &amp; &lt;输出&gt;</OutputFolder>"},
       {"SimultaneousConversions"}},
      {"no conversion limit", {0, 2, false, "/out", true, 0}, {}, {"SimultaneousConversions"}},
      {"a conversion limit follows the priority",
       {0, 2, false, "/out", true, 2},
       {"<ThreadPrority>2</ThreadPrority>\n"
        "      <SimultaneousConversions>2</SimultaneousConversions>\n"
        "    </PerformanceOptions>"},
       {}},
      {"the largest conversion limit",
       {0, 2, false, "/out", true, 16},
       {"<SimultaneousConversions>16</SimultaneousConversions>"},
       {}},
  };
  for (const Case& c : cases) {
    TAVConfiguration written;
    SetState(written, c.state);
    const std::string path = home_path_ + "/written.xml";
    written.SaveToFile(path);
    const std::string text = ReadFile(path);
    for (const std::string& piece : c.present) {
      EXPECT_NE(text.find(piece), std::string::npos) << c.what << ": missing " << piece << "\n"
                                                     << text;
    }
    for (const std::string& piece : c.absent) {
      EXPECT_EQ(text.find(piece), std::string::npos) << c.what << ": unexpected " << piece;
    }
    TAVConfiguration read;
    // The reader starts from values unlike the case, with flipped Booleans and other numbers, so a
    // value the file fails to set shows as a mismatch.
    SetState(read, {7, 4, !std::get<2>(c.state), "/elsewhere", !std::get<4>(c.state), 9});
    EXPECT_TRUE(read.LoadFromFile(path)) << c.what;
    EXPECT_EQ(StateOf(read), c.state) << c.what;
  }
}

TEST_F(Configuration, HandEditedAndDamagedFilesReadAsFarAsTheyCan) {
  // The state each case starts from; an expected value equal to it means the file did not set that
  // value.
  const State current{7, 4, true, "/current", false, 5};
  const std::string kBom = "\xEF\xBB\xBF";
  const auto file = [](const std::string& performance, const std::string& rest) {
    return "<data PropFormat=\"node\"><TAVConfiguration><PerformanceOptions>" + performance +
           "</PerformanceOptions>" + rest + "</TAVConfiguration></data>";
  };
  const std::string kPerformance = "<ThreadCount>3</ThreadCount><ThreadPrority>1</ThreadPrority>";
  struct Case {
    const char* what;
    std::string text;
    State expected;
    bool whole;  // read without a problem
  };
  // A present configuration element resets every value the file leaves out to its default, so an
  // output folder deleted by hand reads as empty. A missing configuration element leaves
  // everything as it was. A missing performance element keeps the three performance values but
  // resets the rest. Element names match in any letter case. Bad numbers, out-of-range values or a
  // bad Boolean fall back to defaults and mark the read as not whole. A file that breaks midway
  // keeps the values read before the break, and the later ones stay as they were.
  const std::vector<Case> cases = {
      {"output folder deleted by hand",
       file(kPerformance, "<ShowAlert>0</ShowAlert>"),
       {3, 1, false, "", false, 0},
       true},
      {"a file from before the conversion limit",
       file(kPerformance, "<OutputFolder>/o</OutputFolder>"),
       {3, 1, false, "/o", true, 0},
       true},
      {"other letter case",
       "<DATA><tavconfiguration><performanceOPTIONS><threadcount>3</threadcount>"
       "<THREADPRORITY>1</THREADPRORITY></performanceOPTIONS><outputfolder>/o</outputfolder>"
       "<SHOWALERT>0</SHOWALERT></tavconfiguration></DATA>",
       {3, 1, false, "/o", false, 0},
       true},
      {"byte-order mark and indentation",
       kBom +
           "<data PropFormat=\"node\">\n  <TAVConfiguration>\n    <OutputFolder>/o</OutputFolder>"
           "\n  </TAVConfiguration>\n</data>\n",
       {7, 4, false, "/o", true, 5},
       true},
      {"no configuration element", "<data PropFormat=\"node\"><Other/></data>", current, true},
      {"no performance element",
       "<data><TAVConfiguration><ShutdownWhenDone>1</ShutdownWhenDone>"
       "</TAVConfiguration></data>",
       {7, 4, true, "", true, 5},
       true},
      {"performance values missing", file("", ""), {0, 2, false, "", true, 0}, true},
      {"performance values not numbers",
       file("<ThreadCount>four</ThreadCount><ThreadPrority>high</ThreadPrority>", ""),
       {0, 2, false, "", true, 0},
       false},
      {"conversion limit not a number",
       file(kPerformance + "<SimultaneousConversions>x</SimultaneousConversions>", ""),
       {3, 1, false, "", true, 0},
       false},
      {"performance values out of range",
       file("<ThreadCount>33</ThreadCount><ThreadPrority>-1</ThreadPrority>", ""),
       {0, 2, false, "", true, 0},
       false},
      {"conversion limit out of range",
       file(kPerformance + "<SimultaneousConversions>99</SimultaneousConversions>", ""),
       {3, 1, false, "", true, 0},
       false},
      {"performance values at the ends of their ranges",
       file("<ThreadCount>32</ThreadCount><ThreadPrority>0</ThreadPrority>"
            "<SimultaneousConversions>16</SimultaneousConversions>",
            ""),
       {32, 0, false, "", true, 16},
       true},
      {"a Boolean that is not 0 or 1",
       file(kPerformance, "<ShowAlert>no</ShowAlert>"),
       {3, 1, false, "", true, 0},
       false},
      {"cut short inside an element",
       "<data><TAVConfiguration><PerformanceOptions>" + kPerformance +
           "</PerformanceOptions><ShutdownWhenDone>0</ShutdownWhenDone><OutputFolder>/cut",
       {3, 1, false, "/current", false, 0},
       false},
      {"broken after the performance values",
       "<data><TAVConfiguration><PerformanceOptions>" + kPerformance +
           "</PerformanceOptions><ShowAlert>1</Show></TAVConfiguration></data>",
       {3, 1, true, "/current", false, 0},
       false},
      {"broken at the start", "<data><TAVConfiguration><Performance", current, false},
      {"empty", "", current, false},
      {"the automatic format", "<data PropFormat=\"auto\">" + file(kPerformance, "") + "</data>",
       current, false},
  };
  for (const Case& c : cases) {
    WriteFile(ConfigFile(), c.text);
    TAVConfiguration configuration;
    SetState(configuration, current);
    testing::ReportCapture reports;
    // LoadFromFile returns true only when the file was read without a problem, which is the case's
    // whole flag.
    EXPECT_EQ(configuration.LoadFromFile(ConfigFile()), c.whole) << c.what;
    EXPECT_EQ(StateOf(configuration), c.expected) << c.what;
    // A damaged file is noted for whoever watches, never shown as an error box at start-up.
    EXPECT_EQ(reports.diagnostics.size(), c.whole ? 0U : 1U) << c.what;
    EXPECT_TRUE(reports.error_boxes.empty()) << c.what;
  }
}

TEST_F(Configuration, AFolderThatCannotBeWrittenDoesNotStopTheProgram) {
  // A file where the data folder's parent should be.
  WriteFile(home_path_ + "/blocked", "");
  // A plain file stands where the data folder's parent should be, so the folder cannot be created.
  setenv("XDG_DATA_HOME", (home_path_ + "/blocked").c_str(), 1);
  testing::ReportCapture reports;
  TAVConfiguration configuration;
  configuration.SetShowAlert(false);
  // Load reports the failure in one error box naming the path and keeps the values already set in
  // memory.
  configuration.Load();
  EXPECT_FALSE(configuration.ShowAlert());
  ASSERT_EQ(reports.error_boxes.size(), 1U);
  EXPECT_NE(reports.error_boxes[0].find(home_path_ + "/blocked"), std::string::npos)
      << reports.error_boxes[0];
  // Saving then throws ConfigurationError, whether through the default path or through an explicit
  // path under the file.
  EXPECT_THROW(configuration.Save(), ConfigurationError);
  EXPECT_THROW(configuration.SaveToFile(home_path_ + "/blocked/Config.Xml"), ConfigurationError);
}

TEST_F(Configuration, SavingReplacesTheWholeFileAndKeepsTheOldOneOnFailure) {
  TAVConfiguration configuration;
  configuration.SetOutputFolder("/first");
  configuration.Save();
  const std::string first = ReadFile(ConfigFile());
  // Text the file cannot carry: the save fails and the old file stays as it was.
  configuration.SetOutputFolder("/bad\x01name");
  EXPECT_THROW(configuration.Save(), ConfigurationError);
  EXPECT_EQ(ReadFile(ConfigFile()), first);
  // Nothing is left beside it.
  std::vector<std::string> names;
  // Listing the folder shows that a failed save leaves no leftover file beside Config.Xml.
  for (const auto& entry : std::filesystem::directory_iterator(DataFolder())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"Config.Xml"});
}

TEST_F(Configuration, SavingAppliesThePriorityToEveryThreadLoadingDoesNot) {
  // Niceness 0 at the start keeps the expected values meaningful.
  ASSERT_EQ(NiceOf(0), 0) << "the test expects to start at normal priority";
  // A thread that exists before the save changes with the rest of the process.
  std::mutex mutex;
  std::condition_variable changed;
  pid_t worker_id = 0;
  bool done = false;
  // The worker publishes its thread id under the mutex and then blocks until done. It therefore
  // exists through the Save and can be checked afterwards.
  std::thread worker([&] {
    std::unique_lock lock(mutex);
    worker_id = static_cast<pid_t>(syscall(SYS_gettid));
    changed.notify_all();
    changed.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return worker_id != 0; });
  }

  WriteFile(ConfigFile(),
            "<data><TAVConfiguration><PerformanceOptions><ThreadCount>0</ThreadCount>"
            "<ThreadPrority>1</ThreadPrority></PerformanceOptions>"
            "</TAVConfiguration></data>");
  TAVConfiguration configuration;
  configuration.Load();
  EXPECT_EQ(configuration.PerformanceOptions().ThreadPrority(), 1);
  // Load reads priority class 1 but leaves the niceness untouched; only Save applies it.
  EXPECT_EQ(NiceOf(0), 0);

  configuration.Save();
  EXPECT_EQ(NiceOf(0), kProcessPriorityNiceValues[1]);
  // Both the main thread and the thread started before the save get the table's value for class 1.
  EXPECT_EQ(NiceOf(worker_id), kProcessPriorityNiceValues[1]);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  worker.join();

  // Raising the priority needs privilege; without it the refusal is noted and the save goes on.
  testing::ReportCapture reports;
  configuration.PerformanceOptions().SetThreadPrority(4);
  EXPECT_NO_THROW(configuration.Save());
  // Only root may lower niceness. Otherwise the save still writes class 4 to the file, the
  // niceness stays at class 1's value, and one diagnostic notes the refusal.
  if (geteuid() == 0) {
    EXPECT_EQ(NiceOf(0), kProcessPriorityNiceValues[4]);
  } else {
    EXPECT_EQ(NiceOf(0), kProcessPriorityNiceValues[1]);
    EXPECT_EQ(reports.diagnostics.size(), 1U);
  }
  EXPECT_NE(ReadFile(ConfigFile()).find("<ThreadPrority>4</ThreadPrority>"), std::string::npos);

  // A class outside the table changes nothing.
  reports.Clear();
  const int before = NiceOf(0);
  // Each rejected class returns false and adds one diagnostic, hence the two counted below.
  EXPECT_FALSE(ApplyProcessPriority(6));
  EXPECT_FALSE(ApplyProcessPriority(-1));
  EXPECT_EQ(NiceOf(0), before);
  EXPECT_EQ(reports.diagnostics.size(), 2U);
}

TEST_F(Configuration, AssigningCopiesValuesIntoTheOwnedObjects) {
  TAVConfiguration source;
  SetState(source, {5, 3, true, "/s", false, 4});
  TAVConfiguration target;
  const TPerformanceOptions* owned = &target.PerformanceOptions();
  // Assign copies the values across while target keeps its own performance object.
  target.Assign(source);
  EXPECT_EQ(StateOf(target), StateOf(source));
  TPerformanceOptions performance;
  performance.SetThreadCount(9);
  performance.SetSimultaneousConversions(3);
  // The options are copied into the object target already owns; its address stays the same.
  target.SetPerformanceOptions(performance);
  EXPECT_EQ(&target.PerformanceOptions(), owned);
  EXPECT_EQ(target.PerformanceOptions().ThreadCount(), 9);
  EXPECT_EQ(target.PerformanceOptions().SimultaneousConversions(), 3);
  // Assign between a configuration and a performance object throws invalid_argument in either
  // direction.
  EXPECT_THROW(target.Assign(performance), std::invalid_argument);
  EXPECT_THROW(performance.Assign(target), std::invalid_argument);
}

}  // namespace
}  // namespace zembra::app
