// Acts on a modal dialog from inside its event loop, as a user would once it is on screen.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <utility>

namespace zembra::testing {

// Runs `act` on the first visible modal dialog that `which` picks (by default any but a message
// box, which is left to a MessageBoxWatcher).
class ModalDialogDriver {
 public:
  using Act = std::function<void(QDialog&)>;
  using Pick = std::function<bool(QDialog&)>;

  // What becomes of a dialog that `act` left open: it waits, for a dialog that closes by itself
  // or by a later step, or it is cancelled, so that a failed expectation inside `act` cannot
  // leave the test waiting on it.
  enum class LeftOpen { kWaits, kCancelled };

  explicit ModalDialogDriver(Act act, Pick which = Named(nullptr),
                             LeftOpen left_open = LeftOpen::kWaits)
      : act_(std::move(act)), which_(std::move(which)), left_open_(left_open) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
  }
  // The dialog called `object_name`, cancelled if `act` left it open.
  ModalDialogDriver(const char* object_name, Act act)
      : ModalDialogDriver(std::move(act), Named(object_name), LeftOpen::kCancelled) {}

  // Any dialog but a message box, or only the one called `object_name`.
  static Pick Named(const char* object_name) {
    return [object_name](QDialog& dialog) {
      if (qobject_cast<QMessageBox*>(&dialog) != nullptr) return false;
      return object_name == nullptr || dialog.objectName() == QLatin1StringView(object_name);
    };
  }
  static Pick FileDialog() {
    return [](QDialog& dialog) { return qobject_cast<QFileDialog*>(&dialog) != nullptr; };
  }

  bool ran = false;

 private:
  void Poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (ran || dialog == nullptr || !dialog->isVisible() || !which_(*dialog)) return;
    ran = true;
    timer_.stop();
    QPointer<QDialog> watched(dialog);
    act_(*dialog);
    if (left_open_ == LeftOpen::kWaits) return;
    if (QDialog* still_open = watched.data(); still_open != nullptr) {
      if (still_open->isVisible()) still_open->reject();
    }
  }

  Act act_;
  Pick which_;
  LeftOpen left_open_;
  QTimer timer_;
};

}  // namespace zembra::testing
