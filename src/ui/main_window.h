// The main window: category tree, task list and information pane under a menu and a tool bar.
//
// It holds no conversion logic: the node objects of the task subsystem supply every caption
// and carry out every operation; the window forwards actions and view events to them and
// keeps the actions' enabled states in step with the task statuses and the selection, from
// the models' and views' signals. Its actions, menus, models and icons come from the data
// module, which exists before it and outlives it.
#pragma once

#include <QMainWindow>
#include <functional>
#include <string>
#include <vector>

QT_BEGIN_NAMESPACE
class QLabel;
class QToolBar;
QT_END_NAMESPACE

namespace zembra::tasks {
class TAVTask;
class TConvertedNode;
class TNodeObject;
}  // namespace zembra::tasks

namespace zembra::ui {

class TdmGlobal;
class TFrameExplorer;
class TFrameInfo;
class TFrameList;

class TFormMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFormMain(TdmGlobal& data_module, QWidget* parent = nullptr);
  ~TFormMain() override;

  TFrameExplorer& FrameExplorer() const { return *frame_explorer_; }
  TFrameList& FrameList() const { return *frame_list_; }
  TFrameInfo& FrameInfo() const { return *frame_info_; }

  // Runs the wizard (from `source_file` when not empty) and starts the task it describes.
  void NewConversion(const std::string& source_file = {});
  // Asks which files go with the selected tasks, then stops the running and paused ones and
  // deletes the others.
  void DeleteSelectedTasks();
  // Whether a conversion is running or paused.
  bool ConversionsActive() const;
  // The desktop session is ending. Asks (when `interaction_allowed`) whether to end while
  // conversions run; on yes, or without asking, stops them and waits until their outputs are
  // complete files. False when the user chose to keep converting.
  bool EndSession(bool interaction_allowed);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateFrames();
  void CreateToolBar();
  void CreateMenu();
  void ConnectActions();
  void UpdateActions();
  void UpdateQueueTime();

  void StartTask();
  void PauseTask();
  void StopTasks();
  // Stops every running or paused conversion, from the last to the first.
  void StopActiveConversions();
  void WaitForStoppedConversions();
  void ShowNodeTasks(tasks::TNodeObject* node);
  void OpenFolder();
  void NewCategory();
  void DeleteCategory();
  void CategoryProperties();

  tasks::TAVTask* FocusedTask() const;
  std::vector<tasks::TAVTask*> SelectedTasks() const;
  // The focused explorer entry when it is a category, else null.
  tasks::TConvertedNode* CurrentCategory() const;
  // Runs `operation`; what it throws is shown in the error box and the window stays usable.
  void Guarded(const std::function<void()>& operation);

  TdmGlobal& data_module_;
  TFrameExplorer* frame_explorer_ = nullptr;
  TFrameList* frame_list_ = nullptr;
  TFrameInfo* frame_info_ = nullptr;
  QLabel* queue_time_ = nullptr;
  QToolBar* tool_bar_ = nullptr;
  // The release hook that was in place before this window chained its own.
  std::function<void(tasks::TAVTask*)> previous_task_released_;
  // Set by the exit command, which ends the program without asking.
  bool closing_without_question_ = false;
};

}  // namespace zembra::ui
