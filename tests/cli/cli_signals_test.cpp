// Signals reaching zembra-cli before, during and outside a conversion.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_process.h"
#include "support/media_fixtures.h"
#include "support/probe.h"

namespace zembra::cli {
namespace {

using namespace std::chrono_literals;
using testing::CliProcess;
using testing::ReadFile;

// A named pipe zembra-cli reads as its input while the test decides what arrives and when.
class Fifo {
 public:
  Fifo(const testing::TempFolder& folder, const std::string& name) : path_(folder.File(name)) {
    EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0) << path_;
  }
  ~Fifo() { Close(); }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  const std::string& path() const { return path_; }

  // Opens the writing end as soon as a reader has the pipe open; false if none did in time.
  bool OpenOnceRead(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while ((fd_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
      if (errno != ENXIO || std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return true;
  }
  // Writes `bytes` (or what the reader still takes of them).
  void Write(const std::vector<std::uint8_t>& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t written = write(fd_, bytes.data() + done, bytes.size() - done);
      if (written <= 0) return;
      done += static_cast<std::size_t>(written);
    }
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// The size of the largest file whose name starts with `output`'s.
std::uintmax_t WrittenSoFar(const std::string& output) {
  const std::filesystem::path target(output);
  std::uintmax_t largest = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), error)) {
    if (entry.path().filename().string().rfind(target.filename().string(), 0) != 0) continue;
    largest = std::max(largest, entry.file_size(error));
  }
  return largest;
}

// The signal masks of the process `pid` named by `fields` ("SigCgt:", "ShdPnd:"), combined.
std::uint64_t SignalMask(pid_t pid, const std::vector<std::string>& fields) {
  std::uint64_t mask = 0;
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    for (const std::string& field : fields) {
      if (line.rfind(field, 0) == 0) mask |= std::stoull(line.substr(field.size()), nullptr, 16);
    }
  }
  return mask;
}

std::uint64_t Bit(int signal) { return std::uint64_t{1} << (signal - 1); }

// Waits until the process `pid` has a handler for `signal`; false if none came within 5 s.
bool WaitUntilCaught(pid_t pid, int signal) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while ((SignalMask(pid, {"SigCgt:"}) & Bit(signal)) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(200us);
  }
  return true;
}

// Waits until `signal` sent to the process `pid` is no longer pending, so that a second one
// is not merged with it.
void WaitUntilTaken(pid_t pid, int signal) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while ((SignalMask(pid, {"ShdPnd:", "SigPnd:"}) & Bit(signal)) != 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
}

class CliSignalsTest : public ::testing::Test {
 protected:
  // A reader leaving the pipe early must not end the test process.
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }

  testing::TempFolder folder;
  std::string errors = folder.File("stderr.txt");
};

// Signals of the start-up: sent the moment the program catches them at all (the first thing
// it does), while it still loads the media libraries and the profiles.
TEST_F(CliSignalsTest, PauseAndResumeSignalsWhileStartingAreHarmless) {
  const std::string clip = testing::MakeTestClip(folder, "clip.mp4", 1.0);
  struct Case {
    std::vector<std::string> arguments;
    int signal;
    const char* prints;  // on standard output
  };
  const Case cases[] = {
      {{"probe", clip}, SIGUSR1, "#0 video:"},
      {{"probe", clip}, SIGUSR2, "#0 video:"},
      {{"version"}, SIGUSR1, "Encoders:"},
      {{"profiles"}, SIGUSR2, "(*.mp4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + strsignal(c.signal));
    CliProcess process(c.arguments, errors);
    EXPECT_TRUE(WaitUntilCaught(process.Pid(), c.signal));
    process.Signal(c.signal);
    const std::string output = process.ReadAll();
    EXPECT_EQ(process.Wait(), 0) << ReadFile(errors);
    EXPECT_NE(output.find(c.prints), std::string::npos) << output;
  }
}

// The program waits in the first read of a pipe nobody writes yet: no conversion runs.
TEST_F(CliSignalsTest, OutsideAConversionStopSignalsEndItAndOthersAreIgnored) {
  const std::string clip = testing::MakeTestClip(folder, "clip.ts", 1.0);
  const std::vector<std::uint8_t> bytes = testing::ReadFileBytes(clip);
  struct Case {
    int signal;
    int status;
  };
  const Case cases[] = {
      {SIGINT, 130}, {SIGTERM, 130}, {SIGHUP, 130}, {SIGUSR1, 0}, {SIGUSR2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    Fifo fifo(folder, std::string("feed-") + std::to_string(c.signal) + ".ts");
    CliProcess process({"probe", fifo.path()}, errors);
    ASSERT_TRUE(fifo.OpenOnceRead(10s));
    std::this_thread::sleep_for(100ms);
    process.Signal(c.signal);
    if (c.status != 0) {
      EXPECT_EQ(process.WaitFor(2s), c.status) << ReadFile(errors);
      continue;
    }
    EXPECT_FALSE(process.WaitFor(200ms)) << "ended by " << strsignal(c.signal);
    // The probe opens its input more than once; each opening gets the clip.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    do {
      fifo.Write(bytes);
      fifo.Close();
    } while (!process.WaitFor(0ms) && std::chrono::steady_clock::now() < deadline &&
             fifo.OpenOnceRead(200ms));
    const std::string output = process.ReadAll();
    EXPECT_EQ(process.Wait(), c.status) << ReadFile(errors);
    EXPECT_NE(output.find("MPEG-TS"), std::string::npos) << output;
  }
}

TEST_F(CliSignalsTest, StopSignalsDuringAConversion) {
  const std::string clip = testing::MakeTestClip(folder, "long.mp4", 30.0);
  const std::string stream = testing::MakeTestClip(folder, "stream.ts", 2.0);
  struct Case {
    std::vector<int> signals;  // sent one right after the other
    bool from_pipe;            // the input: a pipe that has sent 4 KB of `stream`, or `clip`
    const char* says;          // on standard error
    bool keeps_output;         // a valid file shorter than the clip stays
  };
  const Case cases[] = {
      {{SIGINT}, false, "holds what was converted", true},
      {{SIGTERM}, false, "holds what was converted", true},
      {{SIGHUP}, false, "holds what was converted", true},
      {{SIGHUP, SIGHUP}, false, "", false},
      {{SIGINT}, true, "Stopped; nothing was written.", false},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(row));
    const std::string output = folder.File("stopped" + std::to_string(row++) + ".mp4");
    std::unique_ptr<Fifo> fifo;
    if (c.from_pipe) fifo = std::make_unique<Fifo>(folder, "input" + std::to_string(row) + ".ts");
    CliProcess process({"convert", c.from_pipe ? fifo->path() : clip, "-o", output}, errors);
    if (c.from_pipe) {
      ASSERT_TRUE(fifo->OpenOnceRead(10s));
      std::vector<std::uint8_t> start = testing::ReadFileBytes(stream);
      start.resize(4096);
      fifo->Write(start);
      std::this_thread::sleep_for(300ms);
    } else {
      // Mid-conversion: what is written so far (under a temporary name beside the output)
      // has grown past the header.
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (WrittenSoFar(output) < 40000 && !process.WaitFor(0ms) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
      }
    }
    for (const int signal : c.signals) {
      process.Signal(signal);
      WaitUntilTaken(process.Pid(), signal);
    }
    if (fifo) {
      // The engine sees the stop once the read it waits in returns.
      std::this_thread::sleep_for(300ms);
      fifo->Close();
    }
    EXPECT_EQ(process.Wait(), 130) << ReadFile(errors);
    const std::string said = ReadFile(errors);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    if (c.keeps_output) {
      EXPECT_NE(said.find("Stopped; " + output + " holds"), std::string::npos) << said;
      const testing::Probe probe(output, false);
      EXPECT_EQ(probe.Stream(0, "codec_name"), "h264");
      EXPECT_GT(probe.Duration(), 0.5);
      EXPECT_LT(probe.Duration(), 29.0);
    } else if (c.signals.size() > 1) {
      EXPECT_EQ(said.find("Stopped;"), std::string::npos) << said;
    } else {
      EXPECT_FALSE(std::filesystem::exists(output));
    }
  }
}

// A conversion from a named pipe that nobody opens for writing: the first stop signal ends it.
TEST_F(CliSignalsTest, TheFirstStopEndsAConversionWaitingForItsPipesWriter) {
  Fifo fifo(folder, "silent.ts");
  CliProcess process({"convert", fifo.path(), "-o", folder.File("never.mp4")}, errors);
  // The conversion has the pipe open for reading: it waits for the writer.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  bool waiting = false;
  while (!waiting && std::chrono::steady_clock::now() < deadline) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(process.Pid()) + "/fd", ignored)) {
      waiting = waiting || std::filesystem::read_symlink(entry.path(), ignored) == fifo.path();
    }
    if (!waiting) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(waiting);
  process.Signal(SIGINT);
  EXPECT_EQ(process.WaitFor(10s), 130) << ReadFile(errors);
  EXPECT_NE(ReadFile(errors).find("Stopped; nothing was written."), std::string::npos)
      << ReadFile(errors);
  EXPECT_FALSE(std::filesystem::exists(folder.File("never.mp4")));
}

}  // namespace
}  // namespace zembra::cli
