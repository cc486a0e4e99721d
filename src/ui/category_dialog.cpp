// The category dialog: a name and a folder, for a new category or one being changed. It can
// only be accepted while neither holds just blanks, and it hands back both trimmed.
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialog_support.h"
#include "ui/dialogs.h"

namespace zembra::ui {

class TFormCategory : public QDialog {
  Q_OBJECT

 public:
  TFormCategory(QWidget* parent, bool is_new);

  QString Name() const { return edtName_->text().trimmed(); }
  QString Folder() const { return edtPath_->text().trimmed(); }
  void SetValues(const QString& name, const QString& folder);

 private:
  void UpdateAccept();

  QLineEdit* edtName_ = nullptr;
  QLineEdit* edtPath_ = nullptr;
  QPushButton* add_ = nullptr;
};

TFormCategory::TFormCategory(QWidget* parent, bool is_new) : QDialog(parent) {
  setObjectName(QStringLiteral("FormCategory"));
  setWindowTitle(is_new ? tr("New Category") : tr("Category Properties"));

  edtName_ = new QLineEdit(this);
  edtName_->setObjectName(QStringLiteral("edtName"));
  FolderEdit folder = MakeFolderEdit(this, QStringLiteral("edtPath"), tr("路径:"),
                                     [] { return DefaultOutputFolder(); });
  edtPath_ = folder.edit;

  add_ = new QPushButton(tr("添加"), this);
  add_->setObjectName(QStringLiteral("btnAdd"));
  add_->setDefault(true);
  auto* cancel = new QPushButton(tr("放弃"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  connect(add_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(edtName_, &QLineEdit::textChanged, this, &TFormCategory::UpdateAccept);
  connect(edtPath_, &QLineEdit::textChanged, this, &TFormCategory::UpdateAccept);

  auto* name_label = new QLabel(tr("名称"), this);
  name_label->setBuddy(edtName_);
  auto* path_label = new QLabel(tr("路径:"), this);
  path_label->setBuddy(edtPath_);
  auto* fields = new QGridLayout;
  fields->addWidget(name_label, 0, 0);
  fields->addWidget(edtName_, 0, 1);
  fields->addWidget(path_label, 1, 0);
  fields->addWidget(folder.row, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(add_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  UpdateAccept();
}

void TFormCategory::SetValues(const QString& name, const QString& folder) {
  edtName_->setText(name);
  edtPath_->setText(folder);
}

void TFormCategory::UpdateAccept() { add_->setEnabled(!Name().isEmpty() && !Folder().isEmpty()); }

bool RunCategory(QWidget* parent, std::string& name, std::string& folder, bool is_new) {
  TFormCategory form(parent, is_new);
  if (!is_new) form.SetValues(QString::fromStdString(name), QString::fromStdString(folder));
  FixSizeAndCentre(form);
  // Enter in a field accepts through the default button, which is disabled while a field is
  // blank; nothing else can accept the dialog, so the values are never blank here.
  if (form.exec() != QDialog::Accepted) return false;
  name = form.Name().toStdString();
  folder = form.Folder().toStdString();
  return true;
}

}  // namespace zembra::ui

#include "category_dialog.moc"
