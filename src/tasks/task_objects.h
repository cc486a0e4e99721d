// The objects behind the category tree, the task list and the information pane, and the task
// runner.
//
// Every entry of the category tree is a node object: one TConvertingNode holding the tasks not
// finished yet, and one TConvertedNode per category of finished tasks. A node owns its tasks
// (TConvertingTask, one per conversion, each with its own TAVConverter). The views are Qt item
// models that the objects fill and refresh: CategoryTreeModel (the explorer), TaskListModel
// (the task list: columns, rows of tasks, captions computed on demand from the live figures)
// and LogListModel (the task's log). The window puts views on them and tells the models which
// entry and row are selected; the objects ask the models, never a widget.
//
// Everything here runs on the user-interface thread; a converter's log lines, raised on its
// worker, are posted to that thread in arrival order before they touch a task. A task is never
// destroyed under its converter's completion event: releases are posted past it.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/string_list.h"
#include "engine/converter.h"
#include "engine/dispatcher.h"
#include "tasks/conversion_settings.h"
#include "tasks/task_models.h"
#include "tasks/task_store.h"

namespace zembra::tasks {

class TNodeObject;
class TAVTask;
class TConvertingNode;
class TConvertedNode;

// stWaiting: added while the limit of simultaneous conversions was reached; starts by itself.
enum class TAVTaskStatus : std::int32_t { stRunning, stPaused, stError, stFinished, stWaiting };

// Item data role carrying a row's image index (an int; -1 for none). The views map it to icons.
inline constexpr int kImageIndexRole = Qt::UserRole + 1;
// Header data role carrying a column's width in pixels.
inline constexpr int kColumnWidthRole = Qt::UserRole + 2;
// Item data role carrying the row's node object (TNodeObject*).
inline constexpr int kNodeObjectRole = Qt::UserRole + 3;

// What the task objects need from the application around them. Set once by the data module.
struct TaskEnvironment {
  TPersistentManager* store = nullptr;
  engine::Dispatcher* dispatcher = nullptr;  // the user-interface thread's
  // The configuration's ShowAlert and ShutdownWhenDone, read when a task completes.
  std::function<bool()> show_alert;
  std::function<bool()> shutdown_when_done;
  // Shows the completion alert for a finished target file; may be empty.
  std::function<void(const std::string& target_file)> completion_alert;
  // Shuts the computer down (the desktop interface's ShutdownComputer).
  std::function<void()> shutdown_computer;
  // Error boxes.
  std::function<void(const std::string& message)> show_error;
  // Asks whether a picture sequence may replace the numbered files of its name already there
  // (`existing`, in name order; all of them go). Empty: they are never replaced.
  std::function<bool(const std::vector<std::string>& existing)> confirm_replace;
  // How many conversions may run at once; 0 (or unset) for no limit.
  std::function<int()> max_running;
  // Told when a task is released, so that whoever shows it (the information pane) lets go.
  std::function<void(TAVTask* task)> task_released;
  // Removes a file the user chose to delete with its task; true when it is gone. Empty: the
  // file is removed from the file system.
  std::function<bool(const std::string& path)> remove_file;
};

// A bit rate as the task list shows it: "###,###.0#" with the locale's separators.
std::string FormatBitrate(double kbits_per_second);
// A completion date as the task list shows it: the locale's short date, then its long time.
std::string DateTimeText(const QDateTime& date);

// Base of every node object.
class TNodeObject {
 public:
  explicit TNodeObject(TaskEnvironment& environment) : environment_(environment) {}
  virtual ~TNodeObject();
  TNodeObject(const TNodeObject&) = delete;
  TNodeObject& operator=(const TNodeObject&) = delete;

  virtual std::string GetCaption(int column) const = 0;
  virtual int GetImageIndex() const { return -1; }
  virtual std::string GetInformation() const { return {}; }
  virtual void Edit() {}
  virtual void Delete(bool delete_source, bool delete_target) = 0;
  // Fills `list` with this entry's columns and rows and remembers it.
  virtual void LoadTaskList(TaskListModel& list);

  // The tasks this node owns, in list order.
  const std::vector<std::unique_ptr<TAVTask>>& Tasks() const { return tasks_; }
  TaskListModel* ListView() const { return list_view_.data(); }
  // The category tree that holds this object's entry, if any.
  CategoryTreeModel* TreeView() const { return tree_view_.data(); }
  TaskEnvironment& Environment() const { return environment_; }

  // Asks the list view to repaint this object's row.
  void RefreshRow();

 protected:
  friend class CategoryTreeModel;
  friend class TAVTask;
  void AppendTask(std::unique_ptr<TAVTask> task);
  // Remembers `list` and gives it the columns both lists begin with, then `columns`, and no rows.
  void ShowColumns(TaskListModel& list, std::initializer_list<std::pair<const char*, int>> columns);
  // Adds a task for each stored row, with `status` (finished ones with their date).
  void AppendStoredTasks(std::vector<StoredTask> stored, TAVTaskStatus status);
  // Lists every task of this node in `list`.
  void ListTasks(TaskListModel& list);
  // Takes `task` out of the list; the caller owns it then.
  std::unique_ptr<TAVTask> TakeTask(TAVTask* task);
  // Destroys every task, from the last to the first.
  void ClearTasks();

  TaskEnvironment& environment_;
  // The views forget themselves when they go before the objects.
  QPointer<TaskListModel> list_view_;
  QPointer<CategoryTreeModel> tree_view_;
  std::vector<std::unique_ptr<TAVTask>> tasks_;
};

// One conversion.
class TAVTask : public TNodeObject {
 public:
  // Creates the task with its converter and an empty log; `settings` is copied.
  TAVTask(TaskEnvironment& environment, const TConversionSettings& settings);
  ~TAVTask() override;

  virtual void Start();
  virtual void Pause();
  virtual void Resume();
  virtual void Stop();
  void Delete(bool delete_source, bool delete_target) override;
  void ClearLog();
  // Shows the task in the information pane: the (empty) information tree columns and its log.
  void LoadTaskInfo(TaskListModel& info, LogListModel& log);

  std::string GetTargetProfileText() const { return settings_.Profile(); }
  bool CanOpenSource() const;
  bool ConvertedIsValid() const;
  int GetImageIndex() const override { return static_cast<int>(status_); }

  TAVTaskStatus Status() const { return status_; }
  std::int32_t ID() const { return id_; }
  void SetID(std::int32_t id) { id_ = id; }
  std::int32_t CategoryId() const { return category_id_; }
  void SetCategoryId(std::int32_t id) { category_id_ = id; }
  bool IsConverted() const { return is_converted_; }
  const QDateTime& Date() const { return date_; }
  const base::TStringList& Log() const { return log_; }
  void SetLog(const base::TStringList& log) { log_ = log; }
  TNodeObject* Category() const { return category_; }
  const TConversionSettings& Settings() const { return settings_; }
  TConversionSettings& Settings() { return settings_; }
  engine::TAVConverter& Converter() { return *converter_; }
  // How the last run of this task ended (completed, stopped, failed); kNone when loaded.
  engine::ConvertOutcome Outcome() const { return outcome_; }
  // Whether its converter holds a job (running, paused or finishing after a stop).
  bool Active() const;
  // Seconds the current run has converted, its pauses left out.
  double ActiveSeconds() const;

 protected:
  friend class TNodeObject;
  friend class TConvertingNode;
  friend class TConvertedNode;
  void SetStatus(TAVTaskStatus status);
  void AppendLogLine(const std::string& line);
  // Shows the log in the log list when this task's row is the selected one.
  void ShowLogIfSelected();
  // Whether the category tree shows the entry that holds this task.
  bool CategoryShown() const;

  TConversionSettings settings_;
  std::unique_ptr<engine::TAVConverter> converter_;
  QDateTime date_;
  TAVTaskStatus status_ = TAVTaskStatus::stError;
  std::int32_t id_ = 0;
  std::int32_t category_id_ = 0;
  bool is_converted_ = false;
  base::TStringList log_;
  TNodeObject* category_ = nullptr;
  engine::ConvertOutcome outcome_ = engine::ConvertOutcome::kNone;
  // Pauses of the current run: when the one going on began (0: none) and the total so far.
  std::int64_t run_started_us_ = 0;
  std::int64_t paused_since_us_ = 0;
  std::int64_t paused_total_us_ = 0;
  QPointer<LogListModel> log_view_;

 private:
  void OnProgress();
  void OnComplete();
  // Rebuilds a DVD title's stream for a task whose "stream:" address died with an earlier run.
  bool PrepareSource(std::string& source, std::string& error);
  class DvdSource;
  std::unique_ptr<DvdSource> dvd_source_;
  // Expires when the task is destroyed: posted log lines check it.
  std::shared_ptr<TAVTask*> alive_;
};

// Every task object the program creates is one of these.
class TConvertingTask : public TAVTask {
 public:
  using TAVTask::TAVTask;
  std::string GetCaption(int column) const override;
};

// The "正在转换" entry: the tasks not finished yet.
class TConvertingNode : public TNodeObject {
 public:
  using TNodeObject::TNodeObject;
  std::string GetCaption(int) const override;
  int GetImageIndex() const override { return 0; }
  void Delete(bool, bool) override {}
  void LoadTaskList(TaskListModel& list) override;
  // Creates, lists, starts and stores a task.
  TAVTask& NewConversion(const TConversionSettings& settings);
  // Whether a task of this node still runs (not paused, stopped or failed).
  bool AnyRunning() const;
  // Starts waiting tasks, in the order added, while the limit of simultaneous conversions
  // leaves room.
  void StartWaiting();
  // Seconds the whole queue still needs: the running tasks' left times and the waiting tasks'
  // sizes at the speed observed so far, pauses left out; -1 while nothing tells.
  double QueueLeftTime() const;

 private:
  bool loaded_ = false;
};

// One category of finished tasks.
class TConvertedNode : public TNodeObject {
 public:
  TConvertedNode(TaskEnvironment& environment, const StoredCategory& category)
      : TNodeObject(environment),
        folder_(category.folder),
        category_id_(category.id),
        category_(category.caption) {}
  std::string GetCaption(int) const override;
  int GetImageIndex() const override { return 1; }
  void Delete(bool, bool) override {}
  void LoadTaskList(TaskListModel& list) override;
  bool IsRoot() const { return category_id_ == kRootCategoryId; }
  std::int32_t CategoryId() const { return category_id_; }
  const std::string& Folder() const { return folder_; }
  const std::string& Category() const { return category_; }
  void SetCategory(const std::string& caption, const std::string& folder);
  // Takes a task that completed while this category is shown: it joins the list with its date.
  void AdoptFinished(std::unique_ptr<TAVTask> task, const QDateTime& date);

 private:
  std::string folder_;
  std::int32_t category_id_;
  std::string category_;
};

}  // namespace zembra::tasks
