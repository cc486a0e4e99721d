// The task list: the tasks of the category entry selected in the explorer.
//
// A frame around one tree view over the data module's TaskListModel, whose columns (captions
// and widths) the node objects set. The view shows the status icon in the first column, lets
// several rows be selected, offers the task menu, turns the Delete key into a request and
// takes single files dropped on it. It tells the model which row is focused.
#pragma once

#include <QList>
#include <QString>
#include <QTreeView>
#include <QWidget>
#include <vector>

QT_BEGIN_NAMESPACE
class QIcon;
class QMenu;
QT_END_NAMESPACE

namespace zembra::tasks {
class TaskListModel;
class TNodeObject;
}  // namespace zembra::tasks

namespace zembra::ui {

class ImageListProxy;

// Keeps the header's sections as wide as the model's kColumnWidthRole says whenever the
// columns change.
void FollowColumnWidths(QTreeView& view);

// The list view itself: drops and the Delete key.
class TaskListView : public QTreeView {
  Q_OBJECT

 public:
  explicit TaskListView(QWidget* parent = nullptr);

  // The single local file a drag carries, or an empty text when it carries anything else
  // (none, two or more files, remote addresses).
  static QString SingleDroppedFile(const QMimeData* data);

 signals:
  void DeleteRequested();
  void FileDropped(const QString& path);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

class TFrameList : public QWidget {
  Q_OBJECT

 public:
  TFrameList(tasks::TaskListModel& model, const QList<QIcon>& images, QMenu* task_menu,
             QWidget* parent = nullptr);
  ~TFrameList() override;

  TaskListView& List() const { return *list_; }
  tasks::TaskListModel& Model() const { return model_; }
  // The focused row's node object, or null.
  tasks::TNodeObject* CurrentObject() const;
  // The selected rows' node objects in the order they were selected.
  std::vector<tasks::TNodeObject*> SelectedObjects() const;
  // Selects every row.
  void SelectAll();

 signals:
  // The focused row changed to the row of `object` (null: none); the model already knows.
  void CurrentChanged(tasks::TNodeObject* object);
  // The selection or the statuses of the listed tasks may have changed.
  void StateChanged();

 private:
  tasks::TaskListModel& model_;
  ImageListProxy* proxy_ = nullptr;
  TaskListView* list_ = nullptr;
};

}  // namespace zembra::ui
