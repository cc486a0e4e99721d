// How the program starts and ends.
//
// The order is fixed: the configuration is loaded before anything else exists, so every later
// piece may read it; then the application object (title, style); then the data module, which
// the main window takes its actions and icons from; then the main window and the event loop.
// At the end the main window and the data module go (stopping what still runs), the
// configuration is saved once more and the media libraries are released.
//
// The pieces are steps of one object so that a test can run the start-up and the shutdown in
// its own process and look between them; RunApplication is what main() calls.
#pragma once

#include <QtGlobal>
#include <memory>

QT_BEGIN_NAMESPACE
class QApplication;
QT_END_NAMESPACE

namespace zembra::ui {

class SingleInstance;
class TdmGlobal;
class TFormMain;

// Closes the main window as soon as the event loop runs: starts and ends the program once.
inline constexpr char kQuitAfterStartOption[] = "--quit-after-start";

class ZembraApplication {
 public:
  // Loads the configuration, then creates the application object with its title and style.
  // Routes the program's error boxes to message boxes from here on (those raised before the
  // application object existed are shown when Start begins); SIGTERM, SIGINT and SIGHUP end the
  // event loop as the exit command does, so the shutdown still saves the configuration.
  // `argc` must outlive the object.
  ZembraApplication(int& argc, char** argv);
  // Shuts down if that has not been done.
  ~ZembraApplication();
  ZembraApplication(const ZembraApplication&) = delete;
  ZembraApplication& operator=(const ZembraApplication&) = delete;

  // Claims the data folder, then creates the data module, then the main window. False, after
  // showing why, when the task store cannot be opened; false too when another program already
  // runs over the folder (HandedOver tells which): it was asked to raise its window instead.
  // A store file the program cannot use (damaged, not a store, newer) is left as it is unless
  // the user agrees to keep it under another name and start a new one.
  bool Start();
  // Shows the main window maximised and runs the event loop until the window closes or the
  // program is asked to end; returns the loop's exit code.
  int Exec();
  // Releases the main window and the data module, saves the configuration and releases the
  // media libraries. Runs once.
  void Shutdown();

  // Another program runs over the same data folder and now shows its window; this one opened
  // nothing and ends without saving.
  bool HandedOver() const { return handed_over_; }

  QApplication& Application() const { return *application_; }
  TdmGlobal* DataModule() const { return data_module_.get(); }
  TFormMain* MainWindow() const { return main_window_.get(); }

 private:
  class ReportRouter;
  class TerminationSignals;

  // Creates the data module, offering a new store once when the old file cannot be used.
  bool OpenDataModule();

  std::unique_ptr<ReportRouter> reports_;
  std::unique_ptr<TerminationSignals> signals_;
  bool quit_after_start_ = false;
  std::unique_ptr<QApplication> application_;
  std::unique_ptr<SingleInstance> instance_;
  bool handed_over_ = false;
  // Another program holds the data folder (whether or not it answered).
  bool another_runs_ = false;
  std::unique_ptr<TdmGlobal> data_module_;
  std::unique_ptr<TFormMain> main_window_;
  bool shut_down_ = false;
};

// The whole run: start-up, event loop, shutdown. Returns the process's exit status.
int RunApplication(int argc, char** argv);

}  // namespace zembra::ui
