// Finding entries of the main window's explorer as a user would see them.
#pragma once

#include <QModelIndex>
#include <QTreeView>

#include "tasks/task_models.h"
#include "tasks/task_objects.h"
#include "ui/data_module.h"

namespace zembra::testing {

// The explorer entry showing `node`, searched depth first; invalid when none does.
inline QModelIndex FindNode(const QTreeView& explorer, const tasks::TNodeObject* node,
                            const QModelIndex& parent = {}) {
  QAbstractItemModel* model = explorer.model();
  for (int row = 0; row < model->rowCount(parent); ++row) {
    const QModelIndex index = model->index(row, 0, parent);
    if (index.data(tasks::kNodeObjectRole).value<void*>() == node) return index;
    if (QModelIndex found = FindNode(explorer, node, index); found.isValid()) return found;
  }
  return {};
}

// The category every other one lives under.
inline tasks::TConvertedNode* RootCategory(const ui::TdmGlobal& module) {
  for (tasks::TNodeObject* node : module.Explorer().ChildrenOf(nullptr)) {
    auto* category = dynamic_cast<tasks::TConvertedNode*>(node);
    if (category != nullptr && category->IsRoot()) return category;
  }
  return nullptr;
}

}  // namespace zembra::testing
