#include "ui/message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace zembra::ui {
namespace {

// Owned by the application's active window, so the box stays above it and blocks it.
QMessageBox::StandardButton Ask(QMessageBox::Icon icon, const char* caption,
                                const std::string& text, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton default_button) {
  QMessageBox box(icon, QCoreApplication::translate("MessageBoxes", caption),
                  QString::fromStdString(text), buttons, QApplication::activeWindow());
  // Engine messages carry file names; none of them is markup.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(default_button);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

bool ShowConfirm(const std::string& text) {
  return Ask(QMessageBox::Question, QT_TRANSLATE_NOOP("MessageBoxes", "Warning"), text,
             QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

void ShowError(const std::string& text) {
  Ask(QMessageBox::Critical, QT_TRANSLATE_NOOP("MessageBoxes", "Error"), text, QMessageBox::Ok,
      QMessageBox::Ok);
}

}  // namespace zembra::ui
