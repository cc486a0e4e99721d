// A private PulseAudio server for the tests that capture or play sound: a null sink whose monitor
// is the default source, reached through a socket in the test's own folder, so no real device is
// ever used. Also the players and readers the tests run against it, all started as child
// processes.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/media_fixtures.h"

extern char** environ;

namespace zembra::testing {

// The output of a shell command (standard output and error).
inline std::string CommandOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  std::string text;
  char buffer[4096];
  std::size_t read = 0;
  while (pipe && (read = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
    text.append(buffer, read);
  }
  return text;
}

// A child process started from `arguments` with `environment` (NAME=value entries) added to
// this process's own; stopped with SIGTERM when it goes.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {}) {
    std::vector<std::string> variables = environment;
    for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : variables)
      envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~ChildProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Asks `check` up to `tries` times, a tenth of a second apart; true once it agrees.
template <typename Check>
bool Eventually(Check check, int tries = 100) {
  for (int i = 0; i < tries; ++i) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class SoundServer {
 public:
  // The sink every player plays into; its monitor is the default source.
  static constexpr const char* kSink = "zembra_null";

  explicit SoundServer(const TempFolder& folder)
      : socket_(folder.File("pulse-native")),
        address_("unix:" + socket_),
        server_({"pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                 "--log-target=stderr", "--log-level=error", "-L",
                 "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1", "-L",
                 std::string("module-null-sink sink_name=") + kSink + " rate=44100 channels=2"},
                {"HOME=" + folder.path().string(), "XDG_RUNTIME_DIR=" + folder.path().string(),
                 "XDG_CONFIG_HOME=" + folder.path().string(),
                 "PULSE_RUNTIME_PATH=" + folder.path().string(),
                 "PULSE_STATE_PATH=" + folder.path().string()}) {
    // Clients of this process (the media libraries, the sound service) and its children reach
    // this server only, until it goes.
    if (const char* previous = std::getenv("PULSE_SERVER")) previous_address_ = previous;
    setenv("PULSE_SERVER", address_.c_str(), 1);
    ready_ = server_.started() && Eventually([this] {
               return CommandOutput("pactl info")
                          .find("Default Source: " + std::string(kSink) + ".monitor") !=
                      std::string::npos;
             });
  }

  ~SoundServer() {
    if (previous_address_) {
      setenv("PULSE_SERVER", previous_address_->c_str(), 1);
    } else {
      unsetenv("PULSE_SERVER");
    }
  }
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // True once the server answers with the null sink's monitor as its default source.
  bool ready() const { return ready_; }
  const std::string& address() const { return address_; }

 private:
  std::string socket_;
  std::string address_;
  std::optional<std::string> previous_address_;
  ChildProcess server_;
  bool ready_ = false;
};

// A 1 kHz tone played into the server's sink from a child process, until it goes.
class TonePlayer {
 public:
  TonePlayer()
      : player_({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                 "sine=frequency=1000:sample_rate=44100:duration=60", "-f", "pulse", "-device",
                 SoundServer::kSink, "tone"}) {
    // The sink runs once the player's stream has filled its buffer and plays.
    playing_ = player_.started() && Eventually([] {
                 const std::string sinks = CommandOutput("pactl list short sinks");
                 return sinks.find(SoundServer::kSink) != std::string::npos &&
                        sinks.find("RUNNING") != std::string::npos;
               });
  }
  bool playing() const { return playing_; }

 private:
  ChildProcess player_;
  bool playing_ = false;
};

// astats' overall figures of `file`: the zero crossings per sample and the RMS level in dB.
struct SoundFigures {
  double zero_crossings_rate = -1;
  double rms_level = -1000;
};

inline SoundFigures MeasureSound(const std::string& file) {
  const std::string text =
      CommandOutput("ffmpeg -nostdin -hide_banner -i '" + file + "' -af astats -f null -");
  SoundFigures figures;
  // The overall section comes last.
  const auto last_value = [&text](const std::string& label) {
    const std::size_t at = text.rfind(label);
    return at == std::string::npos ? std::string() : text.substr(at + label.size(), 16);
  };
  const std::string rate = last_value("Zero crossings rate:");
  const std::string level = last_value("RMS level dB:");
  if (!rate.empty()) figures.zero_crossings_rate = std::atof(rate.c_str());
  if (!level.empty()) figures.rms_level = std::atof(level.c_str());
  return figures;
}

}  // namespace zembra::testing
