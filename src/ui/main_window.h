// The main window: category tree, task list and information pane under a menu and a tool bar.
//
// It holds no conversion logic: the node objects of the task subsystem supply every caption
// and carry out every operation; the window forwards actions and view events to them. Its
// actions, menus and icons come from the data module, which exists before it.
#pragma once

#include <QMainWindow>

namespace zembra::ui {

class TdmGlobal;

class TFormMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFormMain(TdmGlobal& data_module, QWidget* parent = nullptr);
  ~TFormMain() override;

 private:
  TdmGlobal& data_module_;
};

}  // namespace zembra::ui
