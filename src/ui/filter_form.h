// How each filter dialog runs, the same for all four: filled from the filter when editing, fixed
// in size and centred, and read back into the filter only when accepted, so that Cancel leaves
// the filter as it was.
#pragma once

#include <QDialog>

#include "filters/av_filter.h"
#include "ui/dialog_support.h"

namespace zembra::ui {

// `Form` is a dialog made from its parent, with Fill(const Filter&) and Read(Filter&) const.
template <class Form, class Filter>
bool RunFilterForm(QWidget* parent, Filter& filter, filters::FilterDialogMode mode) {
  Form form(parent);
  if (mode == filters::FilterDialogMode::kEdit) form.Fill(filter);
  FixSizeAndCentre(form);
  if (form.exec() != QDialog::Accepted) return false;
  form.Read(filter);
  return true;
}

}  // namespace zembra::ui
