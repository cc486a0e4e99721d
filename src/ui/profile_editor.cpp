// The profile editor: the categories on the left, the editable profiles of the chosen one
// above the settings panel, and a tool bar to add audio and video profiles, delete one, and
// save all to "Profiles.ini" on the way out. Edits go into the catalogue's profiles at once;
// closing without saving keeps them for this run only.
#include "ui/profile_editor.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <memory>

#include "app/configuration.h"
#include "profiles/profile.h"
#include "profiles/profile_store.h"
#include "ui/data_module.h"
#include "ui/dialog_support.h"
#include "ui/frame_profile.h"
#include "ui/message_boxes.h"

namespace zembra::ui {

using profiles::TAVCustomAudioProfile;
using profiles::TAVCustomVideoProfile;
using profiles::TAVProfile;
using profiles::TAVProfileList;

// Edits the catalogue's profiles in place. Each profile line stores a raw TAVProfile pointer in
// Qt::UserRole, so a line is only valid while its profile is still in list_.
class TFormEditProfile : public QDialog {
  Q_OBJECT

 public:
  TFormEditProfile(QWidget* parent, TAVProfileList& list);
  // The profile list empties its model while the children go; no action is left to update.
  ~TFormEditProfile() override { lstProfile_->model()->disconnect(this); }

  // Opens on `profile`: its category chosen, its line selected and shown.
  void OpenOn(TAVProfile* profile);
  // The profile shown last; null when none was, or when it was deleted.
  TAVProfile* CurrentProfile() const { return FCurrentProfile; }

 private:
  // Builds a tool bar action whose tool tip and status tip are both `hint`. The icon is set only
  // when dmGlobal exists and `image` is below the size of its image list; otherwise the button
  // shows only its caption.
  QAction* MakeAction(const char* object_name, const QString& caption, const QString& hint,
                      int image);
  void FillProfiles();
  void lstCategoryClick();
  void lstProfileClick();
  void ShowLine(int row);
  void NewProfile(std::unique_ptr<TAVCustomAudioProfile> profile);
  void DeleteProfile();
  void SaveAndClose();
  void UpdateActions();
  void UpdateAvailability();

  // The caller's catalogue, which must outlive the dialog. Add and Delete change it at once,
  // before anything is saved.
  TAVProfileList& list_;
  // OpenOn sets it to the profile it is given, even when no line carries that profile. ShowLine
  // sets it to each profile it shows, and DeleteProfile clears it when that profile goes.
  TAVProfile* FCurrentProfile = nullptr;
  // Whether the panel has shown a profile yet.
  bool shown_any_ = false;

  QToolBar* tlbEdit_ = nullptr;
  QAction* actNewMusic_ = nullptr;
  QAction* actNewVideo_ = nullptr;
  QAction* actDelProfile_ = nullptr;
  QAction* actExit_ = nullptr;
  QListWidget* lstCategory_ = nullptr;
  QListWidget* lstProfile_ = nullptr;
  TFrameProfile* FrameProfile_ = nullptr;
  QLabel* lblAvailability_ = nullptr;
};

namespace {

// The line of `list` carrying `profile`, or -1.
int LineOf(const QListWidget& list, const TAVProfile* profile) {
  // Compares the stored pointers one line at a time. A null `profile` matches no line built by
  // MakeLine, so the result is -1.
  for (int row = 0; row < list.count(); ++row) {
    if (list.item(row)->data(Qt::UserRole).value<void*>() == profile) return row;
  }
  return -1;
}

// A null item gives a null profile, so callers can pass an item taken from an empty row.
TAVProfile* ProfileOf(const QListWidgetItem* item) {
  return item != nullptr ? static_cast<TAVProfile*>(item->data(Qt::UserRole).value<void*>())
                         : nullptr;
}

// The pointer is stored untyped as void*, and ProfileOf casts it straight back. Only TAVProfile
// pointers may go in.
QListWidgetItem* MakeLine(TAVProfile& profile) {
  auto* item = new QListWidgetItem(QString::fromStdString(profile.Description()));
  item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(&profile)));
  return item;
}

}  // namespace

QAction* TFormEditProfile::MakeAction(const char* object_name, const QString& caption,
                                      const QString& hint, int image) {
  auto* action = new QAction(caption, this);
  action->setObjectName(QLatin1StringView(object_name));
  action->setToolTip(hint);
  action->setStatusTip(hint);
  if (dmGlobal != nullptr && image < dmGlobal->ToolBarImages().size()) {
    action->setIcon(dmGlobal->ToolBarImages().at(image));
  }
  return action;
}

TFormEditProfile::TFormEditProfile(QWidget* parent, TAVProfileList& list)
    : QDialog(parent), list_(list) {
  setObjectName(QStringLiteral("FormEditProfile"));
  setWindowTitle(tr("输出配置设置"));

  actNewMusic_ = MakeAction("actNewMusic", tr("新建音频配置"), tr("New Audio Profile"),
                            TdmGlobal::kImageNewAudioProfile);
  actNewVideo_ = MakeAction("actNewVideo", tr("新建视频配置"), tr("New Video Profile"),
                            TdmGlobal::kImageNewVideoProfile);
  actDelProfile_ = MakeAction("actDelProfile", tr("删除配置"), tr("Delete Profile"),
                              TdmGlobal::kImageDeleteProfile);
  actExit_ =
      MakeAction("actExit", tr("保存并关闭"), tr("Save and Exit"), TdmGlobal::kImageSaveProfiles);
  tlbEdit_ = new QToolBar(this);
  tlbEdit_->setObjectName(QStringLiteral("tlbEdit"));
  tlbEdit_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  tlbEdit_->setIconSize(QSize(32, 32));
  tlbEdit_->setMovable(false);
  tlbEdit_->setFloatable(false);
  tlbEdit_->addAction(actNewMusic_);
  tlbEdit_->addAction(actNewVideo_);
  tlbEdit_->addAction(actDelProfile_);
  tlbEdit_->addSeparator();
  tlbEdit_->addAction(actExit_);
  // The new profile has no category yet; NewProfile gives it the chosen one before adding it.
  connect(actNewMusic_, &QAction::triggered, this, [this] {
    auto profile = std::make_unique<TAVCustomAudioProfile>();
    profile->SetDescription("New Audio Profile");
    NewProfile(std::move(profile));
  });
  // Passed as a TAVCustomAudioProfile, which compiles only because the video profile derives from
  // it.
  connect(actNewVideo_, &QAction::triggered, this, [this] {
    auto profile = std::make_unique<TAVCustomVideoProfile>();
    profile->SetDescription("New Video Profile");
    NewProfile(std::move(profile));
  });
  connect(actDelProfile_, &QAction::triggered, this, &TFormEditProfile::DeleteProfile);
  connect(actExit_, &QAction::triggered, this, &TFormEditProfile::SaveAndClose);

  lstCategory_ = new QListWidget(this);
  lstCategory_->setObjectName(QStringLiteral("lstCategory"));
  for (const std::string& caption : list_.Categories()) {
    if (caption == "Images") continue;  // image sequences have nothing to edit
    auto* item = new QListWidgetItem(CategoryCaption(caption), lstCategory_);
    // The raw category name is kept beside the shown caption. OpenOn compares against it, and
    // FillProfiles and NewProfile pass it to the catalogue.
    item->setData(Qt::UserRole, QString::fromStdString(caption));
  }
  // The width is the widest caption plus six average characters. For example, 80 px of caption
  // with 7 px characters gives 122 px.
  lstCategory_->setFixedWidth(lstCategory_->sizeHintForColumn(0) +
                              6 * fontMetrics().averageCharWidth());
  lstProfile_ = new QListWidget(this);
  lstProfile_->setObjectName(QStringLiteral("lstProfile"));
  lstProfile_->setMinimumHeight(fontMetrics().lineSpacing() * 10);
  FrameProfile_ = new TFrameProfile(this);
  lblAvailability_ = new QLabel(this);
  lblAvailability_->setObjectName(QStringLiteral("lblAvailability"));
  lblAvailability_->setWordWrap(true);
  lblAvailability_->setStyleSheet(QStringLiteral("color: #C92A2A"));
  lblAvailability_->setMinimumHeight(fontMetrics().lineSpacing() * 2);
  lblAvailability_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  connect(lstCategory_, &QListWidget::itemSelectionChanged, this,
          &TFormEditProfile::lstCategoryClick);
  connect(lstProfile_, &QListWidget::itemSelectionChanged, this,
          &TFormEditProfile::lstProfileClick);
  // Keeps the selected line's text in step with the description as the user types it in the panel.
  connect(FrameProfile_, &TFrameProfile::DescriptionEdited, this, [this](const QString& text) {
    if (QListWidgetItem* line = lstProfile_->currentItem()) line->setText(text);
  });
  // Each edit in the panel can change whether the profile is usable, so the warning is rebuilt on
  // every change.
  connect(FrameProfile_, &TFrameProfile::ProfileEdited, this,
          &TFormEditProfile::UpdateAvailability);
  // These model signals still fire while a QSignalBlocker silences lstProfile_, because the model
  // is a separate object. Clearing the list emits modelReset, so the Delete action follows every
  // change in the line count.
  QAbstractItemModel* lines = lstProfile_->model();
  connect(lines, &QAbstractItemModel::rowsInserted, this, &TFormEditProfile::UpdateActions);
  connect(lines, &QAbstractItemModel::rowsRemoved, this, &TFormEditProfile::UpdateActions);
  connect(lines, &QAbstractItemModel::modelReset, this, &TFormEditProfile::UpdateActions);

  auto* right = new QVBoxLayout;
  right->addWidget(lstProfile_, 1);
  right->addWidget(FrameProfile_);
  right->addWidget(lblAvailability_);
  auto* panes = new QHBoxLayout;
  panes->addWidget(lstCategory_);
  panes->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(tlbEdit_);
  layout->addLayout(panes, 1);
  // Sets the first enabled state, before any category is current.
  UpdateActions();
}

// Choosing the category fires itemSelectionChanged, which runs lstCategoryClick. That fills the
// lines, but because shown_any_ is still false it selects none, so the requested line is chosen
// afterwards. The category match ignores case.
void TFormEditProfile::OpenOn(TAVProfile* profile) {
  if (profile != nullptr) {
    const QString category = QString::fromStdString(profile->Category());
    for (int row = 0; row < lstCategory_->count(); ++row) {
      const QString name = lstCategory_->item(row)->data(Qt::UserRole).toString();
      if (name.compare(category, Qt::CaseInsensitive) == 0) {
        lstCategory_->setCurrentRow(row);
        break;
      }
    }
  }
  FCurrentProfile = profile;
  // When the profile has no line (it is null, not editable, or in no listed category), nothing is
  // selected and the panel stays empty.
  const int line = LineOf(*lstProfile_, profile);
  if (line >= 0) lstProfile_->setCurrentRow(line);
}

// Lines are rebuilt from the current category, keeping only editable profiles. The blocker stops
// clear() and addItem from running lstProfileClick for each change.
void TFormEditProfile::FillProfiles() {
  const QSignalBlocker quiet(lstProfile_);
  lstProfile_->clear();
  const QListWidgetItem* category = lstCategory_->currentItem();
  if (category == nullptr) return;
  const std::string name = category->data(Qt::UserRole).toString().toStdString();
  for (TAVProfile* profile : list_.ProfilesInCategory(name)) {
    if (profile->IsEditable()) lstProfile_->addItem(MakeLine(*profile));
  }
}

// The first line is picked automatically only once a profile has been shown. On the opening pass
// from OpenOn, shown_any_ is false, so OpenOn's own choice is not overwritten by row 0.
void TFormEditProfile::lstCategoryClick() {
  FillProfiles();
  if (lstProfile_->count() > 0 && shown_any_) {
    lstProfile_->setCurrentRow(0);
  } else {
    // What the panel showed belongs to another category now; it is not edited from here.
    ShowLine(-1);
  }
  UpdateActions();
}

// currentRow is -1 when no line is selected, and ShowLine then clears the panel.
void TFormEditProfile::lstProfileClick() { ShowLine(lstProfile_->currentRow()); }

// The panel only takes TAVCustomAudioProfile, video profiles included. Any other kind casts to
// null and leaves the panel empty, yet it is still recorded as the profile shown.
// UpdateAvailability reads the panel's profile, so it must run after ShowProfile.
void TFormEditProfile::ShowLine(int row) {
  TAVProfile* profile = row >= 0 ? ProfileOf(lstProfile_->item(row)) : nullptr;
  FrameProfile_->ShowProfile(dynamic_cast<TAVCustomAudioProfile*>(profile));
  if (profile != nullptr) {
    FCurrentProfile = profile;
    shown_any_ = true;
  }
  UpdateAvailability();
}

// Does nothing while no category is current. The catalogue takes ownership through Add, and
// selecting the new last line shows it through lstProfileClick; rowsInserted then updates the
// actions.
void TFormEditProfile::NewProfile(std::unique_ptr<TAVCustomAudioProfile> profile) {
  const QListWidgetItem* category = lstCategory_->currentItem();
  if (category == nullptr) return;
  profile->SetCategory(category->data(Qt::UserRole).toString().trimmed().toStdString());
  TAVProfile& added = list_.Add(std::move(profile));
  lstProfile_->addItem(MakeLine(added));
  lstProfile_->setCurrentRow(lstProfile_->count() - 1);
}

// Inside the blocker, the panel is emptied and the line removed before the catalogue deletes the
// profile. The panel and the selection handler therefore never reach a profile that is gone.
void TFormEditProfile::DeleteProfile() {
  const int row = lstProfile_->currentRow();
  TAVProfile* profile = row >= 0 ? ProfileOf(lstProfile_->item(row)) : nullptr;
  if (profile == nullptr) return;
  if (!ShowConfirm(tr("Are you sure to delete the profile?").toStdString())) return;
  {
    const QSignalBlocker quiet(lstProfile_);
    FrameProfile_->ShowProfile(nullptr);
    if (FCurrentProfile == profile) FCurrentProfile = nullptr;
    delete lstProfile_->takeItem(row);
    list_.Delete(*profile);
  }
  UpdateActions();
  if (lstProfile_->count() == 0) {
    ShowLine(-1);
    return;
  }
  // The line above the deleted one is selected. For example, deleting row 3 selects row 2, and
  // deleting row 0 selects the new row 0. When that row is already current, setCurrentRow emits
  // nothing, so ShowLine is called directly.
  const int previous = row > 0 ? row - 1 : 0;
  if (lstProfile_->currentRow() == previous) {
    ShowLine(previous);
  } else {
    lstProfile_->setCurrentRow(previous);
  }
}

// Writes the whole catalogue into the application data folder. The dialog is accepted only when
// the store raised no error.
void TFormEditProfile::SaveAndClose() {
  try {
    profiles::SaveProfiles(list_, profiles::DataFolder{app::TAVConfiguration::GetAppDataFolder()});
  } catch (const profiles::ProfileStoreError& failure) {
    // Nothing was written; the dialog stays so that the user can try again or close it.
    ShowError(failure.what());
    return;
  }
  accept();
}

// New profiles need a chosen category. Delete needs at least one line, and DeleteProfile itself
// returns when no line is selected.
void TFormEditProfile::UpdateActions() {
  const bool category = lstCategory_->currentItem() != nullptr;
  actNewMusic_->setEnabled(category);
  actNewVideo_->setEnabled(category);
  actDelProfile_->setEnabled(lstProfile_->count() > 0);
}

// The label is empty while the shown profile is available; otherwise it shows the catalogue's
// reason. With no profile shown, a default ProfileAvailability is used.
void TFormEditProfile::UpdateAvailability() {
  const TAVProfile* profile = FrameProfile_->Profile();
  const profiles::ProfileAvailability availability =
      profile != nullptr ? profile->Availability() : profiles::ProfileAvailability{};
  lblAvailability_->setText(
      availability.available
          ? QString()
          : tr("这个配置现在不能使用：%1").arg(QString::fromStdString(availability.reason)));
}

// The result is read after exec returns, whether the user saved or simply closed the dialog. Edits
// made in either case stay in `list`.
TAVProfile* EditProfiles(QWidget* parent, TAVProfileList& list, TAVProfile* profile) {
  TFormEditProfile form(parent, list);
  form.OpenOn(profile);
  FixSizeAndCentre(form);
  form.exec();
  return form.CurrentProfile();
}

}  // namespace zembra::ui

#include "profile_editor.moc"
