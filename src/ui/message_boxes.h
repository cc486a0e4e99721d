// The two modal message boxes every window uses. User-interface thread only: a worker hands
// its message to the dispatcher instead (see application.cpp's report sink).
#pragma once

#include <string>

namespace zembra::ui {

// "Warning", Yes and No, question icon; true only when Yes was chosen.
bool ShowConfirm(const std::string& text);
// "Error", OK, error icon.
void ShowError(const std::string& text);

}  // namespace zembra::ui
