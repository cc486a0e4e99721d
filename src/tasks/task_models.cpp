/*
 * Implements the three item models. TaskListModel keeps a vector of captioned columns and a vector
 * of borrowed node-object pointers, and wraps each change in Qt's begin/end insert or remove calls
 * so that attached views stay in step. CategoryTreeModel owns a tree of Entry records under an
 * object-less root_. Each QModelIndex carries its Entry as the internal pointer, and a lookup by
 * node object searches the whole tree. Both models answer data() by asking the row's object for
 * its caption and icon index at paint time, while LogListModel only converts between TStringList
 * lines and its QStringList.
 */
#include "tasks/task_models.h"

#include <algorithm>

#include "tasks/task_objects.h"

namespace zembra::tasks {

// --- TaskListModel

void TaskListModel::ClearColumns() {
  // With no columns, the range 0..-1 would be invalid for beginRemoveColumns, so nothing is
  // signalled.
  if (columns_.empty()) return;
  beginRemoveColumns({}, 0, static_cast<int>(columns_.size()) - 1);
  columns_.clear();
  endRemoveColumns();
}

void TaskListModel::AddColumn(const std::string& caption, int width) {
  // Columns are only appended at the end, so the new index equals the old count.
  const int column = static_cast<int>(columns_.size());
  beginInsertColumns({}, column, column);
  columns_.push_back({caption, width});
  endInsertColumns();
}

std::string TaskListModel::ColumnCaption(int column) const {
  if (column < 0 || column >= ColumnCount()) return {};
  return columns_[static_cast<std::size_t>(column)].caption;
}

int TaskListModel::ColumnWidth(int column) const {
  if (column < 0 || column >= ColumnCount()) return 0;
  return columns_[static_cast<std::size_t>(column)].width;
}

void TaskListModel::ClearRows() {
  // The selection is dropped even when there are no rows, so Selected() does not keep pointing at
  // a cleared row.
  selected_ = nullptr;
  if (rows_.empty()) return;
  beginRemoveRows({}, 0, static_cast<int>(rows_.size()) - 1);
  rows_.clear();
  endRemoveRows();
}

void TaskListModel::AppendRow(TNodeObject* object) {
  const int row = static_cast<int>(rows_.size());
  beginInsertRows({}, row, row);
  rows_.push_back(object);
  endInsertRows();
}

void TaskListModel::RemoveRow(const TNodeObject* object) {
  const int row = RowOf(object);
  // An object that is not listed is ignored; the selection is cleared only when it is the removed
  // object.
  if (row < 0) return;
  if (selected_ == object) selected_ = nullptr;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

int TaskListModel::RowOf(const TNodeObject* object) const {
  // A linear search by pointer; if an object was appended twice, its first row is returned.
  const auto it = std::find(rows_.begin(), rows_.end(), object);
  return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

TNodeObject* TaskListModel::ObjectAt(int row) const {
  if (row < 0 || row >= RowCount()) return nullptr;
  return rows_[static_cast<std::size_t>(row)];
}

void TaskListModel::RefreshRow(const TNodeObject* object) {
  const int row = RowOf(object);
  // Nothing is repainted when the object is not listed or there is no column to span.
  if (row < 0 || columns_.empty()) return;
  emit dataChanged(index(row, 0), index(row, ColumnCount() - 1));
}

QModelIndex TaskListModel::index(int row, int column, const QModelIndex& parent) const {
  // Column 0 is accepted even with no columns: max(1, 0) is 1, so index(row, 0) stays valid after
  // the header is cleared.
  if (parent.isValid() || row < 0 || row >= RowCount() || column < 0 ||
      column >= std::max(1, ColumnCount())) {
    return {};
  }
  return createIndex(row, column);
}

QModelIndex TaskListModel::parent(const QModelIndex&) const { return {}; }

int TaskListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : RowCount();
}

int TaskListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount();
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
  // ObjectAt returns null for rows out of range, the -1 row of an invalid index included, so the
  // early lookup never reads outside rows_.
  const TNodeObject* object = ObjectAt(index.row());
  if (!index.isValid() || object == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(object->GetCaption(index.column()));
    case kImageIndexRole:
      // Only the first column carries an icon index; the others get -1.
      return index.column() == 0 ? object->GetImageIndex() : -1;
    case kNodeObjectRole:
      // The row's object pointer is packed as a void* in the QVariant, with its const cast away.
      return QVariant::fromValue(static_cast<void*>(const_cast<TNodeObject*>(object)));
    default:
      return {};
  }
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal headers exist; vertical headers and sections out of range give an empty
  // variant.
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount()) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(ColumnCaption(section));
  if (role == kColumnWidthRole) return ColumnWidth(section);
  return {};
}

// --- LogListModel

void LogListModel::SetLines(const base::TStringList& lines) {
  QStringList list;
  // Each line is converted from std::string as UTF-8; Lines() does the reverse from the list
  // currently held.
  for (std::size_t i = 0; i < lines.Count(); ++i) list.append(QString::fromStdString(lines[i]));
  setStringList(list);
}

std::vector<std::string> LogListModel::Lines() const {
  std::vector<std::string> lines;
  for (const QString& line : stringList()) lines.push_back(line.toStdString());
  return lines;
}

// --- CategoryTreeModel

struct CategoryTreeModel::Entry {
  std::unique_ptr<TNodeObject> object;
  Entry* parent = nullptr;
  std::vector<std::unique_ptr<Entry>> children;
  // The entry's position among its parent's children, found by comparing pointers; 0 for the root
  // and -1 if the parent does not list it.
  int Row() const {
    if (parent == nullptr) return 0;
    for (std::size_t i = 0; i < parent->children.size(); ++i) {
      if (parent->children[i].get() == this) return static_cast<int>(i);
    }
    return -1;
  }
};

CategoryTreeModel::CategoryTreeModel(QObject* parent)
    : QAbstractItemModel(parent), root_(std::make_unique<Entry>()) {}

CategoryTreeModel::~CategoryTreeModel() = default;

CategoryTreeModel::Entry* CategoryTreeModel::EntryOf(const TNodeObject* object) const {
  // Null stands for the root, whose own object is null, so the search below runs only for real
  // objects.
  if (object == nullptr) return root_.get();
  // A depth-first search with an explicit stack over every entry; its cost grows with the whole
  // tree, and an object that is not found gives null.
  std::vector<Entry*> pending{root_.get()};
  while (!pending.empty()) {
    Entry* entry = pending.back();
    pending.pop_back();
    if (entry->object.get() == object) return entry;
    for (const auto& child : entry->children) pending.push_back(child.get());
  }
  return nullptr;
}

CategoryTreeModel::Entry* CategoryTreeModel::EntryOf(const QModelIndex& index) const {
  // Valid indexes are made only by index(), parent() and IndexOf with an Entry as internal
  // pointer; an invalid index means the root.
  return index.isValid() ? static_cast<Entry*>(index.internalPointer()) : root_.get();
}

TNodeObject* CategoryTreeModel::AddNode(std::unique_ptr<TNodeObject> object, TNodeObject* parent) {
  Entry* parent_entry = EntryOf(parent);
  // A parent that is not in the tree makes the node top-level instead of failing.
  if (parent_entry == nullptr) parent_entry = root_.get();
  const int row = static_cast<int>(parent_entry->children.size());
  // Top-level rows are announced under an invalid parent index, as Qt expects for children of the
  // root.
  beginInsertRows(parent_entry == root_.get() ? QModelIndex() : IndexOf(parent), row, row);
  auto entry = std::make_unique<Entry>();
  entry->object = std::move(object);
  entry->parent = parent_entry;
  TNodeObject* added = entry->object.get();
  added->tree_view_ = this;
  parent_entry->children.push_back(std::move(entry));
  endInsertRows();
  return added;
}

void CategoryTreeModel::RemoveNode(TNodeObject* object) {
  Entry* entry = EntryOf(object);
  if (entry == nullptr || entry == root_.get()) return;
  // The selection goes with the entry or anything below it.
  for (const TNodeObject* selected = selected_; selected != nullptr;
       selected = ParentOf(selected)) {
    // Walking up from the selected entry clears the selection when the removed object is that
    // entry or one of its ancestors.
    if (selected == object) {
      selected_ = nullptr;
      break;
    }
  }
  Entry* parent_entry = entry->parent;
  const int row = entry->Row();
  // The parent's index is taken before anything is erased, while Row() values are still correct.
  beginRemoveRows(parent_entry == root_.get() ? QModelIndex() : IndexOf(parent_entry->object.get()),
                  row, row);
  // The entry is moved out so that it lives until after endRemoveRows; only then are the entry,
  // its children and their node objects destroyed.
  std::unique_ptr<Entry> removed = std::move(parent_entry->children[static_cast<std::size_t>(row)]);
  parent_entry->children.erase(parent_entry->children.begin() + row);
  endRemoveRows();
  removed.reset();
}

TNodeObject* CategoryTreeModel::ParentOf(const TNodeObject* object) const {
  const Entry* entry = EntryOf(object);
  // Null for the root, for a top-level entry (its parent is the object-less root) and for an
  // unknown object.
  if (entry == nullptr || entry->parent == nullptr) return nullptr;
  return entry->parent->object.get();
}

std::vector<TNodeObject*> CategoryTreeModel::ChildrenOf(const TNodeObject* object) const {
  std::vector<TNodeObject*> children;
  // A null object lists the top level; an unknown one gives an empty vector.
  if (const Entry* entry = EntryOf(object)) {
    for (const auto& child : entry->children) children.push_back(child->object.get());
  }
  return children;
}

QModelIndex CategoryTreeModel::IndexOf(const TNodeObject* object) const {
  Entry* entry = EntryOf(object);
  // The root and unknown objects both map to the invalid index.
  if (entry == nullptr || entry == root_.get()) return {};
  return createIndex(entry->Row(), 0, entry);
}

TNodeObject* CategoryTreeModel::ObjectOf(const QModelIndex& index) {
  if (!index.isValid()) return nullptr;
  // Static, so it relies on the index coming from a CategoryTreeModel, whose internal pointer is
  // an Entry.
  return static_cast<Entry*>(index.internalPointer())->object.get();
}

QModelIndex CategoryTreeModel::index(int row, int column, const QModelIndex& parent) const {
  Entry* parent_entry = EntryOf(parent);
  // Only column 0 exists; another column, a bad row or an unknown parent gives an invalid index.
  if (parent_entry == nullptr || column != 0 || row < 0 ||
      row >= static_cast<int>(parent_entry->children.size())) {
    return {};
  }
  return createIndex(row, 0, parent_entry->children[static_cast<std::size_t>(row)].get());
}

QModelIndex CategoryTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const Entry* entry = static_cast<Entry*>(child.internalPointer());
  Entry* parent_entry = entry->parent;
  // Top-level entries have the root as parent, which Qt represents by an invalid index.
  if (parent_entry == nullptr || parent_entry == root_.get()) return {};
  return createIndex(parent_entry->Row(), 0, parent_entry);
}

int CategoryTreeModel::rowCount(const QModelIndex& parent) const {
  // Only items in column 0 have children.
  if (parent.column() > 0) return 0;
  const Entry* entry = EntryOf(parent);
  return entry == nullptr ? 0 : static_cast<int>(entry->children.size());
}

int CategoryTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant CategoryTreeModel::data(const QModelIndex& index, int role) const {
  const TNodeObject* object = ObjectOf(index);
  if (object == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(object->GetCaption(index.column()));
    case kImageIndexRole:
      // Unlike the task list, every entry gets its icon.
      return object->GetImageIndex();
    case kNodeObjectRole:
      return QVariant::fromValue(static_cast<void*>(const_cast<TNodeObject*>(object)));
    default:
      return {};
  }
}

}  // namespace zembra::tasks
