// The subtitle dialog: a subtitle file burned into the picture with a font file, a colour and
// the subtitle file's code page. It can only be accepted while both files exist and the
// subtitle file can be read: without a code page it must be UTF-8, otherwise the code page
// must read it. A file that is not UTF-8 chosen while no code page is set gets one proposed,
// since the media libraries would otherwise refuse the whole conversion when it starts.
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

#include "filters/subtitle_charset.h"
#include "ui/color_box.h"
#include "ui/dialog_support.h"
#include "ui/file_name_edit.h"
#include "ui/filter_dialogs.h"
#include "ui/filter_form.h"

namespace zembra::ui {

class TFormSubtitleFilter : public QDialog {
  Q_OBJECT

 public:
  explicit TFormSubtitleFilter(QWidget* parent);

  void Fill(const filters::TSubtitleFilter& filter);
  void Read(filters::TSubtitleFilter& filter) const;

 private:
  QString CodePage() const { return cbbCodePage_->currentText().trimmed(); }
  void SubtitleChanged();
  void UpdateAccept();

  QLineEdit* edtSubtitle_ = nullptr;
  QLineEdit* edtFont_ = nullptr;
  TColorBox* cbColor_ = nullptr;
  QComboBox* cbbCodePage_ = nullptr;
  QLabel* lblCodePageHint_ = nullptr;
  QPushButton* ok_ = nullptr;
  // The start of the subtitle file named in the edit, read once per path.
  QString sample_path_;
  std::string sample_;
  // The code page proposed for that file, while it is the one in the field.
  QString proposed_;
  bool filling_ = false;
};

namespace {

constexpr std::array<const char*, 67> kCodePages = {
    "ISO-2022-JP",
    "ISO-2022-JP-1",
    "ISO-2022-JP-2",
    "ISO-8859-1",
    "ISO-8859-2",
    "ISO-8859-3",
    "ISO-8859-4",
    "ISO-8859-5",
    "ISO-8859-6",
    "ISO-8859-7",
    "ISO-8859-8",
    "ISO-8859-9",
    "ISO-8859-10",
    "ISO-8859-13",
    "ISO-8859-14",
    "ISO-8859-15",
    "ISO-8859-16",
    "KOI8-R",
    "KOI8-U",
    "KOI8-RU",
    "cp1250",
    "cp1251",
    "cp1252",
    "cp1253",
    "cp1254",
    "cp1255",
    "cp1256",
    "cp1257",
    "cp850",
    "cp862",
    "cp866",
    "cp932",
    "cp1131",
    "EUC-JP",
    "SHIFT_JIS",
    "EUC-CN",
    "HZ",
    "GBK",
    "CP936",
    "GB18030",
    "EUC-TW",
    "BIG5",
    "CP950",
    "BIG5-HKSCS",
    "ISO-2022-CN",
    "ISO-2022-CN-EXT",
    "EUC-KR",
    "CP949",
    "ISO-2022-KR",
    "JOHAB",
    "VISCII",
    "TCVN",
    "CP1258",
    "UTF-8",
    "UCS-2",
    "UCS-2BE",
    "UCS-2LE",
    "UCS-4",
    "UCS-4BE",
    "UCS-4LE",
    "UTF-16",
    "UTF-16BE",
    "UTF-16LE",
    "UTF-32",
    "UTF-32BE",
    "UTF-32LE",
    "UTF-7",
};

}  // namespace

TFormSubtitleFilter::TFormSubtitleFilter(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormSubtitleFilter"));
  setWindowTitle(tr("字幕"));

  FileNameEdit subtitle =
      MakeFileNameEdit(this, QStringLiteral("edtSubtitle"), tr("文件路径"),
                       QStringLiteral("SSA Files(*.ssa);;ASS Files(*.ass);;SRT Files(*.srt);;"
                                      "Other Subtitle Files(*.txt)"));
  edtSubtitle_ = subtitle.edit;
  FileNameEdit font = MakeFileNameEdit(this, QStringLiteral("edtFont"), tr("字体路径"),
                                       QString::fromLatin1(kFontFileFilter), SystemFontFolder());
  edtFont_ = font.edit;
  cbColor_ = new TColorBox(this, true);
  cbColor_->setObjectName(QStringLiteral("cbColor"));
  cbColor_->SetColor(TColorBox::kYellow);
  cbbCodePage_ = new QComboBox(this);
  cbbCodePage_->setObjectName(QStringLiteral("cbbCodePage"));
  cbbCodePage_->setEditable(true);
  cbbCodePage_->setInsertPolicy(QComboBox::NoInsert);
  cbbCodePage_->setMaxVisibleItems(20);
  for (const char* name : kCodePages) cbbCodePage_->addItem(QString::fromLatin1(name));
  cbbCodePage_->setCurrentIndex(-1);
  cbbCodePage_->setEditText(QString());
  lblCodePageHint_ = new QLabel(this);
  lblCodePageHint_->setObjectName(QStringLiteral("lblCodePageHint"));
  lblCodePageHint_->setWordWrap(true);
  // Room for two lines kept at all times, so the dialog does not change size under the user.
  lblCodePageHint_->setMinimumHeight(lblCodePageHint_->fontMetrics().lineSpacing() * 2);
  lblCodePageHint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  const DialogButtons buttons = MakeDialogButtons(*this, tr("确定"), tr("放弃"));
  ok_ = buttons.ok;
  connect(edtSubtitle_, &QLineEdit::textChanged, this, &TFormSubtitleFilter::SubtitleChanged);
  connect(edtFont_, &QLineEdit::textChanged, this, &TFormSubtitleFilter::UpdateAccept);
  connect(cbbCodePage_, &QComboBox::editTextChanged, this, &TFormSubtitleFilter::UpdateAccept);

  auto* subtitle_label = new QLabel(tr("文件路径"), this);
  subtitle_label->setBuddy(edtSubtitle_);
  auto* font_label = new QLabel(tr("字体路径"), this);
  font_label->setBuddy(edtFont_);
  auto* color_label = new QLabel(tr("字体颜色"), this);
  color_label->setBuddy(cbColor_);
  auto* code_page_label = new QLabel(tr("代码页"), this);
  code_page_label->setBuddy(cbbCodePage_);

  auto* look = new QHBoxLayout;
  look->addWidget(cbColor_, 1);
  look->addSpacing(12);
  look->addWidget(code_page_label);
  look->addWidget(cbbCodePage_, 1);
  auto* fields = new QGridLayout;
  fields->addWidget(subtitle_label, 0, 0);
  fields->addWidget(subtitle.row, 0, 1);
  fields->addWidget(font_label, 1, 0);
  fields->addWidget(font.row, 1, 1);
  fields->addWidget(color_label, 2, 0);
  fields->addLayout(look, 2, 1);
  fields->addWidget(lblCodePageHint_, 3, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addSpacing(6);
  layout->addLayout(buttons.row);
  UpdateAccept();
}

void TFormSubtitleFilter::Fill(const filters::TSubtitleFilter& filter) {
  // The stored code page stands; nothing is proposed over it.
  filling_ = true;
  edtSubtitle_->setText(QString::fromStdString(filter.SubtitleFile()));
  edtFont_->setText(QString::fromStdString(filter.FontFile()));
  cbColor_->SetColor(filter.FontColor());
  cbbCodePage_->setEditText(QString::fromStdString(filter.CodePage()));
  filling_ = false;
  UpdateAccept();
}

void TFormSubtitleFilter::Read(filters::TSubtitleFilter& filter) const {
  filter.SetSubtitleFile(edtSubtitle_->text().toStdString());
  filter.SetFontFile(edtFont_->text().toStdString());
  filter.SetFontColor(cbColor_->Color());
  filter.SetCodePage(CodePage().toStdString());
}

void TFormSubtitleFilter::SubtitleChanged() {
  const QString path = edtSubtitle_->text();
  if (path != sample_path_) {
    sample_path_ = path;
    sample_ = NamesExistingFile(*edtSubtitle_) ? filters::ReadSubtitleSample(path.toStdString())
                                               : std::string();
    proposed_.clear();
    if (!filling_ && CodePage().isEmpty() && !filters::IsUtf8Text(sample_)) {
      const std::vector<std::string> candidates =
          filters::CodePageCandidates(filters::LocaleCodeset());
      const QString proposal =
          QString::fromStdString(filters::ProposeCodePage(sample_, candidates));
      if (!proposal.isEmpty()) {
        const int listed = cbbCodePage_->findText(proposal, Qt::MatchFixedString);
        proposed_ = listed >= 0 ? cbbCodePage_->itemText(listed) : proposal;
        cbbCodePage_->setEditText(proposed_);
      }
    }
  }
  UpdateAccept();
}

void TFormSubtitleFilter::UpdateAccept() {
  if (filling_) return;
  const bool files = NamesExistingFile(*edtSubtitle_) && NamesExistingFile(*edtFont_);
  // Whether the subtitle file can be read as the code page field says; nothing to say about a
  // file that is not there.
  const QString code_page = CodePage();
  QString problem;
  if (NamesExistingFile(*edtSubtitle_)) {
    if (code_page.isEmpty()) {
      if (!filters::IsUtf8Text(sample_)) {
        problem = tr("字幕文件不是UTF-8编码，请在“代码页”中选择它的编码。");
      }
    } else if (!filters::DecodesAs(sample_, code_page.toStdString())) {
      problem = tr("代码页 %1 不能读取这个字幕文件。").arg(code_page);
    }
  }
  if (!problem.isEmpty()) {
    lblCodePageHint_->setText(problem);
  } else if (!proposed_.isEmpty() && code_page == proposed_) {
    lblCodePageHint_->setText(tr("字幕文件不是UTF-8编码，已选择代码页 %1。").arg(proposed_));
  } else {
    lblCodePageHint_->clear();
  }
  ok_->setEnabled(files && problem.isEmpty());
}

bool RunSubtitleFilterDialog(QWidget* parent, filters::TSubtitleFilter& filter,
                             filters::FilterDialogMode mode) {
  return RunFilterForm<TFormSubtitleFilter>(parent, filter, mode);
}

}  // namespace zembra::ui

#include "subtitle_filter_dialog.moc"
