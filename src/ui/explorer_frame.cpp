/*
 * Builds the category tree frame: one QTreeView showing the CategoryTreeModel through an
 * ImageListProxy, so every index the view handles is a proxy index and each lookup by node maps
 * the model's index through mapFromSource first. When the focus moves in the view, the model is
 * told with SetSelected, then NodeSelected is emitted. The context menu and double-click editing
 * depend on the option bits, and the menu also needs a non-null category menu. With
 * kNoConvertingNode the converting entry is hidden at construction and again whenever rows are
 * inserted.
 */
#include "ui/explorer_frame.h"

#include <QHeaderView>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>
#include <exception>

#include "tasks/task_objects.h"
#include "ui/image_list_proxy.h"
#include "ui/message_boxes.h"

namespace zembra::ui {

TFrameExplorer::TFrameExplorer(tasks::CategoryTreeModel& model, const QList<QIcon>& images,
                               QMenu* category_menu, int options, QWidget* parent)
    : QWidget(parent), model_(model), category_menu_(category_menu), options_(options) {
  setObjectName(QStringLiteral("FrameExplorer"));
  // The proxy is a child of this frame and sits between the model and the view.
  proxy_ = new ImageListProxy(images, this);
  proxy_->setSourceModel(&model_);

  tree_ = new QTreeView(this);
  tree_->setObjectName(QStringLiteral("vstExplorer"));
  tree_->setModel(proxy_);
  tree_->header()->hide();
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  tree_->expandAll();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tree_);

  // Hidden flags belong to row positions in the view, and inserted rows shift those positions, so
  // the converting row is found again after each insertion.
  if ((options_ & kNoConvertingNode) != 0) {
    HideConvertingNode();
    connect(proxy_, &QAbstractItemModel::rowsInserted, this, [this] { HideConvertingNode(); });
  }
  // The model learns of the new focus before NodeSelected goes out, so handlers of the signal
  // already see the model's selection.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            tasks::TNodeObject* node = NodeObjectAt(current);
            model_.SetSelected(node);
            emit NodeSelected(node);
          });
  connect(tree_, &QWidget::customContextMenuRequested, this, &TFrameExplorer::ShowMenu);
  connect(tree_, &QAbstractItemView::doubleClicked, this, [this] { EditCurrent(); });
}

TFrameExplorer::~TFrameExplorer() = default;

// Only top-level rows are scanned. Each row is set hidden or shown according to whether its node
// is a TConvertingNode, so the result does not depend on earlier calls.
void TFrameExplorer::HideConvertingNode() {
  for (int row = 0; row < proxy_->rowCount(); ++row) {
    const bool converting =
        dynamic_cast<tasks::TConvertingNode*>(NodeObjectAt(proxy_->index(row, 0))) != nullptr;
    tree_->setRowHidden(row, QModelIndex(), converting);
  }
}

void TFrameExplorer::SelectNode(tasks::TNodeObject* node) {
  const QModelIndex index = proxy_->mapFromSource(model_.IndexOf(node));
  // An invalid mapped index leaves the focus as it is.
  if (!index.isValid()) return;
  // Moving the current index fires currentChanged, so the model's selection and NodeSelected
  // follow as they do for a click.
  tree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  tree_->scrollTo(index);
}

tasks::TNodeObject* TFrameExplorer::CurrentNode() const {
  return NodeObjectAt(tree_->selectionModel()->currentIndex());
}

void TFrameExplorer::ExpandNode(tasks::TNodeObject* node) {
  tree_->expand(proxy_->mapFromSource(model_.IndexOf(node)));
}

void TFrameExplorer::RefreshNode(tasks::TNodeObject* node) {
  tree_->update(proxy_->mapFromSource(model_.IndexOf(node)));
}

// The right-clicked entry becomes the focused one, which the menu's commands act on; only
// category entries have a menu.
void TFrameExplorer::ShowMenu(const QPoint& position) {
  if ((options_ & kNoMenuNoEditing) != 0 || category_menu_ == nullptr) return;
  const QModelIndex index = tree_->indexAt(position);
  // The dynamic_cast limits the menu to TConvertedNode entries; any other entry, or empty space,
  // gets no menu.
  auto* category = dynamic_cast<tasks::TConvertedNode*>(NodeObjectAt(index));
  if (category == nullptr) return;
  // The focus moves before exec, so the model already selects the right-clicked category when a
  // menu command runs.
  if (tree_->selectionModel()->currentIndex() != index) {
    tree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  }
  category_menu_->exec(tree_->viewport()->mapToGlobal(position));
}

void TFrameExplorer::EditCurrent() {
  if ((options_ & kNoMenuNoEditing) != 0) return;
  tasks::TNodeObject* node = CurrentNode();
  if (node == nullptr) return;
  // A failing Edit is reported with an "ERROR:" prefix instead of leaving the double-click slot as
  // an exception.
  try {
    node->Edit();
  } catch (const std::exception& failure) {
    ShowError(std::string("ERROR:") + failure.what());
  }
}

}  // namespace zembra::ui
