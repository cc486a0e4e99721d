// zembra-cli as a user runs it: exit statuses, JSON progress, signals.
#include "cli/cli_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/media_fixtures.h"
#include "support/probe.h"

namespace zembra::cli {
namespace {

using namespace std::chrono_literals;
using testing::CliProcess;
using testing::ReadFile;

// The number after "key": in a JSON line, or -1.
double JsonNumber(const std::string& line, const std::string& key) {
  // The offset key.size() + 3 skips the two quotes and the colon. For {"progress":42.5,...} and
  // key "progress", stod reads "42.5,..." and returns 42.5. It throws when a non-number follows
  // the colon.
  const std::size_t at = line.find("\"" + key + "\":");
  return at == std::string::npos ? -1 : std::stod(line.substr(at + key.size() + 3));
}

// The same fixture layout as elsewhere: a fresh folder per test, with standard error captured to a
// file inside it.
class CliProcessTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  std::string errors = folder.File("stderr.txt");
};

// Status 0 means success, 1 a failed conversion, and 2 a usage error, including a missing input.
// An empty `says` always matches, since find("") returns 0.
TEST_F(CliProcessTest, ExitStatusesTellHowItEnded) {
  const std::string clip = testing::MakeTestClip(folder, "clip.mp4", 1.0);
  const std::string text = testing::WriteTextFile(folder, "notes.mp4", "not a video");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* says;  // on standard error
  };
  const Case cases[] = {
      {{"convert", clip, "-o", folder.File("ok.mkv")}, 0, "Done"},
      {{"convert", text, "-o", folder.File("bad.mkv")}, 1, "Could not open file:"},
      {{"convert", folder.File("missing.mp4"), "-o", folder.File("x.mkv")}, 2, "missing.mp4"},
      {{"convert", clip}, 2, "convert needs an OUTPUT"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"probe", clip}, 0, ""},
      {{"version"}, 0, ""},
  };
  for (const Case& c : cases) {
    CliProcess process(c.arguments, errors);
    std::string line;
    // Draining standard output keeps the child from blocking on a full pipe before Wait.
    while (process.ReadLine(line)) {
    }
    EXPECT_EQ(process.Wait(), c.status) << c.arguments[0] << "\n" << ReadFile(errors);
    EXPECT_NE(ReadFile(errors).find(c.says), std::string::npos) << ReadFile(errors);
  }
  // Only the first case's output is probed: the converted ok.mkv must have two streams.
  EXPECT_EQ(testing::Probe(folder.File("ok.mkv"), false).StreamCount(), 2);
}

// Every line must be one JSON object ending in "}\n". Progress may dip by less than 1 between
// lines. The line holding "outcome" must report completion and carry a log list.
TEST_F(CliProcessTest, JsonProgressRisesToTheEnd) {
  const std::string clip = testing::MakeTestClip(folder, "clip.mp4", 6.0);
  CliProcess process({"convert", clip, "-o", folder.File("out.mp4"), "--json"}, errors);
  std::string line;
  double last_progress = -1;
  int progress_lines = 0;
  std::string final_line;
  while (process.ReadLine(line)) {
    ASSERT_EQ(line.front(), '{') << line;
    ASSERT_EQ(line.substr(line.size() - 2), "}\n") << line;
    if (line.find("\"outcome\"") != std::string::npos) {
      final_line = line;
      continue;
    }
    ++progress_lines;
    const double progress = JsonNumber(line, "progress");
    // The tolerance of 1 lets 50 be followed by 49.2 but not by 48.9. The first line is compared
    // with -2.
    EXPECT_GE(progress, last_progress - 1) << line;
    last_progress = progress;
    EXPECT_GE(JsonNumber(line, "duration_s"), 0) << line;
  }
  EXPECT_EQ(process.Wait(), 0) << ReadFile(errors);
  EXPECT_GT(progress_lines, 0);
  EXPECT_GE(last_progress, 90);
  EXPECT_NE(final_line.find("\"outcome\":\"completed\""), std::string::npos) << final_line;
  EXPECT_NE(final_line.find("\"log\":["), std::string::npos) << final_line;
}

// SIGUSR1 is sent on each running line past 1 s until a paused state appears, since the pause is
// not immediate. SIGUSR2 follows after 300 ms, then SIGINT once running resumes past 2 s.
TEST_F(CliProcessTest, SignalsPauseResumeAndStop) {
  const std::string clip = testing::MakeTestClip(folder, "long.mp4", 40.0);
  const std::string output = folder.File("signalled.mp4");
  CliProcess process({"convert", clip, "-o", output, "--json"}, errors);
  std::string line;
  bool paused_seen = false;
  bool resumed = false;
  bool interrupted = false;
  while (process.ReadLine(line)) {
    if (line.find("\"outcome\"") != std::string::npos) break;
    const double converted = JsonNumber(line, "converted_s");
    if (!paused_seen && converted > 1.0 && line.find("\"running\"") != std::string::npos) {
      process.Signal(SIGUSR1);
    }
    if (line.find("\"state\":\"paused\"") != std::string::npos && !paused_seen) {
      paused_seen = true;
      std::this_thread::sleep_for(300ms);
      process.Signal(SIGUSR2);
      resumed = true;
      continue;
    }
    if (resumed && !interrupted && line.find("\"state\":\"running\"") != std::string::npos &&
        converted > 2.0) {
      process.Signal(SIGINT);
      interrupted = true;
    }
  }
  // 130 is 128 plus the number of SIGINT. The output that remains must be a valid h264 file
  // shorter than the 40 s clip.
  EXPECT_EQ(process.Wait(), 130) << ReadFile(errors);
  EXPECT_TRUE(paused_seen);
  EXPECT_TRUE(interrupted);
  const testing::Probe probe(output, false);
  EXPECT_EQ(probe.Stream(0, "codec_name"), "h264");
  EXPECT_GT(probe.Duration(), 1.0);
  EXPECT_LT(probe.Duration(), 39.0);
}

}  // namespace
}  // namespace zembra::cli
