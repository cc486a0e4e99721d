/*
 * Connects the four filter dialogs to the filters module. The constructor installs this object as
 * the filter dialog host and the destructor removes it again. Each Run overload forwards to its
 * dialog function, parented to DialogParent().
 */
#include "ui/filter_dialogs.h"

#include <QApplication>
#include <QWidget>

namespace zembra::ui {
namespace {

// The wizard that asks for a filter is modal; the dialog stands over it.
QWidget* DialogParent() {
  // With no modal widget and no active window this returns null, and the dialog then opens as a
  // top-level window.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

}  // namespace

FilterDialogs::FilterDialogs() { filters::SetFilterDialogHost(this); }

FilterDialogs::~FilterDialogs() { filters::SetFilterDialogHost(nullptr); }

bool FilterDialogs::Run(filters::TLogoFilter& filter, filters::FilterDialogMode mode) {
  return RunLogoFilterDialog(DialogParent(), filter, mode);
}

bool FilterDialogs::Run(filters::TOverlayTextFilter& filter, filters::FilterDialogMode mode) {
  return RunTextFilterDialog(DialogParent(), filter, mode);
}

bool FilterDialogs::Run(filters::TSubtitleFilter& filter, filters::FilterDialogMode mode) {
  return RunSubtitleFilterDialog(DialogParent(), filter, mode);
}

bool FilterDialogs::Run(filters::TVideoStdFilter& filter, filters::FilterDialogMode mode) {
  return RunStdFilterDialog(DialogParent(), filter, mode);
}

}  // namespace zembra::ui
