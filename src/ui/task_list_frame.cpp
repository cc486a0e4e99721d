/*
 * Builds the task list from a tree view over an ImageListProxy that wraps the TaskListModel, and
 * sizes the header from the model's width role. TaskListView accepts a drag only when it carries
 * exactly one local file, which it reports through FileDropped. It turns a bare Delete into
 * DeleteRequested when rows are selected. TFrameList wires the view's selection model and the
 * proxy's change signals to StateChanged. On a focus change it tells the model through SetSelected
 * before emitting CurrentChanged, so listeners find the model already updated.
 */
#include "ui/task_list_frame.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "tasks/task_objects.h"
#include "ui/image_list_proxy.h"

namespace zembra::ui {

// The model pointer is read once here, so setModel must come before this call, as TFrameList does.
// The connections hang off the view, so they end with it.
void FollowColumnWidths(QTreeView& view) {
  QAbstractItemModel* model = view.model();
  // Never narrower than the caption, whatever the font: a clipped caption says nothing.
  const auto apply = [&view, model] {
    for (int column = 0; column < model->columnCount(); ++column) {
      const int width = model->headerData(column, Qt::Horizontal, tasks::kColumnWidthRole).toInt();
      // A missing role reads as 0 through toInt and is skipped like any non-positive width.
      // Otherwise the wider value wins: a width of 40 with a caption hint of 65 gives 65.
      if (width <= 0) continue;
      view.header()->resizeSection(column, std::max(width, view.header()->sectionSizeHint(column)));
    }
  };
  // New columns, a reset and changed captions all re-apply the widths; the direct call at the end
  // covers the columns that exist now.
  QObject::connect(model, &QAbstractItemModel::columnsInserted, &view, apply);
  QObject::connect(model, &QAbstractItemModel::modelReset, &view, apply);
  QObject::connect(model, &QAbstractItemModel::headerDataChanged, &view, apply);
  apply();
}

// --- TaskListView

TaskListView::TaskListView(QWidget* parent) : QTreeView(parent) {
  setObjectName(QStringLiteral("vstTaskList"));
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setAcceptDrops(true);
  // A drop goes to the whole list, not between rows, so no indicator is drawn.
  setDropIndicatorShown(false);
  // The last column takes the room left, so a finished task's date is not cut short.
  header()->setStretchLastSection(true);
  header()->setSectionsMovable(false);
}

// Null data, no URLs, two or more URLs or a non-local URL all give an empty text. One dragged
// local file gives its local path.
QString TaskListView::SingleDroppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
  return urls.front().toLocalFile();
}

void TaskListView::keyPressEvent(QKeyEvent* event) {
  // Shift+Delete, or Delete with nothing selected, falls through to the tree view's own handling.
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier &&
      selectionModel()->hasSelection()) {
    emit DeleteRequested();
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

// Only one file at a time becomes a new conversion: a drag of anything else shows that it
// cannot be dropped.
void TaskListView::dragEnterEvent(QDragEnterEvent* event) {
  if (SingleDroppedFile(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  // A link action refers to the file by path, so the drag source is not told to move or delete it.
  event->setDropAction(Qt::LinkAction);
  event->accept();
}

void TaskListView::dragMoveEvent(QDragMoveEvent* event) {
  // Every move asks again, so the same single-file test and link action keep the cursor as it was
  // on entry.
  if (SingleDroppedFile(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::LinkAction);
  event->accept();
}

void TaskListView::dragLeaveEvent(QDragLeaveEvent* event) { event->accept(); }

void TaskListView::dropEvent(QDropEvent* event) {
  const QString file = SingleDroppedFile(event->mimeData());
  if (file.isEmpty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::LinkAction);
  event->accept();
  emit FileDropped(file);
}

// --- TFrameList

TFrameList::TFrameList(tasks::TaskListModel& model, const QList<QIcon>& images, QMenu* task_menu,
                       QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("FrameList"));
  proxy_ = new ImageListProxy(images, this);
  proxy_->setSourceModel(&model_);
  list_ = new TaskListView(this);
  list_->setModel(proxy_);
  FollowColumnWidths(*list_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);

  QItemSelectionModel* selection = list_->selectionModel();
  connect(selection, &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            tasks::TNodeObject* object = NodeObjectAt(current);
            // The model is told first, so handlers of CurrentChanged already see the new selection
            // in it.
            model_.SetSelected(object);
            emit CurrentChanged(object);
            emit StateChanged();
          });
  connect(selection, &QItemSelectionModel::selectionChanged, this, &TFrameList::StateChanged);
  // A status shows in the row's repaint; rows come and go as tasks start, finish and are
  // deleted.
  connect(proxy_, &QAbstractItemModel::dataChanged, this, &TFrameList::StateChanged);
  connect(proxy_, &QAbstractItemModel::rowsInserted, this, &TFrameList::StateChanged);
  connect(proxy_, &QAbstractItemModel::rowsRemoved, this, &TFrameList::StateChanged);
  connect(proxy_, &QAbstractItemModel::modelReset, this, &TFrameList::StateChanged);
  if (task_menu != nullptr) {
    connect(list_, &QWidget::customContextMenuRequested, this, [this, task_menu](QPoint position) {
      // The menu's position is reported in viewport coordinates, so it is mapped from the viewport
      // and not from the view.
      task_menu->exec(list_->viewport()->mapToGlobal(position));
    });
  }
}

TFrameList::~TFrameList() = default;

tasks::TNodeObject* TFrameList::CurrentObject() const {
  return NodeObjectAt(list_->selectionModel()->currentIndex());
}

std::vector<tasks::TNodeObject*> TFrameList::SelectedObjects() const {
  std::vector<tasks::TNodeObject*> objects;
  // selectedRows gives one index per fully selected row. Rows without a node object are skipped,
  // so the vector can be shorter than the selection.
  for (const QModelIndex& index : list_->selectionModel()->selectedRows()) {
    if (tasks::TNodeObject* object = NodeObjectAt(index)) objects.push_back(object);
  }
  return objects;
}

void TFrameList::SelectAll() { list_->selectAll(); }

}  // namespace zembra::ui
