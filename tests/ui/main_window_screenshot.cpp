// Takes the main window's screenshot for the documentation: the program started on the data
// folder of the environment, with a conversion from an earlier run that did not finish, a
// finished one filed under its category, a paused one and one running, whose log is shown.
//
//   zembra_main_window_screenshot OUTPUT.png MEDIA_FOLDER
//
// MEDIA_FOLDER holds short.mp4 and long.ts (made by scripts/screenshot-main-window.sh); the
// outputs are written there too. Run it on a display of its own (xvfb-run).
#include <QAbstractItemView>
#include <QApplication>
#include <QLocale>
#include <QPixmap>
#include <QTest>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/configuration.h"
#include "tasks/task_objects.h"
#include "tasks/task_store.h"
#include "ui/application.h"
#include "ui/data_module.h"
#include "ui/desktop_integration.h"
#include "ui/explorer_frame.h"
#include "ui/main_window.h"

namespace {

using namespace zembra;

std::unique_ptr<tasks::TConversionSettings> Settings(const std::string& source,
                                                     const std::string& target,
                                                     const std::string& profile) {
  auto settings = std::make_unique<tasks::TConversionSettings>();
  settings->SetSourceFile(source);
  settings->SetTargetFile(target);
  settings->SetProfile(profile);
  settings->SetCategoryId(tasks::kRootCategoryId);
  return settings;
}

bool WaitFor(const std::function<bool()>& done, const char* what) {
  if (QTest::qWaitFor(done, 120000)) return true;
  std::fprintf(stderr, "Timed out waiting for %s\n", what);
  return false;
}

int Run(const std::string& output, const std::string& media) {
  std::string program = "zembra";
  std::vector<char*> argv = {program.data(), nullptr};
  int argc = 1;
  ui::ZembraApplication application(argc, argv.data());

  // What an earlier run left: a category of the user's own, named in the user's language, and
  // a conversion that was cut off.
  const bool english = ui::WantsEnglishTranslation(QLocale::system());
  {
    tasks::TPersistentManager store(
        app::TAVConfiguration::GetAppDataFolder() + tasks::kTaskStoreFileName,
        app::AVConfiguration().OutputFolder());
    store.NewCategory(english ? "Movies" : "电影", media + "/movies", tasks::kRootCategoryId);
    store.NewDbTask(
        *Settings(media + "/holiday.mp4", media + "/holiday-ipod.mp4", "iPod Video (*.mp4)"));
  }
  if (!application.Start()) return 1;
  ui::TFormMain& window = *application.MainWindow();
  ui::TdmGlobal& dm = *application.DataModule();
  window.resize(1280, 760);
  window.show();
  window.FrameExplorer().Tree().expandAll();

  tasks::TConvertingNode& converting = dm.ConvertingNode();
  tasks::TAVTask& finished = converting.NewConversion(
      *Settings(media + "/short.mp4", media + "/short.avi", "AVI (*.avi)"));
  (void)finished;
  if (!WaitFor([&] { return converting.Tasks().size() == 1; }, "the short conversion")) return 1;

  tasks::TAVTask& paused = converting.NewConversion(
      *Settings(media + "/long.ts", media + "/long-hd.mp4", "HD H.264/MPEG-4 AVC Video (*.mp4)"));
  if (!WaitFor([&] { return paused.Converter().Progress() >= 30; }, "the paused one")) return 1;
  paused.Pause();
  tasks::TAVTask& running = converting.NewConversion(
      *Settings(media + "/long.ts", media + "/long-iphone.mp4", "iPhone (*.mp4)"));
  // Past the damaged middle of the source, whose complaints are in the log; a task that has
  // finished is gone.
  const auto listed = [&converting](const tasks::TAVTask* task) {
    for (const auto& held : converting.Tasks()) {
      if (held.get() == task) return true;
    }
    return false;
  };
  if (!WaitFor(
          [&] {
            return !listed(&running) ||
                   (running.Converter().Progress() >= 55 && running.Log().Count() > 0);
          },
          "the running one") ||
      !listed(&running)) {
    std::fprintf(stderr, "The running conversion ended before the screenshot\n");
    return 1;
  }

  QTreeView* list = window.findChild<QTreeView*>("vstTaskList");
  const int row = dm.TaskList().RowOf(&running);
  list->selectionModel()->setCurrentIndex(
      list->model()->index(row, 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QTest::qWait(100);
  const bool saved = window.grab().save(QString::fromStdString(output));
  if (!saved) std::fprintf(stderr, "Cannot write %s\n", output.c_str());
  application.Shutdown();
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.png MEDIA_FOLDER\n", argv[0]);
    return 2;
  }
  return Run(argv[1], argv[2]);
}
