// The category tree: the converting entry and the categories of finished conversions.
//
// A frame around one tree view over the data module's CategoryTreeModel. It tells the model
// which entry is selected, and offers the category menu and editing on category entries. The
// main window uses it with no options; a picker of categories can leave out the converting
// entry and the menu.
#pragma once

#include <QList>
#include <QWidget>

QT_BEGIN_NAMESPACE
class QIcon;
class QMenu;
class QTreeView;
QT_END_NAMESPACE

namespace zembra::tasks {
class CategoryTreeModel;
class TNodeObject;
}  // namespace zembra::tasks

namespace zembra::ui {

class ImageListProxy;

class TFrameExplorer : public QWidget {
  Q_OBJECT

 public:
  enum Option {
    kNoConvertingNode = 1,  // the converting entry is not shown
    kNoMenuNoEditing = 2,   // no popup menu and no double-click editing
  };

  // `category_menu` is offered on category entries; null for none.
  TFrameExplorer(tasks::CategoryTreeModel& model, const QList<QIcon>& images, QMenu* category_menu,
                 int options = 0, QWidget* parent = nullptr);
  ~TFrameExplorer() override;

  QTreeView& Tree() const { return *tree_; }
  tasks::CategoryTreeModel& Model() const { return model_; }
  // Focuses and selects the entry of `node`.
  void SelectNode(tasks::TNodeObject* node);
  // The focused entry's node object, or null.
  tasks::TNodeObject* CurrentNode() const;
  // Makes the entry of `node` show its children.
  void ExpandNode(tasks::TNodeObject* node);
  // Repaints the entry of `node` after its caption changed.
  void RefreshNode(tasks::TNodeObject* node);

 signals:
  // The focused entry changed; the model already knows.
  void NodeSelected(tasks::TNodeObject* node);

 private:
  void ShowMenu(const QPoint& position);
  void EditCurrent();
  void HideConvertingNode();

  tasks::CategoryTreeModel& model_;
  ImageListProxy* proxy_ = nullptr;
  QTreeView* tree_ = nullptr;
  QMenu* category_menu_ = nullptr;
  int options_ = 0;
};

}  // namespace zembra::ui
