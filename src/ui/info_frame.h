// The information pane under the task list: the log of the task last focused there.
//
// A page control with two pages over the data module's models: "Task Info" (an information
// tree that has columns and no rows yet, kept hidden) and "Logs", the task's log lines with a
// menu that clears them. The frame keeps the task it shows until the task is released.
#pragma once

#include <QWidget>

QT_BEGIN_NAMESPACE
class QListView;
class QMenu;
class QTabWidget;
class QTreeView;
QT_END_NAMESPACE

namespace zembra::tasks {
class LogListModel;
class TaskListModel;
class TAVTask;
class TNodeObject;
}  // namespace zembra::tasks

namespace zembra::ui {

class TFrameInfo : public QWidget {
  Q_OBJECT

 public:
  TFrameInfo(tasks::TaskListModel& info, tasks::LogListModel& log, QMenu* log_menu,
             QWidget* parent = nullptr);
  ~TFrameInfo() override;

  // Shows `object` when it is a task; anything else leaves the pane as it is.
  void ShowObject(tasks::TNodeObject* object);
  // The task is going away: if it is the one shown, the pane lets go of it and empties.
  void TaskReleased(tasks::TAVTask* task);
  tasks::TAVTask* ShownTask() const { return shown_; }
  // Empties the shown task's log, here and in the store.
  void ClearLog();

  QListView& LogView() const { return *log_view_; }
  QTabWidget& Pages() const { return *pages_; }

 signals:
  // The number of log lines may have changed.
  void LogChanged();

 private:
  tasks::TaskListModel& info_;
  tasks::LogListModel& log_;
  QTabWidget* pages_ = nullptr;
  QTreeView* info_view_ = nullptr;
  QListView* log_view_ = nullptr;
  tasks::TAVTask* shown_ = nullptr;
};

}  // namespace zembra::ui
