// A drop-down list of colours, each shown with a swatch and its name: the sixteen standard
// colours and, where asked for, a last entry that opens the colour dialog for any other.
// Colours are exchanged as the stored 0x00BBGGRR values.
#pragma once

#include <QComboBox>
#include <QString>
#include <cstdint>

namespace zembra::ui {

class TColorBox : public QComboBox {
  Q_OBJECT

 public:
  // The standard colours' values, in list order.
  static constexpr std::int32_t kBlack = 0x000000, kYellow = 0x00FFFF, kBlue = 0xFF0000;

  TColorBox(QWidget* parent, bool offers_custom);

  // The selected colour (0x00BBGGRR); black when nothing is selected.
  std::int32_t Color() const;
  // Selects `color`; one that is not listed is added as a custom entry (before the colour
  // dialog's entry) when the box offers custom colours, otherwise nothing changes.
  void SetColor(std::int32_t color);
  // The name of the selected colour ("Red"); empty when nothing is selected.
  QString ColorName() const;
  // Selects the standard colour called `name` (letter case ignored); false when none is.
  bool SetColorName(const QString& name);

 private:
  void AddColor(std::int32_t color, const QString& name, int at);
  void ChooseCustom(int index);

  int dialog_entry_ = -1;  // the index of the entry opening the colour dialog, -1 without
  int previous_ = 0;       // the selection to return to when the colour dialog is cancelled
};

}  // namespace zembra::ui
