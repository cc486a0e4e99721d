// Acts on a modal dialog from inside its event loop, as a user would once it is on screen.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace zembra::testing {

// Runs `act` on the first visible modal dialog called `object_name` (message boxes are left
// to a MessageBoxWatcher). A dialog that `act` left open is cancelled afterwards, so a failed
// expectation inside `act` cannot leave the test waiting on it.
class ModalDialogDriver {
 public:
  using Act = std::function<void(QDialog&)>;

  ModalDialogDriver(const char* object_name, Act act)
      : object_name_(object_name), act_(std::move(act)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
  }

  bool ran = false;

 private:
  void Poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (ran || dialog == nullptr || !dialog->isVisible() ||
        qobject_cast<QMessageBox*>(dialog) != nullptr ||
        dialog->objectName() != QLatin1StringView(object_name_)) {
      return;
    }
    ran = true;
    timer_.stop();
    QPointer<QDialog> watched(dialog);
    act_(*dialog);
    if (QDialog* still_open = watched.data(); still_open != nullptr) {
      if (still_open->isVisible()) still_open->reject();
    }
  }

  const char* object_name_;
  Act act_;
  QTimer timer_;
};

}  // namespace zembra::testing
