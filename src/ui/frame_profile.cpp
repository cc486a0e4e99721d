/*
 * Builds the profile editor: description and extension edits, a format list, and audio and video
 * groups of lists, all bound to one TAVCustomAudioProfile. ShowProfile fills the controls from the
 * profile while updating_ is set. Every control change reaches ControlChanged, which writes all
 * controls back into the profile and emits ProfileEdited. For format, encoders, channels and frame
 * rate, a list row stands for the enum ordinal; sample rate and bitrates are matched and parsed as
 * text. The video controls are enabled only when dynamic_cast finds a TAVCustomVideoProfile.
 */
#include "ui/frame_profile.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>
#include <algorithm>
#include <span>
#include <string_view>

namespace zembra::ui {
namespace {

using profiles::TAVCustomAudioProfile;
using profiles::TAVCustomVideoProfile;

// These lists are matched against profile values by exact text, so a profile rate or bitrate
// missing from them shows no selection.
constexpr std::string_view kSampleRates[] = {"8000",  "16000", "22050", "32000",
                                             "41000", "44100", "48000"};
constexpr std::string_view kAudioBitrates[] = {"12.2", "32",  "64",  "80",  "96", "112",
                                               "128",  "160", "192", "224", "448"};
constexpr std::string_view kVideoBitrates[] = {
    "128",  "192",  "256",  "384",  "512",  "640",  "768",  "900",  "1000",  "1200",  "1500",
    "1800", "2000", "2500", "3000", "4000", "5000", "6000", "8000", "12000", "15000", "35000"};

void AddItems(QComboBox& list, std::span<const std::string_view> items) {
  for (std::string_view item : items) {
    // The explicit length is passed because a string_view need not end in a null character.
    list.addItem(QString::fromLatin1(item.data(), static_cast<qsizetype>(item.size())));
  }
}

// Selects the entry at `ordinal`; a value outside the list leaves no selection.
void SelectOrdinal(QComboBox& list, std::int32_t ordinal) {
  // With five entries, ordinal 3 selects row 3, while ordinal 7 or -2 clears the selection.
  list.setCurrentIndex(ordinal >= 0 && ordinal < list.count() ? ordinal : -1);
}

void SelectText(QComboBox& list, const QString& text) {
  // findText gives -1 for text the list lacks, which clears the selection.
  list.setCurrentIndex(list.findText(text, Qt::MatchExactly));
}

// The size a profile of `width` x `height` shows: the first table entry of that size, "Original"
// for 0 x 0, and none for a size the table lacks (which then stays as it is).
int FrameSizeIndex(std::int32_t width, std::int32_t height) {
  const auto& sizes = profiles::FrameSizes;
  const auto found =
      std::find_if(sizes.begin(), sizes.end(), [&](const profiles::TFrameSize& size) {
        return size.width == width && size.height == height;
      });
  // The row is the table position, which matches the list because cbbFrameSize_ is filled from the
  // same table in the same order.
  return found == sizes.end() ? -1 : static_cast<int>(found - sizes.begin());
}

}  // namespace

QComboBox* TFrameProfile::MakeList(const char* object_name) {
  auto* list = new QComboBox(this);
  list->setObjectName(QLatin1StringView(object_name));
  list->setEditable(false);
  list->setMaxVisibleItems(16);
  // Changes made by code, as in ShowProfile, also fire this signal; ControlChanged ignores them
  // through updating_.
  connect(list, &QComboBox::currentIndexChanged, this, &TFrameProfile::ControlChanged);
  return list;
}

TFrameProfile::TFrameProfile(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FrameProfile"));

  edtDescript_ = new QLineEdit(this);
  edtDescript_->setObjectName(QStringLiteral("edtDescript"));
  edtExtension_ = new QLineEdit(this);
  edtExtension_->setObjectName(QStringLiteral("edtExtension"));
  // Wide enough for about ten characters, enough for a file suffix.
  edtExtension_->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 10);
  cbbFormat_ = MakeList("cbbFormat");
  AddItems(*cbbFormat_, profiles::FormatNames);

  cbbSampleRate_ = MakeList("cbbSampleRate");
  AddItems(*cbbSampleRate_, kSampleRates);
  cbbAudioEncoder_ = MakeList("cbbAudioEncoder");
  AddItems(*cbbAudioEncoder_, profiles::AudioEncoderNames);
  cbbChannels_ = MakeList("cbbChannels");
  AddItems(*cbbChannels_, profiles::ChannelNames);
  cbbAudioBitrate_ = MakeList("cbbAudioBitrate");
  AddItems(*cbbAudioBitrate_, kAudioBitrates);

  cbbFrameSize_ = MakeList("cbbFrameSize");
  for (const profiles::TFrameSize& size : profiles::FrameSizes) {
    cbbFrameSize_->addItem(
        QString::fromLatin1(size.name.data(), static_cast<qsizetype>(size.name.size())));
  }
  cbbVideoEncoder_ = MakeList("cbbVideoEncoder");
  AddItems(*cbbVideoEncoder_, profiles::VideoEncoderNames);
  cbbFrameRate_ = MakeList("cbbFrameRate");
  AddItems(*cbbFrameRate_, profiles::FrameRateNames);
  cbbVideoBitrate_ = MakeList("cbbVideoBitrate");
  AddItems(*cbbVideoBitrate_, kVideoBitrates);

  connect(edtExtension_, &QLineEdit::textChanged, this, &TFrameProfile::ControlChanged);
  // ControlChanged stores the text first. DescriptionEdited then goes out only for user edits to a
  // shown profile, never while ShowProfile fills the edit.
  connect(edtDescript_, &QLineEdit::textChanged, this, [this](const QString& text) {
    ControlChanged();
    if (!updating_ && profile_ != nullptr) emit DescriptionEdited(text);
  });

  const auto label = [this](const QString& caption, QWidget* buddy) {
    auto* made = new QLabel(caption, this);
    made->setBuddy(buddy);
    return made;
  };
  auto* top = new QHBoxLayout;
  top->addWidget(label(tr("格式描述"), edtDescript_));
  top->addWidget(edtDescript_, 1);
  top->addSpacing(8);
  top->addWidget(label(tr("格式后缀"), edtExtension_));
  top->addWidget(edtExtension_);
  top->addSpacing(8);
  top->addWidget(label(tr("文件格式"), cbbFormat_));
  top->addWidget(cbbFormat_);

  audio_group_ = new QGroupBox(tr("音频设置"), this);
  audio_group_->setObjectName(QStringLiteral("grpAudio"));
  auto* audio = new QFormLayout(audio_group_);
  audio->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  audio->addRow(label(tr("采样率"), cbbSampleRate_), cbbSampleRate_);
  audio->addRow(label(tr("音频编码器"), cbbAudioEncoder_), cbbAudioEncoder_);
  audio->addRow(label(tr("声道"), cbbChannels_), cbbChannels_);
  audio->addRow(label(tr("音频码率(kbps)"), cbbAudioBitrate_), cbbAudioBitrate_);

  video_group_ = new QGroupBox(tr("视频设置"), this);
  video_group_->setObjectName(QStringLiteral("grpVideo"));
  auto* video = new QFormLayout(video_group_);
  video->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  video->addRow(label(tr("屏幕尺寸"), cbbFrameSize_), cbbFrameSize_);
  video->addRow(label(tr("视频编码器"), cbbVideoEncoder_), cbbVideoEncoder_);
  video->addRow(label(tr("帧率"), cbbFrameRate_), cbbFrameRate_);
  video->addRow(label(tr("视频码率(kbps)"), cbbVideoBitrate_), cbbVideoBitrate_);

  // Side by side at equal width, audio on the left.
  auto* groups = new QGridLayout;
  groups->addWidget(audio_group_, 0, 0);
  groups->addWidget(video_group_, 0, 1);
  groups->setColumnStretch(0, 1);
  groups->setColumnStretch(1, 1);
  // Both groups get the larger of the two size hints as their minimum width, and both columns
  // stretch equally, so neither group is narrower than the other.
  const int group_width =
      std::max(audio_group_->sizeHint().width(), video_group_->sizeHint().width());
  audio_group_->setMinimumWidth(group_width);
  video_group_->setMinimumWidth(group_width);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(top);
  layout->addLayout(groups);
  // With no profile, every list starts unselected and every control disabled.
  ShowProfile(nullptr);
}

void TFrameProfile::ShowProfile(TAVCustomAudioProfile* profile) {
  // Setting updating_ first keeps the control changes below from writing back into the profile
  // that is being shown.
  updating_ = true;
  profile_ = profile;
  auto* video_profile = dynamic_cast<TAVCustomVideoProfile*>(profile);
  const std::initializer_list<QComboBox*> video_lists = {cbbFrameSize_, cbbVideoEncoder_,
                                                         cbbFrameRate_, cbbVideoBitrate_};
  if (video_profile != nullptr) {
    // A size the table lacks gives -1 here. The list then shows nothing, and ControlChanged leaves
    // the profile's size as it is.
    cbbFrameSize_->setCurrentIndex(
        FrameSizeIndex(video_profile->FrameWidth(), video_profile->FrameHeight()));
    SelectOrdinal(*cbbVideoEncoder_, static_cast<std::int32_t>(video_profile->VideoEncoder()));
    SelectOrdinal(*cbbFrameRate_, static_cast<std::int32_t>(video_profile->FrameRate()));
    SelectText(*cbbVideoBitrate_, QString::number(video_profile->VideoBitrate()));
  } else {
    for (QComboBox* list : video_lists) list->setCurrentIndex(-1);
  }
  for (QComboBox* list : video_lists) list->setEnabled(video_profile != nullptr);
  video_group_->setEnabled(video_profile != nullptr);

  if (profile != nullptr) {
    SelectOrdinal(*cbbAudioEncoder_, static_cast<std::int32_t>(profile->AudioEncoder()));
    SelectOrdinal(*cbbChannels_, static_cast<std::int32_t>(profile->AudioChannels()));
    // C-locale shortest formatting gives "12.2" for 12.2 and "128" for 128.0, as the list entries
    // are written; a system locale could put a comma in the text and the match would fail.
    SelectText(*cbbAudioBitrate_,
               QLocale::c().toString(profile->AudioBitrate(), 'g', QLocale::FloatingPointShortest));
    SelectText(*cbbSampleRate_, QString::number(profile->SampleRate()));
    edtDescript_->setText(QString::fromStdString(profile->Description()));
    edtExtension_->setText(QString::fromStdString(profile->Extension()));
    SelectOrdinal(*cbbFormat_, static_cast<std::int32_t>(profile->Format()));
  } else {
    for (QComboBox* list :
         {cbbAudioEncoder_, cbbChannels_, cbbAudioBitrate_, cbbSampleRate_, cbbFormat_}) {
      list->setCurrentIndex(-1);
    }
    edtDescript_->clear();
    edtExtension_->clear();
  }
  // The top controls and the audio group are enabled with any profile; the video controls have
  // already been set above.
  for (QWidget* control :
       std::initializer_list<QWidget*>{edtDescript_, edtExtension_, cbbFormat_, audio_group_}) {
    control->setEnabled(profile != nullptr);
  }
  updating_ = false;
}

void TFrameProfile::ControlChanged() {
  // Every control is written back, not just the one that changed. An unselected list leaves its
  // profile field as it was, while both edits are always stored, trimmed.
  if (updating_ || profile_ == nullptr) return;
  TAVCustomAudioProfile& profile = *profile_;
  if (cbbSampleRate_->currentIndex() >= 0) {
    profile.SetSampleRate(cbbSampleRate_->currentText().toInt());
  }
  if (cbbAudioEncoder_->currentIndex() >= 0) {
    profile.SetAudioEncoder(
        static_cast<profiles::TCustomAudioEncoder>(cbbAudioEncoder_->currentIndex()));
  }
  if (cbbChannels_->currentIndex() >= 0) {
    profile.SetAudioChannels(
        static_cast<profiles::TCustomAudioChannels>(cbbChannels_->currentIndex()));
  }
  if (cbbAudioBitrate_->currentIndex() >= 0) {
    // The C locale parses "12.2" as 12.2 whatever the system locale is, mirroring how ShowProfile
    // formatted it.
    profile.SetAudioBitrate(QLocale::c().toDouble(cbbAudioBitrate_->currentText()));
  }
  if (cbbFormat_->currentIndex() >= 0) {
    profile.SetFormat(static_cast<profiles::TCustomAVFormat>(cbbFormat_->currentIndex()));
  }
  profile.SetExtension(edtExtension_->text().trimmed().toStdString());
  profile.SetDescription(edtDescript_->text().trimmed().toStdString());

  if (auto* video = dynamic_cast<TAVCustomVideoProfile*>(profile_)) {
    if (const int size = cbbFrameSize_->currentIndex(); size >= 0) {
      // The row indexes the same table the list was filled from, so a selected row is always
      // inside the table.
      video->SetFrameWidth(profiles::FrameSizes[static_cast<std::size_t>(size)].width);
      video->SetFrameHeight(profiles::FrameSizes[static_cast<std::size_t>(size)].height);
    }
    if (cbbVideoEncoder_->currentIndex() >= 0) {
      video->SetVideoEncoder(
          static_cast<profiles::TCustomVideoEncoder>(cbbVideoEncoder_->currentIndex()));
    }
    if (cbbFrameRate_->currentIndex() >= 0) {
      video->SetFrameRate(static_cast<profiles::TCustomFrameRate>(cbbFrameRate_->currentIndex()));
    }
    if (cbbVideoBitrate_->currentIndex() >= 0) {
      video->SetVideoBitrate(cbbVideoBitrate_->currentText().toInt());
    }
  }
  // Emitted after every write-back, even when no value actually changed.
  emit ProfileEdited();
}

}  // namespace zembra::ui
