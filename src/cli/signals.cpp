/*
 * Signal handlers record stop, pause and resume requests in lock-free atomics, and the conversion
 * loop polls them. InstallSignalHandlers points the signals at OnSignal. A ConversionSignals
 * object clears old requests and marks a conversion as running until it is destroyed; its methods
 * read and consume the requests. SetTerminalToRestore publishes terminal settings that EndNow puts
 * back before it ends the process.
 */
#include "cli/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "cli/commands.h"

namespace zembra::cli {
namespace {

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the handlers may only touch lock-free atomics");

// Written by ConversionSignals on the main thread, read and updated by the handlers.
std::atomic<bool> converting{false};
// fetch_add returns the previous count, so the first stop during a conversion only records it (0),
// and the second (1) ends the process.
std::atomic<int> stop_requests{0};
std::atomic<bool> pause_requested{false};
std::atomic<bool> resume_requested{false};

// Written before terminal_saved is set (release) and read after it is seen set (acquire).
termios saved_terminal{};
std::atomic<bool> terminal_saved{false};

// Uses only tcsetattr and _exit, which may be called from a handler; _exit skips atexit handlers
// and stdio flushing.
[[noreturn]] void EndNow() {
  if (terminal_saved.load(std::memory_order_acquire)) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  }
  _exit(kExitStopped);
}

void OnSignal(int signal) {
  // errno is saved because tcsetattr inside the handler could change the errno of the interrupted
  // code.
  const int saved_errno = errno;
  switch (signal) {
    case SIGINT:
    case SIGTERM:
    case SIGHUP:
      if (!converting.load() || stop_requests.fetch_add(1) >= 1) EndNow();
      break;
    case SIGUSR1:
      if (converting.load()) pause_requested.store(true);
      break;
    case SIGUSR2:
      if (converting.load()) resume_requested.store(true);
      break;
    default:
      break;
  }
  errno = saved_errno;
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Reads and waits elsewhere carry on after a pause or resume request.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction inherited {};
    // A stop signal whose inherited disposition is SIG_IGN keeps it; a failed query installs the
    // handler anyway.
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  // SIGUSR1 and SIGUSR2 always get the handler, which drops them while no conversion runs.
  for (const int signal : {SIGUSR1, SIGUSR2}) sigaction(signal, &action, nullptr);
}

// The counters are reset before converting is set, so requests left over from an earlier
// conversion are not seen.
ConversionSignals::ConversionSignals() {
  stop_requests.store(0);
  pause_requested.store(false);
  resume_requested.store(false);
  converting.store(true);
}

ConversionSignals::~ConversionSignals() { converting.store(false); }

int ConversionSignals::StopRequests() const { return stop_requests.load(); }

// exchange reads and clears in one step, so a request arriving between the read and the clear is
// not lost.
bool ConversionSignals::TakePauseRequest() { return pause_requested.exchange(false); }

bool ConversionSignals::TakeResumeRequest() { return resume_requested.exchange(false); }

void SetTerminalToRestore(const termios& saved) {
  // Clearing the flag first stops a handler from restoring a half-copied termios while the copy is
  // under way.
  terminal_saved.store(false, std::memory_order_release);
  saved_terminal = saved;
  terminal_saved.store(true, std::memory_order_release);
}

void ClearTerminalToRestore() { terminal_saved.store(false, std::memory_order_release); }

}  // namespace zembra::cli
