// The small windows of the main window: options, category, delete confirmation, about, the
// completion alert and the count-down before shutting down. Each dialog is created when needed,
// shown modally, read and freed; none keeps state between uses. User-interface thread only.
#pragma once

#include <QString>
#include <chrono>
#include <string>

#include "app/configuration.h"

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace zembra::ui {

// TFormOptions ("设置"). On acceptance writes the controls into `configuration` and saves it
// (which applies the priority); returns whether it was accepted.
bool RunOptions(QWidget* parent, app::TAVConfiguration& configuration);

// TFormCategory: "New Category" with empty fields when `is_new`, else "Category Properties"
// with `name` and `folder`. On acceptance returns true with the trimmed values in `name` and
// `folder`; otherwise leaves them unchanged.
bool RunCategory(QWidget* parent, std::string& name, std::string& folder, bool is_new);

// TFormDelete ("提示框"). On acceptance returns true with the two check boxes.
bool RunDelete(QWidget* parent, bool& delete_source, bool& delete_target);

// TFormAbout ("About...").
void ShowAbout(QWidget* parent);

// TAVDesktopAlert for a finished conversion of `target_file`: a frameless popup at the bottom
// right of the available screen area that fades in and out and closes itself after
// `display_time`. Alerts on screen at once stack upwards. Frees itself.
void ShowCompletionAlert(const std::string& target_file,
                         std::chrono::milliseconds display_time = std::chrono::seconds(40));

// The count-down before powering off: true when it ran out (or "立即关机" was chosen), false when
// the user cancelled.
bool ConfirmShutdown(QWidget* parent, std::chrono::seconds count_down = std::chrono::seconds(60));

}  // namespace zembra::ui
