// The question before tasks are deleted, with what to delete on disk besides: by default the
// converted files go and the sources stay.
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/dialog_support.h"
#include "ui/dialogs.h"

namespace zembra::ui {

// Asks whether to delete the selected tasks. Its only results are the states of its two check
// boxes, read after exec through DeleteSource and DeleteTarget.
class TFormDelete : public QDialog {
  Q_OBJECT

 public:
  explicit TFormDelete(QWidget* parent);

  // These read the boxes directly, so they are valid only while the form lives. RunDelete reads
  // them after exec returns, before the form leaves scope.
  bool DeleteSource() const { return chkSource_->isChecked(); }
  bool DeleteTarget() const { return chkTarget_->isChecked(); }

 private:
  QCheckBox* chkSource_ = nullptr;
  QCheckBox* chkTarget_ = nullptr;
};

TFormDelete::TFormDelete(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormDelete"));
  setWindowTitle(tr("提示框"));

  auto* icon = new QLabel(this);
  const int icon_size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()
                      ->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this)
                      .pixmap(icon_size, icon_size));
  auto* question = new QLabel(tr("删除所选？？"), this);
  question->setObjectName(QStringLiteral("lblQuestion"));
  chkSource_ = new QCheckBox(tr("删除原文件"), this);
  chkSource_->setObjectName(QStringLiteral("chkSource"));
  chkSource_->setChecked(false);
  chkTarget_ = new QCheckBox(tr("删除转换完的文件"), this);
  chkTarget_->setObjectName(QStringLiteral("chkTarget"));
  chkTarget_->setChecked(true);

  auto* yes = new QPushButton(tr("是"), this);
  yes->setObjectName(QStringLiteral("btnYes"));
  // As the default button, Yes is what Enter presses.
  yes->setDefault(true);
  auto* no = new QPushButton(tr("否"), this);
  no->setObjectName(QStringLiteral("btnNo"));
  connect(yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);

  auto* choices = new QVBoxLayout;
  choices->addWidget(question);
  choices->addSpacing(6);
  choices->addWidget(chkSource_);
  choices->addWidget(chkTarget_);
  auto* body = new QHBoxLayout;
  body->addWidget(icon, 0, Qt::AlignTop);
  body->addSpacing(8);
  body->addLayout(choices, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(yes);
  buttons->addWidget(no);
  buttons->addStretch(1);
  // Made with this as its parent, the layout becomes the dialog's layout, which FixSizeAndCentre
  // sizes from; the inner layouts added to it become its children.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  yes->setFocus();
}

// Outputs are written only on acceptance. Rejection, by No, Escape or closing the window, returns
// false and leaves both flags as the caller set them.
bool RunDelete(QWidget* parent, bool& delete_source, bool& delete_target) {
  TFormDelete form(parent);
  // Called after the constructor has built the layout, since the fixed size comes from that
  // layout.
  FixSizeAndCentre(form);
  if (form.exec() != QDialog::Accepted) return false;
  delete_source = form.DeleteSource();
  delete_target = form.DeleteTarget();
  return true;
}

}  // namespace zembra::ui

#include "delete_dialog.moc"
