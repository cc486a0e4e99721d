/*
 * Runs one conversion job at a time on a worker thread. Convert resets the figures, moves the
 * state on and starts a TAVConvertThread, which names itself, registers with ConvertThreads and
 * calls RunJob. RunJob builds a JobContext and runs RunSteps: checks, library options, inputs,
 * outputs, transcoding and completion. It turns exceptions into an outcome and discards unfinished
 * outputs, and FinishJob then posts the end events. Control calls change the state only in
 * Transition, under gate_mutex_, which wakes a worker parked in WaitWhilePaused. Figures are
 * guarded by figures_mutex_, and library lines are assembled under log_mutex_.
 */
#include "engine/converter.h"

#include <pthread.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "engine/convert_threads.h"
#include "engine/engine_error.h"
#include "engine/input.h"
#include "engine/job.h"
#include "engine/loop.h"
#include "engine/output.h"
#include "engine/setup.h"
#include "media/media_loader.h"
#include "media/reporting.h"

namespace zembra::engine {
namespace {

// How many of the library's latest lines a run can look back on.
constexpr std::size_t kRecentLibraryLines = 16;

// At most this many progress notifications a second.
constexpr std::int64_t kProgressIntervalUs = 50000;

// Only differences between values mean anything; NotifyProgress uses them to space its posts.
std::int64_t MonotonicMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "conv " and the start of the first input's file name: what a debugger or top shows.
void NameWorkerThread(const TStringList& inputs) {
  std::string name = "conv";
  if (!inputs.Empty()) {
    const std::string& path = inputs[0];
    // Keeps the part after the last slash, or the whole path when it has none.
    const std::size_t slash = path.find_last_of('/');
    name += " " + (slash == std::string::npos ? path : path.substr(slash + 1));
  }
  // Linux thread names hold at most 15 bytes before the terminator, and longer ones make
  // pthread_setname_np fail.
  std::size_t length = std::min<std::size_t>(name.size(), 15);
  // Do not cut a UTF-8 sequence in half.
  while (length > 0 && length < name.size() &&
         (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
    // If the byte at the cut is a continuation byte (10xxxxxx), the cut moves back until it falls
    // before a lead byte, dropping the whole character.
    --length;
  }
  pthread_setname_np(pthread_self(), name.substr(0, length).c_str());
}

// Strips every trailing break, so "x\r\n" becomes "x".
std::string WithoutTrailingLineBreaks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Makes the engine's log callback the one the loader installs, then loads the libraries.
void PrepareMediaLibraries() {
  media::SetMediaLogCallback(EngineLogCallback);
  media::LoadMediaLibraries();
}

}  // namespace

// What a run asks of the converter that owns it.
class TAVConverter::RunControl final : public JobControl {
 public:
  explicit RunControl(TAVConverter& converter) : converter_(converter) {}
  bool WaitWhilePaused() override { return converter_.WaitWhilePaused(); }
  void NotifyProgress(bool final) override { converter_.NotifyProgress(final); }
  void SetConvertedDuration(double seconds) override { converter_.SetConvertedDuration(seconds); }
  void UpdateReport(std::int64_t target_size, std::int64_t source_size, double bitrate,
                    std::int64_t timer_start, std::int64_t last_time) override {
    // All five figures are written under one lock, so Figures() never returns a mix of two
    // reports.
    std::lock_guard lock(converter_.figures_mutex_);
    ProgressSnapshot& figures = converter_.figures_;
    figures.target_file_size = target_size;
    figures.source_file_size = source_size;
    figures.bitrate = bitrate;
    figures.timer_start = timer_start;
    figures.last_time = last_time;
  }
  std::string PassLogFolder() override { return converter_.PassLogFolder(); }
  std::vector<std::string> TakeLibraryLines() override {
    std::lock_guard lock(converter_.log_mutex_);
    // Hands back the collected lines and leaves the list empty, so each line is taken only once.
    return std::exchange(converter_.recent_library_lines_, {});
  }

 private:
  TAVConverter& converter_;
};

JobContext::JobContext(const TAVConvertOptions& options_in)
    : library_options(options_in.SwsFlags()) {
  // The job works on its own copy; what opening the inputs writes into options never reaches the
  // converter's options_.
  options.CopyAll(options_in);
}

JobContext::~JobContext() {
  // Runs on every destruction, including when an exception leaves RunJob's scope before its own
  // DiscardOutputFiles call.
  DiscardOutputFiles(*this);
  for (OutputStream& ost : output_streams) {
    // The statistics handed to a second pass are the caller's to free, not the codec's.
    if (ost.encoder_context && ost.encoder_context->stats_in != nullptr) {
      media::ff.av_freep(&ost.encoder_context->stats_in);
    }
  }
}

// --- TAVConvertThread

TAVConvertThread::TAVConvertThread(TAVConverter& converter)
    : converter_(converter), thread_([this] { Execute(); }) {}

TAVConvertThread::~TAVConvertThread() {
  // The converter's destructor calls Stop before resetting thread_, so this join waits for a
  // worker that is winding down.
  if (thread_.joinable()) thread_.join();
}

void TAVConvertThread::Execute() {
  NameWorkerThread(converter_.InputFiles());
  // Registered before RunJob and kept in scope throughout it, so EngineLogCallback can find this
  // converter for messages raised by the job.
  ConvertThreadRegistration registration(converter_);
  converter_.RunJob();
}

// --- TAVConverter

TAVConverter::TAVConverter(Dispatcher& dispatcher)
    : dispatcher_(dispatcher), alive_(std::make_shared<TAVConverter*>(this)) {
  PrepareMediaLibraries();
}

// Order matters: Stop lets the worker end, the reset joins it, expiring alive_ turns events still
// queued into no-ops, and the folder goes once nothing can use it.
TAVConverter::~TAVConverter() {
  Stop();
  thread_.reset();
  alive_.reset();
  RemovePassLogFolder();
}

std::string TAVConverter::PassLogFolder() {
  if (pass_log_folder_.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zembra-2pass-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the pattern becomes the folder's path; later calls
    // reuse it until RemovePassLogFolder clears it.
    if (mkdtemp(pattern.data()) == nullptr) {
      Fail(msg::kPassLogFolder + std::string(std::strerror(errno)));
    }
    pass_log_folder_ = pattern;
  }
  return pass_log_folder_;
}

void TAVConverter::RemovePassLogFolder() {
  if (pass_log_folder_.empty()) return;
  std::error_code ignored;
  // Errors are ignored; clearing the name makes the next PassLogFolder create a fresh folder.
  std::filesystem::remove_all(pass_log_folder_, ignored);
  pass_log_folder_.clear();
}

bool TAVConverter::Transition(ControlRequest request) {
  {
    std::lock_guard lock(gate_mutex_);
    // NextState decides whether the request fits; a misfit leaves state_ and stop_requested_
    // untouched and nothing is notified.
    const std::optional<TAVConvertState> next = NextState(state_.load(), request);
    if (!next) return false;
    state_.store(*next);
    // Set together with the state under gate_mutex_, so the worker sees the stop as soon as
    // WaitWhilePaused wakes.
    if (*next == TAVConvertState::csStopped) stop_requested_.store(true);
  }
  gate_.notify_all();
  return true;
}

void TAVConverter::Convert() {
  // Only a converter in csNone may start.
  if (state_.load() != TAVConvertState::csNone) {
    throw std::logic_error("a conversion is already running on this converter");
  }
  // Destroying the old TAVConvertThread joins its thread.
  thread_.reset();  // the previous job's worker has finished; collect it
  stop_requested_.store(false);
  progress_pending_.store(false);
  last_progress_post_us_ = 0;
  {
    std::lock_guard lock(figures_mutex_);
    // A duration the caller gave for this job stays; one a previous job found does not.
    const double duration = figures_.duration;
    // Example: after SetDuration(120) the new job starts with 120; otherwise a duration the last
    // job found is reset with the other figures.
    figures_ = ProgressSnapshot{};
    if (duration_given_) figures_.duration = duration;
    duration_given_ = false;
    error_message_.clear();
    last_error_message_.clear();
  }
  outcome_.store(ConvertOutcome::kNone);
  // The state moves on before the worker exists, so the worker starts in the started state.
  Transition(ControlRequest::kStart);
  thread_ = std::make_unique<TAVConvertThread>(*this);
}

void TAVConverter::Pause() { Transition(ControlRequest::kPause); }

void TAVConverter::Resume() { Transition(ControlRequest::kResume); }

void TAVConverter::Stop() { Transition(ControlRequest::kStop); }

bool TAVConverter::WaitWhilePaused() {
  std::unique_lock lock(gate_mutex_);
  // A stop while paused also ends the wait, because Stop changes the state away from csPaused and
  // notifies.
  gate_.wait(lock, [this] { return state_.load() != TAVConvertState::csPaused; });
  return state_.load() != TAVConvertState::csStopped;
}

void TAVConverter::RunJob() {
  ConvertOutcome outcome = ConvertOutcome::kCompleted;
  std::string failure;
  try {
    // Declared before job, so it outlives job, including job's destructor and the pointer
    // job.control holds.
    RunControl control(*this);
    JobContext job(options_);
    job.log = [this](int level, const std::string& text) { DoLog(level, text); };
    job.stop_requested = &stop_requested_;
    job.replace_numbered_files = replace_numbered_files_;
    {
      std::lock_guard lock(log_mutex_);
      recent_library_lines_.clear();
    }
    job.control = &control;
    try {
      RunSteps(job);
      // RunSteps returns early once a stop is seen, and that counts as stopped.
      if (stop_requested_.load()) outcome = ConvertOutcome::kStopped;
    } catch (const std::exception& error) {
      // A stop interrupts blocking library calls; what they report then is not a failure.
      if (stop_requested_.load() && job.output_files.empty()) {
        outcome = ConvertOutcome::kStopped;
      } else {
        failure = error.what();
        outcome = ConvertOutcome::kFailed;
      }
    }
    // Whatever did not complete goes; the targets stay as they were.
    DiscardOutputFiles(job);
    // Set only when the run got this far without an exception escaping.
    opt_names_ = job.library_options.Opt_names();
  } catch (const std::exception& error) {
    failure = error.what();
    outcome = ConvertOutcome::kFailed;
  } catch (...) {
    failure = "Unexpected failure";
    outcome = ConvertOutcome::kFailed;
  }  // the run's files and contexts are released here, on every path
  // Runs after the job's destruction, so a partial line raised while it was released is still
  // raised.
  FlushLibraryLog();
  // After the flush, so DoError attaches the very last library line to the shown message.
  if (outcome == ConvertOutcome::kFailed) DoError(failure);
  // A first pass keeps its statistics for the second; after a completed or failed second pass they
  // go, but a stopped one keeps them.
  if (options_.VideoOptions().Pass() == 2 && outcome != ConvertOutcome::kStopped) {
    RemovePassLogFolder();
  }
  FinishJob(outcome);
}

namespace {

std::vector<std::string> Names(const TStringList& list) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < list.Count(); ++i) names.push_back(list[i]);
  return names;
}

// Records one library option; a value the option refuses fails the job with the option's name.
void SetJobOption(LibraryOptions& options, const std::string& name, const std::string& value) {
  // Only a refused value fails; any other outcome lets the job go on.
  if (options.TrySetLibraryOption(name, value) == OptionOutcome::kRefused) {
    Fail(msg::kInvalidOptionValue + name + "=" + value);
  }
}

}  // namespace

void TAVConverter::RunSteps(JobContext& job) {
  if (input_files_.Empty()) Fail(msg::kNoInputFile);
  if (output_files_.Empty()) Fail(msg::kNoOutputFile);
  RefuseOutputOverInput(Names(input_files_), Names(output_files_));
  ParseStreamMaps(job);
  TAVConvertOptions& options = job.options;
  const std::int32_t audio_bitrate = options.AudioOptions().Bitrate();
  const std::int32_t video_bitrate = options.VideoOptions().Bitrate();
  // The bitrates are recorded before the CodecOptions lines.
  if (audio_bitrate != 0) SetJobOption(job.library_options, "ab", std::to_string(audio_bitrate));
  if (video_bitrate != 0) SetJobOption(job.library_options, "b", std::to_string(video_bitrate));
  const TStringList& lines = options.CodecOptions();
  for (std::size_t i = 0; i < lines.Count(); ++i) {
    const base::NameValue option = base::SplitNameValue(lines[i]);
    SetJobOption(job.library_options, std::string(option.name), std::string(option.value));
  }
  ResolveFormats(job);

  // Opening an input writes what it carries into the job's options; what the caller chose for
  // the output stays chosen. The frame rate counts as chosen when it is not the initial 25/1.
  TVideoOptions& video = options.VideoOptions();
  // Taken before the inputs open, since opening them writes their own values into these options.
  const TRational chosen_rate(video.FrameRate().num(), video.FrameRate().den());
  // Example: 30000/1001 counts as chosen; a rate set explicitly to 25/1 is treated as not chosen
  // and gives way to the input's.
  const bool rate_chosen = chosen_rate.num() != 25 || chosen_rate.den() != 1;
  const float chosen_aspect = video.FrameAspectRatio();
  job.chosen_aspect = chosen_aspect;
  const std::int32_t chosen_pixel_format = video.FramePixFormat();
  job.pixel_format_chosen = chosen_pixel_format >= 0;
  for (std::size_t i = 0; i < input_files_.Count(); ++i) {
    // Checked before each input; on a stop the remaining inputs are not opened.
    if (!WaitWhilePaused()) return;
    OpenInputFile(job, input_files_[i], static_cast<int>(i));
    std::lock_guard lock(figures_mutex_);
    // A non-negative duration found by the job replaces the figure, also one the caller gave.
    if (job.duration >= 0) figures_.duration = job.duration;
    // Only the first input's size is shown; a negative size becomes 0.
    if (i == 0) figures_.source_file_size = std::max<std::int64_t>(0, InputFileSize(job, 0));
  }
  if (rate_chosen) video.SetFrameRate(chosen_rate);
  if (chosen_aspect != 0) video.SetFrameAspectRatio(chosen_aspect);
  if (chosen_pixel_format >= 0) video.SetFramePixFormat(chosen_pixel_format);
  ApplyInputTSScales(job);
  if (!WaitWhilePaused()) return;
  for (std::size_t i = 0; i < output_files_.Count(); ++i) {
    OpenOutputFile(job, output_files_[i], static_cast<int>(i));
  }
  Transcode(job);
  // Completion is told whether a stop was requested.
  CompleteOutputFiles(job, stop_requested_.load());
}

void TAVConverter::Transcode(JobContext& job) {
  SetUpTranscoding(job);
  RunTranscodingLoop(job);
}

// Example: "Bad input" after the library line "Invalid data\n" shows "Bad input:Invalid data";
// then the failure replaces the last error message.
void TAVConverter::DoError(const std::string& message) {
  std::string previous;
  {
    std::lock_guard lock(figures_mutex_);
    error_message_ = message;
    previous = last_error_message_;
  }
  media::ShowError(message + ":" + WithoutTrailingLineBreaks(previous));
  DoLog(AV_LOG_ERROR, message + "\n");
  SetLastErrorMessage(message);
}

void TAVConverter::FinishJob(ConvertOutcome outcome) {
  // Stored before the state moves on, so anyone who sees the finished state reads this job's
  // outcome.
  outcome_.store(outcome);
  Transition(ControlRequest::kFinish);
  // From here on the worker touches nothing of the converter: the handlers may destroy it.
  std::weak_ptr<TAVConverter*> alive = alive_;
  if (outcome == ConvertOutcome::kStopped) {
    // OnStopped is posted before OnComplete; both run only while the converter still exists.
    dispatcher_.Post([alive] {
      if (const auto converter = alive.lock()) {
        // The handler is copied before the call, so it may reassign the member while running.
        const TNotifyEvent handler = (*converter)->OnStopped;
        if (handler) handler(**converter);
      }
    });
  }
  dispatcher_.Post([alive] {
    if (const auto converter = alive.lock()) {
      const TNotifyEvent handler = (*converter)->OnComplete;
      if (!handler) return;
      try {
        handler(**converter);
      } catch (...) {
        // A failing completion handler must not take the dispatcher down.
      }
    }
  });
}

void TAVConverter::NotifyProgress(bool final) {
  const std::int64_t now = MonotonicMicroseconds();
  // Checked before the interval: even a final notification is skipped while one is pending.
  if (progress_pending_.load()) return;  // the pending one will read the latest figures
  // Example: a post at 0 ms, a call at 30 ms is dropped, and one at 60 ms posts if the first has
  // been delivered.
  if (!final && now - last_progress_post_us_ < kProgressIntervalUs) return;
  progress_pending_.store(true);
  last_progress_post_us_ = now;
  std::weak_ptr<TAVConverter*> alive = alive_;
  dispatcher_.Post([alive] {
    const auto converter = alive.lock();
    if (!converter) return;
    TAVConverter& self = **converter;
    // Cleared before the handler runs, so progress during a slow handler can queue the next one.
    self.progress_pending_.store(false);
    const TAVProgressEvent handler = self.OnProgress;
    if (!handler) return;
    try {
      handler(self);
    } catch (const std::exception& error) {
      // A handler's exception is shown instead of reaching the dispatcher.
      media::ShowError(error.what());
    }
  });
}

void TAVConverter::DoLog(int level, const std::string& text) {
  // Runs on the calling thread, the worker for library and job lines.
  if (OnLog) OnLog(*this, level, text);
}

// --- Figures

ProgressSnapshot TAVConverter::Figures() const {
  std::lock_guard lock(figures_mutex_);
  return figures_;
}

std::int32_t TAVConverter::Progress() const {
  // The computation takes the options' start and recording times besides the figures.
  return ComputeProgress(Figures(), options_.StartTime(), options_.RecordingTime());
}

std::int64_t TAVConverter::GetUsedTime() const { return ComputeUsedTime(Figures()); }

std::int64_t TAVConverter::GetLeftTime() const {
  return ComputeLeftTime(GetUsedTime(), Progress());
}

double TAVConverter::ConvertedDuration() const { return Figures().converted_duration; }

void TAVConverter::SetConvertedDuration(double seconds) {
  std::lock_guard lock(figures_mutex_);
  figures_.converted_duration = seconds;
}

double TAVConverter::Duration() const { return Figures().duration; }

void TAVConverter::SetDuration(double seconds) {
  std::lock_guard lock(figures_mutex_);
  figures_.duration = seconds;
  // Marks the duration so the next Convert keeps it.
  duration_given_ = true;
}

double TAVConverter::Bitrate() const { return Figures().bitrate; }

void TAVConverter::SetBitrate(double kbits_per_second) {
  std::lock_guard lock(figures_mutex_);
  figures_.bitrate = kbits_per_second;
}

std::int64_t TAVConverter::TargetFileSize() const { return Figures().target_file_size; }

std::int64_t TAVConverter::SourceFileSize() const { return Figures().source_file_size; }

std::int64_t TAVConverter::StartTime() const { return Figures().timer_start; }

std::int64_t TAVConverter::LastTime() const { return Figures().last_time; }

std::string TAVConverter::LastErrorMessage() const {
  std::lock_guard lock(figures_mutex_);
  return last_error_message_;
}

void TAVConverter::SetLastErrorMessage(const std::string& message) {
  std::lock_guard lock(figures_mutex_);
  last_error_message_ = message;
}

std::string TAVConverter::ErrorMessage() const {
  std::lock_guard lock(figures_mutex_);
  return error_message_;
}

// --- Log routing

void EngineLogCallback(void*, int level, const char* format, va_list args) {
  try {
    TAVConverter* converter = ConverterOfCurrentThread();
    // Drops messages from threads with no registered converter, and those less severe (numerically
    // higher) than log_level_.
    if (converter == nullptr || level > converter->log_level_) return;
    char buffer[1025];
    // Longer messages are cut to 1024 characters; the buffer always ends with a terminator.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    converter->LibraryLog(level, buffer);
  } catch (...) {
    // The library cannot take an exception back.
  }
}

void TAVConverter::LibraryLog(int level, const std::string& text) {
  std::string line;
  int line_level = level;
  {
    std::lock_guard lock(log_mutex_);
    // A line takes the level of its first piece.
    if (pending_log_.empty()) pending_log_level_ = level;
    pending_log_ += text;
    // Nothing is raised until the text gathered so far ends in a line break.
    if (pending_log_.empty() || pending_log_.back() != '\n') return;
    line.swap(pending_log_);
    line_level = pending_log_level_;
    // Keeps the 16 latest lines, dropping the oldest first.
    if (recent_library_lines_.size() >= kRecentLibraryLines) {
      recent_library_lines_.erase(recent_library_lines_.begin());
    }
    recent_library_lines_.push_back(line);
  }
  // Every whole library line becomes the last error message, whatever its level.
  SetLastErrorMessage(line);
  DoLog(line_level, line);
}

void TAVConverter::FlushLibraryLog() {
  std::string line;
  int line_level = AV_LOG_QUIET;
  {
    std::lock_guard lock(log_mutex_);
    if (pending_log_.empty()) return;
    line.swap(pending_log_);
    line_level = pending_log_level_;
  }
  // The break is added so this line ends like the others; it is not added to the recent lines.
  line += '\n';
  SetLastErrorMessage(line);
  DoLog(line_level, line);
}

}  // namespace zembra::engine
