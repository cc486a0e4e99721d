// zembra-cli convert: one conversion on the engine, with progress on the terminal or as JSON
// lines, and control by signals (cli/signals.h: Ctrl+C stops, a second one aborts; SIGUSR1
// pauses, SIGUSR2 resumes) and, on a terminal, by the keys p (pause/resume) and q (stop).
//
// A failure is told once, by the last line ("zembra-cli: <message>", and the "error" field in
// JSON). The engine also raises it as an error box and a log line while the job winds down,
// before the outcome is known; error lines and boxes are therefore held back briefly and
// dropped when they turn out to be the failure's own text. Everything else still shows.
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/dvd_command.h"
#include "cli/output.h"
#include "cli/profiles_command.h"
#include "cli/settings.h"
#include "cli/signals.h"
#include "dvd/dvd_info.h"
#include "dvd/dvd_stream.h"
#include "engine/converter.h"
#include "engine/messages.h"
#include "media/byte_stream.h"
#include "media/helpers.h"
#include "media/reporting.h"
#include "profiles/image_sequence.h"

namespace zembra::cli {
namespace {

using engine::ConvertOutcome;
using engine::TAVConverter;
using engine::TAVConvertState;

using Clock = std::chrono::steady_clock;

// Keys on a terminal: read one at a time, without echo.
class KeyReader {
 public:
  KeyReader() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    SetTerminalToRestore(saved_);
    raw_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    if (!raw_) ClearTerminalToRestore();
  }
  ~KeyReader() {
    if (!raw_) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    ClearTerminalToRestore();
  }
  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

  // The next key pressed, or 0.
  char Poll() const {
    if (!raw_) return 0;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) return 0;
    char key = 0;
    return read(STDIN_FILENO, &key, 1) == 1 ? key : 0;
  }

 private:
  termios saved_{};
  bool raw_ = false;
};

const char* StateName(TAVConvertState state) {
  switch (state) {
    case TAVConvertState::csRunning:
      return "running";
    case TAVConvertState::csPaused:
      return "paused";
    case TAVConvertState::csStopped:
      return "stopped";
    default:
      return "none";
  }
}

const char* OutcomeName(ConvertOutcome outcome) {
  switch (outcome) {
    case ConvertOutcome::kCompleted:
      return "completed";
    case ConvertOutcome::kStopped:
      return "stopped";
    case ConvertOutcome::kFailed:
      return "failed";
    default:
      return "none";
  }
}

// How long an error line or box waits for the outcome before it is shown anyway.
constexpr auto kErrorHoldTime = std::chrono::milliseconds(500);

// What the user sees of one conversion. Log and Box may run on any thread (the worker's
// mostly); the rest runs on the main thread. The converter's figures are read before mutex_
// is taken, never under it.
class ConsoleReporter {
 public:
  ConsoleReporter(TAVConverter& converter, bool json)
      : converter_(converter), json_(json), terminal_(isatty(STDERR_FILENO) != 0) {}

  void Progress() {
    const engine::ProgressSnapshot figures = converter_.Figures();
    const TAVConvertState state = converter_.State();
    const int progress = converter_.Progress();
    const std::int64_t used = converter_.GetUsedTime();
    const std::int64_t left = converter_.GetLeftTime();
    std::lock_guard lock(mutex_);
    if (json_) {
      std::printf(
          "{\"state\":\"%s\",\"progress\":%d,\"converted_s\":%.3f,\"duration_s\":%.3f,"
          "\"bitrate_kbps\":%.1f,\"target_bytes\":%lld,\"used_s\":%lld,\"left_s\":%lld}\n",
          StateName(state), progress, figures.converted_duration, figures.duration, figures.bitrate,
          static_cast<long long>(figures.target_file_size), static_cast<long long>(used),
          static_cast<long long>(left));
      std::fflush(stdout);
      return;
    }
    if (!terminal_) return;
    const std::string left_text =
        left == engine::kUnknownLeftTime ? "-" : media::SecondsToText(left);
    std::fprintf(stderr, "\r\033[K%3d%%  %7.0f kb/s  %9s  used %s  left %s%s", progress,
                 figures.bitrate, ByteSize(figures.target_file_size).c_str(),
                 media::SecondsToText(used).c_str(), left_text.c_str(),
                 state == TAVConvertState::csPaused ? "  (paused, p resumes)" : "");
    line_open_ = true;
  }

  // A library or engine line. Error lines wait (see Release); so does anything behind them.
  void Log(int level, const std::string& text) {
    std::lock_guard lock(mutex_);
    const bool hold = level <= AV_LOG_ERROR;
    if (!hold && queue_.empty()) {
      Show(text);
      return;
    }
    queue_.push_back(Line{text, false, hold, Clock::now()});
  }

  // An error box of the engine or of an option setter.
  void Box(std::string_view message) {
    std::lock_guard lock(mutex_);
    queue_.push_back(Line{std::string(message), true, true, Clock::now()});
  }

  // Shows the waiting lines whose time has come: all once the job has failed (but the
  // failure's own), otherwise those before the first error line younger than kErrorHoldTime.
  void Release() { Release(false); }

  // The lines still waiting and the closing line. `written` is the file a stopped job left,
  // empty when it left none.
  void Finish(const std::string& output, const std::string& written) {
    Release(true);
    const ConvertOutcome outcome = converter_.Outcome();
    const std::string error = converter_.ErrorMessage();
    const double converted = converter_.ConvertedDuration();
    const std::int64_t target_bytes = converter_.TargetFileSize();
    std::lock_guard lock(mutex_);
    if (json_) {
      std::string log = "[";
      for (std::size_t i = 0; i < log_.size(); ++i) {
        if (i != 0) log += ',';
        log += JsonString(log_[i]);
      }
      log += "]";
      std::printf(
          "{\"outcome\":\"%s\",\"output\":%s,\"error\":%s,\"duration_s\":%.3f,"
          "\"target_bytes\":%lld,\"log\":%s}\n",
          OutcomeName(outcome), JsonString(output).c_str(), JsonString(error).c_str(), converted,
          static_cast<long long>(target_bytes), log.c_str());
      std::fflush(stdout);
    } else if (line_open_) {
      std::fputc('\n', stderr);
      line_open_ = false;
    }
    if (outcome == ConvertOutcome::kFailed) {
      std::fprintf(stderr, "zembra-cli: %s\n", error.c_str());
    } else if (json_) {
      // The final object says it all.
    } else if (outcome == ConvertOutcome::kStopped) {
      if (!written.empty()) {
        std::fprintf(stderr, "Stopped; %s holds what was converted.\n", written.c_str());
      } else {
        std::fprintf(stderr, "Stopped; nothing was written.\n");
      }
    } else {
      std::fprintf(stderr, "Done: %s\n", output.c_str());
    }
  }

 private:
  struct Line {
    std::string text;
    bool box = false;   // an error box; `text` is its message
    bool hold = false;  // may be the failure's own text
    Clock::time_point arrived;
  };

  // The engine ends a failed job with a log line "<message>\n" and a box "<message>:<the last
  // library line>"; the closing line says the same.
  static bool IsFailureText(const Line& line, const std::string& failure) {
    if (failure.empty() || !line.hold) return false;
    if (line.box) return line.text.rfind(failure + ":", 0) == 0;
    return line.text == failure + "\n" || line.text == failure;
  }

  void Release(bool all) {
    const std::string failure = converter_.ErrorMessage();  // empty unless the job failed
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex_);
    while (!queue_.empty()) {
      const Line& line = queue_.front();
      if (!IsFailureText(line, failure)) {
        if (line.hold && !all && failure.empty() && now - line.arrived < kErrorHoldTime) break;
        Show(line.box ? "Error: " + line.text : line.text);
      }
      queue_.pop_front();
    }
  }

  // With mutex_ held.
  void Show(const std::string& text) {
    if (json_) {
      log_.push_back(text);
      return;
    }
    if (line_open_) std::fputs("\r\033[K", stderr);
    std::fputs(text.c_str(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  }

  TAVConverter& converter_;
  const bool json_;
  const bool terminal_;
  std::mutex mutex_;
  // Guarded by mutex_:
  bool line_open_ = false;        // a progress line without its line break is on the terminal
  std::deque<Line> queue_;        // lines not shown yet, in the order they came
  std::vector<std::string> log_;  // JSON: the lines shown, for the final object
};

// The file a job writes: the output, or the first picture of a sequence.
std::string FirstOutputFile(const TAVConverter& converter, const std::string& output) {
  if (converter.ConvertOptions().OutputFormat() != profiles::kImageSequenceMuxer) return output;
  const profiles::ImageSequenceName name = profiles::MakeImageSequenceName(output);
  return name.FileName(name.start_number);
}

// Which file is at a path, and when it was last written: a file the job wrote differs from
// what was there before (the engine moves a finished file into place, or writes it anew).
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp StampOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return {};
  return {true, status.st_dev, status.st_ino,
          static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

// Routes error boxes and diagnostics to the reporter while alive.
class ReportRoute {
 public:
  explicit ReportRoute(ConsoleReporter& reporter) {
    previous_ = media::SetReportSink([&reporter](media::ReportKind kind, std::string_view text) {
      if (kind == media::ReportKind::kErrorBox) {
        reporter.Box(text);
      } else {
        reporter.Log(AV_LOG_INFO, std::string(text));
      }
    });
  }
  ~ReportRoute() { media::SetReportSink(std::move(previous_)); }
  ReportRoute(const ReportRoute&) = delete;
  ReportRoute& operator=(const ReportRoute&) = delete;

 private:
  media::ReportSink previous_;
};

}  // namespace

int RunConversion(const Request& request, const std::function<void(TAVConverter&)>& set_up) {
  engine::EventLoopDispatcher dispatcher;
  TAVConverter converter(dispatcher);
  ConsoleReporter reporter(converter, request.json);
  const ReportRoute route(reporter);
  bool completed = false;
  converter.OnProgress = [&](TAVConverter&) { reporter.Progress(); };
  converter.OnLog = [&](TAVConverter&, int level, const std::string& line) {
    reporter.Log(level, line);
  };
  converter.OnComplete = [&](TAVConverter&) { completed = true; };

  converter.InputFiles().Add(request.input);
  converter.OutputFiles().Add(request.output);
  engine::TAVConvertOptions& options = converter.ConvertOptions();
  if (set_up) set_up(converter);
  options.SetThreadCount(request.threads);
  options.SetStartTime(request.start_us);
  if (request.duration_us) options.SetRecordingTime(*request.duration_us);
  if (!request.filters.empty()) options.FilterOptions().SetVideoFilters(request.filters);
  ApplySettings(request.settings, options);
  converter.SetReplaceNumberedFiles(request.replace);
  if (request.copy) {
    options.VideoOptions().SetVideoStreamCopy(true);
    options.AudioOptions().SetAudioStreamCopy(true);
    options.SubtitleOptions().SetSubtitleStreamCopy(true);
  }

  const std::string first_file = FirstOutputFile(converter, request.output);
  const FileStamp before = StampOf(first_file);
  ConversionSignals signals;
  KeyReader keys;
  converter.Convert();
  int seen_stops = 0;
  while (!completed) {
    dispatcher.WaitAndProcess(std::chrono::milliseconds(100));
    if (signals.StopRequests() > seen_stops) {
      seen_stops = signals.StopRequests();
      converter.Stop();
    }
    if (signals.TakePauseRequest()) {
      converter.Pause();
      reporter.Progress();
    }
    if (signals.TakeResumeRequest()) {
      converter.Resume();
      reporter.Progress();
    }
    switch (keys.Poll()) {
      case 'p':
      case 'P':
        if (converter.State() == TAVConvertState::csPaused) {
          converter.Resume();
        } else {
          converter.Pause();
        }
        reporter.Progress();
        break;
      case 'q':
      case 'Q':
        converter.Stop();
        break;
      default:
        break;
    }
    reporter.Release();
  }
  dispatcher.ProcessPending();
  const FileStamp after = StampOf(first_file);
  reporter.Finish(request.output, after.exists && after != before ? first_file : std::string());
  switch (converter.Outcome()) {
    case ConvertOutcome::kCompleted:
      return kExitCompleted;
    case ConvertOutcome::kStopped:
      return kExitStopped;
    default:
      // An option value that only the chosen encoder could judge is still the caller's mistake.
      return converter.ErrorMessage().rfind(engine::msg::kInvalidOptionValue, 0) == 0 ? kExitUsage
                                                                                      : kExitFailed;
  }
}

namespace {

// A DVD title read as a byte stream for the length of one conversion.
class DvdInput {
 public:
  explicit DvdInput(const DvdAddress& address) {
    const dvd::TDvdInfo info(address.path);
    const dvd::TDvdTitle* title = nullptr;
    for (const dvd::TDvdTitle& candidate : info.Titles()) {
      if (candidate.number == address.title) title = &candidate;
    }
    if (title == nullptr) {
      throw UsageError{"the disc has no title " + std::to_string(address.title) + " (it has " +
                       std::to_string(info.TitleCount()) + ")"};
    }
    // The reader would read another angle in its place.
    if (address.angle > title->angle_count) {
      throw UsageError{"title " + std::to_string(address.title) + " has no angle " +
                       std::to_string(address.angle) + " (it has " +
                       std::to_string(title->angle_count) + ")"};
    }
    const int first = address.first_chapter != 0 ? address.first_chapter : 1;
    const int last = address.last_chapter != 0 ? address.last_chapter : title->ChapterCount();
    stream_ =
        std::make_unique<dvd::TDvdStream>(address.path, address.title, first, last, address.angle);
    registration_ = std::make_unique<media::StreamRegistration>(*stream_);
  }
  std::string Address() const { return registration_->Address("vob"); }

 private:
  std::unique_ptr<dvd::TDvdStream> stream_;
  std::unique_ptr<media::StreamRegistration> registration_;
};

}  // namespace

int RunConvert(const Request& original) {
  CheckSettings(original.settings);
  Request request = original;
  std::unique_ptr<DvdInput> dvd_input;
  if (const std::optional<DvdAddress> address = ParseDvdAddress(request.input)) {
    try {
      dvd_input = std::make_unique<DvdInput>(*address);
    } catch (const UsageError&) {
      throw;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "zembra-cli: %s: %s\n", address->path.c_str(), error.what());
      return kExitFailed;
    }
    request.input = dvd_input->Address();
  } else if (request.input.find("://") == std::string::npos) {
    std::error_code error;
    if (!std::filesystem::exists(request.input, error)) {
      if (error && error != std::errc::no_such_file_or_directory) {
        std::fprintf(stderr, "zembra-cli: cannot read the input %s: %s\n", request.input.c_str(),
                     error.message().c_str());
      } else {
        std::fprintf(stderr, "zembra-cli: the input %s does not exist\n", request.input.c_str());
      }
      return kExitUsage;
    }
  }
  if (!request.profile) return RunConversion(request, nullptr);

  profiles::TAVProfileList list;
  LoadAllProfiles(list);
  const std::vector<const profiles::TAVProfile*> found = FindProfiles(list, *request.profile);
  if (found.empty()) {
    std::fprintf(stderr, "zembra-cli: there is no profile \"%s\"; the nearest are:\n",
                 request.profile->c_str());
    for (const std::string& name : NearestProfileNames(list, *request.profile, 5)) {
      std::fprintf(stderr, "  %s\n", name.c_str());
    }
    return kExitUsage;
  }
  if (found.size() > 1) {
    std::fprintf(stderr,
                 "zembra-cli: the profile \"%s\" is listed under more than one category; "
                 "name one of them:\n",
                 request.profile->c_str());
    for (const profiles::TAVProfile* candidate : found) {
      std::fprintf(stderr, "  %s\n", QualifiedProfileName(*candidate).c_str());
    }
    return kExitUsage;
  }
  const profiles::TAVProfile* profile = found.front();
  const profiles::ProfileAvailability availability = profile->Availability();
  if (!availability.available) {
    std::fprintf(stderr, "zembra-cli: the profile \"%s\" cannot run here: %s\n",
                 request.profile->c_str(), availability.reason.c_str());
    return kExitFailed;
  }
  return RunConversion(request, [&](TAVConverter& converter) {
    profile->ApplyTo(converter.ConvertOptions());
    // A sequence of pictures needs a numbered name: clip1.jpg, clip2.jpg, ...
    if (converter.ConvertOptions().OutputFormat() == profiles::kImageSequenceMuxer) {
      const profiles::ImageSequenceName name = profiles::MakeImageSequenceName(request.output);
      converter.OutputFiles().Clear();
      converter.OutputFiles().Add(name.pattern);
      converter.ConvertOptions().SetAdvancedOption("start_number",
                                                   std::to_string(name.start_number));
    }
  });
}

}  // namespace zembra::cli
