// The item models the node objects fill: the category tree, the task list (also used for the
// information tree, which has columns and no rows) and the log list.
//
// The models hold node objects, not texts: a row's texts and icon index are asked of its
// object when a view paints it, so a repaint shows the live figures and refreshing a row is a
// dataChanged signal. Which entry and row the user has selected is told to the models by the
// window (SetSelected); the node objects read it there.
#pragma once

#include <QAbstractItemModel>
#include <QStringListModel>
#include <memory>
#include <string>
#include <vector>

#include "base/string_list.h"

namespace zembra::tasks {

class TNodeObject;

// A flat list of node objects under a header of captioned, sized columns. Does not own them.
class TaskListModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit TaskListModel(QObject* parent = nullptr) : QAbstractItemModel(parent) {}

  void ClearColumns();
  void AddColumn(const std::string& caption, int width);
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  std::string ColumnCaption(int column) const;
  int ColumnWidth(int column) const;

  void ClearRows();
  void AppendRow(TNodeObject* object);
  void RemoveRow(const TNodeObject* object);
  // The row of `object`, or -1.
  int RowOf(const TNodeObject* object) const;
  TNodeObject* ObjectAt(int row) const;
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Repaints the row of `object` (dataChanged over all its columns).
  void RefreshRow(const TNodeObject* object);

  // The selected row's object, as the window last said; null when none.
  TNodeObject* Selected() const { return selected_; }
  void SetSelected(TNodeObject* object) { selected_ = object; }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct Column {
    std::string caption;
    int width = 0;
  };
  std::vector<Column> columns_;
  std::vector<TNodeObject*> rows_;
  TNodeObject* selected_ = nullptr;
};

// The lines of a task's log.
class LogListModel : public QStringListModel {
  Q_OBJECT

 public:
  explicit LogListModel(QObject* parent = nullptr) : QStringListModel(parent) {}
  void SetLines(const base::TStringList& lines);
  std::vector<std::string> Lines() const;
};

// The category tree: the converting entry and the categories of finished tasks. Owns its node
// objects; removing an entry destroys its object and the entries below it.
class CategoryTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit CategoryTreeModel(QObject* parent = nullptr);
  ~CategoryTreeModel() override;

  // Appends `object` as the last child of `parent` (null: the top level) and returns it.
  TNodeObject* AddNode(std::unique_ptr<TNodeObject> object, TNodeObject* parent = nullptr);
  // Removes and destroys the entry of `object` and everything below it.
  void RemoveNode(TNodeObject* object);
  TNodeObject* ParentOf(const TNodeObject* object) const;
  std::vector<TNodeObject*> ChildrenOf(const TNodeObject* object) const;
  QModelIndex IndexOf(const TNodeObject* object) const;
  // The node object of `index`, or null.
  static TNodeObject* ObjectOf(const QModelIndex& index);

  // The selected (focused) entry, as the window last said.
  TNodeObject* Selected() const { return selected_; }
  void SetSelected(TNodeObject* object) { selected_ = object; }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  struct Entry;
  Entry* EntryOf(const TNodeObject* object) const;
  Entry* EntryOf(const QModelIndex& index) const;
  std::unique_ptr<Entry> root_;
  TNodeObject* selected_ = nullptr;
};

}  // namespace zembra::tasks
