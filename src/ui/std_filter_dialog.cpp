// The standard filters dialog: flips, a rotation, negation and a drawn box, each switched on
// by its check box. It can only be accepted while at least one is on; the degrees are open
// only while rotating and the box's fields only while drawing a box.
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/color_box.h"
#include "ui/dialog_support.h"
#include "ui/filter_dialogs.h"
#include "ui/filter_form.h"

namespace zembra::ui {

// Edits a TVideoStdFilter: Fill copies it into the controls and Read copies the controls back.
// RunFilterForm drives both around the dialog.
class TFormStdFilter : public QDialog {
  Q_OBJECT

 public:
  explicit TFormStdFilter(QWidget* parent);

  void Fill(const filters::TVideoStdFilter& filter);
  void Read(filters::TVideoStdFilter& filter) const;

 private:
  // Every check box runs UpdateControls when toggled. This includes the setChecked calls in Fill,
  // so enabling follows both clicks and loaded values.
  QCheckBox* MakeCheck(const char* object_name, const QString& caption);
  void UpdateControls();

  QCheckBox* chkVFlip_ = nullptr;
  QCheckBox* chkHFlip_ = nullptr;
  QCheckBox* chkRotate_ = nullptr;
  QSpinBox* edtDegree_ = nullptr;
  QCheckBox* chkNegate_ = nullptr;
  QCheckBox* chkDrawBox_ = nullptr;
  QFrame* pnlBox_ = nullptr;
  QSpinBox* edtX_ = nullptr;
  QSpinBox* edtY_ = nullptr;
  QSpinBox* edtWidth_ = nullptr;
  QSpinBox* edtHeight_ = nullptr;
  TColorBox* cbColor_ = nullptr;
  QPushButton* ok_ = nullptr;
};

QCheckBox* TFormStdFilter::MakeCheck(const char* object_name, const QString& caption) {
  auto* check = new QCheckBox(caption, this);
  check->setObjectName(QLatin1StringView(object_name));
  connect(check, &QCheckBox::toggled, this, &TFormStdFilter::UpdateControls);
  return check;
}

TFormStdFilter::TFormStdFilter(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormStdFilter"));
  setWindowTitle(QStringLiteral("Standar Filters"));

  chkVFlip_ = MakeCheck("chkVFlip", tr("Vertical Flip"));
  chkHFlip_ = MakeCheck("chkHFlip", tr("Horizontal Flip"));
  chkRotate_ = MakeCheck("chkRotate", tr("Rotate"));
  edtDegree_ = MakeSpin(this, "edtDegree", 0, 359, 45);
  chkNegate_ = MakeCheck("chkNegate", tr("Negate"));
  chkDrawBox_ = MakeCheck("chkDrawBox", tr("Draw Box"));

  pnlBox_ = new QFrame(this);
  pnlBox_->setObjectName(QStringLiteral("pnlBox"));
  pnlBox_->setFrameShape(QFrame::StyledPanel);
  edtX_ = MakeSpin(pnlBox_, "edtX");
  edtY_ = MakeSpin(pnlBox_, "edtY");
  edtWidth_ = MakeSpin(pnlBox_, "edtWidth");
  edtHeight_ = MakeSpin(pnlBox_, "edtHeight");
  // The colour box sits inside pnlBox_, so it is enabled and disabled together with the box's spin
  // boxes.
  cbColor_ = new TColorBox(pnlBox_, false);
  cbColor_->setObjectName(QStringLiteral("cbColor"));

  // The OK button is kept so that UpdateControls can block accepting while no filter is switched
  // on.
  const DialogButtons buttons = MakeDialogButtons(*this, tr("Ok"), tr("Cancel"));
  ok_ = buttons.ok;

  auto* degree_label = new QLabel(tr("Degrees"), this);
  degree_label->setBuddy(edtDegree_);
  auto* rotate = new QHBoxLayout;
  rotate->addWidget(chkRotate_);
  rotate->addSpacing(12);
  rotate->addWidget(degree_label);
  rotate->addWidget(edtDegree_);
  rotate->addStretch(1);

  // Each caption and its field take two grid columns: the caption goes at column*2 and the field
  // at column*2+1. For example, Y at column 1 puts its caption in grid column 2 and its spin box
  // in column 3.
  auto* box = new QGridLayout(pnlBox_);
  const auto add_field = [&](int row, int column, const QString& caption, QWidget* field) {
    auto* label = new QLabel(caption, pnlBox_);
    label->setBuddy(field);
    box->addWidget(label, row, column * 2);
    box->addWidget(field, row, column * 2 + 1);
  };
  add_field(0, 0, QStringLiteral("X"), edtX_);
  add_field(0, 1, QStringLiteral("Y"), edtY_);
  add_field(1, 0, tr("Width"), edtWidth_);
  add_field(1, 1, tr("Height"), edtHeight_);
  add_field(2, 0, tr("Color"), cbColor_);
  // Only the field columns, 1 and 3, stretch, so extra width goes to the spin boxes and not the
  // captions.
  box->setColumnStretch(1, 1);
  box->setColumnStretch(3, 1);
  box->setColumnMinimumWidth(2, 0);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(chkVFlip_);
  layout->addWidget(chkHFlip_);
  layout->addLayout(rotate);
  layout->addWidget(chkNegate_);
  layout->addWidget(chkDrawBox_);
  layout->addWidget(pnlBox_);
  layout->addSpacing(6);
  layout->addLayout(buttons.row);
  // All check boxes start unchecked, so OK, the degrees field and the box panel all begin disabled
  // until Fill or the user switches something on.
  UpdateControls();
}

// The degrees and box values are loaded even when their switch is off, so they are ready when the
// user turns it on.
void TFormStdFilter::Fill(const filters::TVideoStdFilter& filter) {
  chkVFlip_->setChecked(filter.VerticalFilp());
  chkHFlip_->setChecked(filter.HorizontalFilip());
  chkNegate_->setChecked(filter.Negate());
  chkRotate_->setChecked(filter.Rotate());
  chkDrawBox_->setChecked(filter.DrawBox());
  edtDegree_->setValue(filter.Degree());
  edtX_->setValue(filter.BX());
  edtY_->setValue(filter.BY());
  edtWidth_->setValue(filter.BWidth());
  edtHeight_->setValue(filter.BHeight());
  cbColor_->SetColorName(QString::fromStdString(filter.BColor()));
}

// Every value is written back, including those in disabled controls. Switching rotation or the box
// off therefore keeps its degrees, position, size and colour in the filter.
void TFormStdFilter::Read(filters::TVideoStdFilter& filter) const {
  filter.SetVerticalFilp(chkVFlip_->isChecked());
  filter.SetHorizontalFilip(chkHFlip_->isChecked());
  filter.SetNegate(chkNegate_->isChecked());
  filter.SetRotate(chkRotate_->isChecked());
  filter.SetDrawBox(chkDrawBox_->isChecked());
  filter.SetDegree(edtDegree_->value());
  filter.SetBX(edtX_->value());
  filter.SetBY(edtY_->value());
  filter.SetBWidth(edtWidth_->value());
  filter.SetBHeight(edtHeight_->value());
  filter.SetBColor(cbColor_->ColorName().toStdString());
}

// The degrees field follows Rotate and the box panel follows Draw Box. OK needs at least one of
// the five switches on.
void TFormStdFilter::UpdateControls() {
  edtDegree_->setEnabled(chkRotate_->isChecked());
  pnlBox_->setEnabled(chkDrawBox_->isChecked());
  ok_->setEnabled(chkVFlip_->isChecked() || chkHFlip_->isChecked() || chkRotate_->isChecked() ||
                  chkNegate_->isChecked() || chkDrawBox_->isChecked());
}

bool RunStdFilterDialog(QWidget* parent, filters::TVideoStdFilter& filter,
                        filters::FilterDialogMode mode) {
  return RunFilterForm<TFormStdFilter>(parent, filter, mode);
}

}  // namespace zembra::ui

#include "std_filter_dialog.moc"
