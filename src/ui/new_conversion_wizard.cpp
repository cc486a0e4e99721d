/*
 * Builds the new-conversion wizard: a settings page where the source is either a probed file or a
 * scanned DVD title range, an output category and profile and a save path, plus an optional page
 * of video filters. Source, category, profile and filter changes run through SourceChanged,
 * CategoryChanged, ProfileChanged and FiltersChanged, which refresh the preview, the default save
 * path, the destination info and the settings page's completeness. File probing and disc scanning
 * go through a BackgroundJob whose busy state disables the tab in use, shows a busy cursor and
 * blocks closing. Finish checks the target and fills options_ from the profile;
 * GetConversionSettings then reads options_ as Finish left it and packs the task's settings.
 */
#include "ui/new_conversion_wizard.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWizardPage>
#include <filesystem>
#include <utility>

#include "app/configuration.h"
#include "dvd/dvd_info.h"
#include "dvd/dvd_stream.h"
#include "media/byte_stream.h"
#include "media/media_loader.h"
#include "media/probe.h"
#include "profiles/profile.h"
#include "ui/background_job.h"
#include "ui/dialog_support.h"
#include "ui/dvd_drive_box.h"
#include "ui/frame_preview.h"
#include "ui/frame_video_info.h"
#include "ui/message_boxes.h"
#include "ui/profile_editor.h"

namespace zembra::ui {
namespace {

// The time bar's selection is counted in whole seconds, while the convert options take
// microseconds.
constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;

// The source browser's filter list as the user has always seen it: pairs of a display name
// and its patterns. Qt wants the patterns blank-separated inside the display name's
// parentheses, and "*" for all files.
constexpr char kSourceFilter[] =
    "Video "
    "Files(*.flv;*.wmv;*.mp4;*.avi;*.mkv;*.mpg;*.mpeg;*.mov;*.3gp;*.3gpp;*.3g2;*.vob;*.ts;*.mts;"
    "*.mt2s;*.asf;*.mpeg;*.m4v;*.swf;*.dv)|*.flv;*.wmv;*.mp4;*.avi;*.mkv;*.mpg;*.mpeg;*.mov;*."
    "3gp;*.3gpp;*.3g2;*.vob;*.ts;*.mts;*.mt2s;*.asf;*.m4v;*.swf;*.dv|Picture "
    "Files(*.bmp;*.jpg;*.gif;*.tiff;*.png)|*.bmp;*.jpg;*.gif;*.tiff;*.png|Audio Files "
    "(*.wav;*.mp3;*.wma;*.mp4;*.m4a;*.amr;*.mka;*.mp2;*.ac3)|*.wav;*.mp3;*.wma;*.mp4;*.m4a;*.amr;*"
    ".mka;*.mp2;*.ac3|All Files(*.*)|*.*";

// Trace: "Picture Files(*.bmp;*.jpg)|*.bmp;*.jpg" gives "Picture Files (*.bmp *.jpg)". The
// parenthesised list in the display half is cut off and the second half supplies the patterns. An
// odd trailing part without a partner is dropped by the i + 1 test, and a display half without "("
// keeps its whole text, since left() with -1 returns the whole string.
QString QtFilterList(const QString& pairs) {
  const QStringList parts = pairs.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString name = parts[i].left(parts[i].indexOf(QLatin1Char('('))).trimmed();
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    if (patterns == QLatin1StringView("*.*")) patterns = QStringLiteral("*");
    filters << QStringLiteral("%1 (%2)").arg(name, patterns);
  }
  return filters.join(QStringLiteral(";;"));
}

// `path` with its extension (from the last dot of its file name on) replaced by `extension`,
// or with `extension` appended when it has none.
QString ChangeFileExt(const QString& path, const QString& extension) {
  // With no slash, lastIndexOf gives -1, so name_start is 0. A dot before name_start lies in a
  // folder name and counts as no extension. Examples: "/x/clip.avi" with ".mp4" gives
  // "/x/clip.mp4", and "/a.b/clip" gives "/a.b/clip.mp4".
  const qsizetype name_start = path.lastIndexOf(QLatin1Char('/')) + 1;
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return (dot >= name_start ? path.left(dot) : path) + extension;
}

QString WithTrailingSeparator(QString folder) {
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

// Whether `a` and `b` name the same file, also through links and "..".
bool SameFile(const QString& a, const QString& b) {
  // weakly_canonical also resolves a target that does not exist yet. Any error counts as "not the
  // same file", so Finish does not stop on this check alone.
  std::error_code error;
  const auto first = std::filesystem::weakly_canonical(a.toStdString(), error);
  if (error) return false;
  const auto second = std::filesystem::weakly_canonical(b.toStdString(), error);
  return !error && first == second;
}

// The buddy link lets a mnemonic in the caption move focus to the field beside it.
QLabel* Caption(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

// A minimum contents length of 4 keeps the short number lists narrow; callers widen the profile
// and title lists afterwards.
QComboBox* DropDownList(const char* object_name, QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->setObjectName(QLatin1StringView(object_name));
  list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  list->setMinimumContentsLength(4);
  return list;
}

// "1" to `count`.
void FillNumbers(QComboBox& list, int count) {
  // Blocked, so clearing and refilling fires no index change; callers choose the current entry
  // themselves. A count of 0 or less leaves the list empty.
  const QSignalBlocker blocker(&list);
  list.clear();
  for (int i = 1; i <= count; ++i) list.addItem(QString::number(i));
}

}  // namespace

// The start is always set, even at 0. Example: a selection of 10 to 70 with a maximum of
// 30,000,000 gives a start of 10,000,000 and a length of 60,000,000, capped to 30,000,000. An end
// of 0, or one not after the start, leaves the recording time as it was.
void ApplyTimeRange(engine::TAVConvertOptions& options, int sel_start, int sel_end,
                    std::int64_t max_recording_time) {
  const std::int64_t start = sel_start;
  const std::int64_t end = sel_end;
  options.SetStartTime(start * kMicrosecondsPerSecond);
  // An end at or before the start is no end: the time bar refuses to set one.
  if (end > 0 && end > start) {
    const std::int64_t length = (end - start) * kMicrosecondsPerSecond;
    options.SetRecordingTime(length < max_recording_time ? length : max_recording_time);
  }
}

// A DVD title's chapter range registered under its "stream:" address.
struct TFormNewConversion::DvdSource {
  // Members initialise in declaration order, so the stream exists before the registration that
  // takes it, and the registration is destroyed first.
  DvdSource(const std::string& path, int title, int first, int last, int angle)
      : stream(path, title, first, last, angle), registration(stream) {}
  std::string Address() const { return registration.Address(); }

  dvd::TDvdStream stream;
  media::StreamRegistration registration;
};

// The settings page: complete when the wizard says so.
class TFormNewConversion::SettingsPage : public QWizardPage {
 public:
  // UpdateButtons calls Changed, which makes Qt ask isComplete again and so re-enable or disable
  // the Finish and Next buttons.
  SettingsPage(TFormNewConversion& form, QWidget* parent) : QWizardPage(parent), form_(form) {}
  bool isComplete() const override { return form_.SettingsComplete(); }
  void Changed() { emit completeChanged(); }

 private:
  TFormNewConversion& form_;
};

TFormNewConversion::TFormNewConversion(profiles::TAVProfileList& profiles,
                                       const app::TAVConfiguration& configuration, QWidget* parent,
                                       dvd::TDvdCombo::Sources dvd_sources)
    : QWizard(parent),
      profiles_(profiles),
      configuration_(configuration),
      job_(new BackgroundJob(this)) {
  setObjectName(QStringLiteral("FormNewConversion"));
  setWindowTitle(tr("转换向导"));
  setWizardStyle(QWizard::ClassicStyle);
  setOptions(QWizard::NoBackButtonOnStartPage | QWizard::HaveFinishButtonOnEarlyPages);
  setButtonText(QWizard::BackButton, tr("< 返回"));
  setButtonText(QWizard::NextButton, tr("更多设置"));
  setButtonText(QWizard::FinishButton, tr("开始转换(&s)"));
  setButtonText(QWizard::CancelButton, tr("放弃"));

  // Made before the pages, because MakeDvdTab reparents this box and lays it out.
  FCbbDvd_ = new TDvdDriveBox(std::move(dvd_sources));
  setPage(kSettingsPage, MakeSettingsPage());
  setPage(kFilterPage, MakeFilterPage());

  // Creation, in its order: the file tab first; the category picker, fixed on the output
  // folder; the captions of the categories, the first one chosen; the source edit focused;
  // the drive list.
  pgcSource_->setCurrentWidget(tabFile_);
  // The folder default output names are put in (see SourceChanged); it falls back to a folder
  // under home when none is configured.
  category_folder_ = QString::fromStdString(configuration_.OutputFolder());
  if (category_folder_.isEmpty())
    category_folder_ = QDir::homePath() + QStringLiteral("/Conversion");
  {
    const QSignalBlocker blocker(cbbCategory_);
    // Each item keeps the raw category string as its data, which CategoryChanged passes to
    // ProfilesInCategory; only the display text goes through CategoryCaption.
    for (const std::string& caption : profiles_.Categories().Lines()) {
      cbbCategory_->addItem(CategoryCaption(caption), QString::fromStdString(caption));
    }
    // Filled with signals blocked, so CategoryChanged runs once, explicitly, on the next lines,
    // with the list already complete.
    cbbCategory_->setCurrentIndex(cbbCategory_->count() > 0 ? 0 : -1);
  }
  CategoryChanged();
  btnSource_->setFocus();
  FCbbDvd_->Rebuild();

  // The job's busy state drives the wizard's own busy handling and busyChanged signal.
  connect(job_, &BackgroundJob::busyChanged, this, [this](bool busy) { SetBusy(busy); });
  // The tab shown decides what the source is.
  connect(pgcSource_, &QTabWidget::currentChanged, this, [this] { SourceChanged(); });
}

// SetBusy(true) pushed a busy override cursor; this pops it so the application is not left with
// the busy cursor.
TFormNewConversion::~TFormNewConversion() {
  // The preview lets go of a DVD stream before the stream goes.
  FramePreview_->StopVideo();
  // A scan still running is waited for by its job; its result is dropped.
  if (busy_) QApplication::restoreOverrideCursor();
}

QWizardPage* TFormNewConversion::MakeSettingsPage() {
  auto* page = new SettingsPage(*this, this);
  // Kept for UpdateButtons, which signals completeness changes through this page.
  pgSettings_ = page;
  page->setObjectName(QStringLiteral("pgSettings"));
  // The wizard may be finished here already: the filters are optional.
  page->setFinalPage(true);
  page->setTitle(tr("转换向导：先“输入文件” 再选择 “输出配置” 最后点 “开始转换”"));

  pgcSource_ = new QTabWidget(page);
  pgcSource_->setObjectName(QStringLiteral("pgcSource"));
  tabFile_ = MakeFileTab();
  tabDvd_ = MakeDvdTab();
  pgcSource_->addTab(tabFile_, tr("视频文件"));
  pgcSource_->addTab(tabDvd_, tr("DVD"));

  cbbCategory_ = DropDownList("cbbCategory", page);
  cbbProfile_ = DropDownList("cbbProfile", page);
  // Profile descriptions are long, so this list gets more width than the other drop-downs.
  cbbProfile_->setMinimumContentsLength(28);
  btnEditProfile_ = new QToolButton(page);
  btnEditProfile_->setObjectName(QStringLiteral("btnEditProfile"));
  btnEditProfile_->setText(QStringLiteral("…"));
  btnEditProfile_->setToolTip(tr("编辑配置"));
  connect(cbbCategory_, &QComboBox::currentIndexChanged, this, [this] { CategoryChanged(); });
  connect(cbbProfile_, &QComboBox::currentIndexChanged, this, [this] { ProfileChanged(); });
  connect(btnEditProfile_, &QToolButton::clicked, this, [this] { EditProfile(); });

  auto* output = new QGridLayout;
  // Column 2 holds the profile list and takes the spare width.
  output->setColumnStretch(2, 1);
  output->addWidget(Caption(tr("输出配置:"), cbbCategory_, page), 0, 0);
  output->addWidget(cbbCategory_, 0, 1);
  output->addWidget(cbbProfile_, 0, 2);
  output->addWidget(btnEditProfile_, 0, 3);
  // MakeSavePathRow creates edtSavePath_, so it has to run before the next line uses that edit as
  // a caption's buddy.
  QWidget* save_row = MakeSavePathRow();
  output->addWidget(Caption(tr("保存路径:"), edtSavePath_, page), 1, 0);
  output->addWidget(save_row, 1, 1, 1, 3);

  FrameVideoInfoDst_ = new TFrameVideoInfo(page);
  FrameVideoInfoDst_->setObjectName(QStringLiteral("FrameVideoInfoDst"));

  FramePreview_ = new TFramePreview(page);
  FramePreview_->setObjectName(QStringLiteral("FramePreview"));
  FramePreview_->SetCaptions(tr("   预览窗口"), tr("设置开始点"), tr("   起点[0:0:0]  "),
                             tr("设置结束点"), tr("  终点[0:0:0]"));
  FramePreview_->setMinimumSize(360, 300);

  auto* left = new QVBoxLayout;
  left->addWidget(pgcSource_);
  left->addLayout(output);
  left->addWidget(FrameVideoInfoDst_);
  left->addStretch(1);
  auto* layout = new QHBoxLayout(page);
  layout->addLayout(left);
  layout->addWidget(FramePreview_, 1);
  return page;
}

// The file tab's edit is filled only by BrowseSource and SetSourceFile. Every change of its text
// reaches SourceChanged.
QWidget* TFormNewConversion::MakeFileTab() {
  auto* tab = new QWidget;
  tab->setObjectName(QStringLiteral("tabFile"));
  edtSource_ = new QLineEdit(tab);
  edtSource_->setObjectName(QStringLiteral("edtSource"));
  // Only the browse dialog chooses a file: what it takes has been probed.
  edtSource_->setReadOnly(true);
  btnSource_ = new QToolButton(tab);
  btnSource_->setObjectName(QStringLiteral("edtSourceBrowse"));
  btnSource_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  btnSource_->setToolTip(tr("输入文件:"));
  connect(btnSource_, &QToolButton::clicked, this, [this] { BrowseSource(); });
  connect(edtSource_, &QLineEdit::textChanged, this, [this] { SourceChanged(); });

  auto* layout = new QGridLayout(tab);
  layout->addWidget(Caption(tr("输入文件:"), edtSource_, tab), 0, 0);
  layout->addWidget(edtSource_, 0, 1);
  layout->addWidget(btnSource_, 0, 2);
  layout->setColumnStretch(1, 1);
  layout->setRowStretch(1, 1);
  return tab;
}

QWidget* TFormNewConversion::MakeDvdTab() {
  auto* tab = new QWidget;
  tab->setObjectName(QStringLiteral("tabDvd"));
  // The drive box was created in the constructor; here it only gets its parent and place in the
  // layout.
  FCbbDvd_->setParent(tab);
  cbbTitle_ = DropDownList("cbbTitle", tab);
  cbbTitle_->setMinimumContentsLength(12);
  cbbAngle_ = DropDownList("cbbAngle", tab);
  cbbChapter_ = DropDownList("cbbChapter", tab);
  cbbThrough_ = DropDownList("cbbThrough", tab);
  connect(FCbbDvd_, &TDvdDriveBox::driveSelected, this, &TFormNewConversion::DriveSelected);
  connect(cbbTitle_, &QComboBox::currentIndexChanged, this, [this] { TitleChanged(); });
  // Each chapter list passes itself, so ChapterRangeChanged knows which end the user moved.
  connect(cbbChapter_, &QComboBox::currentIndexChanged, this,
          [this] { ChapterRangeChanged(cbbChapter_); });
  connect(cbbThrough_, &QComboBox::currentIndexChanged, this,
          [this] { ChapterRangeChanged(cbbThrough_); });

  auto* layout = new QGridLayout(tab);
  layout->addWidget(Caption(tr("光驱:"), FCbbDvd_, tab), 0, 0);
  layout->addWidget(FCbbDvd_, 0, 1, 1, 3);
  layout->addWidget(Caption(tr("标题:"), cbbTitle_, tab), 1, 0);
  layout->addWidget(cbbTitle_, 1, 1);
  layout->addWidget(Caption(tr("视角:"), cbbAngle_, tab), 1, 2);
  layout->addWidget(cbbAngle_, 1, 3);
  layout->addWidget(Caption(tr("开始节:"), cbbChapter_, tab), 2, 0);
  layout->addWidget(cbbChapter_, 2, 1);
  layout->addWidget(Caption(tr("终了节:"), cbbThrough_, tab), 2, 2);
  layout->addWidget(cbbThrough_, 2, 3);
  layout->setColumnStretch(1, 1);
  layout->setColumnStretch(3, 1);
  return tab;
}

QWidget* TFormNewConversion::MakeSavePathRow() {
  auto* row = new QWidget;
  edtSavePath_ = new QLineEdit(row);
  edtSavePath_->setObjectName(QStringLiteral("edtSavePath"));
  // A file-system model rooted at the top of the file system feeds the completer for typed paths;
  // it is parented to the edit, so it goes with it.
  auto* files = new QFileSystemModel(edtSavePath_);
  files->setRootPath(QString());
  files->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  auto* completer = new QCompleter(files, edtSavePath_);
  edtSavePath_->setCompleter(completer);
  auto* browse = new QToolButton(row);
  browse->setObjectName(QStringLiteral("edtSavePathBrowse"));
  browse->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  browse->setToolTip(tr("保存路径:"));
  // The dialog opens at the typed path, or in the category folder when the edit is empty.
  // Overwrite confirmation is turned off because Finish asks about an existing target itself.
  connect(browse, &QToolButton::clicked, this, [this] {
    const QString current = edtSavePath_->text().trimmed();
    const QString chosen = QFileDialog::getSaveFileName(
        this, tr("保存路径:"), current.isEmpty() ? category_folder_ : current, QString(), nullptr,
        QFileDialog::DontConfirmOverwrite);
    if (!chosen.isEmpty()) edtSavePath_->setText(chosen);
  });
  // Typing a path re-evaluates completeness, since an empty path keeps Finish disabled.
  connect(edtSavePath_, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });

  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(edtSavePath_, 1);
  layout->addWidget(browse);
  return row;
}

QWizardPage* TFormNewConversion::MakeFilterPage() {
  auto* page = new QWizardPage(this);
  pgFilter_ = page;
  page->setObjectName(QStringLiteral("pgFilter"));
  page->setTitle(tr("高级设置"));

  auto* tools = new QToolBar(page);
  tools->setObjectName(QStringLiteral("tbFilters"));
  tools->setIconSize(QSize(20, 20));
  auto* menu = new QMenu(page);
  menu->setObjectName(QStringLiteral("pmNewFilter"));
  // One entry per filter kind: its action name, its menu caption and a factory for a fresh filter.
  struct Kind {
    const char* object_name;
    QString caption;
    std::function<std::unique_ptr<filters::TAVFilter>()> make;
  };
  const Kind kinds[] = {
      {"actNewStdFilter", tr("New Standard Filters"),
       [] { return std::make_unique<filters::TVideoStdFilter>(); }},
      {"actNewLogoFilter", tr("New Logo Filter"),
       [] { return std::make_unique<filters::TLogoFilter>(); }},
      {"actNewTextFilter", tr("New Overlay Text Filter"),
       [] { return std::make_unique<filters::TOverlayTextFilter>(); }},
      {"actNewSubtitleFilter", tr("New Subtitle Filter"),
       [] { return std::make_unique<filters::TSubtitleFilter>(); }},
  };
  for (const Kind& kind : kinds) {
    QAction* action = menu->addAction(kind.caption);
    action->setObjectName(QLatin1StringView(kind.object_name));
    // The factory is copied into the slot, so each click builds a new filter object and hands it
    // to NewFilter.
    connect(action, &QAction::triggered, this, [this, make = kind.make] { NewFilter(make()); });
  }
  auto* btnNewFilter = new QToolButton(page);
  btnNewFilter->setObjectName(QStringLiteral("btnNewFilter"));
  btnNewFilter->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
  btnNewFilter->setToolTip(tr("New Filter"));
  btnNewFilter->setText(tr("新建滤镜"));
  btnNewFilter->setMenu(menu);
  // A click opens the kind menu directly; the button has no action of its own.
  btnNewFilter->setPopupMode(QToolButton::InstantPopup);
  btnEditFilter_ = new QToolButton(page);
  btnEditFilter_->setObjectName(QStringLiteral("btnEditFilter"));
  btnEditFilter_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  btnEditFilter_->setToolTip(tr("Edit Filter"));
  btnEditFilter_->setText(tr("编辑"));
  btnDeleteFilter_ = new QToolButton(page);
  btnDeleteFilter_->setObjectName(QStringLiteral("btnDeleteFilter"));
  btnDeleteFilter_->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  btnDeleteFilter_->setToolTip(tr("Delete Filter"));
  btnDeleteFilter_->setText(tr("删除"));
  // An icon alone does not say what a blank page or a list stands for here.
  for (QToolButton* button : {btnNewFilter, btnEditFilter_, btnDeleteFilter_}) {
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  }
  tools->addWidget(btnNewFilter);
  tools->addWidget(btnEditFilter_);
  tools->addWidget(btnDeleteFilter_);
  connect(btnEditFilter_, &QToolButton::clicked, this, [this] { EditFilter(); });
  connect(btnDeleteFilter_, &QToolButton::clicked, this, [this] { DeleteFilter(); });

  lstFilters_ = new QListWidget(page);
  lstFilters_->setObjectName(QStringLiteral("lstFilters"));
  lstFilters_->setIconSize(QSize(20, 20));
  // Edit and Delete are enabled only while a row is current. They start disabled below because the
  // list starts empty.
  connect(lstFilters_, &QListWidget::currentRowChanged, this, [this] {
    const bool selected = lstFilters_->currentRow() >= 0;
    btnEditFilter_->setEnabled(selected);
    btnDeleteFilter_->setEnabled(selected);
  });
  connect(lstFilters_, &QListWidget::itemDoubleClicked, this, [this] { EditFilter(); });
  btnEditFilter_->setEnabled(false);
  btnDeleteFilter_->setEnabled(false);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(tools);
  layout->addWidget(lstFilters_, 1);
  return page;
}

// --- The source

void TFormNewConversion::SetSourceFile(const QString& path) { edtSource_->setText(path); }

// The tab shown decides. A DVD source is valid when a title in range is chosen. A file source is
// valid only when its path names an existing regular file, not a folder or a missing path.
bool TFormNewConversion::SourceIsValid() const {
  if (pgcSource_->currentWidget() == tabDvd_) return CurrentTitle() != nullptr;
  const QString source = edtSource_->text();
  return !source.isEmpty() && QFileInfo(source).isFile();
}

const dvd::TDvdTitle* TFormNewConversion::CurrentTitle() const {
  // The title entries carry their index into dvd_info_'s titles as data (see DvdScanned); an empty
  // list has no valid data and gives -1.
  const int index = cbbTitle_->currentData().isValid() ? cbbTitle_->currentData().toInt() : -1;
  if (!dvd_info_ || index < 0 || index >= dvd_info_->TitleCount()) return nullptr;
  return &dvd_info_->Title(index);
}

std::unique_ptr<TFormNewConversion::DvdSource> TFormNewConversion::MakeDvdSource() const {
  const dvd::TDvdTitle* title = CurrentTitle();
  if (title == nullptr) return nullptr;
  // Chapters and angle are read from the lists' text; an empty list gives 0 from toInt. Callers
  // that build a preview or task stream catch std::exception around this.
  return std::make_unique<DvdSource>(
      dvd_info_->Path(), title->number, cbbChapter_->currentText().toInt(),
      cbbThrough_->currentText().toInt(), cbbAngle_->currentText().toInt());
}

// The folder the last accepted source came from, while the program runs: the next wizard's
// browse dialog opens there, as the user is likely adding the files of one folder. Read and
// written on the user-interface thread only.
namespace {
// A function-local static, created on first use and kept until the program ends.
QString& LastSourceFolder() {
  static QString folder;
  return folder;
}
}  // namespace

// The dialog opens in the current source's folder, else in the last accepted folder if it is still
// a directory, else in home.
void TFormNewConversion::BrowseSource() {
  const QString current = edtSource_->text();
  QString start = QDir::homePath();
  if (!current.isEmpty()) {
    start = QFileInfo(current).path();
  } else if (!LastSourceFolder().isEmpty() && QFileInfo(LastSourceFolder()).isDir()) {
    start = LastSourceFolder();
  }
  const QString chosen = QFileDialog::getOpenFileName(
      this, tr("输入文件:"), start, QtFilterList(QLatin1StringView(kSourceFilter)));
  if (chosen.isEmpty()) return;
  // Opening a file on a slow disc or share takes a while: probed off this thread.
  auto playable = std::make_shared<bool>(false);
  // Set before Start, so SetBusy disables the file tab for as long as the probe runs.
  busy_tab_ = tabFile_;
  job_->Start(
      [playable, name = chosen.toStdString()] {
        media::LoadMediaLibraries();
        media::TAVProbe probe;
        probe.SetFileName(name);
        probe.SetActive(true);
        *playable = probe.Active() && (probe.HasVideo() || probe.HasAudio());
      },
      [this, playable, chosen](std::exception_ptr) {
        if (!*playable) {
          ShowError(tr("不支持的文件格式").toStdString());
          return;
        }
        // Only playable files move the remembered folder. Setting the text on the next line
        // triggers SourceChanged.
        LastSourceFolder() = QFileInfo(chosen).path();
        edtSource_->setText(chosen);
      });
}

void TFormNewConversion::SourceChanged() {
  // The preview: the source when there is one, else nothing. A DVD stream is released only
  // once the preview has let go of it.
  FramePreview_->StopVideo();
  // The old DVD stream goes only after StopVideo on the line before it, so the preview never reads
  // a released stream.
  preview_stream_.reset();
  const bool dvd = pgcSource_->currentWidget() == tabDvd_;
  if (SourceIsValid()) {
    QString address;
    if (dvd) {
      try {
        // SourceIsValid has already confirmed a title, so a stream is made. If making it throws,
        // address stays empty and no preview opens.
        preview_stream_ = MakeDvdSource();
        address = QString::fromStdString(preview_stream_->Address());
      } catch (const std::exception& failure) {
        ShowError(failure.what());
      }
    } else {
      address = edtSource_->text();
    }
    if (!address.isEmpty()) FramePreview_->OpenVideoFile(address);
  }

  // The default output name, in the category's folder.
  profiles::TAVProfile* profile = CurrentProfile();
  const QString extension =
      profile != nullptr ? QString::fromStdString(profile->Extension()) : QString();
  QString save_path = edtSavePath_->text();
  if (!dvd && SourceIsValid()) {
    save_path = ChangeFileExt(edtSource_->text(), extension);
  } else if (dvd && CurrentTitle() != nullptr) {
    save_path = QStringLiteral("%1_%2").arg(DiscName()).arg(CurrentTitle()->number) + extension;
  }
  if (!save_path.trimmed().isEmpty()) {
    save_path = WithTrailingSeparator(category_folder_) + QFileInfo(save_path).fileName();
  }
  edtSavePath_->setText(save_path);
  UpdateButtons();
}

// The volume label when the disc has one. Otherwise the folder name, stepping past a VIDEO_TS
// folder: "/media/MOVIE/VIDEO_TS" gives "MOVIE". With no disc scanned, the result is empty.
QString TFormNewConversion::DiscName() const {
  if (!dvd_info_) return QString();
  if (!dvd_info_->VolumeLabel().empty()) return QString::fromStdString(dvd_info_->VolumeLabel());
  // A VIDEO_TS folder has no label: the folder that holds it names the disc.
  QFileInfo place(QString::fromStdString(dvd_info_->Path()));
  if (place.fileName().compare(QLatin1StringView("VIDEO_TS"), Qt::CaseInsensitive) == 0) {
    place = QFileInfo(place.path());
  }
  return place.fileName();
}

// --- Profiles

profiles::TAVProfile* TFormNewConversion::CurrentProfile() const {
  // The entry's data is the raw profile pointer stored by CategoryChanged; no entry means no
  // profile.
  if (cbbProfile_->currentIndex() < 0) return nullptr;
  return static_cast<profiles::TAVProfile*>(cbbProfile_->currentData().value<void*>());
}

// An entry that CategoryChanged disabled is not usable. If the list's model is not a
// QStandardItemModel, nothing counts as usable.
bool TFormNewConversion::ProfileUsable() const {
  const int index = cbbProfile_->currentIndex();
  if (index < 0) return false;
  const auto* model = qobject_cast<const QStandardItemModel*>(cbbProfile_->model());
  return model != nullptr && model->item(index) != nullptr && model->item(index)->isEnabled();
}

void TFormNewConversion::CategoryChanged() {
  {
    // Blocked, so the refill does not call ProfileChanged for each entry; it runs once at the end.
    const QSignalBlocker blocker(cbbProfile_);
    cbbProfile_->clear();
    auto* model = qobject_cast<QStandardItemModel*>(cbbProfile_->model());
    int first_usable = -1;
    for (profiles::TAVProfile* profile :
         profiles_.ProfilesInCategory(cbbCategory_->currentData().toString().toStdString())) {
      cbbProfile_->addItem(QString::fromStdString(profile->Description()),
                           QVariant::fromValue(static_cast<void*>(profile)));
      const int row = cbbProfile_->count() - 1;
      // A profile the loaded libraries cannot run is shown, with the reason, but not offered.
      const profiles::ProfileAvailability availability = profile->Availability();
      if (!availability.available) {
        model->item(row)->setEnabled(false);
        cbbProfile_->setItemData(row, QString::fromStdString(availability.reason), Qt::ToolTipRole);
      } else if (first_usable < 0) {
        first_usable = row;
      }
    }
    // Prefers the first runnable profile. When none is runnable it shows the first entry anyway,
    // so its reason appears and Finish stays off; an empty category leaves no entry.
    cbbProfile_->setCurrentIndex(first_usable >= 0 ? first_usable
                                                   : (cbbProfile_->count() > 0 ? 0 : -1));
  }
  ProfileChanged();
}

void TFormNewConversion::ProfileChanged() {
  profiles::TAVProfile* profile = CurrentProfile();
  FrameVideoInfoDst_->ClearVideoInfo();
  // The destination pane is cleared and then filled from whichever audio and video profile types
  // the current profile has.
  if (const auto* audio = dynamic_cast<const profiles::TAVCustomAudioProfile*>(profile)) {
    FrameVideoInfoDst_->FillAudioInfo(*audio);
  } else {
    FrameVideoInfoDst_->ClearAudioInfo();
  }
  if (const auto* video = dynamic_cast<const profiles::TAVCustomVideoProfile*>(profile)) {
    FrameVideoInfoDst_->FillVideoInfo(*video);
  }
  const QString save_path = edtSavePath_->text().trimmed();
  // Only the extension of an existing path changes. An empty path stays empty until a source
  // supplies a name.
  if (profile != nullptr && !save_path.isEmpty()) {
    edtSavePath_->setText(ChangeFileExt(save_path, QString::fromStdString(profile->Extension())));
  }
  btnEditProfile_->setEnabled(profile != nullptr && profile->IsEditable());
  // The tooltip shows the unavailability reason only while the current entry is one of the
  // disabled ones.
  cbbProfile_->setToolTip(
      ProfileUsable() || cbbProfile_->currentIndex() < 0
          ? QString()
          : cbbProfile_->itemData(cbbProfile_->currentIndex(), Qt::ToolTipRole).toString());
  UpdateButtons();
}

void TFormNewConversion::EditProfile() {
  // The editor returns the profile to show afterwards, which may be null.
  profiles::TAVProfile* shown = EditProfiles(this, profiles_, CurrentProfile());
  SelectProfile(shown);
}

void TFormNewConversion::SelectProfile(profiles::TAVProfile* profile) {
  // The editor may have deleted or moved profiles: the lists are always filled again.
  int category = cbbCategory_->currentIndex();
  // The pointer is trusted only while profiles_ still lists it; otherwise it is dropped and the
  // current category is kept.
  if (profile != nullptr && profiles_.IndexOf(*profile) >= 0) {
    // The category is matched against the raw strings stored as item data, ignoring case.
    const int found = cbbCategory_->findData(QString::fromStdString(profile->Category()),
                                             Qt::UserRole, Qt::MatchFixedString);
    if (found >= 0) category = found;
  } else {
    profile = nullptr;
  }
  {
    const QSignalBlocker blocker(cbbCategory_);
    // Blocked, so CategoryChanged runs exactly once below, even when the index does not change;
    // the profile list is refilled after every edit.
    cbbCategory_->setCurrentIndex(category);
  }
  CategoryChanged();
  if (profile == nullptr) return;
  const int entry = cbbProfile_->findData(QVariant::fromValue(static_cast<void*>(profile)));
  // The index is moved only when it differs, because moving it triggers ProfileChanged.
  if (entry >= 0 && entry != cbbProfile_->currentIndex()) cbbProfile_->setCurrentIndex(entry);
}

// --- DVD

void TFormNewConversion::DriveSelected(int index) {
  // Picking the same drive again is ignored while its scan stands. A failed scan resets dvd_index_
  // to -1, which lets the same entry retry.
  if (index < 0 || index == dvd_index_) return;
  dvd_index_ = index;
  FramePreview_->StopVideo();
  preview_stream_.reset();
  // The old disc's description goes now, so its titles must not stay offered.
  ClearTitles();
  dvd_info_.reset();
  SourceChanged();

  // The scan's result is shared between the job's two callbacks; the work callback fills it and
  // the finish callback takes it.
  auto scanned = std::make_shared<std::unique_ptr<dvd::TDvdInfo>>();
  busy_tab_ = tabDvd_;
  job_->Start(
      [scanned, path = FCbbDvd_->Drive()] { *scanned = std::make_unique<dvd::TDvdInfo>(path); },
      [this, scanned](std::exception_ptr failure) {
        // A thrown exception or an empty result both end in the error box, and the title lists
        // stay empty.
        if (failure != nullptr || !*scanned) {
          // Picking the same entry again tries again, once the disc is back in.
          dvd_index_ = -1;
          ShowError(tr("打不开DVD 请弹出光驱关闭光驱重试").toStdString());
          return;
        }
        DvdScanned(std::move(*scanned));
      });
}

void TFormNewConversion::DvdScanned(std::unique_ptr<dvd::TDvdInfo> info) {
  dvd_info_ = std::move(info);
  {
    const QSignalBlocker blocker(cbbTitle_);
    cbbTitle_->clear();
    for (int i = 0; i < dvd_info_->TitleCount(); ++i) {
      const dvd::TDvdTitle& title = dvd_info_->Title(i);
      // Caption trace: index 0 with 1 h 2 min 3 s gives "1(01:02:03)". The data is the index that
      // CurrentTitle reads.
      cbbTitle_->addItem(
          QString::asprintf("%d(%.2d:%.2d:%.2d)", i + 1, title.hours, title.minutes, title.seconds),
          i);
    }
    // Parked at -1 with signals blocked, so setting 0 below is a real change and fires
    // TitleChanged.
    cbbTitle_->setCurrentIndex(-1);
  }
  if (cbbTitle_->count() > 0) {
    cbbTitle_->setCurrentIndex(0);  // the title change follows
  } else {
    // A disc without titles still refreshes the preview, the save path and the buttons.
    SourceChanged();
  }
}

void TFormNewConversion::ClearTitles() {
  for (QComboBox* list : {cbbTitle_, cbbAngle_, cbbChapter_, cbbThrough_}) {
    const QSignalBlocker blocker(list);
    list->clear();
  }
}

void TFormNewConversion::TitleChanged() {
  const dvd::TDvdTitle* title = CurrentTitle();
  if (title == nullptr) return;
  FillNumbers(*cbbAngle_, title->angle_count);
  if (cbbAngle_->count() > 0) cbbAngle_->setCurrentIndex(0);
  FillNumbers(*cbbChapter_, title->ChapterCount());
  FillNumbers(*cbbThrough_, title->ChapterCount());
  if (title->ChapterCount() > 0) {
    // Blocked, so ChapterRangeChanged does not run while the default full range, first to last
    // chapter, is set.
    const QSignalBlocker first(cbbChapter_);
    const QSignalBlocker last(cbbThrough_);
    cbbChapter_->setCurrentIndex(0);
    cbbThrough_->setCurrentIndex(cbbThrough_->count() - 1);
  }
  SourceChanged();
}

void TFormNewConversion::ChapterRangeChanged(QComboBox* moved) {
  // Keeps the first chapter at or before the last one by moving the other list to the moved one.
  // Example: with 2 to 5, choosing 7 as the first sets the last to 7; choosing 1 as the last while
  // the first is 2 sets the first to 1.
  if (cbbChapter_->currentIndex() <= cbbThrough_->currentIndex()) return;
  QComboBox* other = moved == cbbChapter_ ? cbbThrough_ : cbbChapter_;
  const QSignalBlocker blocker(other);
  other->setCurrentIndex(moved->currentIndex());
}

// --- Filters

void TFormNewConversion::NewFilter(std::unique_ptr<filters::TAVFilter> filter) {
  // A cancelled dialog drops the new filter. filters_ and the list rows stay parallel, with the
  // same order and count.
  if (!filter->NewByDialog()) return;
  auto* item = new QListWidgetItem(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                   QString::fromStdString(filter->GetFilterName()));
  filters_.push_back(std::move(filter));
  lstFilters_->addItem(item);
  lstFilters_->setCurrentItem(item);
  FiltersChanged();
}

void TFormNewConversion::EditFilter() {
  const int row = lstFilters_->currentRow();
  // The row indexes filters_, so a row outside it is ignored.
  if (row < 0 || row >= static_cast<int>(filters_.size())) return;
  if (filters_[static_cast<std::size_t>(row)]->EditByDialog()) FiltersChanged();
}

void TFormNewConversion::DeleteFilter() {
  const int row = lstFilters_->currentRow();
  if (row < 0 || row >= static_cast<int>(filters_.size())) return;
  // The row and its filter are removed at the same index to keep both in step.
  delete lstFilters_->takeItem(row);
  filters_.erase(filters_.begin() + row);
  FiltersChanged();
}

void TFormNewConversion::FiltersChanged() {
  // The preview always gets a graph built from the whole filter list, so edits, additions and
  // deletions show at once.
  FramePreview_->SetVideoFilters(QString::fromStdString(filters::BuildFilterGraph(filters_)));
}

// --- State, finishing, settings

bool TFormNewConversion::Busy() const { return busy_; }

bool TFormNewConversion::SettingsComplete() const {
  // Finish stays off while a job runs, and until there is a valid source, a non-blank save path
  // and a runnable profile.
  return !busy_ && SourceIsValid() && !edtSavePath_->text().trimmed().isEmpty() && ProfileUsable();
}

void TFormNewConversion::UpdateButtons() {
  // pgSettings_ is only ever the SettingsPage made in MakeSettingsPage, so the cast holds.
  if (pgSettings_ != nullptr) static_cast<SettingsPage*>(pgSettings_)->Changed();
}

void TFormNewConversion::SetBusy(bool busy) {
  // A repeated state is ignored, so the override cursor is pushed and popped in pairs.
  if (busy == busy_) return;
  busy_ = busy;
  // Only the tab whose job runs is disabled; busy_tab_ is cleared once the job is done.
  if (busy_tab_ != nullptr) busy_tab_->setEnabled(!busy);
  if (busy) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
  } else {
    QApplication::restoreOverrideCursor();
    busy_tab_ = nullptr;
  }
  UpdateButtons();
  emit busyChanged(busy);
}

void TFormNewConversion::closeEvent(QCloseEvent* event) {
  // While a job runs, the window's close button does nothing.
  if (Busy()) {
    event->ignore();
    return;
  }
  QWizard::closeEvent(event);
}

void TFormNewConversion::done(int result) {
  // Cancel, Finish and Escape all come here; while busy, each is ignored. An accepted result
  // closes the wizard only if Finish succeeds.
  if (Busy()) return;
  if (result == QDialog::Accepted && !Finish()) return;
  QWizard::done(result);
}

bool TFormNewConversion::Finish() {
  if (!SettingsComplete()) return false;
  const QString target = edtSavePath_->text().trimmed();
  const bool dvd = pgcSource_->currentWidget() == tabDvd_;
  // The checks run in order: same file as the source, then a folder, then an existing file, which
  // needs the user's consent to overwrite.
  if (!dvd && SameFile(target, edtSource_->text())) {
    ShowError(tr("保存路径不能是输入文件。").toStdString());
    return false;
  }
  const QFileInfo target_info(target);
  if (target_info.isDir()) {
    ShowError(tr("保存路径是一个文件夹，请输入文件名。").toStdString());
    return false;
  }
  if (target_info.exists() && !ShowConfirm(tr("%1 已存在，要覆盖吗？").arg(target).toStdString())) {
    return false;
  }
  if (dvd) {
    // Made now, so that a title that cannot be read keeps the wizard open.
    try {
      // Kept in task_stream_ for GetConversionSettings, which then does not have to build it
      // again.
      task_stream_ = MakeDvdSource();
    } catch (const std::exception& failure) {
      ShowError(failure.what());
      return false;
    }
  }

  options_.SetInputFormat({});
  const std::int32_t configured = configuration_.PerformanceOptions().ThreadCount();
  // The configured thread count, or the machine's ideal count when it is automatic, never below 1.
  options_.SetThreadCount(configured != app::kAutomaticThreadCount
                              ? configured
                              : std::max(1, QThread::idealThreadCount()));
  // SettingsComplete has just required a runnable entry, and ApplyTo writes the profile's settings
  // into options_.
  CurrentProfile()->ApplyTo(options_);
  return true;
}

std::unique_ptr<tasks::TConversionSettings> TFormNewConversion::GetConversionSettings() {
  // The preview releases its DVD stream before that stream is dropped.
  FramePreview_->StopVideo();
  preview_stream_.reset();
  auto settings = std::make_unique<tasks::TConversionSettings>();
  if (pgcSource_->currentWidget() == tabDvd_) {
    // Built here only when Finish did not build one; with no title chosen, the source address
    // stays empty.
    if (!task_stream_) task_stream_ = MakeDvdSource();
    const dvd::TDvdTitle* title = CurrentTitle();
    settings->SetSourceFile(task_stream_ ? task_stream_->Address() : std::string());
    settings->SetSourceType(tasks::TAVSourceType::stDvd);
    settings->SetDvdDriver(dvd_info_ ? dvd_info_->Path() : std::string());
    settings->SetDvdTitle(title != nullptr ? title->number : 0);
    settings->SetDvdChapter(cbbChapter_->currentText().toInt());
    settings->SetDvdThrough(cbbThrough_->currentText().toInt());
    settings->SetDvdAngle(cbbAngle_->currentText().toInt());
    settings->SetDvdVolume(dvd_info_ ? dvd_info_->VolumeLabel() : std::string());
  } else {
    settings->SetSourceFile(edtSource_->text().toStdString());
    settings->SetSourceType(tasks::TAVSourceType::stFile);
  }
  settings->SetTargetFile(edtSavePath_->text().trimmed().toStdString());
  if (const profiles::TAVProfile* profile = CurrentProfile()) {
    settings->SetProfile(profile->Description());
  }
  settings->SetCategoryId(category_id_);

  // The filters and the time range are applied to options_ on each call, from the list and the
  // preview's current selection.
  options_.FilterOptions().SetVideoFilters(filters::BuildFilterGraph(filters_));
  ApplyTimeRange(options_, FramePreview_->SelStart(), FramePreview_->SelEnd(), max_recording_time_);
  settings->SetConvertOptions(options_);
  return settings;
}

}  // namespace zembra::ui
