/*
 * Builds two side-by-side groups of four read-only value labels, video on the left and audio on
 * the right, and fills them from an editable profile's settings. The constructor creates both
 * groups through MakeGroup, which stores the new labels into the widget's arrays, then clears
 * them. FillVideoInfo and FillAudioInfo write all four labels of their group, and the Clear
 * methods empty them. Each array's index order follows the row order given to MakeGroup, so index
 * 1 is the channels row for audio and the frame-size row for video.
 */
#include "ui/frame_video_info.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

#include "profiles/profile.h"

namespace zembra::ui {
namespace {

// A group of four captioned values; the value labels go into `values`.
QGroupBox* MakeGroup(QWidget* parent, const QString& title, const char* object_name,
                     const std::array<QString, 4>& captions,
                     const std::array<const char*, 4>& value_names,
                     std::array<QLabel*, 4>& values) {
  // The group is parented to `parent` and takes its layout and labels as children, so the caller
  // frees nothing here.
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(QLatin1StringView(object_name));
  auto* layout = new QFormLayout(group);
  layout->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  // Captions, object names and labels are paired by index, and all three arrays are fixed at four
  // entries.
  for (std::size_t i = 0; i < captions.size(); ++i) {
    values[i] = new QLabel(group);
    values[i]->setObjectName(QLatin1StringView(value_names[i]));
    values[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An encoder name as long as "PCM_S16LE" fits without the group growing later.
    values[i]->setMinimumWidth(
        values[i]->fontMetrics().horizontalAdvance(QStringLiteral("PCM_S16LE")));
    layout->addRow(captions[i], values[i]);
  }
  return group;
}

}  // namespace

TFrameVideoInfo::TFrameVideoInfo(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FrameVideoInfo"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Both groups get stretch 1, so they share the frame's width equally.
  layout->addWidget(
      MakeGroup(this, tr("视频信息"), "gbVideo",
                {tr("视频编码器"), tr("屏幕尺寸"), tr("帧率"), tr("视频码率(kbps)")},
                {"lblVideoEncoder", "lblFrameSize", "lblFrameRate", "lblVideoBitrate"},
                video_values_),
      1);
  layout->addWidget(
      MakeGroup(this, tr("音频信息"), "gbAudio",
                {tr("音频编码器"), tr("声道"), tr("采样率"), tr("音频码率(kbps)")},
                {"lblAudioEncoder", "lblChannels", "lblSampleRate", "lblAudioBitrate"},
                audio_values_),
      1);
  // Both groups start blank until a Fill call, which is also what a profile of another kind shows.
  ClearVideoInfo();
  ClearAudioInfo();
}

void TFrameVideoInfo::FillAudioInfo(const profiles::TAVCustomAudioProfile& profile) {
  audio_values_[0]->setText(QString::fromStdString(profile.AudioEncoderName()));
  // Any channel value other than mono1 shows as stereo.
  audio_values_[1]->setText(profile.AudioChannels() == profiles::TCustomAudioChannels::mono1
                                ? QStringLiteral("mono")
                                : QStringLiteral("stereo"));
  audio_values_[2]->setText(QString::number(profile.SampleRate()));
  // The shortest text that reads back as the same number: 12.2, 128.
  audio_values_[3]->setText(
      QString::number(profile.AudioBitrate(), 'g', QLocale::FloatingPointShortest));
}

void TFrameVideoInfo::FillVideoInfo(const profiles::TAVCustomVideoProfile& profile) {
  video_values_[0]->setText(QString::fromStdString(profile.VideoEncoderName()));
  // A size or rate of 0 keeps the source's: shown with the word the profile editor lists for it
  // rather than as "0x0" or "0.00".
  if (profile.FrameWidth() <= 0 || profile.FrameHeight() <= 0) {
    // Either side at 0 or below counts as keep-source, so 640x0 shows the first FrameSizes name
    // rather than a half size.
    video_values_[1]->setText(QString::fromUtf8(profiles::FrameSizes[0].name));
  } else {
    video_values_[1]->setText(
        QStringLiteral("%1x%2").arg(profile.FrameWidth()).arg(profile.FrameHeight()));
  }
  if (profile.FrameRateValue() <= 0) {
    video_values_[2]->setText(QString::fromUtf8(profiles::FrameRateNames[0]));
  } else {
    // Two decimals: 29.97 stays 29.97 and 25 shows as 25.00.
    video_values_[2]->setText(QString::number(profile.FrameRateValue(), 'f', 2));
  }
  video_values_[3]->setText(QString::number(profile.VideoBitrate()));
}

void TFrameVideoInfo::ClearAudioInfo() {
  for (QLabel* value : audio_values_) value->clear();
}

void TFrameVideoInfo::ClearVideoInfo() {
  for (QLabel* value : video_values_) value->clear();
}

}  // namespace zembra::ui
