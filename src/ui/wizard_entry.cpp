#include "ui/wizard_entry.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <utility>

namespace zembra::ui {
namespace {

NewConversionWizard& InstalledWizard() {
  static NewConversionWizard wizard;
  return wizard;
}

// Stands in for the wizard until it is built: says what was asked for, makes no task.
std::unique_ptr<tasks::TConversionSettings> RunWizardDialog(QWidget* parent,
                                                            const std::string& source_file) {
  QString text = QCoreApplication::translate("Wizard", "转换向导尚未完成，暂时不能添加任务。");
  if (!source_file.empty()) text += QStringLiteral("\n\n") + QString::fromStdString(source_file);
  QMessageBox box(QMessageBox::Information, QCoreApplication::translate("Wizard", "添加任务"), text,
                  QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("FormWizard"));
  box.exec();
  return nullptr;
}

}  // namespace

std::unique_ptr<tasks::TConversionSettings> RunNewConversionWizard(QWidget* parent,
                                                                   const std::string& source_file) {
  if (const NewConversionWizard& wizard = InstalledWizard()) return wizard(parent, source_file);
  return RunWizardDialog(parent, source_file);
}

NewConversionWizard SetNewConversionWizard(NewConversionWizard wizard) {
  return std::exchange(InstalledWizard(), std::move(wizard));
}

}  // namespace zembra::ui
