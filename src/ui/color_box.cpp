/*
 * Fills the combo box with the standard colours, each item carrying its 0x00BBGGRR value as data
 * and a swatch icon, plus an optional last entry that opens the colour dialog. previous_ follows
 * the last real colour chosen, so a cancelled dialog can return to it. Colours that are picked or
 * set but not listed are inserted just before the dialog entry, and dialog_entry_ is kept pointing
 * at it.
 */
#include "ui/color_box.h"

#include <QColorDialog>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <array>

namespace zembra::ui {
namespace {

struct NamedColor {
  const char* name;
  std::int32_t color;  // 0x00BBGGRR
};

constexpr std::array<NamedColor, 16> kStandardColors = {{
    {"Black", 0x000000},
    {"Maroon", 0x000080},
    {"Green", 0x008000},
    {"Olive", 0x008080},
    {"Navy", 0x800000},
    {"Purple", 0x800080},
    {"Teal", 0x808000},
    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0},
    {"Red", 0x0000FF},
    {"Lime", 0x00FF00},
    {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},
    {"Fuchsia", 0xFF00FF},
    {"Aqua", 0xFFFF00},
    {"White", 0xFFFFFF},
}};

// The low byte is red: 0x0000FF, listed as Red, gives QColor(255, 0, 0).
QColor ToQColor(std::int32_t color) {
  const auto value = static_cast<std::uint32_t>(color);
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

std::int32_t FromQColor(const QColor& color) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(color.red()) |
                                   (static_cast<std::uint32_t>(color.green()) << 8) |
                                   (static_cast<std::uint32_t>(color.blue()) << 16));
}

QIcon Swatch(const QColor& color, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QColor(0x60, 0x60, 0x60));
  painter.setBrush(color);
  painter.drawRect(0, 0, size - 1, size - 1);
  return QIcon(pixmap);
}

}  // namespace

TColorBox::TColorBox(QWidget* parent, bool offers_custom) : QComboBox(parent) {
  for (const NamedColor& named : kStandardColors) {
    AddColor(named.color, QString::fromLatin1(named.name), count());
  }
  if (offers_custom) {
    addItem(tr("其他颜色..."));
    dialog_entry_ = count() - 1;
  }
  setCurrentIndex(0);
  connect(this, &QComboBox::activated, this, &TColorBox::ChooseCustom);
  connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Selecting the dialog entry leaves previous_ on the last real colour, which ChooseCustom
    // starts from and returns to.
    if (index != dialog_entry_) previous_ = index;
  });
}

void TColorBox::AddColor(std::int32_t color, const QString& name, int at) {
  insertItem(at, Swatch(ToQColor(color), iconSize().height()), name, QVariant(color));
  // Inserting at or before the dialog entry moves it down one; while the standard colours are
  // added it is still -1 and stays so.
  if (dialog_entry_ >= at) ++dialog_entry_;
}

std::int32_t TColorBox::Color() const {
  const QVariant value = currentData();
  return value.isValid() ? value.toInt() : kBlack;
}

void TColorBox::SetColor(std::int32_t color) {
  // A system colour (top byte set) is shown by its plain colour.
  const std::int32_t plain = color & 0xFFFFFF;
  int index = findData(QVariant(plain));
  if (index < 0 && dialog_entry_ >= 0) {
    AddColor(plain, ToQColor(plain).name(QColor::HexRgb).toUpper(), dialog_entry_);
    // The new colour took the dialog entry's old place and the dialog entry moved one down, so the
    // new colour sits just above it.
    index = dialog_entry_ - 1;
  }
  if (index >= 0) setCurrentIndex(index);
}

QString TColorBox::ColorName() const { return currentIndex() >= 0 ? currentText() : QString(); }

bool TColorBox::SetColorName(const QString& name) {
  const int index = findText(name, Qt::MatchFixedString);
  if (index < 0 || index == dialog_entry_) return false;
  setCurrentIndex(index);
  return true;
}

void TColorBox::ChooseCustom(int index) {
  // activated fires for every choice the user makes; only the dialog entry opens the dialog.
  if (index != dialog_entry_) return;
  const int back = previous_;
  const QColor chosen =
      QColorDialog::getColor(ToQColor(itemData(back).toInt()), window(), tr("其他颜色..."));
  if (chosen.isValid()) {
    SetColor(FromQColor(chosen));
  } else {
    // Cancelled: the box still shows the dialog entry, so the previous colour is selected again.
    setCurrentIndex(back);
  }
}

}  // namespace zembra::ui
