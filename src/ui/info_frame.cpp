/*
 * Builds a tab control holding an information tree and a log list over the data module's shared
 * models, and keeps them pointed at one task. ShowObject hands both models to the task, which
 * loads its info and log lines into them. TaskReleased drops the pointer and empties the log model
 * so no lines of a released task remain. Every row change or reset of the log model is re-emitted
 * as LogChanged for listeners that depend on the line count.
 */
#include "ui/info_frame.h"

#include <QListView>
#include <QMenu>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "tasks/task_objects.h"
#include "ui/task_list_frame.h"

namespace zembra::ui {

TFrameInfo::TFrameInfo(tasks::TaskListModel& info, tasks::LogListModel& log, QMenu* log_menu,
                       QWidget* parent)
    : QWidget(parent), info_(info), log_(log) {
  setObjectName(QStringLiteral("FrameInfo"));
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("pcInfo"));

  info_view_ = new QTreeView(pages_);
  info_view_->setObjectName(QStringLiteral("vstTaskInfo"));
  info_view_->setModel(&info_);
  info_view_->setRootIsDecorated(false);
  FollowColumnWidths(*info_view_);
  log_view_ = new QListView(pages_);
  log_view_->setObjectName(QStringLiteral("lstLog"));
  log_view_->setModel(&log_);
  log_view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  log_view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  log_view_->setUniformItemSizes(true);

  const int info_page = pages_->addTab(info_view_, QStringLiteral("Task Info"));
  pages_->widget(info_page)->setObjectName(QStringLiteral("tsTaskInfo"));
  const int log_page = pages_->addTab(log_view_, QStringLiteral("Logs"));
  // The information tree has nothing to show yet.
  pages_->setTabVisible(info_page, false);
  pages_->setCurrentIndex(log_page);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pages_);

  if (log_menu != nullptr) {
    log_view_->setContextMenuPolicy(Qt::CustomContextMenu);
    // customContextMenuRequested gives the point in viewport coordinates, so it is mapped from the
    // viewport to place the menu at the click.
    connect(log_view_, &QWidget::customContextMenuRequested, this, [this, log_menu](QPoint at) {
      log_menu->exec(log_view_->viewport()->mapToGlobal(at));
    });
  }
  connect(&log_, &QAbstractItemModel::rowsInserted, this, &TFrameInfo::LogChanged);
  connect(&log_, &QAbstractItemModel::rowsRemoved, this, &TFrameInfo::LogChanged);
  connect(&log_, &QAbstractItemModel::modelReset, this, &TFrameInfo::LogChanged);
}

TFrameInfo::~TFrameInfo() = default;

void TFrameInfo::ShowObject(tasks::TNodeObject* object) {
  auto* task = dynamic_cast<tasks::TAVTask*>(object);
  // A category or any other non-task leaves the previously shown task and its lines in place.
  if (task == nullptr) return;
  shown_ = task;
  task->LoadTaskInfo(info_, log_);
  // After the reload the view jumps to the last log line.
  log_view_->scrollToBottom();
}

void TFrameInfo::TaskReleased(tasks::TAVTask* task) {
  // A null task, or a task other than the one shown, changes nothing.
  if (task == nullptr || task != shown_) return;
  shown_ = nullptr;
  // The log model is emptied through an empty list, while the tree model keeps what it holds.
  log_.SetLines(base::TStringList());
}

void TFrameInfo::ClearLog() {
  if (shown_ != nullptr) shown_->ClearLog();
}

}  // namespace zembra::ui
