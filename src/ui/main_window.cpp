#include "ui/main_window.h"

#include <QAction>

#include "maker_addresses.h"
#include "ui/data_module.h"

namespace zembra::ui {

TFormMain::TFormMain(TdmGlobal& data_module, QWidget* parent)
    : QMainWindow(parent), data_module_(data_module) {
  setObjectName(QStringLiteral("FormMain"));
  // The caption ends in the forum's address.
  setWindowTitle(tr("Zembra免费视频格式转换器 - 讨论区 ") + QStringLiteral(ZEMBRA_FORUM_URL));
  setCentralWidget(new QWidget(this));
  data_module_.actShutdownWhenDone->setChecked(data_module_.Configuration().ShutdownWhenDone());
}

TFormMain::~TFormMain() = default;

}  // namespace zembra::ui
