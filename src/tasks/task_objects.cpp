/*
 * Runs and displays conversion tasks. Node objects (the converting node, converted-category nodes
 * and the tasks) own tasks in tasks_, fill a TaskListModel with columns and rows, and answer each
 * cell through GetCaption. A TAVTask drives an engine::TAVConverter: Start prepares the source,
 * reopening a DVD if needed, and sets up the output. The converter's callbacks repaint the row,
 * post log lines through the dispatcher and, on completion, file the task in the store and hand it
 * to the shown category or release it. TConvertingNode limits simultaneous conversions and starts
 * waiting tasks as others end; shared services come through TaskEnvironment, whose callbacks and
 * store may be absent.
 */
#include "tasks/task_objects.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "app/desktop.h"
#include "dvd/dvd_info.h"
#include "dvd/dvd_stream.h"
#include "engine/messages.h"
#include "engine/target.h"
#include "media/byte_stream.h"
#include "media/helpers.h"
#include "profiles/image_sequence.h"

namespace zembra::tasks {
namespace {

constexpr std::size_t kLogLinesKept = 50;  // before the newest is added

// The task list's own texts are written in Chinese and marked for the English translation
// under this context; the program installs the translation for users of other languages.
constexpr char kCaptionContext[] = "zembra::tasks::TaskList";
constexpr char kConvertingCaption[] = QT_TRANSLATE_NOOP("zembra::tasks::TaskList", "正在转换");
constexpr char kWaitingCaption[] = QT_TRANSLATE_NOOP("zembra::tasks::TaskList", "等待");

std::string Translated(const char* text) {
  // The context here must equal the one written in each QT_TRANSLATE_NOOP, or lookups find no
  // translation and the Chinese text is shown.
  return QCoreApplication::translate(kCaptionContext, text).toStdString();
}

std::int64_t NowMicroseconds() {
  // A steady clock, so only differences are meaningful; the fields holding these values use 0 for
  // not set.
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string FileNamePart(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Integer division truncates: 1536 bytes show as 1KB, and 1023 as 0KB.
std::string KiloBytes(std::int64_t bytes) { return std::to_string(bytes / 1024) + "KB"; }

// Leading and trailing blanks and control characters go.
std::string TrimmedLine(const std::string& text) {
  // Compared as unsigned, so each byte up to the space (controls and blanks) is dropped, while
  // UTF-8 bytes above 0x7F are kept.
  const auto kept = [](char c) { return static_cast<unsigned char>(c) > ' '; };
  const auto first = std::find_if(text.begin(), text.end(), kept);
  // base() points just past the last kept character; if nothing is kept, both searches meet and
  // the result is empty.
  const auto last = std::find_if(text.rbegin(), text.rend(), kept).base();
  return first < last ? std::string(first, last) : std::string();
}

// Posts the release of `task` past the event being handled: its converter may be raising it.
void ReleaseLater(TaskEnvironment& environment, std::unique_ptr<TAVTask> task) {
  if (!task) return;
  // Wrapping the owner in a shared_ptr makes the posted lambda copyable; the task is destroyed
  // when the lambda runs.
  auto holder = std::make_shared<std::unique_ptr<TAVTask>>(std::move(task));
  if (environment.dispatcher == nullptr) return;  // released with the holder at once
  environment.dispatcher->Post([holder] { holder->reset(); });
}

}  // namespace

// "###,###.0#": grouped whole part (empty for 0), one or two decimals, the locale's separators.
std::string FormatBitrate(double value) {
  // Example, with ',' grouping and '.' as the decimal point: 1234.5 gives 123450 hundredths, whole
  // 1234 and cents 50, hence "1,234.5"; 0.07 gives whole 0 (no digits) and cents 7, hence ".07".
  const QLocale locale;
  const long long hundredths = std::llround(std::fabs(value) * 100);
  const long long whole = hundredths / 100;
  const int cents = static_cast<int>(hundredths % 100);
  std::string digits = whole == 0 ? std::string() : std::to_string(whole);
  std::string grouped;
  const std::string group = locale.groupSeparator().toStdString();
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before each digit that begins a group of three counted from the right.
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += group;
    grouped += digits[i];
  }
  std::string decimals = std::to_string(cents / 10);
  if (cents % 10 != 0) decimals += std::to_string(cents % 10);
  // A value that rounds to zero shows no minus sign.
  return (value < 0 && hundredths != 0 ? "-" : "") + grouped + locale.decimalPoint().toStdString() +
         decimals;
}

// The locale's short date, then its long time (without a time zone).
std::string DateTimeText(const QDateTime& date) {
  const QLocale locale;
  QString time_format = locale.timeFormat(QLocale::LongFormat);
  // 't' is the time-zone field of Qt time formats; removing it, with the space before it, and
  // trimming leaves the time alone.
  time_format.remove(QLatin1String(" t")).remove(QLatin1Char('t'));
  return (locale.toString(date.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
          locale.toString(date.time(), time_format.trimmed()))
      .toStdString();
}

// --- TNodeObject

TNodeObject::~TNodeObject() { ClearTasks(); }

void TNodeObject::LoadTaskList(TaskListModel& list) { list_view_ = &list; }

void TNodeObject::RefreshRow() {
  // Nothing happens while no list is attached to this object.
  if (TaskListModel* list = list_view_.data()) list->RefreshRow(this);
}

void TNodeObject::ShowColumns(TaskListModel& list,
                              std::initializer_list<std::pair<const char*, int>> columns) {
  // Both lists begin with the source, the target and the length.
  static constexpr std::pair<const char*, int> kLeading[] = {
      {QT_TRANSLATE_NOOP("zembra::tasks::TaskList", "文件"), 150},
      {QT_TRANSLATE_NOOP("zembra::tasks::TaskList", "大小"), 100},
      {QT_TRANSLATE_NOOP("zembra::tasks::TaskList", "目标"), 150},
      {QT_TRANSLATE_NOOP("zembra::tasks::TaskList", "目标大小"), 100},
      {QT_TRANSLATE_NOOP("zembra::tasks::TaskList", "目标输出配置"), 100},
      {QT_TRANSLATE_NOOP("zembra::tasks::TaskList", "时长"), 60}};
  // The qualified call attaches the list without re-entering the derived LoadTaskList that called
  // ShowColumns.
  TNodeObject::LoadTaskList(list);
  list.ClearRows();
  list.ClearColumns();
  for (const auto& [caption, width] : kLeading) list.AddColumn(Translated(caption), width);
  // The six leading columns take indexes 0 to 5, so the extra ones begin at 6, matching
  // GetCaption's cases 6 and above.
  for (const auto& [caption, width] : columns) list.AddColumn(Translated(caption), width);
}

void TNodeObject::AppendStoredTasks(std::vector<StoredTask> stored, TAVTaskStatus status) {
  for (StoredTask& row : stored) {
    // Each stored row becomes a TConvertingTask, finished ones included; GetCaption then chooses
    // its columns by is_converted_.
    auto task = std::make_unique<TConvertingTask>(environment_, *row.settings);
    task->SetID(row.id);
    task->SetLog(row.log);
    task->SetCategoryId(row.category_id);
    // Set directly, without RefreshRow, since the task is not listed yet.
    task->status_ = status;
    // A failed run stored its reason; a task with nothing stored was cut off by the end of the
    // program (or never began), which its log should say rather than stay empty.
    if (status == TAVTaskStatus::stError && row.log.Count() == 0) {
      task->AppendLogLine("not finished when the program ended; start it again");
    }
    if (status == TAVTaskStatus::stFinished) {
      task->is_converted_ = true;
      task->date_ = row.converted_date;
    }
    AppendTask(std::move(task));
  }
}

void TNodeObject::ListTasks(TaskListModel& list) {
  // Each task is linked to the list showing it, for later RefreshRow and RemoveRow; rows already
  // in the list are left as they are.
  for (const auto& task : tasks_) {
    task->list_view_ = &list;
    list.AppendRow(task.get());
  }
}

void TNodeObject::AppendTask(std::unique_ptr<TAVTask> task) {
  task->category_ = this;
  tasks_.push_back(std::move(task));
}

std::unique_ptr<TAVTask> TNodeObject::TakeTask(TAVTask* task) {
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if (it->get() != task) continue;
    std::unique_ptr<TAVTask> taken = std::move(*it);
    tasks_.erase(it);
    return taken;
  }
  // A task not owned here yields null; otherwise the caller now owns the task.
  return nullptr;
}

void TNodeObject::ClearTasks() {
  while (!tasks_.empty()) {
    // Each task leaves tasks_ before it is destroyed, so code run by its destructor finds tasks_
    // without it.
    std::unique_ptr<TAVTask> last = std::move(tasks_.back());
    tasks_.pop_back();
    last.reset();
  }
}

// --- DVD sources

// A DVD title read again for a task whose stream was registered by an earlier run.
class TAVTask::DvdSource {
 public:
  explicit DvdSource(const TConversionSettings& settings) {
    const dvd::TDvdInfo info(settings.DvdDriver());
    // The label is compared only when one was stored; an empty stored label accepts any disc.
    if (!settings.DvdVolume().empty() && info.VolumeLabel() != settings.DvdVolume()) {
      throw std::runtime_error("The disc in " + settings.DvdDriver() + " is \"" +
                               info.VolumeLabel() + "\", not \"" + settings.DvdVolume() + "\"");
    }
    const dvd::TDvdTitle* title = nullptr;
    // If several titles carry the stored number, the last one wins.
    for (const dvd::TDvdTitle& candidate : info.Titles()) {
      if (candidate.number == settings.DvdTitle()) title = &candidate;
    }
    if (title == nullptr) {
      throw std::runtime_error("The disc has no title " + std::to_string(settings.DvdTitle()));
    }
    // Zero means from the first chapter, or up to the last: 0 and 0 on a 12-chapter title read
    // chapters 1 to 12.
    const int first = settings.DvdChapter() > 0 ? settings.DvdChapter() : 1;
    const int last = settings.DvdThrough() > 0 ? settings.DvdThrough() : title->ChapterCount();
    stream_ = std::make_unique<dvd::TDvdStream>(settings.DvdDriver(), settings.DvdTitle(), first,
                                                last, settings.DvdAngle());
    // Declared after stream_, the registration is destroyed before the stream it names.
    registration_ = std::make_unique<media::StreamRegistration>(*stream_);
  }
  std::string Address() const { return registration_->Address("vob"); }

 private:
  std::unique_ptr<dvd::TDvdStream> stream_;
  std::unique_ptr<media::StreamRegistration> registration_;
};

// --- TAVTask

TAVTask::TAVTask(TaskEnvironment& environment, const TConversionSettings& settings)
    : TNodeObject(environment),
      converter_(std::make_unique<engine::TAVConverter>(*environment.dispatcher)),
      alive_(std::make_shared<TAVTask*>(this)) {
  settings_.Assign(settings);
  converter_->OnProgress = [this](engine::TAVConverter&) { OnProgress(); };
  converter_->OnComplete = [this](engine::TAVConverter&) { OnComplete(); };
  // Raised on the worker: the line is handed to the user-interface thread, in order.
  std::weak_ptr<TAVTask*> alive = alive_;
  // The weak pointer lets a line arrive after the task is gone: lock() then fails and the line is
  // dropped.
  converter_->OnLog = [alive, &environment](engine::TAVConverter&, int, const std::string& line) {
    environment.dispatcher->Post([alive, line] {
      if (const auto task = alive.lock()) (*task)->AppendLogLine(line);
    });
  };
}

TAVTask::~TAVTask() {
  // Reset first, so log lines still queued by OnLog find no task.
  alive_.reset();
  if (TaskListModel* list = list_view_.data()) list->RemoveRow(this);
  if (environment_.task_released) environment_.task_released(this);
  // The converter stops a job still running and waits for its worker.
  converter_.reset();
}

void TAVTask::SetStatus(TAVTaskStatus status) {
  status_ = status;
  RefreshRow();
}

bool TAVTask::PrepareSource(std::string& source, std::string& error) {
  source = settings_.SourceFile();
  if (settings_.SourceType() != TAVSourceType::stDvd) return true;
  const std::optional<int> number = media::ParseStreamAddress(source);
  // The stored stream address is reused only while this run still has that stream registered and
  // no DvdSource has been made; any later start reopens the disc.
  if (media::IsStreamAddress(source) && number && media::FindRegisteredStream(*number) != nullptr &&
      !dvd_source_) {
    return true;  // the stream this run made for it
  }
  try {
    // The old source goes first, dropping its registration before the disc is read again.
    dvd_source_.reset();
    dvd_source_ = std::make_unique<DvdSource>(settings_);
    source = dvd_source_->Address();
    return true;
  } catch (const std::exception& failure) {
    error = failure.what();
    return false;
  }
}

void TAVTask::Start() {
  // A stop takes a moment to finish the output; until the converter is free there is nothing
  // to start.
  if (converter_->State() != engine::TAVConvertState::csNone) return;
  SetStatus(TAVTaskStatus::stRunning);
  outcome_ = engine::ConvertOutcome::kNone;
  paused_since_us_ = 0;
  paused_total_us_ = 0;
  // Timing restarts, and ActiveSeconds counts pauses afresh from here.
  run_started_us_ = NowMicroseconds();
  log_.Clear();
  ShowLogIfSelected();
  std::string source;
  std::string error;
  if (!PrepareSource(source, error)) {
    SetStatus(TAVTaskStatus::stError);
    AppendLogLine(error);
    // The failure is saved only for a task that already has a store id.
    if (environment_.store != nullptr && id_ != 0) environment_.store->SaveLog(id_, log_);
    return;
  }
  converter_->InputFiles().Clear();
  converter_->InputFiles().Add(source);
  converter_->OutputFiles().Clear();
  converter_->SetConvertOptions(settings_.ConvertOptions());
  std::string target = settings_.TargetFile();
  bool replace = false;
  if (converter_->ConvertOptions().OutputFormat() == profiles::kImageSequenceMuxer) {
    // One file a picture, numbered on from the name's own number: clip1.png, clip2.png, ...
    const profiles::ImageSequenceName name = profiles::MakeImageSequenceName(target);
    target = name.pattern;
    converter_->ConvertOptions().SetAdvancedOption("start_number",
                                                   std::to_string(name.start_number));
    const std::vector<std::string> existing = engine::ExistingSequenceFiles(name.pattern);
    // Existing numbered files are overwritten only when confirm_replace is set and agrees;
    // otherwise the task ends as an error that names the first such file.
    if (!existing.empty()) {
      replace = environment_.confirm_replace && environment_.confirm_replace(existing);
      if (!replace) {
        SetStatus(TAVTaskStatus::stError);
        AppendLogLine(engine::msg::kOutputExists + existing.front());
        if (environment_.store != nullptr && id_ != 0) environment_.store->SaveLog(id_, log_);
        return;
      }
    }
  }
  converter_->OutputFiles().Add(target);
  converter_->SetReplaceNumberedFiles(replace);
  converter_->Convert();
}

void TAVTask::Pause() {
  SetStatus(TAVTaskStatus::stPaused);
  // Only the first of repeated pauses sets the pause start, so the paused span is not cut short.
  if (paused_since_us_ == 0) paused_since_us_ = NowMicroseconds();
  converter_->Pause();
}

void TAVTask::Resume() {
  SetStatus(TAVTaskStatus::stRunning);
  // Example: paused at 10 s and resumed at 15 s adds 5 s to paused_total_us_.
  if (paused_since_us_ != 0) paused_total_us_ += NowMicroseconds() - paused_since_us_;
  paused_since_us_ = 0;
  converter_->Resume();
}

void TAVTask::Stop() {
  // A waiting task leaves the wait and never starts by itself.
  SetStatus(TAVTaskStatus::stError);
  converter_->Stop();
}

bool TAVTask::Active() const { return converter_->State() != engine::TAVConvertState::csNone; }

// Wall time since Start minus all pauses, a running pause included: started 100 s ago, with 20 s
// of earlier pauses and a pause running for 5 s, gives 75 s.
double TAVTask::ActiveSeconds() const {
  if (run_started_us_ == 0 || !Active()) return 0;
  const std::int64_t now = NowMicroseconds();
  std::int64_t paused = paused_total_us_;
  if (paused_since_us_ != 0) paused += now - paused_since_us_;
  return std::max<double>(0, static_cast<double>(now - run_started_us_ - paused) / 1e6);
}

void TAVTask::AppendLogLine(const std::string& line) {
  while (log_.Count() > kLogLinesKept) log_.Delete(0);
  // Lines are dropped from the front while more than kLogLinesKept remain, so after this Add the
  // log holds at most 51 lines.
  log_.Add(TrimmedLine(line));
  ShowLogIfSelected();
}

void TAVTask::ShowLogIfSelected() {
  TaskListModel* list = list_view_.data();
  LogListModel* log = log_view_.data();
  // The log view follows this task only while it is the selected row of its list.
  if (log != nullptr && list != nullptr && list->Selected() == this) log->SetLines(log_);
}

bool TAVTask::CategoryShown() const {
  CategoryTreeModel* tree = category_ != nullptr ? category_->TreeView() : nullptr;
  return tree != nullptr && tree->Selected() == category_;
}

void TAVTask::OnProgress() {
  // The row is repainted only while its category is the selected tree entry.
  if (CategoryShown()) RefreshRow();
}

void TAVTask::OnComplete() {
  outcome_ = converter_->Outcome();
  // Taken now, before the task can leave its node below.
  auto* converting = dynamic_cast<TConvertingNode*>(category_);
  if (outcome_ == engine::ConvertOutcome::kFailed) {
    // Nothing was made: the task stays with the unfinished ones, its log saying why, ready to
    // be started again.
    SetStatus(TAVTaskStatus::stError);
    if (environment_.store != nullptr && id_ != 0) environment_.store->SaveLog(id_, log_);
    // A failure frees a slot, so waiting tasks are started; the computer is shut down only when
    // asked and no task is still running.
    if (converting != nullptr) converting->StartWaiting();
    if (converting != nullptr && environment_.shutdown_when_done &&
        environment_.shutdown_when_done() && !converting->AnyRunning() &&
        environment_.shutdown_computer) {
      environment_.shutdown_computer();
    }
    return;
  }
  // The last line says how the run ended, so that a filed task's log is never silent.
  const std::string converted =
      media::SecondsToText(std::llround(converter_->ConvertedDuration())) + " of " +
      media::SecondsToText(std::llround(converter_->Duration()));
  AppendLogLine(outcome_ == engine::ConvertOutcome::kStopped ? "stopped at " + converted
                                                             : "converted " + converted);
  // Set without SetStatus, so the row is repainted only when its category is shown.
  status_ = TAVTaskStatus::stFinished;
  if (CategoryShown()) RefreshRow();
  // With no store, the task's own category and the current time are used.
  TaskCompletion completion;
  completion.category_id = category_id_;
  completion.converted_date = QDateTime::currentDateTime();
  if (environment_.store != nullptr) {
    // The store's answer decides the category and the date the task is filed under.
    completion = environment_.store->FinishDbTask(id_, category_id_, settings_,
                                                  converter_->Duration(), log_);
  }
  TNodeObject* node = category_;
  // From here the task holds itself: the shown category adopts it, or it is released after this
  // callback returns.
  std::unique_ptr<TAVTask> self = node != nullptr ? node->TakeTask(this) : nullptr;
  if (environment_.show_alert && environment_.show_alert() && environment_.completion_alert) {
    environment_.completion_alert(settings_.TargetFile());
  }
  CategoryTreeModel* tree = node != nullptr ? node->TreeView() : nullptr;
  TNodeObject* shown = tree != nullptr ? tree->Selected() : nullptr;
  auto* category = dynamic_cast<TConvertedNode*>(shown);
  if (TaskListModel* list = list_view_.data(); self && list != nullptr) list->RemoveRow(this);
  if (self) list_view_ = nullptr;
  // Adopted only when the selected tree entry is the category the store filed it in; otherwise it
  // is destroyed later, and that category reloads it from the store when it is opened.
  if (self && category != nullptr && category->CategoryId() == completion.category_id) {
    category->AdoptFinished(std::move(self), completion.converted_date);
  } else if (self) {
    ReleaseLater(environment_, std::move(self));
  }
  // converting was taken before the task left its node, so the queue is still served.
  if (converting != nullptr) converting->StartWaiting();
  if (converting != nullptr && environment_.shutdown_when_done &&
      environment_.shutdown_when_done() && !converting->AnyRunning() &&
      environment_.shutdown_computer) {
    environment_.shutdown_computer();
  }
}

void TAVTask::Delete(bool delete_source, bool delete_target) {
  // The store row goes first; failures to remove the files are ignored.
  if (environment_.store != nullptr) environment_.store->DeleteTask(id_);
  const auto remove = [this](const std::string& path) {
    std::error_code ignored;
    // Only existing regular files are removed; directories and missing paths are skipped.
    if (!std::filesystem::is_regular_file(path, ignored)) return;
    if (environment_.remove_file) {
      environment_.remove_file(path);
    } else {
      std::filesystem::remove(path, ignored);
    }
  };
  if (delete_source) remove(settings_.SourceFile());
  if (delete_target) remove(settings_.TargetFile());
  // The task is released after this call returns, since Delete runs on the task itself.
  std::unique_ptr<TAVTask> self = category_ != nullptr ? category_->TakeTask(this) : nullptr;
  if (TaskListModel* list = list_view_.data()) list->RemoveRow(this);
  list_view_ = nullptr;
  ReleaseLater(environment_, std::move(self));
}

void TAVTask::ClearLog() {
  log_.Clear();
  if (LogListModel* log = log_view_.data()) log->SetLines(log_);
  // The memory, the view and the stored log are cleared together.
  if (environment_.store != nullptr) environment_.store->ClearLog(id_);
}

void TAVTask::LoadTaskInfo(TaskListModel& info, LogListModel& log) {
  info.ClearRows();
  info.ClearColumns();
  // Three header columns and no rows; the log view is bound to this task so that later lines reach
  // it.
  info.AddColumn("Category", 100);
  info.AddColumn("Property", 150);
  info.AddColumn("Value", 150);
  log_view_ = &log;
  log.SetLines(log_);
}

bool TAVTask::CanOpenSource() const {
  std::error_code ignored;
  return std::filesystem::is_regular_file(settings_.SourceFile(), ignored);
}

bool TAVTask::ConvertedIsValid() const {
  std::error_code ignored;
  // A converted task whose target file has since gone is not valid.
  return is_converted_ && std::filesystem::is_regular_file(settings_.TargetFile(), ignored);
}

// --- TConvertingTask

std::string TConvertingTask::GetCaption(int column) const {
  const TConversionSettings& settings = settings_;
  if (column == 0) {
    if (settings.SourceType() == TAVSourceType::stDvd) {
      // Example: volume MOVIE and title 3 give "dvd[MOVIE:title3]".
      return "dvd[" + settings.DvdVolume() + ":title" + std::to_string(settings.DvdTitle()) + "]";
    }
    return FileNamePart(settings.SourceFile());
  }
  // Running and waiting tasks use the converting columns; finished tasks use the date column at
  // index 6.
  if (!is_converted_) {
    switch (column) {
      case 1:
        // Cached on the first display through const_cast, since GetCaption is const; 0 means not
        // yet known.
        if (settings.SourceFileSize() == 0) {
          // The settings keep the figure from the first display on.
          const_cast<TConversionSettings&>(settings).SetSourceFileSize(
              converter_->SourceFileSize());
        }
        return KiloBytes(settings.SourceFileSize());
      case 2:
        return FileNamePart(settings.TargetFile());
      case 3:
        return KiloBytes(converter_->TargetFileSize());
      case 4:
        return GetTargetProfileText();
      case 5:
        return media::SecondsToText(std::llround(converter_->Duration()));
      case 6:
        if (status_ == TAVTaskStatus::stWaiting) return Translated(kWaitingCaption);
        return std::to_string(converter_->Progress()) + "%";
      case 7:
        return FormatBitrate(converter_->Bitrate());
      case 8: {
        // Before any progress the engine's figure is a placeholder, not a time to show.
        const std::int64_t left = converter_->GetLeftTime();
        return left == engine::kUnknownLeftTime ? std::string() : media::SecondsToText(left);
      }
      case 9:
        return media::SecondsToText(converter_->GetUsedTime());
      default:
        return {};
    }
  }
  switch (column) {
    case 1:
      return KiloBytes(settings.SourceFileSize());
    case 2:
      return FileNamePart(settings.TargetFile());
    case 3:
      // Read from the target file when shown, not from the settings.
      return KiloBytes(app::FileSizeOf(settings.TargetFile()));
    case 4:
      return GetTargetProfileText();
    case 5:
      return media::SecondsToText(std::llround(settings.Duration()));
    case 6:
      return DateTimeText(date_);
    default:
      return {};
  }
}

// --- TConvertingNode

std::string TConvertingNode::GetCaption(int) const { return Translated(kConvertingCaption); }

void TConvertingNode::LoadTaskList(TaskListModel& list) {
  ShowColumns(list, {{QT_TRANSLATE_NOOP("zembra::tasks::TaskList", "进度"), 70},
                     {QT_TRANSLATE_NOOP("zembra::tasks::TaskList", "比特率(kbs)"), 70},
                     {QT_TRANSLATE_NOOP("zembra::tasks::TaskList", "剩余时间"), 70},
                     {QT_TRANSLATE_NOOP("zembra::tasks::TaskList", "已用时间"), 70}});
  // Tasks left unfinished by an earlier run come back once, as errors to be started again.
  if (!loaded_ && environment_.store != nullptr) {
    AppendStoredTasks(environment_.store->LoadConvertingTask(), TAVTaskStatus::stError);
  }
  // Set even without a store, so later calls only list again the tasks already held.
  loaded_ = true;
  ListTasks(list);
}

TAVTask& TConvertingNode::NewConversion(const TConversionSettings& settings) {
  auto created = std::make_unique<TConvertingTask>(environment_, settings);
  TAVTask& task = *created;
  task.SetCategoryId(settings.CategoryId());
  AppendTask(std::move(created));
  CategoryTreeModel* tree = tree_view_.data();
  TaskListModel* list = list_view_.data();
  // The new row is shown only while this node is selected and its list is attached.
  if (tree != nullptr && tree->Selected() == this && list != nullptr) {
    task.list_view_ = list;
    list->AppendRow(&task);
  }
  // Beyond the limit of simultaneous conversions the task waits its turn.
  const int limit = environment_.max_running ? environment_.max_running() : 0;
  // The new task has not started, so it is not counted. Example: a limit of 2 with two active
  // tasks makes it wait, and a limit of 0 or no callback means no limit.
  const auto active = std::count_if(tasks_.begin(), tasks_.end(),
                                    [&](const auto& other) { return other->Active(); });
  if (limit > 0 && active >= limit) {
    task.SetStatus(TAVTaskStatus::stWaiting);
  } else {
    task.Start();
  }
  if (environment_.store != nullptr) task.SetID(environment_.store->NewDbTask(settings));
  return task;
}

void TConvertingNode::StartWaiting() {
  const int limit = environment_.max_running ? environment_.max_running() : 0;
  // The count is taken again after every start, since each start changes how many tasks are
  // active.
  for (;;) {
    std::int64_t active = 0;
    TAVTask* next = nullptr;
    for (const auto& task : tasks_) {
      if (task->Active()) ++active;
      if (next == nullptr && task->Status() == TAVTaskStatus::stWaiting) next = task.get();
    }
    // Waiting tasks start in list order, and the loop ends when none is waiting or the limit is
    // reached.
    if (next == nullptr || (limit > 0 && active >= limit)) return;
    next->Start();
    // Still waiting means it could not be started at all; the next completion tries again.
    if (next->Status() == TAVTaskStatus::stWaiting) return;
  }
}

double TConvertingNode::QueueLeftTime() const {
  double left = 0;
  double source_bytes_done = 0;
  double active_seconds = 0;
  bool known = false;
  std::vector<const TAVTask*> waiting;
  for (const auto& task : tasks_) {
    if (task->Status() == TAVTaskStatus::stWaiting) {
      waiting.push_back(task.get());
      continue;
    }
    if (!task->Active()) continue;
    engine::TAVConverter& converter = const_cast<TAVTask&>(*task).Converter();
    const int progress = converter.Progress();
    const double seconds = task->ActiveSeconds();
    if (progress <= 0 || seconds <= 0) continue;
    // The time spent is scaled by the progress still to go: 30 s at 25% leaves 30 × 75 / 25 = 90
    // s.
    left += seconds * (100 - std::min(progress, 100)) / progress;
    source_bytes_done += static_cast<double>(converter.SourceFileSize()) * progress / 100;
    active_seconds += seconds;
    known = true;
  }
  if (!waiting.empty()) {
    if (source_bytes_done <= 0 || active_seconds <= 0) return -1;
    // Example: 100 MB done in 50 s gives 2 MB/s, so a waiting 300 MB source adds 150 s.
    const double bytes_per_second = source_bytes_done / active_seconds;
    for (const TAVTask* task : waiting) {
      left +=
          static_cast<double>(app::FileSizeOf(task->Settings().SourceFile())) / bytes_per_second;
    }
  }
  // -1 means unknown: no active task has progress yet, or tasks are waiting with no rate to
  // estimate them.
  return known ? left : -1;
}

bool TConvertingNode::AnyRunning() const {
  return std::any_of(tasks_.begin(), tasks_.end(), [](const std::unique_ptr<TAVTask>& task) {
    // Paused and waiting tasks do not count.
    return task->Status() == TAVTaskStatus::stRunning;
  });
}

// --- TConvertedNode

std::string TConvertedNode::GetCaption(int) const {
  // The root category's caption comes from the store in Chinese; a name the user gave it is
  // shown as given.
  if (IsRoot() && category_ == kRootCategoryCaption) return Translated(kRootCategoryCaption);
  return category_;
}

void TConvertedNode::LoadTaskList(TaskListModel& list) {
  ShowColumns(list, {{QT_TRANSLATE_NOOP("zembra::tasks::TaskList", "日期"), 120}});
  // Tasks are loaded again from the store each time the category is opened, and the ones held
  // before are discarded.
  ClearTasks();
  if (environment_.store != nullptr) {
    AppendStoredTasks(environment_.store->LoadConvertedTask(category_id_),
                      TAVTaskStatus::stFinished);
  }
  ListTasks(list);
}

void TConvertedNode::SetCategory(const std::string& caption, const std::string& folder) {
  category_ = caption;
  folder_ = folder;
}

void TConvertedNode::AdoptFinished(std::unique_ptr<TAVTask> task, const QDateTime& date) {
  TAVTask& adopted = *task;
  // Marked converted so that GetCaption switches to the finished columns, dated as the caller
  // gives.
  adopted.is_converted_ = true;
  adopted.date_ = date;
  AppendTask(std::move(task));
  if (TaskListModel* list = list_view_.data()) {
    adopted.list_view_ = list;
    list->AppendRow(&adopted);
  }
}

}  // namespace zembra::tasks
