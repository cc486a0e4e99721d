/*
 * Builds the main window from the data module's frames, actions and models, and turns action
 * triggers into task and category operations. The constructor lays out explorer, task list and
 * info pane in splitters, adds toolbar and menus, connects the actions, and chains its own handler
 * onto the task environment's task_released callback; the destructor restores that callback and
 * cuts the connections back into the window. UpdateActions recomputes each action's enabled state
 * from the focused task, the selection and the current category. It runs on list state changes,
 * log changes and after each task operation. Closing, exit and the end of a desktop session stop
 * running or paused conversions, asking first where they can.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

#include "app/desktop.h"
#include "maker_addresses.h"
#include "media/helpers.h"
#include "tasks/task_objects.h"
#include "ui/data_module.h"
#include "ui/dialogs.h"
#include "ui/explorer_frame.h"
#include "ui/info_frame.h"
#include "ui/message_boxes.h"
#include "ui/task_list_frame.h"
#include "ui/wizard_entry.h"

namespace zembra::ui {
namespace {

using tasks::TAVTaskStatus;

// Starting sizes in pixels for the splitters and toolbar; the user may drag the splitters
// afterwards.
constexpr int kExplorerWidth = 209;
constexpr int kTaskListHeight = 353;
constexpr int kToolBarHeight = 72;
constexpr QSize kToolButtonSize(67, 52);
// How long the end of a desktop session waits for stopped conversions to close their files.
constexpr std::chrono::seconds kSessionEndWait(30);

// Running or paused tasks are the ones closing, session end and delete stop rather than leave
// alone.
bool IsActive(const tasks::TAVTask& task) {
  return task.Status() == TAVTaskStatus::stRunning || task.Status() == TAVTaskStatus::stPaused;
}

// What stop acts on: what runs, and what waits its turn.
bool IsStoppable(const tasks::TAVTask& task) {
  return IsActive(task) || task.Status() == TAVTaskStatus::stWaiting;
}

}  // namespace

TFormMain::TFormMain(TdmGlobal& data_module, QWidget* parent)
    : QMainWindow(parent), data_module_(data_module) {
  setObjectName(QStringLiteral("FormMain"));
  // The caption ends in the forum's address.
  setWindowTitle(tr("Zembra免费视频格式转换器 - 讨论区 ") + QStringLiteral(ZEMBRA_FORUM_URL));
  // Frames come first, since the connections made in CreateFrames and the later UpdateActions read
  // them.
  CreateFrames();
  CreateToolBar();
  CreateMenu();
  ConnectActions();

  // The information pane must let go of a task the moment it is released.
  tasks::TaskEnvironment& environment = data_module_.TaskEnvironment();
  // The earlier handler is kept so it still runs after the pane's, and so the destructor can put
  // it back.
  previous_task_released_ = environment.task_released;
  environment.task_released = [this](tasks::TAVTask* task) {
    frame_info_->TaskReleased(task);
    if (previous_task_released_) previous_task_released_(task);
  };

  // The converting entry is shown first; it loads the unfinished tasks of earlier runs.
  frame_explorer_->SelectNode(&data_module_.ConvertingNode());
  // The checkbox mirrors the stored setting; its trigger handler toggles the setting itself.
  data_module_.actShutdownWhenDone->setChecked(data_module_.Configuration().ShutdownWhenDone());
  // Sets the first enabled states before any list or log signal has fired.
  UpdateActions();

#ifndef QT_NO_SESSIONMANAGER
  // During a session end, commitDataRequest lets the window stop conversions; release ends the
  // interaction the manager granted, and cancel asks the session to abort when the user declined.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
    // With nothing running or paused, the session proceeds without a question.
    if (!ConversionsActive()) return;
    const bool interaction = manager.allowsInteraction();
    const bool end = EndSession(interaction);
    if (interaction) manager.release();
    if (!end) manager.cancel();
  });
#endif
}

TFormMain::~TFormMain() {
  // The tasks outlive the window; they must not call back into it.
  data_module_.TaskEnvironment().task_released = previous_task_released_;
  // The actions belong to the data module and outlive the window, so their connections to it are
  // cut here, before the window's parts are destroyed.
  for (QAction* action : data_module_.findChildren<QAction*>()) action->disconnect(this);
  // The frames go after this body has run; nothing they still signal may reach it.
  frame_explorer_->disconnect(this);
  frame_list_->disconnect(this);
  frame_info_->disconnect(this);
}

void TFormMain::CreateFrames() {
  frame_explorer_ = new TFrameExplorer(data_module_.Explorer(), data_module_.ExplorerImages(),
                                       &data_module_.pmCategory());
  frame_list_ =
      new TFrameList(data_module_.TaskList(), data_module_.ListImages(), &data_module_.pmTask());
  frame_info_ =
      new TFrameInfo(data_module_.TaskInfo(), data_module_.LogList(), &data_module_.pmLog());

  auto* right = new QSplitter(Qt::Vertical);
  right->setObjectName(QStringLiteral("splRight"));
  right->addWidget(frame_list_);
  right->addWidget(frame_info_);
  right->setStretchFactor(0, 0);
  right->setStretchFactor(1, 1);
  // Equal starting heights for list and pane; the stretch factors above let only the pane grow
  // with the window.
  right->setSizes({kTaskListHeight, kTaskListHeight});
  right->setChildrenCollapsible(false);

  auto* main = new QSplitter(Qt::Horizontal, this);
  main->setObjectName(QStringLiteral("splMain"));
  main->addWidget(frame_explorer_);
  main->addWidget(right);
  main->setStretchFactor(0, 0);
  main->setStretchFactor(1, 1);
  // The explorer starts at a fifth of the width: 209 against 4 × 209 = 836.
  main->setSizes({kExplorerWidth, 4 * kExplorerWidth});
  main->setChildrenCollapsible(false);
  setCentralWidget(main);

  connect(frame_explorer_, &TFrameExplorer::NodeSelected, this,
          [this](tasks::TNodeObject* node) { ShowNodeTasks(node); });
  connect(frame_list_, &TFrameList::CurrentChanged, this,
          [this](tasks::TNodeObject* object) { frame_info_->ShowObject(object); });
  // Any change of current row or selection in the list re-evaluates the actions.
  connect(frame_list_, &TFrameList::StateChanged, this, &TFormMain::UpdateActions);
  // The whole queue's remaining time, refreshed with the rows' progress.
  queue_time_ = new QLabel(this);
  queue_time_->setObjectName(QStringLiteral("lblQueueTime"));
  statusBar()->addPermanentWidget(queue_time_);
  tasks::TaskListModel& list = data_module_.TaskList();
  // Added rows, removed rows and progress updates in existing rows all change the queue total.
  for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(&list, signal, this, &TFormMain::UpdateQueueTime);
  }
  connect(&list, &QAbstractItemModel::dataChanged, this, &TFormMain::UpdateQueueTime);
  connect(frame_info_, &TFrameInfo::LogChanged, this, &TFormMain::UpdateActions);
  connect(&frame_list_->List(), &TaskListView::DeleteRequested, this,
          &TFormMain::DeleteSelectedTasks);
  // The wizard opens once the drop is over, so the dragging program is not kept waiting.
  connect(
      &frame_list_->List(), &TaskListView::FileDropped, this,
      [this](const QString& file) {
        // Queued, so NewConversion runs from the event loop after the drop handler has returned.
        QMetaObject::invokeMethod(
            this, [this, file] { NewConversion(file.toStdString()); }, Qt::QueuedConnection);
      },
      Qt::DirectConnection);
}

void TFormMain::CreateToolBar() {
  tool_bar_ = new QToolBar(this);
  tool_bar_->setObjectName(QStringLiteral("sToolBar1"));
  tool_bar_->setWindowTitle(tr("工具栏"));
  tool_bar_->setMovable(false);
  tool_bar_->setFloatable(false);
  tool_bar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  tool_bar_->setIconSize(QSize(32, 32));
  tool_bar_->setMinimumHeight(kToolBarHeight);
  tool_bar_->setContextMenuPolicy(Qt::PreventContextMenu);
  const TdmGlobal& dm = data_module_;
  for (QAction* action : {dm.actNewConversion, dm.actStartTask, dm.actPauseTask, dm.actStopTask}) {
    tool_bar_->addAction(action);
  }
  tool_bar_->addSeparator();
  tool_bar_->addAction(dm.actHomePage);
  // Only real buttons get the minimum size, so separators keep their own narrow width.
  for (QAction* action : tool_bar_->actions()) {
    if (QWidget* button = tool_bar_->widgetForAction(action); button && !action->isSeparator()) {
      button->setMinimumSize(kToolButtonSize);
    }
  }
  addToolBar(Qt::TopToolBarArea, tool_bar_);
}

void TFormMain::CreateMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("mmMain"));
  const TdmGlobal& dm = data_module_;
  QMenu* file = bar->addMenu(tr("文件(&F)"));
  file->setObjectName(QStringLiteral("mnuFile"));
  file->addAction(dm.actNewConversion);
  file->addSeparator();
  file->addAction(dm.actStartTask);
  file->addAction(dm.actPauseTask);
  file->addAction(dm.actStopTask);
  file->addSeparator();
  file->addAction(dm.actExit);
  QMenu* settings = bar->addMenu(tr("设置"));
  settings->setObjectName(QStringLiteral("mnuSettings"));
  settings->addAction(dm.actShutdownWhenDone);
  settings->addSeparator();
  settings->addAction(dm.actOptions);
  QMenu* help = bar->addMenu(tr("帮助"));
  help->setObjectName(QStringLiteral("mnuHelp"));
  help->addAction(dm.actHomePage);
  help->addAction(dm.actBugReport);
  help->addSeparator();
  help->addAction(dm.actAbout);
}

void TFormMain::ConnectActions() {
  const TdmGlobal& dm = data_module_;
  // Wraps a member handler in Guarded, so a thrown std::exception shows as an error box instead of
  // leaving the slot.
  const auto on = [this](QAction* action, void (TFormMain::*handler)()) {
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded([&] { (this->*handler)(); }); });
  };
  // Called without a source file; NewConversion guards the task creation itself.
  connect(dm.actNewConversion, &QAction::triggered, this, [this] { NewConversion(); });
  on(dm.actStartTask, &TFormMain::StartTask);
  on(dm.actPauseTask, &TFormMain::PauseTask);
  on(dm.actStopTask, &TFormMain::StopTasks);
  connect(dm.actExit, &QAction::triggered, this, [this] {
    // Set first so closeEvent skips both the question and the stopping of conversions; quit then
    // ends the event loop.
    closing_without_question_ = true;
    close();
    QCoreApplication::quit();
  });
  connect(dm.actShutdownWhenDone, &QAction::triggered, this, [this] {
    app::TAVConfiguration& configuration = data_module_.Configuration();
    // Toggled from the stored value rather than the action's checked state, then the checkbox is
    // set back to match it.
    configuration.SetShutdownWhenDone(!configuration.ShutdownWhenDone());
    data_module_.actShutdownWhenDone->setChecked(configuration.ShutdownWhenDone());
  });
  connect(dm.actOptions, &QAction::triggered, this, [this] {
    // A raised limit lets waiting tasks start at once.
    if (RunOptions(this, data_module_.Configuration())) {
      Guarded([&] { data_module_.ConvertingNode().StartWaiting(); });
    }
  });
  connect(dm.actAbout, &QAction::triggered, this, [this] { ShowAbout(this); });
  connect(dm.actHomePage, &QAction::triggered, this, [] { app::ShellOpen(ZEMBRA_HOME_PAGE_URL); });
  connect(dm.actBugReport, &QAction::triggered, this,
          [] { app::ShellOpen(std::string("mailto:") + ZEMBRA_SUPPORT_EMAIL); });

  connect(dm.actDeleteTask, &QAction::triggered, this, &TFormMain::DeleteSelectedTasks);
  connect(dm.actOpenSource, &QAction::triggered, this, [this] {
    // Acts on the focused task, while UpdateActions enables it from the single selected one; the
    // check here keeps a null task or one without an openable source from being opened.
    if (tasks::TAVTask* task = FocusedTask(); task && task->CanOpenSource()) {
      app::ShellOpen(task->Settings().SourceFile());
    }
  });
  connect(dm.actOpenConverted, &QAction::triggered, this, [this] {
    // Opening the converted file and its folder both require the converted file to be valid.
    if (tasks::TAVTask* task = FocusedTask(); task && task->ConvertedIsValid()) {
      app::ShellOpen(task->Settings().TargetFile());
    }
  });
  connect(dm.actOpenConvertedFolder, &QAction::triggered, this, [this] {
    if (tasks::TAVTask* task = FocusedTask(); task && task->ConvertedIsValid()) {
      app::ExploreFile(task->Settings().TargetFile(), true);
    }
  });

  on(dm.actOpenFolder, &TFormMain::OpenFolder);
  on(dm.actNewCategory, &TFormMain::NewCategory);
  on(dm.actDeleteCategory, &TFormMain::DeleteCategory);
  on(dm.actCategoryProperties, &TFormMain::CategoryProperties);
  connect(dm.actClearLog, &QAction::triggered, this,
          [this] { Guarded([this] { frame_info_->ClearLog(); }); });
}

// Only std::exception and its subclasses are caught; the operation stops where it threw and its
// what() text is shown.
void TFormMain::Guarded(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const std::exception& failure) {
    ShowError(failure.what());
  }
}

// --- Enabled states

tasks::TAVTask* TFormMain::FocusedTask() const {
  // Null when there is no current row or its object is not a task.
  return dynamic_cast<tasks::TAVTask*>(frame_list_->CurrentObject());
}

std::vector<tasks::TAVTask*> TFormMain::SelectedTasks() const {
  std::vector<tasks::TAVTask*> tasks;
  // Rows whose object is not a task are skipped, so the result can be shorter than
  // SelectedObjects.
  for (tasks::TNodeObject* object : frame_list_->SelectedObjects()) {
    if (auto* task = dynamic_cast<tasks::TAVTask*>(object)) tasks.push_back(task);
  }
  return tasks;
}

tasks::TConvertedNode* TFormMain::CurrentCategory() const {
  return dynamic_cast<tasks::TConvertedNode*>(frame_explorer_->CurrentNode());
}

void TFormMain::UpdateQueueTime() {
  // A negative time means there is no estimate and clears the label; otherwise the seconds are
  // rounded, e.g. 89.6 becomes 90, before formatting.
  const double left = data_module_.ConvertingNode().QueueLeftTime();
  queue_time_->setText(
      left < 0 ? QString()
               : tr("全部剩余时间 %1")
                     .arg(QString::fromStdString(media::SecondsToText(std::llround(left)))));
}

void TFormMain::UpdateActions() {
  const TdmGlobal& dm = data_module_;
  const tasks::TAVTask* focused = FocusedTask();
  const std::vector<tasks::TAVTask*> selected = SelectedTasks();
  // Counts all selected rows, tasks or not, so a task selected together with a non-task row gives
  // no single task.
  const bool one_selected = frame_list_->SelectedObjects().size() == 1;
  // single is the one selected row when that row is a task, else null.
  const tasks::TAVTask* single = one_selected && !selected.empty() ? selected.front() : nullptr;

  // Start covers resuming a paused task and starting a failed or waiting one, the same cases
  // StartTask handles.
  dm.actStartTask->setEnabled(focused != nullptr &&
                              (focused->Status() == TAVTaskStatus::stPaused ||
                               focused->Status() == TAVTaskStatus::stError ||
                               focused->Status() == TAVTaskStatus::stWaiting));
  dm.actPauseTask->setEnabled(focused != nullptr && focused->Status() == TAVTaskStatus::stRunning);
  // Stop is enabled when any selected task runs, is paused or waits, even if the focused one does
  // not.
  dm.actStopTask->setEnabled(
      std::any_of(selected.begin(), selected.end(),
                  [](const tasks::TAVTask* task) { return IsStoppable(*task); }));

  dm.actDeleteTask->setEnabled(!frame_list_->SelectedObjects().empty());
  dm.actOpenSource->setEnabled(single != nullptr && single->CanOpenSource());
  const bool converted = single != nullptr && single->ConvertedIsValid();
  dm.actOpenConverted->setEnabled(converted);
  dm.actOpenConvertedFolder->setEnabled(converted);

  const tasks::TConvertedNode* category = CurrentCategory();
  dm.actOpenFolder->setEnabled(category != nullptr);
  dm.actNewCategory->setEnabled(category != nullptr);
  dm.actCategoryProperties->setEnabled(category != nullptr);
  // The root category cannot be deleted, the same rule DeleteCategory checks.
  dm.actDeleteCategory->setEnabled(category != nullptr && !category->IsRoot());

  // Clearing needs a shown task and at least one log line.
  dm.actClearLog->setEnabled(frame_info_->ShownTask() != nullptr &&
                             data_module_.LogList().rowCount() > 0);
}

// --- Tasks

void TFormMain::ShowNodeTasks(tasks::TNodeObject* node) {
  // The explorer node fills the shared task list model; a throw shows the error and the actions
  // are still updated.
  if (node != nullptr) Guarded([&] { node->LoadTaskList(data_module_.TaskList()); });
  UpdateActions();
}

void TFormMain::NewConversion(const std::string& source_file) {
  std::unique_ptr<tasks::TConversionSettings> settings = RunNewConversionWizard(this, source_file);
  // A cancelled wizard returns null and nothing is created.
  if (!settings) return;
  Guarded([&] { data_module_.ConvertingNode().NewConversion(*settings); });
}

void TFormMain::StartTask() {
  tasks::TAVTask* task = FocusedTask();
  if (task == nullptr) return;
  if (task->Status() == TAVTaskStatus::stPaused) {
    task->Resume();
  } else if (task->Status() == TAVTaskStatus::stError ||
             task->Status() == TAVTaskStatus::stWaiting) {
    task->Start();  // a waiting task starts at once, over the limit
  }
  UpdateActions();
}

void TFormMain::PauseTask() {
  tasks::TAVTask* task = FocusedTask();
  // Pause acts only on a running task; any other state is left alone.
  if (task != nullptr && task->Status() == TAVTaskStatus::stRunning) task->Pause();
  UpdateActions();
}

void TFormMain::StopTasks() {
  const std::vector<tasks::TAVTask*> selected = SelectedTasks();
  // Walks the selection from the last selected task to the first, stopping only those running,
  // paused or waiting.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    if (IsStoppable(**it)) (*it)->Stop();
  }
  UpdateActions();
}

void TFormMain::DeleteSelectedTasks() {
  // An empty selection returns before the dialog is shown.
  if (frame_list_->SelectedObjects().empty()) return;
  bool delete_source = false;
  // The dialog starts with the source kept and the converted file deleted; RunDelete can change
  // both.
  bool delete_target = true;
  if (!RunDelete(this, delete_source, delete_target)) return;
  // Deleting a task takes its row away; the selection is read once, before.
  const std::vector<tasks::TAVTask*> selected = SelectedTasks();
  Guarded([&] {
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
      // Running or paused tasks are stopped and keep their row; only the others are deleted
      // together with the chosen files.
      if (IsActive(**it)) {
        (*it)->Stop();
      } else {
        (*it)->Delete(delete_source, delete_target);
      }
    }
  });
  UpdateActions();
}

bool TFormMain::ConversionsActive() const {
  // Only the converting node's tasks are searched.
  const auto& tasks = data_module_.ConvertingNode().Tasks();
  return std::any_of(tasks.begin(), tasks.end(),
                     [](const std::unique_ptr<tasks::TAVTask>& task) { return IsActive(*task); });
}

void TFormMain::StopActiveConversions() {
  const auto& tasks = data_module_.ConvertingNode().Tasks();
  std::vector<tasks::TAVTask*> active;
  for (const auto& task : tasks) {
    // The active tasks are collected before any stop, then stopped from the last to the first.
    if (IsActive(*task)) active.push_back(task.get());
  }
  for (auto it = active.rbegin(); it != active.rend(); ++it) (*it)->Stop();
}

// A stopped conversion closes its output on its worker, which needs nothing of this thread;
// the completion it then posts is left for later, so nothing else (an alert, a shutdown)
// happens while the session ends.
void TFormMain::WaitForStoppedConversions() {
  // Polls every 20 ms until no converter is busy or 30 seconds pass; when the time runs out the
  // session ends anyway.
  const auto deadline = std::chrono::steady_clock::now() + kSessionEndWait;
  const auto busy = [this] {
    const auto& tasks = data_module_.ConvertingNode().Tasks();
    return std::any_of(tasks.begin(), tasks.end(), [](const std::unique_ptr<tasks::TAVTask>& t) {
      // csNone counts as finished; any other converter state still counts as busy.
      return t->Converter().State() != engine::TAVConvertState::csNone;
    });
  };
  while (busy() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TFormMain::EndSession(bool interaction_allowed) {
  // With nothing running or paused, the session may end at once.
  if (!ConversionsActive()) return true;
  // Without interaction the conversions are stopped with no question; a refusal from the user
  // cancels the session end.
  if (interaction_allowed && !ShowConfirm(tr("正在转换，确定退出?").toStdString())) return false;
  StopActiveConversions();
  WaitForStoppedConversions();
  return true;
}

void TFormMain::closeEvent(QCloseEvent* event) {
  // Exit sets the flag, which skips both the question and the stops.
  if (!closing_without_question_ && ConversionsActive()) {
    if (!ShowConfirm(tr("正在转换，确定退出?").toStdString())) {
      event->ignore();
      return;
    }
    frame_list_->SelectAll();
    // Unlike EndSession, this path does not wait for the stopped conversions to close their files.
    StopActiveConversions();
  }
  event->accept();
}

// --- Categories

void TFormMain::OpenFolder() {
  if (const tasks::TConvertedNode* category = CurrentCategory()) {
    app::ExploreFolder(category->Folder(), true);
  }
}

void TFormMain::NewCategory() {
  tasks::TConvertedNode* parent = CurrentCategory();
  if (parent == nullptr) return;
  std::string name;
  std::string folder;
  // A cancelled dialog adds nothing to the store or the tree.
  if (!RunCategory(this, name, folder, true)) return;
  tasks::StoredCategory category;
  category.caption = name;
  category.folder = folder;
  category.parent = parent->CategoryId();
  // The store supplies the id, and the node is built from the same values, so tree and store
  // agree.
  category.id = data_module_.Store().NewCategory(name, folder, parent->CategoryId());
  data_module_.Explorer().AddNode(
      std::make_unique<tasks::TConvertedNode>(data_module_.TaskEnvironment(), category), parent);
  // The parent is expanded so the new child is visible.
  frame_explorer_->ExpandNode(parent);
}

void TFormMain::DeleteCategory() {
  tasks::TConvertedNode* category = CurrentCategory();
  if (category == nullptr || category->IsRoot()) return;
  if (!ShowConfirm("Do you want to delete the selected category?")) return;
  tasks::CategoryTreeModel& explorer = data_module_.Explorer();
  // The categories below go from the store too, the deepest first.
  std::vector<tasks::TConvertedNode*> doomed{category};
  // Breadth-first: doomed grows while it is walked, and indexing keeps push_back from invalidating
  // the loop; children that are not categories are skipped.
  for (std::size_t i = 0; i < doomed.size(); ++i) {
    for (tasks::TNodeObject* child : explorer.ChildrenOf(doomed[i])) {
      if (auto* node = dynamic_cast<tasks::TConvertedNode*>(child)) doomed.push_back(node);
    }
  }
  // Reverse order deletes the deepest first: with B under A and C under B, the order is C, B, A.
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
    data_module_.Store().DeleteCategory((*it)->CategoryId());
  }
  tasks::TNodeObject* parent = explorer.ParentOf(category);
  // The selection moves off the node before it leaves the tree, falling back to the converting
  // node when there is no parent.
  frame_explorer_->SelectNode(parent != nullptr ? parent : &data_module_.ConvertingNode());
  explorer.RemoveNode(category);
}

void TFormMain::CategoryProperties() {
  tasks::TConvertedNode* category = CurrentCategory();
  if (category == nullptr) return;
  // The dialog starts from the current name and folder.
  std::string name = category->Category();
  std::string folder = category->Folder();
  if (!RunCategory(this, name, folder, false)) return;
  // Node and tree change before the folder is made, and the store is updated even when creation
  // fails; the error is shown last.
  category->SetCategory(name, folder);
  frame_explorer_->RefreshNode(category);
  std::error_code error;
  // With the error_code form a failure sets error instead of throwing, and an existing folder is
  // not an error.
  std::filesystem::create_directories(folder, error);
  data_module_.Store().UpdateCategory(category->CategoryId(), name, folder);
  if (error) ShowError("Cannot create " + folder + ": " + error.message());
}

}  // namespace zembra::ui
