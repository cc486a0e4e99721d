#include "ui/wizard_entry.h"

#include <utility>

#include "ui/data_module.h"
#include "ui/new_conversion_wizard.h"

namespace zembra::ui {
namespace {

NewConversionWizard& InstalledWizard() {
  static NewConversionWizard wizard;
  return wizard;
}

// The wizard over the data module's profiles and configuration.
std::unique_ptr<tasks::TConversionSettings> RunWizardDialog(QWidget* parent,
                                                            const std::string& source_file) {
  if (dmGlobal == nullptr) return nullptr;
  TFormNewConversion form(dmGlobal->profileList(), dmGlobal->Configuration(), parent);
  // A file dropped on the task list is taken as it is, without the probe of the browse dialog.
  if (!source_file.empty()) form.SetSourceFile(QString::fromStdString(source_file));
  if (form.exec() != QDialog::Accepted) return nullptr;
  return form.GetConversionSettings();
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
