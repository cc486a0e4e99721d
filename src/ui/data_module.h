// The global data module: what the windows share for the whole run.
//
// TdmGlobal opens the task store "av.cfg" in the per-user data folder, holds the profile
// catalogue (with the user's profiles from "Profiles.ini"), owns the user-interface thread's
// dispatcher and the environment the task objects work in, and carries the image lists, the
// actions and the popup menus of the main window, the task list, the category tree and the
// log list. It is created after the application object and before the main window, whose
// controls take their menus and icons from it, and destroyed after the main window.
//
// Every action and menu carries its member's name as its objectName (actNewConversion,
// pmTask, ...). The windows wire them; the data module only gives them captions, hints,
// shortcuts and icons.
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <memory>

#include "app/configuration.h"
#include "app/qt_dispatcher.h"
#include "profiles/profile.h"
#include "tasks/task_objects.h"
#include "tasks/task_store.h"

QT_BEGIN_NAMESPACE
class QAction;
class QMenu;
QT_END_NAMESPACE

namespace zembra::ui {

class FilterDialogs;

class TdmGlobal : public QObject {
  Q_OBJECT

 public:
  // Opens the store (throws tasks::StoreError when it cannot) and loads the profiles. Needs
  // the application object; user-interface thread only. Sets dmGlobal and installs the filter
  // dialogs as the filters' dialog host (until it is destroyed).
  explicit TdmGlobal(app::TAVConfiguration& configuration, QObject* parent = nullptr);
  // Clears dmGlobal. Calls still queued on the dispatcher are dropped.
  ~TdmGlobal() override;
  TdmGlobal(const TdmGlobal&) = delete;
  TdmGlobal& operator=(const TdmGlobal&) = delete;

  app::TAVConfiguration& Configuration() const { return configuration_; }
  tasks::TPersistentManager& Store() const { return *store_; }
  profiles::TAVProfileList& profileList() const { return *profile_list_; }
  app::QtDispatcher& Dispatcher() const { return *dispatcher_; }
  tasks::TaskEnvironment& TaskEnvironment() const { return *task_environment_; }
  // The category tree: the converting entry first, then the categories as the store keeps
  // them. It owns the node objects and through them every task and its converter.
  tasks::CategoryTreeModel& Explorer() const { return *explorer_; }
  tasks::TConvertingNode& ConvertingNode() const { return *converting_node_; }
  // The task list, the (columns only) information tree and the log list the main window shows.
  // They live here, not in the window, because the tasks keep pointers to them until the
  // explorer releases the tasks.
  tasks::TaskListModel& TaskList() const { return *task_list_; }
  tasks::TaskListModel& TaskInfo() const { return *task_info_; }
  tasks::LogListModel& LogList() const { return *log_list_; }

  // Replaces the editable profiles by those of "Profiles.ini" / writes them there.
  void LoadProfiles();
  void SaveProfiles();

  // Image lists, indexed as the node objects' image indices say.
  // Category tree: 0 the converting entry, 1 a category.
  const QList<QIcon>& ExplorerImages() const { return explorer_images_; }
  // Task list: the task status ordinal (running, paused, error, finished).
  const QList<QIcon>& ListImages() const { return list_images_; }
  // Tool bar: new conversion, start, pause, stop, home page, then the profile editor's.
  const QList<QIcon>& ToolBarImages() const { return tool_bar_images_; }
  static constexpr int kImageNewAudioProfile = 5;
  static constexpr int kImageNewVideoProfile = 6;
  static constexpr int kImageDeleteProfile = 7;
  static constexpr int kImageSaveProfiles = 8;
  // The completion alert's picture is the first.
  const QList<QIcon>& LargeImages() const { return large_images_; }

  // Actions of the main window.
  QAction* actNewConversion = nullptr;
  QAction* actStartTask = nullptr;
  QAction* actPauseTask = nullptr;
  QAction* actStopTask = nullptr;
  QAction* actExit = nullptr;
  QAction* actShutdownWhenDone = nullptr;
  QAction* actOptions = nullptr;
  QAction* actAbout = nullptr;
  QAction* actHomePage = nullptr;
  QAction* actBugReport = nullptr;
  // The task menu (task list).
  QAction* actDeleteTask = nullptr;
  QAction* actOpenSource = nullptr;
  QAction* actOpenConverted = nullptr;
  QAction* actOpenConvertedFolder = nullptr;
  // The category menu (category tree).
  QAction* actOpenFolder = nullptr;
  QAction* actNewCategory = nullptr;
  QAction* actDeleteCategory = nullptr;
  QAction* actCategoryProperties = nullptr;
  // The log list's menu.
  QAction* actClearLog = nullptr;

  QMenu& pmTask() const { return *task_menu_; }
  QMenu& pmCategory() const { return *category_menu_; }
  QMenu& pmLog() const { return *log_menu_; }

 private:
  QAction* MakeAction(const char* object_name, const QString& caption,
                      const QString& hint = QString());
  void CreateImageLists();
  void CreateActions();
  void CreateMenus();
  void CreateExplorer();

  app::TAVConfiguration& configuration_;
  // Released first by the destructor, so that no call queued for the task objects can run
  // once the store is going.
  std::unique_ptr<app::QtDispatcher> dispatcher_;
  std::unique_ptr<tasks::TPersistentManager> store_;
  std::unique_ptr<profiles::TAVProfileList> profile_list_;
  std::unique_ptr<tasks::TaskEnvironment> task_environment_;
  // Released before the dispatcher: a converter still stopping posts to it.
  std::unique_ptr<tasks::CategoryTreeModel> explorer_;
  tasks::TConvertingNode* converting_node_ = nullptr;
  // Outlive explorer_, whose tasks point at them.
  std::unique_ptr<tasks::TaskListModel> task_list_;
  std::unique_ptr<tasks::TaskListModel> task_info_;
  std::unique_ptr<tasks::LogListModel> log_list_;
  QList<QIcon> explorer_images_;
  QList<QIcon> list_images_;
  QList<QIcon> tool_bar_images_;
  QList<QIcon> large_images_;
  // Menus are widgets and cannot be children of the data module; they have no owner widget.
  std::unique_ptr<QMenu> task_menu_;
  std::unique_ptr<QMenu> category_menu_;
  std::unique_ptr<QMenu> log_menu_;
  // The filters' dialogs, installed for as long as the data module lives.
  std::unique_ptr<FilterDialogs> filter_dialogs_;
};

// The data module of this run; null before start-up created it and after shutdown.
extern TdmGlobal* dmGlobal;

}  // namespace zembra::ui
