// The options dialog: a settings tree on the left whose entries each show one page on the
// right. The controls are loaded from the configuration when the dialog opens and written back
// only when it is accepted; saving also applies the priority class at once.
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/dialog_support.h"
#include "ui/dialogs.h"
#include "ui/message_boxes.h"

namespace zembra::ui {

// RunOptions drives the whole flow: it builds a TFormOptions, fills its controls with Load, shows
// it modally, and only when it is accepted copies the controls back with Store and saves the
// configuration. The constructor builds both pages before adding the tree entries, so tree entry i
// and stacked page i match. Both combo boxes use the entry index as the stored number, which is
// why Load clamps the stored value into the entry range and Store writes currentIndex() as it is.
// The slider's value is the priority itself, from 0 to kMaxPriority.
class TFormOptions : public QDialog {
  Q_OBJECT

 public:
  explicit TFormOptions(QWidget* parent);

  void Load(const app::TAVConfiguration& configuration);
  void Store(app::TAVConfiguration& configuration) const;

 private:
  QWidget* MakeGeneralPage();
  QWidget* MakePerformancePage();

  QTreeWidget* tvOptions_ = nullptr;
  QStackedWidget* plOptions_ = nullptr;
  QLineEdit* edtOutputFolder_ = nullptr;
  QCheckBox* chkAlert_ = nullptr;
  QSlider* tbPriority_ = nullptr;
  QComboBox* cbbThreadCnt_ = nullptr;
  QComboBox* cbbSimultaneous_ = nullptr;
};

TFormOptions::TFormOptions(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormOptions"));
  setWindowTitle(tr("设置"));

  tvOptions_ = new QTreeWidget(this);
  tvOptions_->setObjectName(QStringLiteral("tvOptions"));
  tvOptions_->setHeaderHidden(true);
  tvOptions_->setRootIsDecorated(false);
  tvOptions_->setColumnCount(1);
  plOptions_ = new QStackedWidget(this);
  plOptions_->setObjectName(QStringLiteral("plOptions"));

  // Each tree entry shows the page of the same index.
  const QString page_names[] = {tr("General"), tr("Performance")};
  plOptions_->addWidget(MakeGeneralPage());
  plOptions_->addWidget(MakePerformancePage());
  // The order of page_names must follow the addWidget calls above, because the tree entry at index
  // i selects the page at index i.
  for (const QString& name : page_names) tvOptions_->addTopLevelItem(new QTreeWidgetItem({name}));
  connect(tvOptions_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // A null item comes when the current entry is cleared; the page shown then stays as it was.
    if (item != nullptr) plOptions_->setCurrentIndex(tvOptions_->indexOfTopLevelItem(item));
  });
  // As wide as its longest entry, with room for the selection's margins.
  const int tree_width = std::max(fontMetrics().horizontalAdvance(page_names[0]),
                                  fontMetrics().horizontalAdvance(page_names[1])) +
                         6 * fontMetrics().averageCharWidth();
  tvOptions_->setFixedWidth(tree_width);
  // This runs after the connection, so the selection change goes through the same handler and
  // shows the General page.
  tvOptions_->setCurrentItem(tvOptions_->topLevelItem(0));
  tvOptions_->setFocus();

  auto* ok = new QPushButton(tr("确定"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  // As the default button, Enter anywhere in the dialog accepts it and so leads to Store.
  ok->setDefault(true);
  auto* close = new QPushButton(tr("关闭"), this);
  close->setObjectName(QStringLiteral("btnClose"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  auto* panes = new QHBoxLayout;
  panes->addWidget(tvOptions_);
  // The stretch factor gives all spare width to the pages, since the tree's width is fixed.
  panes->addWidget(plOptions_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(panes, 1);
  layout->addLayout(buttons);
}

QWidget* TFormOptions::MakeGeneralPage() {
  auto* page = new QWidget(plOptions_);
  // DefaultOutputFolder is passed as a callable, so it is evaluated only when the helper calls it,
  // not while the page is built.
  FolderEdit folder = MakeFolderEdit(page, QStringLiteral("edtOutputFolder"), tr("输出文件夹"),
                                     [] { return DefaultOutputFolder(); });
  edtOutputFolder_ = folder.edit;
  chkAlert_ = new QCheckBox(tr("完成后右下角提示"), page);
  chkAlert_->setObjectName(QStringLiteral("chkAlert"));
  // The text stands on the left of the box.
  chkAlert_->setLayoutDirection(Qt::RightToLeft);

  auto* label = new QLabel(tr("输出文件夹"), page);
  label->setBuddy(edtOutputFolder_);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(label);
  layout->addWidget(folder.row);
  layout->addSpacing(8);
  auto* alert_row = new QHBoxLayout;
  alert_row->addWidget(chkAlert_);
  alert_row->addStretch(1);
  layout->addLayout(alert_row);
  layout->addStretch(1);
  return page;
}

QWidget* TFormOptions::MakePerformancePage() {
  auto* page = new QWidget(plOptions_);
  tbPriority_ = new QSlider(Qt::Horizontal, page);
  tbPriority_->setObjectName(QStringLiteral("tbPriority"));
  // Page step 1 makes a click on the groove move one tick, matching the tick interval.
  tbPriority_->setRange(0, app::kMaxPriority);
  tbPriority_->setPageStep(1);
  tbPriority_->setTickPosition(QSlider::TicksBelow);
  tbPriority_->setTickInterval(1);
  // The position as a tool tip, both at rest and while the bar is dragged.
  auto show_position = [slider = tbPriority_](int position) {
    slider->setToolTip(QString::number(position));
    // The tip pops up only while the handle is held; keyboard or programmatic changes just update
    // the hover text.
    if (slider->isSliderDown()) {
      QToolTip::showText(QCursor::pos(), slider->toolTip(), slider);
    }
  };
  // With page as the context object, the connection ends when the page is destroyed, so the
  // lambda's captured slider pointer is never used after that.
  connect(tbPriority_, &QSlider::valueChanged, page, show_position);
  // Called once so the hover text exists before the first change, when no valueChanged has fired
  // yet.
  show_position(tbPriority_->value());

  cbbThreadCnt_ = new QComboBox(page);
  cbbThreadCnt_->setObjectName(QStringLiteral("cbbThreadCnt"));
  // Entry index = ThreadCount: 0 automatic, otherwise the count.
  cbbThreadCnt_->addItem(tr("Automatic(use all CPU(s))"));
  // For a maximum of N this yields N+1 entries, indices 0 to N, each index equal to the thread
  // count it stands for.
  for (int count = 1; count <= app::kMaxThreadCount; ++count) {
    cbbThreadCnt_->addItem(QString::number(count));
  }
  cbbThreadCnt_->setCurrentIndex(0);

  cbbSimultaneous_ = new QComboBox(page);
  cbbSimultaneous_->setObjectName(QStringLiteral("cbbSimultaneous"));
  // Entry index = SimultaneousConversions: 0 no limit, otherwise the count.
  cbbSimultaneous_->addItem(tr("不限"));
  for (int count = 1; count <= app::kMaxSimultaneousConversions; ++count) {
    cbbSimultaneous_->addItem(QString::number(count));
  }
  cbbSimultaneous_->setCurrentIndex(0);

  auto* priority_label = new QLabel(tr("线程速度"), page);
  priority_label->setBuddy(tbPriority_);
  auto* low = new QLabel(tr("低"), page);
  low->setObjectName(QStringLiteral("lblLow"));
  auto* high = new QLabel(tr("高"), page);
  high->setObjectName(QStringLiteral("lblHigh"));
  auto* ends = new QHBoxLayout;
  ends->setContentsMargins(0, 0, 0, 0);
  ends->addWidget(low);
  ends->addStretch(1);
  ends->addWidget(high);
  auto* priority = new QVBoxLayout;
  priority->setSpacing(2);
  priority->addWidget(tbPriority_);
  priority->addLayout(ends);

  auto* threads_label = new QLabel(tr("CPU数"), page);
  threads_label->setBuddy(cbbThreadCnt_);
  auto* simultaneous_label = new QLabel(tr("同时转换数"), page);
  simultaneous_label->setBuddy(cbbSimultaneous_);

  auto* layout = new QFormLayout(page);
  layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  layout->addRow(priority_label, priority);
  layout->addRow(threads_label, cbbThreadCnt_);
  layout->addRow(simultaneous_label, cbbSimultaneous_);
  return page;
}

void TFormOptions::Load(const app::TAVConfiguration& configuration) {
  const app::TPerformanceOptions& performance = configuration.PerformanceOptions();
  // Without the clamp an out-of-range stored value would leave no valid entry selected, and Store
  // could write that back; for example, if kMaxThreadCount were 8, a stored 12 selects entry 8.
  cbbThreadCnt_->setCurrentIndex(
      std::clamp(performance.ThreadCount(), app::kAutomaticThreadCount, app::kMaxThreadCount));
  // The slider bounds the value to its own range itself, and the valueChanged this emits refreshes
  // the position tool tip.
  tbPriority_->setValue(performance.ThreadPrority());
  cbbSimultaneous_->setCurrentIndex(std::clamp(performance.SimultaneousConversions(),
                                               app::kUnlimitedConversions,
                                               app::kMaxSimultaneousConversions));
  // fromStdString reads the stored path as UTF-8, the same encoding toStdString writes in Store.
  edtOutputFolder_->setText(QString::fromStdString(configuration.OutputFolder()));
  chkAlert_->setChecked(configuration.ShowAlert());
}

void TFormOptions::Store(app::TAVConfiguration& configuration) const {
  app::TPerformanceOptions& performance = configuration.PerformanceOptions();
  // The index is the count itself, with 0 meaning automatic, as the entries were built.
  performance.SetThreadCount(cbbThreadCnt_->currentIndex());
  performance.SetThreadPrority(tbPriority_->value());
  performance.SetSimultaneousConversions(cbbSimultaneous_->currentIndex());
  configuration.SetOutputFolder(edtOutputFolder_->text().toStdString());
  configuration.SetShowAlert(chkAlert_->isChecked());
}

bool RunOptions(QWidget* parent, app::TAVConfiguration& configuration) {
  TFormOptions form(parent);
  form.Load(configuration);
  FixSizeAndCentre(form);
  // Closing or rejecting returns false and leaves the configuration untouched.
  if (form.exec() != QDialog::Accepted) return false;
  form.Store(configuration);
  try {
    configuration.Save();
  } catch (const app::ConfigurationError& failure) {
    // The values stay in effect for this run; the save at exit tries again.
    ShowError(failure.what());
  }
  // True even when saving failed, because Store has already changed the configuration in memory.
  return true;
}

}  // namespace zembra::ui

#include "options_dialog.moc"
