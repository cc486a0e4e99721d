// The dialogs of the four video filters: "添加LOGO" (TFormLogoFilter), "文字水印"
// (TFormTextFilter), "字幕" (TFormSubtitleFilter) and "Standar Filters" (TFormStdFilter).
//
// A filter's NewByDialog and EditByDialog reach them through the filter dialog host, which the
// data module installs for the whole run. Each dialog is made when asked for, filled from the
// filter when editing, shown modally over the active window, read into the filter on OK and
// freed; on Cancel the filter is left as it was. User-interface thread only.
#pragma once

#include <QtGlobal>

#include "filters/av_filter.h"

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace zembra::ui {

bool RunLogoFilterDialog(QWidget* parent, filters::TLogoFilter& filter,
                         filters::FilterDialogMode mode);
bool RunTextFilterDialog(QWidget* parent, filters::TOverlayTextFilter& filter,
                         filters::FilterDialogMode mode);
bool RunSubtitleFilterDialog(QWidget* parent, filters::TSubtitleFilter& filter,
                             filters::FilterDialogMode mode);
bool RunStdFilterDialog(QWidget* parent, filters::TVideoStdFilter& filter,
                        filters::FilterDialogMode mode);

// The four dialogs as the filters' dialog host, installed while the object lives.
class FilterDialogs final : public filters::FilterDialogHost {
 public:
  FilterDialogs();
  ~FilterDialogs() override;
  FilterDialogs(const FilterDialogs&) = delete;
  FilterDialogs& operator=(const FilterDialogs&) = delete;

  bool Run(filters::TLogoFilter& filter, filters::FilterDialogMode mode) override;
  bool Run(filters::TOverlayTextFilter& filter, filters::FilterDialogMode mode) override;
  bool Run(filters::TSubtitleFilter& filter, filters::FilterDialogMode mode) override;
  bool Run(filters::TVideoStdFilter& filter, filters::FilterDialogMode mode) override;
};

}  // namespace zembra::ui
