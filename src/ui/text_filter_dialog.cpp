// The text dialog: a text drawn over the picture with a font file, a colour, a size and a
// place. It can only be accepted while the text holds more than blanks and a file exists at
// the font's path. The text travels as the memo's lines, each ended by CR LF.
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QVBoxLayout>
#include <limits>

#include "ui/color_box.h"
#include "ui/dialog_support.h"
#include "ui/file_name_edit.h"
#include "ui/filter_dialogs.h"
#include "ui/filter_form.h"

namespace zembra::ui {

class TFormTextFilter : public QDialog {
  Q_OBJECT

 public:
  explicit TFormTextFilter(QWidget* parent);

  void Fill(const filters::TOverlayTextFilter& filter);
  void Read(filters::TOverlayTextFilter& filter) const;

 private:
  void UpdateAccept();

  // Holds the text as lines; Tab moves focus instead of typing a tab.
  QPlainTextEdit* mmoText_ = nullptr;
  QLineEdit* edtFont_ = nullptr;
  TColorBox* cbbColor_ = nullptr;
  // Hidden, but Fill and Read still carry its colour, so a filter's background colour survives a
  // round trip.
  TColorBox* cbbBack_ = nullptr;
  // The place is clamped at 0 below, with no upper bound but the int range.
  QSpinBox* edtX_ = nullptr;
  QSpinBox* edtY_ = nullptr;
  QSpinBox* edtSize_ = nullptr;
  QPushButton* ok_ = nullptr;
};

namespace {

// The memo's lines, each followed by CR LF; a last line break ends the last line and does not
// start another.
std::string LinesText(const QString& memo) {
  // An empty memo gives an empty text, not a lone CR LF.
  if (memo.isEmpty()) return {};
  QStringList lines = memo.split(QLatin1Char('\n'));
  // Only one trailing empty piece is dropped. "a\nb\n" splits into a, b and an empty piece, and
  // gives "a\r\nb\r\n". "a\n\n" keeps one empty line and gives "a\r\n\r\n".
  if (lines.back().isEmpty()) lines.removeLast();
  QString text;
  for (const QString& line : lines) text += line + QStringLiteral("\r\n");
  // The text leaves as UTF-8 through toStdString.
  return text.toStdString();
}

QString MemoText(const std::string& text) {
  QString memo = QString::fromStdString(text);
  // CR LF is folded first, so the lone-CR pass below does not turn each CR LF into two breaks.
  memo.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  memo.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // Drops the single ending break that LinesText adds. "a\r\nb\r\n" becomes "a\nb", and LinesText
  // turns that back into the same text.
  if (memo.endsWith(QLatin1Char('\n'))) memo.chop(1);
  return memo;
}

}  // namespace

TFormTextFilter::TFormTextFilter(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormTextFilter"));
  setWindowTitle(tr("文字水印"));

  mmoText_ = new QPlainTextEdit(this);
  mmoText_->setObjectName(QStringLiteral("mmoText"));
  mmoText_->setTabChangesFocus(true);
  // A few lines of text at a glance.
  mmoText_->setFixedHeight(mmoText_->fontMetrics().lineSpacing() * 5 + 2 * mmoText_->frameWidth() +
                           8);
  // The helper returns both the line edit and the row that holds it; the row goes into the grid
  // and the edit is watched.
  FileNameEdit font = MakeFileNameEdit(this, QStringLiteral("edtFont"), tr("字体文件"),
                                       QString::fromLatin1(kFontFileFilter), SystemFontFolder());
  edtFont_ = font.edit;
  cbbColor_ = new TColorBox(this, true);
  cbbColor_->setObjectName(QStringLiteral("cbbColor"));
  cbbColor_->SetColor(TColorBox::kYellow);
  // The text is drawn without a background; the colour still travels with the filter.
  cbbBack_ = new TColorBox(this, true);
  cbbBack_->setObjectName(QStringLiteral("cbbBack"));
  cbbBack_->SetColor(TColorBox::kBlue);
  cbbBack_->hide();
  edtX_ = MakeSpin(this, "edtX", 0, std::numeric_limits<int>::max(), 0);
  edtY_ = MakeSpin(this, "edtY", 0, std::numeric_limits<int>::max(), 0);
  edtSize_ = MakeSpin(this, "edtSize", 1, 72, 16);
  // From the default of 16 the arrows go 32, 48, 64 and then stop at the maximum of 72.
  edtSize_->setSingleStep(16);

  const DialogButtons buttons = MakeDialogButtons(*this, tr("确定"), tr("放弃"));
  ok_ = buttons.ok;
  // Only the text and the font path decide acceptance; colours, size and place cannot make the
  // dialog unacceptable.
  connect(mmoText_, &QPlainTextEdit::textChanged, this, &TFormTextFilter::UpdateAccept);
  connect(edtFont_, &QLineEdit::textChanged, this, &TFormTextFilter::UpdateAccept);

  auto* text_label = new QLabel(tr("在右侧\n输入文字"), this);
  text_label->setBuddy(mmoText_);
  text_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* font_label = new QLabel(tr("字体文件"), this);
  font_label->setBuddy(edtFont_);
  auto* color_label = new QLabel(tr("字体颜色"), this);
  color_label->setBuddy(cbbColor_);
  auto* place_label = new QLabel(QStringLiteral("X,Y"), this);
  place_label->setBuddy(edtX_);
  auto* size_label = new QLabel(tr("字体大小"), this);
  size_label->setBuddy(edtSize_);

  auto* look = new QHBoxLayout;
  look->addWidget(cbbColor_, 1);
  look->addSpacing(12);
  look->addWidget(size_label);
  look->addWidget(edtSize_);
  auto* place = new QHBoxLayout;
  place->addWidget(edtX_, 1);
  place->addWidget(edtY_, 1);
  place->addStretch(1);

  auto* fields = new QGridLayout;
  fields->addWidget(text_label, 0, 0);
  fields->addWidget(mmoText_, 0, 1);
  fields->addWidget(font_label, 1, 0);
  fields->addWidget(font.row, 1, 1);
  fields->addWidget(color_label, 2, 0);
  fields->addLayout(look, 2, 1);
  fields->addWidget(place_label, 3, 0);
  fields->addLayout(place, 3, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addSpacing(6);
  layout->addLayout(buttons.row);
  // Runs once so the OK button starts disabled while the memo is empty and no font is chosen.
  UpdateAccept();
}

void TFormTextFilter::Fill(const filters::TOverlayTextFilter& filter) {
  // Setting the memo and the font path fires their textChanged signals, so UpdateAccept re-judges
  // the filled values.
  mmoText_->setPlainText(MemoText(filter.Text()));
  edtSize_->setValue(filter.FontSize());
  edtX_->setValue(filter.X());
  edtY_->setValue(filter.Y());
  cbbColor_->SetColor(filter.FontColor());
  cbbBack_->SetColor(filter.BgColor());
  edtFont_->setText(QString::fromStdString(filter.FontFile()));
}

void TFormTextFilter::Read(filters::TOverlayTextFilter& filter) const {
  // The memo is turned back into CR LF lines, so a filter read after Fill keeps its line ends.
  filter.SetText(LinesText(mmoText_->toPlainText()));
  filter.SetFontSize(edtSize_->value());
  filter.SetX(edtX_->value());
  filter.SetY(edtY_->value());
  filter.SetFontColor(cbbColor_->Color());
  filter.SetBgColor(cbbBack_->Color());
  filter.SetFontFile(edtFont_->text().toStdString());
}

void TFormTextFilter::UpdateAccept() {
  // A memo holding only spaces or line breaks trims to empty and keeps OK disabled.
  ok_->setEnabled(!mmoText_->toPlainText().trimmed().isEmpty() && NamesExistingFile(*edtFont_));
}

bool RunTextFilterDialog(QWidget* parent, filters::TOverlayTextFilter& filter,
                         filters::FilterDialogMode mode) {
  return RunFilterForm<TFormTextFilter>(parent, filter, mode);
}

}  // namespace zembra::ui

#include "text_filter_dialog.moc"
