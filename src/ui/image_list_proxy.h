// Icons for views over the task models.
//
// The node objects name their icon by an index into one of the data module's image lists
// (kImageIndexRole) and know nothing of pictures; this proxy turns that index into the
// decoration a view paints, and passes everything else through unchanged.
#pragma once

#include <QIcon>
#include <QIdentityProxyModel>
#include <QList>
#include <utility>

#include "tasks/task_objects.h"

namespace zembra::ui {

class ImageListProxy : public QIdentityProxyModel {
 public:
  ImageListProxy(QList<QIcon> images, QObject* parent)
      : QIdentityProxyModel(parent), images_(std::move(images)) {}

  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DecorationRole) return QIdentityProxyModel::data(index, role);
    bool known = false;
    const int image = QIdentityProxyModel::data(index, tasks::kImageIndexRole).toInt(&known);
    if (!known || image < 0 || image >= images_.size()) return {};
    return images_.at(image);
  }

 private:
  QList<QIcon> images_;
};

// The node object behind a row of a view over one of the task models (through the proxy or not).
inline tasks::TNodeObject* NodeObjectAt(const QModelIndex& index) {
  if (!index.isValid()) return nullptr;
  return static_cast<tasks::TNodeObject*>(index.data(tasks::kNodeObjectRole).value<void*>());
}

}  // namespace zembra::ui
