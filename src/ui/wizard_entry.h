// The one way into the new-conversion wizard.
//
// The main window asks here for the settings of a new task, with a source file when one was
// dropped on the task list. Tests put their own wizard in place of the dialog.
#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <string>

#include "tasks/conversion_settings.h"

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace zembra::ui {

// Runs the wizard modally over `parent`, starting from `source_file` (empty: none). Returns
// the new task's settings, or null when the user cancelled.
std::unique_ptr<tasks::TConversionSettings> RunNewConversionWizard(QWidget* parent,
                                                                   const std::string& source_file);

using NewConversionWizard = std::function<std::unique_ptr<tasks::TConversionSettings>(
    QWidget* parent, const std::string& source_file)>;
// Puts `wizard` in place of the dialog (empty: the dialog again); returns the one before.
NewConversionWizard SetNewConversionWizard(NewConversionWizard wizard);

}  // namespace zembra::ui
