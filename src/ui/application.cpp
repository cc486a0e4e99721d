#include "ui/application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/configuration.h"
#include "media/media_loader.h"
#include "media/reporting.h"
#include "tasks/sqlite_db.h"
#include "tasks/task_store.h"
#include "ui/data_module.h"
#include "ui/desktop_integration.h"
#include "ui/main_window.h"
#include "ui/message_boxes.h"
#include "ui/single_instance.h"

namespace zembra::ui {

// Error boxes raised anywhere become message boxes on the user-interface thread. A worker
// never opens a dialog and never waits for one: its message is posted to the user-interface
// thread through the data module's dispatcher. Diagnostics go to standard error.
class ZembraApplication::ReportRouter {
 public:
  ReportRouter() {
    previous_ = media::SetReportSink(
        [this](media::ReportKind kind, std::string_view message) { Route(kind, message); });
  }
  ~ReportRouter() { media::SetReportSink(std::move(previous_)); }
  ReportRouter(const ReportRouter&) = delete;
  ReportRouter& operator=(const ReportRouter&) = delete;

  // The application object exists: boxes can be shown from now on.
  void ApplicationReady() {
    std::lock_guard lock(mutex_);
    stage_ = Stage::kReady;
  }
  // Shows the boxes raised before the application object existed, in order. User-interface
  // thread.
  void ShowEarlyReports() {
    std::vector<std::string> early;
    {
      std::lock_guard lock(mutex_);
      early.swap(early_boxes_);
    }
    for (const std::string& message : early) ShowError(message);
  }
  // The application object is about to go: boxes can no longer be shown.
  void ApplicationGone() {
    std::lock_guard lock(mutex_);
    stage_ = Stage::kGone;
  }
  void SetDispatcher(engine::Dispatcher* dispatcher) {
    std::lock_guard lock(mutex_);
    dispatcher_ = dispatcher;
  }

 private:
  enum class Stage { kBeforeApplication, kReady, kGone };

  void Route(media::ReportKind kind, std::string_view message) {
    const std::string text(message);
    if (kind == media::ReportKind::kDiagnostic) {
      std::fprintf(stderr, "%s\n", text.c_str());
      return;
    }
    std::fprintf(stderr, "Error: %s\n", text.c_str());
    std::unique_lock lock(mutex_);
    switch (stage_) {
      case Stage::kBeforeApplication:
        early_boxes_.push_back(text);
        return;
      case Stage::kGone:
        return;
      case Stage::kReady:
        break;
    }
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
      lock.unlock();
      ShowError(text);
    } else if (dispatcher_ != nullptr) {
      // Under the lock: the dispatcher is not withdrawn while a call is being posted.
      dispatcher_->Post([text] { ShowError(text); });
    } else {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [text] { ShowError(text); }, Qt::QueuedConnection);
    }
  }

  media::ReportSink previous_;
  std::mutex mutex_;
  // Guarded by mutex_.
  Stage stage_ = Stage::kBeforeApplication;
  std::vector<std::string> early_boxes_;
  engine::Dispatcher* dispatcher_ = nullptr;
};

namespace {

// Written by the signal handler, read through a socket notifier on the user-interface thread.
std::array<int, 2> termination_pipe = {-1, -1};

void OnTerminationSignal(int) {
  const int saved_errno = errno;
  const char byte = 1;
  // Nothing to do when the pipe is full: one pending byte is enough to end the loop.
  [[maybe_unused]] const ssize_t written = write(termination_pipe[1], &byte, 1);
  errno = saved_errno;
}

constexpr std::array<int, 3> kTerminationSignals = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

// A desktop session ending, or a terminal's Ctrl+C, ends the program the way the exit command
// does, so the configuration is still saved and running conversions still leave valid files.
class ZembraApplication::TerminationSignals {
 public:
  TerminationSignals() {
    if (pipe2(termination_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
      media::ReportDiagnostic(std::string("Cannot watch termination signals: ") +
                              std::strerror(errno));
      return;
    }
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
      sigaction(kTerminationSignals[i], &action, &previous_[i]);
    }
    installed_ = true;
  }
  ~TerminationSignals() {
    notifier_.reset();
    if (!installed_) return;
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
      sigaction(kTerminationSignals[i], &previous_[i], nullptr);
    }
    close(termination_pipe[0]);
    close(termination_pipe[1]);
    termination_pipe = {-1, -1};
  }
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Needs the application object. A signal that came earlier is acted on once the loop runs.
  void Watch() {
    if (!installed_) return;
    notifier_ = std::make_unique<QSocketNotifier>(termination_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
      char bytes[16];
      while (read(termination_pipe[0], bytes, sizeof bytes) > 0) {
      }
      QCoreApplication::exit(0);
    });
  }
  // Releases the notifier while the application object still exists.
  void StopWatching() { notifier_.reset(); }

 private:
  bool installed_ = false;
  std::array<struct sigaction, kTerminationSignals.size()> previous_{};
  std::unique_ptr<QSocketNotifier> notifier_;
};

namespace {

// Asks whether the store file that cannot be used may be kept under a dated name so that a new
// one starts in its place, and moves it there; false, having said why, when the user declines
// or the file cannot be moved. The file's contents are never changed.
bool SetDamagedStoreAside(const std::string& reason) {
  namespace fs = std::filesystem;
  const fs::path store =
      fs::path(app::TAVConfiguration::GetAppDataFolder()) / tasks::kTaskStoreFileName;
  std::error_code error;
  if (!fs::exists(store, error)) {
    media::ShowError(reason);
    return false;
  }
  const std::string stamp =
      QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
  fs::path aside = store;
  aside += ".damaged-" + stamp;
  for (int n = 2; fs::exists(aside, error); ++n) {
    aside = store;
    aside += ".damaged-" + stamp + "-" + std::to_string(n);
  }
  const QString question =
      QCoreApplication::translate(
          "Application",
          "%1\n\n文件没有被改动。要把它改名为 %2 保留下来，并新建一个空的任务库吗？"
          "选“否”将退出，文件保持原样。")
          .arg(QString::fromStdString(reason), QString::fromStdString(aside.filename().string()));
  if (!ShowConfirm(question.toStdString())) return false;
  // The journal files go with their database, and first: left behind, SQLite would replay
  // them into the new store.
  for (const char* suffix : {"-wal", "-shm", "-journal", ""}) {
    fs::path from = store;
    from += suffix;
    if (!fs::exists(fs::symlink_status(from, error))) continue;
    fs::path to = aside;
    to += suffix;
    fs::rename(from, to, error);
    if (error) {
      media::ShowError("Cannot rename " + from.string() + " to " + to.string() + ": " +
                       error.message());
      return false;
    }
  }
  return true;
}

}  // namespace

ZembraApplication::ZembraApplication(int& argc, char** argv)
    : reports_(std::make_unique<ReportRouter>()), signals_(std::make_unique<TerminationSignals>()) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == kQuitAfterStartOption) quit_after_start_ = true;
  }
  // The configuration comes first: everything after may read it. Qt Core's file classes need
  // no application object, so this runs before one exists; an error box it raises waits for it.
  app::TAVConfiguration& configuration = app::AVConfiguration();
  configuration.Assign(app::TAVConfiguration());  // a run starts from the defaults
  configuration.Load();

  application_ = std::make_unique<QApplication>(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zembra"));
  // Before any text is translated; the desktop pairs the windows with zembra.desktop.
  InstallTranslation(QLocale::system());
  InstallQtTranslation(QLocale::system());
  QApplication::setWindowIcon(ApplicationIcon());
  // The desktop names the program from zembra.desktop ("Zembra免费视频格式转换器" in Chinese).
  // No display name is set: the window system would append it to every title, and the main
  // window's title begins with it already.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopName));
  // One look everywhere, whatever the desktop's own style.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
    QApplication::setStyle(fusion);
    QApplication::setPalette(fusion->standardPalette());
  }
  signals_->Watch();
  reports_->ApplicationReady();
}

ZembraApplication::~ZembraApplication() {
  Shutdown();
  signals_->StopWatching();
  reports_->ApplicationGone();
  application_.reset();
  signals_.reset();
  reports_.reset();
}

bool ZembraApplication::Start() {
  // One program per store: a second start shows the first one's window and opens nothing.
  instance_ = std::make_unique<SingleInstance>(
      QString::fromStdString(app::TAVConfiguration::GetAppDataFolder()));
  instance_->SetRaiseHandler([this] { RaiseApplicationWindows(main_window_.get()); });
  switch (instance_->ClaimFolder()) {
    case SingleInstance::Claim::kOwner:
    case SingleInstance::Claim::kNoLock:  // opening the store says what is wrong
      break;
    case SingleInstance::Claim::kHandedOver:
      handed_over_ = true;
      another_runs_ = true;
      return false;
    case SingleInstance::Claim::kUnreachable:
      another_runs_ = true;
      media::ShowError(
          QCoreApplication::translate("Application", "Zembra已经在运行（%1），但没有响应。")
              .arg(QString::fromStdString(app::TAVConfiguration::GetAppDataFolder()))
              .toStdString());
      return false;
  }
  // What went wrong with the configuration is told before anything else happens.
  reports_->ShowEarlyReports();
  if (!OpenDataModule()) return false;
  reports_->SetDispatcher(&data_module_->Dispatcher());
  main_window_ = std::make_unique<TFormMain>(*data_module_);
  return true;
}

bool ZembraApplication::OpenDataModule() {
  bool set_aside = false;
  for (;;) {
    try {
      data_module_ = std::make_unique<TdmGlobal>(app::AVConfiguration());
      return true;
    } catch (const tasks::StoreError& failure) {
      // Once only: a new store that fails as well is reported like any other failure.
      if (!failure.damaged() || set_aside) {
        media::ShowError(failure.what());
        return false;
      }
      if (!SetDamagedStoreAside(failure.what())) return false;
      set_aside = true;
    } catch (const std::exception& failure) {
      media::ShowError(failure.what());
      return false;
    }
  }
}

int ZembraApplication::Exec() {
  reports_->ShowEarlyReports();
  if (!main_window_) return 1;
  main_window_->showMaximized();
  if (quit_after_start_) {
    QTimer::singleShot(0, main_window_.get(), &QWidget::close);
  }
  return QApplication::exec();
}

void ZembraApplication::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  // The window and then the data module: tasks stop and their workers end before the store
  // and the dispatcher they report to go.
  main_window_.reset();
  reports_->SetDispatcher(nullptr);
  data_module_.reset();
  // The store is closed: a next start may take the folder.
  if (instance_) instance_->Release();
  try {
    // Saved once more, so that what changed during the run (the shutdown menu) persists; the
    // program that holds the folder keeps the configuration its own.
    if (!another_runs_) app::AVConfiguration().Save();
  } catch (const std::exception& failure) {
    media::ShowError(failure.what());
  }
  // No worker is left that could call into them.
  media::UnloadMediaLibraries();
}

int RunApplication(int argc, char** argv) {
  ZembraApplication application(argc, argv);
  const int status = application.Start() ? application.Exec() : application.HandedOver() ? 0 : 1;
  application.Shutdown();
  return status;
}

}  // namespace zembra::ui
