// The logo dialog: a picture and the place of its top-left corner. It can only be accepted
// while a file exists at the picture's path.
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/dialog_support.h"
#include "ui/file_name_edit.h"
#include "ui/filter_dialogs.h"
#include "ui/filter_form.h"

namespace zembra::ui {

// Declared in this source file and used only by RunLogoFilterDialog below; the moc include at the
// end of the file processes its Q_OBJECT.
class TFormLogoFilter : public QDialog {
  Q_OBJECT

 public:
  explicit TFormLogoFilter(QWidget* parent);

  // Fill copies a filter's place and path into the controls; Read writes the controls back into a
  // filter.
  void Fill(const filters::TLogoFilter& filter);
  void Read(filters::TLogoFilter& filter) const;

 private:
  // Enables OK only while the path edit names an existing file.
  void UpdateAccept();

  QLineEdit* edtLogo_ = nullptr;
  QSpinBox* edtX2_ = nullptr;
  QSpinBox* edtY2_ = nullptr;
  QPushButton* ok_ = nullptr;
};

TFormLogoFilter::TFormLogoFilter(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormLogoFilter"));
  setWindowTitle(tr("添加LOGO"));

  FileNameEdit logo = MakeFileNameEdit(this, QStringLiteral("edtLogo"), tr("选择文件"),
                                       QStringLiteral("PNG files (*.png)"));
  edtLogo_ = logo.edit;
  edtX2_ = MakeSpin(this, "edtX2");
  edtY2_ = MakeSpin(this, "edtY2");

  const DialogButtons buttons = MakeDialogButtons(*this, tr("确定"), tr("放弃"));
  ok_ = buttons.ok;
  // Every text change, whether typed or set by code, rechecks the path, so OK follows the edit at
  // all times.
  connect(edtLogo_, &QLineEdit::textChanged, this, &TFormLogoFilter::UpdateAccept);

  auto* file_label = new QLabel(tr("选择文件"), this);
  file_label->setBuddy(edtLogo_);
  auto* x_label = new QLabel(QStringLiteral("X"), this);
  x_label->setBuddy(edtX2_);
  auto* y_label = new QLabel(QStringLiteral("Y"), this);
  y_label->setBuddy(edtY2_);
  auto* place = new QHBoxLayout;
  place->addWidget(x_label);
  place->addWidget(edtX2_, 1);
  place->addSpacing(12);
  place->addWidget(y_label);
  place->addWidget(edtY2_, 1);
  // The trailing stretch keeps the two spin boxes from spreading over the whole row.
  place->addStretch(1);
  auto* fields = new QGridLayout;
  fields->addWidget(file_label, 0, 0);
  fields->addWidget(logo.row, 0, 1);
  fields->addLayout(place, 1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addSpacing(6);
  layout->addLayout(buttons.row);
  // Run once here so OK matches the initial, empty path before any Fill.
  UpdateAccept();
}

void TFormLogoFilter::Fill(const filters::TLogoFilter& filter) {
  edtX2_->setValue(filter.X());
  edtY2_->setValue(filter.Y());
  // The path is set last; its textChanged runs UpdateAccept, so OK is rechecked against the filled
  // path.
  edtLogo_->setText(QString::fromStdString(filter.LogoFile()));
}

void TFormLogoFilter::Read(filters::TLogoFilter& filter) const {
  filter.SetX(edtX2_->value());
  filter.SetY(edtY2_->value());
  filter.SetLogoFile(edtLogo_->text().toStdString());
}

void TFormLogoFilter::UpdateAccept() { ok_->setEnabled(NamesExistingFile(*edtLogo_)); }

bool RunLogoFilterDialog(QWidget* parent, filters::TLogoFilter& filter,
                         filters::FilterDialogMode mode) {
  return RunFilterForm<TFormLogoFilter>(parent, filter, mode);
}

}  // namespace zembra::ui

#include "logo_filter_dialog.moc"
