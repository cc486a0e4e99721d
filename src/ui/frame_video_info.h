// What the chosen profile produces: the wizard shows its encoders, picture size, frame rate,
// channels, sample rate and bit rates in two groups side by side.
//
// Only the editable (custom) profiles carry these values; a profile of another kind leaves the
// groups empty. Each group's four values are always set or cleared together.
#pragma once

#include <QWidget>
#include <array>

QT_BEGIN_NAMESPACE
class QLabel;
QT_END_NAMESPACE

namespace zembra::profiles {
class TAVCustomAudioProfile;
class TAVCustomVideoProfile;
}  // namespace zembra::profiles

namespace zembra::ui {

class TFrameVideoInfo : public QWidget {
  Q_OBJECT

 public:
  explicit TFrameVideoInfo(QWidget* parent = nullptr);

  void FillAudioInfo(const profiles::TAVCustomAudioProfile& profile);
  void FillVideoInfo(const profiles::TAVCustomVideoProfile& profile);
  void ClearAudioInfo();
  void ClearVideoInfo();

  // The value labels, top to bottom.
  const std::array<QLabel*, 4>& VideoValues() const { return video_values_; }
  const std::array<QLabel*, 4>& AudioValues() const { return audio_values_; }

 private:
  std::array<QLabel*, 4> video_values_{};
  std::array<QLabel*, 4> audio_values_{};
};

}  // namespace zembra::ui
