#include "ui/data_module.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <string>

#include "app/configuration.h"
#include "app/desktop.h"
#include "profiles/catalogue.h"
#include "profiles/profile_store.h"
#include "ui/desktop_integration.h"
#include "ui/dialogs.h"
#include "ui/filter_dialogs.h"
#include "ui/message_boxes.h"

namespace zembra::ui {

TdmGlobal* dmGlobal = nullptr;

namespace {

profiles::DataFolder ProfileFolder() { return {app::TAVConfiguration::GetAppDataFolder()}; }

// The store needs a folder for its root category; a configuration whose OutputFolder was
// emptied by hand still gets the usual one.
std::string RootCategoryFolder(const app::TAVConfiguration& configuration) {
  if (!configuration.OutputFolder().empty()) return configuration.OutputFolder();
  return (QDir::homePath() + QStringLiteral("/Conversion")).toStdString();
}

// The window the shutdown count-down stands over; null before it exists and after it went.
QWidget* ShutdownDialogParent() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMainWindow*>(window) != nullptr) return window;
  }
  return nullptr;
}

}  // namespace

TdmGlobal::TdmGlobal(app::TAVConfiguration& configuration, QObject* parent)
    : QObject(parent),
      configuration_(configuration),
      dispatcher_(std::make_unique<app::QtDispatcher>()),
      profile_list_(std::make_unique<profiles::TAVProfileList>()),
      task_environment_(std::make_unique<tasks::TaskEnvironment>()),
      task_list_(std::make_unique<tasks::TaskListModel>()),
      task_info_(std::make_unique<tasks::TaskListModel>()),
      log_list_(std::make_unique<tasks::LogListModel>()) {
  setObjectName(QStringLiteral("dmGlobal"));
  store_ = std::make_unique<tasks::TPersistentManager>(
      app::TAVConfiguration::GetAppDataFolder() + tasks::kTaskStoreFileName,
      RootCategoryFolder(configuration_));

  profiles::BuildCatalogue(*profile_list_);
  // Until the profile editor has saved once there is no file and the built-in profiles stay.
  profiles::LoadProfiles(*profile_list_, ProfileFolder());

  tasks::TaskEnvironment& environment = *task_environment_;
  environment.store = store_.get();
  environment.dispatcher = dispatcher_.get();
  environment.show_alert = [this] { return configuration_.ShowAlert(); };
  environment.max_running = [this] {
    return configuration_.PerformanceOptions().SimultaneousConversions();
  };
  environment.shutdown_when_done = [this] { return configuration_.ShutdownWhenDone(); };
  environment.completion_alert = [](const std::string& target_file) {
    ShowCompletionAlert(target_file);
  };
  // The user who is still there may cancel the count-down; the system itself may still refuse.
  environment.shutdown_computer = [] {
    if (ConfirmShutdown(ShutdownDialogParent())) app::ShutdownComputer();
  };
  environment.show_error = [](const std::string& message) { ShowError(message); };
  // The whole sequence gives way, not only the file named: the question says how many.
  environment.confirm_replace = [](const std::vector<std::string>& existing) {
    const QString first = QString::fromStdString(existing.front());
    const QString question =
        existing.size() == 1
            ? tr("%1 已存在，要覆盖吗？").arg(first)
            : tr("%1 等 %2 个编号图片已存在，要全部替换吗？").arg(first).arg(existing.size());
    return ShowConfirm(question.toStdString());
  };
  // Files the user deletes with a task go to the desktop's trash, so a wrong choice can be
  // undone; where there is no trash they are removed.
  environment.remove_file = [](const std::string& path) {
    const QString name = QString::fromStdString(path);
    return QFile::moveToTrash(name) || QFile::remove(name);
  };

  CreateImageLists();
  CreateActions();
  CreateMenus();
  CreateExplorer();
  filter_dialogs_ = std::make_unique<FilterDialogs>();
  dmGlobal = this;
}

TdmGlobal::~TdmGlobal() {
  if (dmGlobal == this) dmGlobal = nullptr;
  filter_dialogs_.reset();
  // Every task goes first: a conversion still running is stopped and its worker waited for,
  // while the dispatcher it posts to still exists.
  converting_node_ = nullptr;
  explorer_.reset();
  dispatcher_.reset();
}

void TdmGlobal::CreateExplorer() {
  explorer_ = std::make_unique<tasks::CategoryTreeModel>();
  converting_node_ = static_cast<tasks::TConvertingNode*>(
      explorer_->AddNode(std::make_unique<tasks::TConvertingNode>(*task_environment_)));
  // Depth first, each category right before its children: the last entry seen at each depth
  // is the parent of the next one below it.
  std::vector<tasks::TNodeObject*> parents;
  for (const tasks::CategoryTreeEntry& entry : store_->LoadCategoryTree()) {
    parents.resize(static_cast<std::size_t>(entry.depth));
    tasks::TNodeObject* parent = parents.empty() ? nullptr : parents.back();
    parents.push_back(explorer_->AddNode(
        std::make_unique<tasks::TConvertedNode>(*task_environment_, entry.category), parent));
  }
}

void TdmGlobal::LoadProfiles() {
  profiles::LoadProfiles(*profile_list_, profiles::ProfilesFile(ProfileFolder()));
}

void TdmGlobal::SaveProfiles() { profiles::SaveProfiles(*profile_list_, ProfileFolder()); }

void TdmGlobal::CreateImageLists() {
  auto icons = [](std::initializer_list<const char*> names) {
    QList<QIcon> list;
    for (const char* name : names) list.append(ZembraIcon(QString::fromLatin1(name)));
    return list;
  };
  explorer_images_ = icons({"converting", "folder"});
  list_images_ =
      icons({"task_running", "task_paused", "task_error", "task_finished", "task_waiting"});
  tool_bar_images_ = icons({"add_task", "start", "pause", "stop", "home_page", "new_audio_profile",
                            "new_video_profile", "delete_profile", "save_profiles"});
  large_images_ = icons({"alert"});
}

QAction* TdmGlobal::MakeAction(const char* object_name, const QString& caption,
                               const QString& hint) {
  auto* action = new QAction(caption, this);
  action->setObjectName(QString::fromLatin1(object_name));
  if (!hint.isEmpty()) {
    action->setToolTip(hint);
    action->setStatusTip(hint);
  }
  return action;
}

void TdmGlobal::CreateActions() {
  actNewConversion = MakeAction("actNewConversion", tr("添加任务"), tr("开始转换文件的第一步"));
  actNewConversion->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  actNewConversion->setIcon(tool_bar_images_.at(0));
  // The menu says what it does in full; the tool bar button is shorter.
  actStartTask = MakeAction("actStartTask", tr("开始转换"), tr("开始转换"));
  actStartTask->setIconText(tr("转换"));
  actStartTask->setIcon(tool_bar_images_.at(1));
  actPauseTask = MakeAction("actPauseTask", tr("暂停"), tr("暂停"));
  actPauseTask->setIcon(tool_bar_images_.at(2));
  actStopTask = MakeAction("actStopTask", tr("停止"), tr("停止"));
  actStopTask->setIcon(tool_bar_images_.at(3));
  actExit = MakeAction("actExit", tr("退出"));
  actShutdownWhenDone = MakeAction("actShutdownWhenDone", tr("完成后关机"));
  actShutdownWhenDone->setCheckable(true);
  actOptions = MakeAction("actOptions", tr("详细设置"));
  actAbout = MakeAction("actAbout", tr("关于Zembra..."));
  actHomePage = MakeAction("actHomePage", tr("Zembra官网"));
  actHomePage->setIcon(tool_bar_images_.at(4));
  actBugReport = MakeAction("actBugReport", tr("Bug Report"));

  actDeleteTask = MakeAction("actDeleteTask", tr("删除任务(&d)"));
  actOpenSource = MakeAction("actOpenSource", tr("打开原文件"));
  actOpenConverted = MakeAction("actOpenConverted", tr("打开已经转换完成的文件"));
  actOpenConvertedFolder = MakeAction("actOpenConvertedFolder", tr("打开已完成文件夹"));

  actOpenFolder = MakeAction("actOpenFolder", tr("打开文件夹"));
  actNewCategory = MakeAction("actNewCategory", tr("新建分类"));
  actDeleteCategory = MakeAction("actDeleteCategory", tr("删除"));
  actCategoryProperties = MakeAction("actCategoryProperties", tr("属性"));

  actClearLog = MakeAction("actClearLog", tr("清除LOG记录"));
}

void TdmGlobal::CreateMenus() {
  auto make_menu = [](const char* object_name, std::initializer_list<QAction*> actions) {
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QString::fromLatin1(object_name));
    for (QAction* action : actions) menu->addAction(action);
    return menu;
  };
  task_menu_ =
      make_menu("pmTask", {actDeleteTask, actOpenSource, actOpenConverted, actOpenConvertedFolder});
  category_menu_ = make_menu(
      "pmCategory", {actOpenFolder, actNewCategory, actDeleteCategory, actCategoryProperties});
  log_menu_ = make_menu("pmLog", {actClearLog});
}

}  // namespace zembra::ui
