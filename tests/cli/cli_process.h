// zembra-cli run as a process, the way a user or a script runs it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zembra::testing {

using namespace std::chrono_literals;

// A running zembra-cli: standard output readable through a pipe, standard error into a file,
// standard input empty. The constructor returns once the program image is running (exec done).
class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& arguments, const std::string& stderr_file) {
    int output[2];
    int exec_done[2];  // closed by a successful exec; carries errno otherwise
    if (pipe(output) != 0 || pipe2(exec_done, O_CLOEXEC) != 0) return;
    std::vector<std::string> copies = arguments;
    std::string program = ZEMBRA_TEST_CLI;
    std::vector<char*> argv{program.data()};
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(output[1], STDOUT_FILENO);
      const int err = open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, STDERR_FILENO);
      const int empty = open("/dev/null", O_RDONLY);
      dup2(empty, STDIN_FILENO);
      close(output[0]);
      close(exec_done[0]);
      execv(program.c_str(), argv.data());
      const int error = errno;
      [[maybe_unused]] const ssize_t written = write(exec_done[1], &error, sizeof error);
      _exit(127);
    }
    close(output[1]);
    close(exec_done[1]);
    int error = 0;
    while (read(exec_done[0], &error, sizeof error) < 0 && errno == EINTR) {
    }
    close(exec_done[0]);
    out_ = fdopen(output[0], "r");
  }
  ~CliProcess() {
    if (out_ != nullptr) std::fclose(out_);
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // The next line of standard output, or false at its end.
  bool ReadLine(std::string& line) {
    char buffer[65536];
    if (out_ == nullptr || std::fgets(buffer, sizeof buffer, out_) == nullptr) return false;
    line = buffer;
    return true;
  }
  // Standard output to its end.
  std::string ReadAll() {
    std::string all;
    std::string line;
    while (ReadLine(line)) all += line;
    return all;
  }
  void Signal(int signal) const { kill(pid_, signal); }

  // The exit status (128 + N when signal N ended it).
  int Wait() {
    if (!status_) {
      int status = 0;
      waitpid(pid_, &status, 0);
      status_ = Decode(status);
    }
    return *status_;
  }
  // The exit status, or nothing while it still runs after `timeout`.
  std::optional<int> WaitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = Decode(status);
      } else if (std::chrono::steady_clock::now() >= deadline) {
        break;
      } else {
        std::this_thread::sleep_for(5ms);
      }
    }
    return status_;
  }

 private:
  static int Decode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  std::FILE* out_ = nullptr;
  std::optional<int> status_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// How often `needle` occurs in `text`.
inline int CountOf(const std::string& text, const std::string& needle) {
  int count = 0;
  for (std::size_t at = text.find(needle); !needle.empty() && at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// Runs a shell command; its standard output, and its exit status in `status`.
inline std::string RunCommand(const std::string& command, int& status) {
  std::string output;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  std::array<char, 4096> buffer{};
  std::size_t read = 0;
  while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    output.append(buffer.data(), read);
  }
  const int result = pclose(pipe);
  status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

}  // namespace zembra::testing
