// The main window driven as a user drives it: real widgets found by name, a real task store in
// a temporary data folder and real conversions of clips made at test time.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application_fixture.h"
#include "explorer_support.h"
#include "support/probe.h"
#include "tasks/task_objects.h"
#include "ui/application.h"
#include "ui/data_module.h"
#include "ui/wizard_entry.h"
#include "ui_test_support.h"

namespace zembra::ui {
namespace {

namespace fs = std::filesystem;
using tasks::TAVTask;
using tasks::TAVTaskStatus;

constexpr int kWait = 120000;  // ms: a conversion of a short clip on a busy machine

// Every task here uses the MP4 profile and is filed under the root category, which is why finished
// tasks are looked for under RootCategory().
std::unique_ptr<tasks::TConversionSettings> Settings(const std::string& source,
                                                     const std::string& target) {
  auto settings = std::make_unique<tasks::TConversionSettings>();
  settings->SetSourceFile(source);
  settings->SetTargetFile(target);
  settings->SetProfile("MP4");
  settings->SetCategoryId(tasks::kRootCategoryId);
  settings->ConvertOptions().SetThreadCount(0);
  return settings;
}

// Makes a test clip and rewrites it with 10000 extra bytes spliced in at its middle, so the
// conversion still finishes while the demuxer logs complaints.
std::string DamagedTransportStream(const testing::TempFolder& folder, const std::string& name,
                                   double seconds) {
  const std::string clip = testing::MakeTestClip(folder, name, seconds);
  std::vector<std::uint8_t> bytes = testing::ReadFileBytes(clip);
  std::vector<std::uint8_t> junk(10000);
  for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<std::uint8_t>(i * 7);
  // bytes.size() / 2 is taken before the insert, so the block sits at the middle of the original
  // file.
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), junk.begin(),
               junk.end());
  // trunc rewrites the clip in place; the returned path is the one MakeTestClip made.
  std::ofstream(clip, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return clip;
}

// Answers the next modal dialog that opens with `answer`, which closes it.
class DialogAnswerer {
 public:
  // The timer polls every 10 ms because the code that opens a modal dialog blocks in its exec();
  // the dialog's own event loop keeps delivering these timeouts.
  explicit DialogAnswerer(std::function<void(QDialog&)> answer) : answer_(std::move(answer)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      // answered makes this one-shot: only the first visible modal dialog is answered, and a
      // second one is left alone.
      if (dialog == nullptr || !dialog->isVisible() || answered) return;
      answered = true;
      // The object name is recorded so tests can check which form was opened.
      seen = dialog->objectName().toStdString();
      answer_(*dialog);
    });
    timer_.start(10);
  }
  bool answered = false;
  std::string seen;

 private:
  std::function<void(QDialog&)> answer_;
  // The timer belongs to the answerer and stops with it, so each block scope limits the answer to
  // the one action inside it.
  QTimer timer_;
};

// The ASSERT returns from Click only; the test goes on, with the failure recorded.
void Click(QDialog& dialog, const char* button) {
  auto* push = dialog.findChild<QPushButton*>(button);
  ASSERT_NE(push, nullptr) << button;
  push->click();
}

class MainWindowTest : public testing::ApplicationTest {
 protected:
  void SetUp() override {
    // ASSERT_NO_FATAL_FAILURE ends SetUp if starting the program failed, so nothing below runs on
    // a missing window.
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    window_ = application_->MainWindow();
    window_->resize(1200, 800);
    window_->show();
    // The list, explorer and log are found by object name; the ASSERTs stop the test before any of
    // them is dereferenced.
    list_ = window_->findChild<QTreeView*>("vstTaskList");
    explorer_ = window_->findChild<QTreeView*>("vstExplorer");
    log_ = window_->findChild<QListView*>("lstLog");
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(explorer_, nullptr);
    ASSERT_NE(log_, nullptr);
    // Replaces the wizard for the whole program and keeps the previous one for TearDown. The
    // replacement records every source it is asked about and hands wizard_answer_ over once: after
    // a move, the next call returns nullptr unless the test sets a new answer.
    previous_wizard_ = SetNewConversionWizard(
        [this](QWidget*, const std::string& source) -> std::unique_ptr<tasks::TConversionSettings> {
          wizard_sources_.push_back(source);
          if (!wizard_answer_) return nullptr;
          return std::move(wizard_answer_);
        });
  }
  void TearDown() override {
    // Put back before the application is torn down, so later tests get the real wizard.
    SetNewConversionWizard(std::move(previous_wizard_));
    ApplicationTest::TearDown();
  }

  QAction* Action(const char* name) const {
    // The actions live on the data module, not on the window.
    auto* action = dm_->findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return action;
  }
  bool Enabled(const char* name) const { return Action(name)->isEnabled(); }
  // Goes straight to the converting node, with no wizard and no dialog.
  TAVTask& Start(const std::string& source, const std::string& target) {
    return dm_->ConvertingNode().NewConversion(*Settings(source, target));
  }
  int Rows() const { return list_->model()->rowCount(); }
  // The row the task has in the list shown now; rows shift as tasks leave.
  int RowOf(const TAVTask& task) const { return dm_->TaskList().RowOf(&task); }
  std::string Cell(int row, int column) const {
    return list_->model()->index(row, column).data().toString().toStdString();
  }
  // Selects `rows` of the task list as a user would, with the focus on `focused` (-1: none).
  void SelectRows(const std::vector<int>& rows, int focused) {
    // Clear first so earlier selections do not carry over between cases. Each row is selected
    // whole with the Rows flag, and NoUpdate moves the focus without changing what is selected,
    // since the actions follow the focused task; -1 gives an invalid index, no focus.
    QItemSelectionModel* selection = list_->selectionModel();
    selection->clear();
    for (int row : rows) {
      selection->select(list_->model()->index(row, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    selection->setCurrentIndex(focused < 0 ? QModelIndex() : list_->model()->index(focused, 0),
                               QItemSelectionModel::NoUpdate);
  }
  QModelIndex FindNode(const tasks::TNodeObject* node) const {
    return testing::FindNode(*explorer_, node);
  }
  void SelectNode(const tasks::TNodeObject* node) {
    const QModelIndex index = FindNode(node);
    ASSERT_TRUE(index.isValid());
    // Changing the explorer's current node switches what the task list shows and how many columns
    // it has.
    explorer_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  }
  tasks::TConvertedNode* RootCategory() const { return testing::RootCategory(*dm_); }
  bool WaitFor(const std::function<bool()>& done, int ms = kWait) {
    return QTest::qWaitFor(done, ms);
  }

  TFormMain* window_ = nullptr;
  QTreeView* list_ = nullptr;
  QTreeView* explorer_ = nullptr;
  QListView* log_ = nullptr;
  NewConversionWizard previous_wizard_;
  std::vector<std::string> wizard_sources_;
  std::unique_ptr<tasks::TConversionSettings> wizard_answer_;
};

TEST_F(MainWindowTest, StartsOnTheConvertingEntryWithItsColumnsMenuAndToolBar) {
  // The explorer: the converting entry, focused, then the root category, each with its icon.
  QAbstractItemModel* tree = explorer_->model();
  // Two top-level entries: the converting node and the root category.
  ASSERT_EQ(tree->rowCount(), 2);
  EXPECT_EQ(tree->index(0, 0).data().toString().toStdString(), "正在转换");
  EXPECT_EQ(tree->index(1, 0).data().toString().toStdString(), "已转换");
  EXPECT_FALSE(tree->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_FALSE(tree->index(1, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_EQ(explorer_->currentIndex(), tree->index(0, 0));
  EXPECT_EQ(dm_->Explorer().Selected(), &dm_->ConvertingNode());
  EXPECT_TRUE(explorer_->isHeaderHidden());
  EXPECT_NE(window_->findChild<QWidget*>("FrameExplorer"), nullptr);
  EXPECT_NE(window_->findChild<QWidget*>("FrameList"), nullptr);
  EXPECT_NE(window_->findChild<QWidget*>("FrameInfo"), nullptr);

  // The converting entry's ten columns at their widths.
  const std::vector<std::pair<std::string, int>> columns = {
      {"文件", 150}, {"大小", 100}, {"目标", 150},       {"目标大小", 100}, {"目标输出配置", 100},
      {"时长", 60},  {"进度", 70},  {"比特率(kbs)", 70}, {"剩余时间", 70},  {"已用时间", 70}};
  // The converting node shows ten columns; a category shows seven, as later tests check.
  ASSERT_EQ(list_->model()->columnCount(), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(list_->model()->headerData(i, Qt::Horizontal).toString().toStdString(),
              columns[static_cast<std::size_t>(i)].first);
    // kColumnWidthRole carries each column's nominal width, compared with the table above.
    EXPECT_EQ(list_->model()->headerData(i, Qt::Horizontal, tasks::kColumnWidthRole).toInt(),
              columns[static_cast<std::size_t>(i)].second);
    // At least as wide, and never so narrow that the caption is cut.
    EXPECT_GE(list_->columnWidth(i), columns[static_cast<std::size_t>(i)].second) << i;
    // sectionSizeHint is the width the header caption needs.
    EXPECT_GE(list_->columnWidth(i), list_->header()->sectionSizeHint(i)) << i;
  }
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(list_->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(list_->selectionBehavior(), QAbstractItemView::SelectRows);

  // The information pane shows the log page only.
  auto* pages = window_->findChild<QTabWidget*>();
  ASSERT_NE(pages, nullptr);
  // Tab 0 exists but is hidden, so the log page is the one current.
  EXPECT_FALSE(pages->isTabVisible(0));
  EXPECT_EQ(pages->tabText(0).toStdString(), "Task Info");
  EXPECT_EQ(pages->currentWidget(), log_);
  EXPECT_EQ(pages->tabText(1).toStdString(), "Logs");

  // The tool bar, text under the icons.
  auto* tool_bar = window_->findChild<QToolBar*>("sToolBar1");
  ASSERT_NE(tool_bar, nullptr);
  EXPECT_EQ(tool_bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  std::vector<std::string> buttons;
  for (QAction* action : tool_bar->actions()) {
    // Separators are recorded as "|" so the order of groups is checked too.
    if (action->isSeparator()) {
      buttons.push_back("|");
      continue;
    }
    auto* button = qobject_cast<QToolButton*>(tool_bar->widgetForAction(action));
    ASSERT_NE(button, nullptr);
    buttons.push_back(button->text().toStdString() + "/" + button->toolTip().toStdString());
  }
  EXPECT_EQ(buttons,
            (std::vector<std::string>{"添加任务/开始转换文件的第一步", "转换/开始转换", "暂停/暂停",
                                      "停止/停止", "|", "Zembra官网/Zembra官网"}));

  // The main menu.
  auto* bar = window_->findChild<QMenuBar*>("mmMain");
  ASSERT_NE(bar, nullptr);
  std::vector<std::string> menus;
  for (QAction* menu_action : bar->actions()) {
    std::string line = menu_action->text().toStdString() + ":";
    for (QAction* item : menu_action->menu()->actions()) {
      line += item->isSeparator() ? " |" : " " + item->text().toStdString();
      // Only items with a shortcut get one in brackets; here that is Ctrl+N on the first item.
      if (!item->shortcut().isEmpty())
        line += "[" + item->shortcut().toString().toStdString() + "]";
    }
    menus.push_back(line);
  }
  EXPECT_EQ(menus, (std::vector<std::string>{
                       "文件(&F): 添加任务[Ctrl+N] | 开始转换 暂停 停止 | 退出",
                       "设置: 完成后关机 | 详细设置",
                       "帮助: Zembra官网 Bug Report | 关于Zembra...",
                   }));

  // Nothing is selected: only what needs no task is enabled.
  for (const char* name : {"actNewConversion", "actExit", "actShutdownWhenDone", "actOptions",
                           "actAbout", "actHomePage", "actBugReport"}) {
    EXPECT_TRUE(Enabled(name)) << name;
  }
  for (const char* name :
       {"actStartTask", "actPauseTask", "actStopTask", "actDeleteTask", "actOpenSource",
        "actOpenConverted", "actOpenConvertedFolder", "actClearLog"}) {
    EXPECT_FALSE(Enabled(name)) << name;
  }

  // The shutdown item flips the configuration and its check; the addresses go to the desktop.
  EXPECT_FALSE(Action("actShutdownWhenDone")->isChecked());
  Action("actShutdownWhenDone")->trigger();
  EXPECT_TRUE(dm_->Configuration().ShutdownWhenDone());
  EXPECT_TRUE(Action("actShutdownWhenDone")->isChecked());
  Action("actShutdownWhenDone")->trigger();
  EXPECT_FALSE(dm_->Configuration().ShutdownWhenDone());
  EXPECT_FALSE(Action("actShutdownWhenDone")->isChecked());
  Action("actHomePage")->trigger();
  Action("actBugReport")->trigger();
  ASSERT_EQ(session_.desktop_calls.size(), 2U);
  // rfind(prefix, 0) == 0 is a starts-with test.
  EXPECT_EQ(session_.desktop_calls[0].rfind("open http", 0), 0U) << session_.desktop_calls[0];
  EXPECT_EQ(session_.desktop_calls[1].rfind("open mailto:", 0), 0U) << session_.desktop_calls[1];

  // The wizard that gives nothing back makes no task.
  Action("actNewConversion")->trigger();
  // The menu item asks the wizard with an empty source; with no answer set it returns nullptr and
  // no task is made.
  EXPECT_EQ(wizard_sources_, std::vector<std::string>{""});
  EXPECT_EQ(Rows(), 0);
}

TEST_F(MainWindowTest, ActionsFollowTheTaskStatusesAndTheSelection) {
  // 30 seconds, so the conversions are still going while the cases below are checked.
  const std::string clip = testing::MakeTestClip(media_, "clip.mp4", 30.0);
  testing::MessageBoxWatcher boxes(QMessageBox::Ok);  // the failed source's error box
  // A source that does not exist makes the task fail; the watcher answers the error box it raises.
  TAVTask& failed = Start(media_.File("missing.mp4"), media_.File("failed.mp4"));
  ASSERT_TRUE(WaitFor([&] { return failed.Status() == TAVTaskStatus::stError; }));
  TAVTask& paused = Start(clip, media_.File("paused.mp4"));
  paused.Pause();
  // From here on nothing lets the conversions report back until the checks are done.
  TAVTask& stopped = Start(clip, media_.File("stopped.mp4"));
  stopped.Stop();
  TAVTask& running = Start(clip, media_.File("running.mp4"));
  ASSERT_EQ(Rows(), 4);
  // Rows are read once, while all four tasks are listed.
  const int f = RowOf(failed), p = RowOf(paused), s = RowOf(stopped), r = RowOf(running);

  struct Case {
    const char* what;
    std::vector<int> selected;
    int focused;
    bool start, pause, stop, del, open_source;
  };
  // Each case gives the selected rows, the focused one, and the expected state of start, pause,
  // stop, delete and open source. With several rows selected the focused task decides start, pause
  // and stop; open source needs one selected task whose source exists, and delete needs any
  // selection.
  const Case cases[] = {
      {"running", {r}, r, false, true, true, true, true},
      {"paused", {p}, p, true, false, true, true, true},
      {"stopped", {s}, s, true, false, false, true, true},
      {"failed (no source)", {f}, f, true, false, false, true, false},
      {"running and paused, running focused", {p, r}, r, false, true, true, true, false},
      {"running and paused, paused focused", {r, p}, p, true, false, true, true, false},
      {"stopped and failed", {f, s}, s, true, false, false, true, false},
      {"nothing", {}, -1, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SelectRows(c.selected, c.focused);
    EXPECT_EQ(Enabled("actStartTask"), c.start) << c.what;
    EXPECT_EQ(Enabled("actPauseTask"), c.pause) << c.what;
    EXPECT_EQ(Enabled("actStopTask"), c.stop) << c.what;
    EXPECT_EQ(Enabled("actDeleteTask"), c.del) << c.what;
    EXPECT_EQ(Enabled("actOpenSource"), c.open_source) << c.what;
    // No task in the converting list has a converted file yet, so these stay off in every case.
    EXPECT_FALSE(Enabled("actOpenConverted")) << c.what;
    EXPECT_FALSE(Enabled("actOpenConvertedFolder")) << c.what;
    EXPECT_TRUE(Enabled("actNewConversion")) << c.what;
  }

  // A status change alone updates the actions.
  SelectRows({r}, r);
  // The selection is not touched: the status change alone must refresh the actions.
  running.Pause();
  EXPECT_TRUE(Enabled("actStartTask"));
  EXPECT_FALSE(Enabled("actPauseTask"));
  running.Resume();
  EXPECT_FALSE(Enabled("actStartTask"));

  // Stop walks the selection: both active tasks stop, the others are left as they are.
  // Meanwhile the stopped task finishes its file and leaves the list.
  ASSERT_TRUE(WaitFor([&] { return running.Converter().Progress() >= 2 && Rows() == 3; }));
  SelectRows({RowOf(failed), RowOf(paused), RowOf(running)}, RowOf(running));
  Action("actStopTask")->trigger();
  // Stopping leaves the error status on both active tasks; the failed task is left as it is.
  EXPECT_EQ(paused.Status(), TAVTaskStatus::stError);
  EXPECT_EQ(running.Status(), TAVTaskStatus::stError);
  EXPECT_FALSE(Enabled("actStopTask"));
  EXPECT_TRUE(Enabled("actStartTask"));

  // The stopped conversions finish their files and leave the list; the failed one stays.
  ASSERT_TRUE(WaitFor([&] { return Rows() == 1; })) << Rows();
  EXPECT_EQ(Cell(0, 0), "missing.mp4");

  // Finished tasks, in their category: only the file commands and delete.
  SelectNode(RootCategory());
  // The stopped, paused and running tasks, now filed under the root.
  ASSERT_EQ(Rows(), 3);
  EXPECT_EQ(list_->model()->columnCount(), 7);
  int finished_row = 0;
  while (finished_row < Rows() && Cell(finished_row, 2) != "running.mp4") ++finished_row;
  ASSERT_LT(finished_row, Rows());
  SelectRows({finished_row}, finished_row);
  // ObjectAt returns the list's base type; the rows of a category are tasks.
  auto* finished = static_cast<TAVTask*>(dm_->TaskList().ObjectAt(finished_row));
  EXPECT_EQ(finished->Status(), TAVTaskStatus::stFinished);
  EXPECT_FALSE(Enabled("actStartTask"));
  EXPECT_FALSE(Enabled("actPauseTask"));
  EXPECT_FALSE(Enabled("actStopTask"));
  EXPECT_TRUE(Enabled("actDeleteTask"));
  EXPECT_TRUE(Enabled("actOpenSource"));
  EXPECT_TRUE(Enabled("actOpenConverted"));
  EXPECT_TRUE(Enabled("actOpenConvertedFolder"));
  Action("actOpenSource")->trigger();
  Action("actOpenConverted")->trigger();
  Action("actOpenConvertedFolder")->trigger();
  const std::string target = finished->Settings().TargetFile();
  // The desktop records "open" for a file and "file" for showing a file in its folder.
  EXPECT_EQ(session_.desktop_calls,
            (std::vector<std::string>{"open " + clip, "open " + target, "file " + target}));
  // With two rows selected the file commands are off.
  SelectRows({0, 1}, 1);
  EXPECT_FALSE(Enabled("actOpenSource"));
  EXPECT_FALSE(Enabled("actOpenConverted"));

  // A failed task is started again with "转换".
  SelectNode(&dm_->ConvertingNode());
  ASSERT_EQ(Rows(), 1);
  SelectRows({0}, 0);
  ASSERT_TRUE(Enabled("actStartTask"));
  // Starting it again runs it and it fails again, since the source is still missing, raising a
  // second error box.
  Action("actStartTask")->trigger();
  EXPECT_EQ(failed.Status(), TAVTaskStatus::stRunning);
  ASSERT_TRUE(WaitFor([&] { return failed.Status() == TAVTaskStatus::stError; }));
  EXPECT_GE(boxes.seen.size(), 2U);
}

TEST_F(MainWindowTest, AConversionRunsPausesResumesFinishesAndKeepsItsLog) {
  // A transport stream with a run of junk in its middle: it converts, and the demuxer's
  // complaints give the task a log to show.
  const std::string clip = DamagedTransportStream(media_, "clip.ts", 20.0);
  // The answer is set before the trigger; the wizard hands it over once.
  wizard_answer_ = Settings(clip, media_.File("out.mp4"));
  Action("actNewConversion")->trigger();
  ASSERT_EQ(wizard_sources_, std::vector<std::string>{""});
  ASSERT_EQ(dm_->ConvertingNode().Tasks().size(), 1U);
  TAVTask& task = *dm_->ConvertingNode().Tasks().front();
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, 0), "clip.ts");
  EXPECT_EQ(Cell(0, 2), "out.mp4");
  // Column 0 carries an icon and column 1 none.
  EXPECT_FALSE(list_->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_TRUE(list_->model()->index(0, 1).data(Qt::DecorationRole).isNull());

  SelectRows({0}, 0);
  EXPECT_EQ(dm_->TaskList().Selected(), &task);
  EXPECT_FALSE(Enabled("actStartTask"));
  ASSERT_TRUE(Enabled("actPauseTask"));
  // Some progress first, so the pause interrupts a conversion that is under way.
  ASSERT_TRUE(WaitFor([&] { return task.Converter().Progress() >= 5; }));
  Action("actPauseTask")->trigger();
  EXPECT_EQ(task.Status(), TAVTaskStatus::stPaused);
  EXPECT_TRUE(Enabled("actStartTask"));
  EXPECT_FALSE(Enabled("actPauseTask"));
  const std::int32_t progress = task.Converter().Progress();
  QTest::qWait(300);
  // One point of drift is allowed.
  EXPECT_LE(task.Converter().Progress(), progress + 1);  // paused means paused
  Action("actStartTask")->trigger();
  EXPECT_EQ(task.Status(), TAVTaskStatus::stRunning);
  EXPECT_TRUE(Enabled("actPauseTask"));

  // Done: it leaves the converting list and is filed under its category.
  ASSERT_TRUE(WaitFor([&] { return Rows() == 0; }));
  EXPECT_FALSE(Enabled("actPauseTask"));
  EXPECT_TRUE(dm_->ConvertingNode().Tasks().empty());
  // More than 15 of the 20 seconds survive the damaged middle.
  EXPECT_GT(testing::Probe(media_.File("out.mp4")).Duration(), 15);
  SelectNode(RootCategory());
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, 0), "clip.ts");
  // Column 5 is a length in unpadded hours, minutes and seconds; under a minute it starts 0:0:.
  EXPECT_EQ(Cell(0, 5).rfind("0:0:", 0), 0U) << Cell(0, 5);
  EXPECT_FALSE(Cell(0, 6).empty());
  // The date, the last column, is shown whole.
  EXPECT_GT(list_->columnWidth(6),
            list_->fontMetrics().horizontalAdvance(QString::fromStdString(Cell(0, 6))));

  // Its log in the pane, cleared from the menu and from the store.
  auto* filed = static_cast<TAVTask*>(dm_->TaskList().ObjectAt(0));
  ASSERT_GT(filed->Log().Count(), 0U) << "the finished task has no log lines to show";
  SelectRows({0}, 0);
  // One row in the log pane for each log line of the selected task.
  EXPECT_EQ(log_->model()->rowCount(), static_cast<int>(filed->Log().Count()));
  ASSERT_TRUE(Enabled("actClearLog"));
  Action("actClearLog")->trigger();
  EXPECT_EQ(log_->model()->rowCount(), 0);
  EXPECT_FALSE(Enabled("actClearLog"));
  // Read back from the store to show the clearing was saved, not only shown.
  const std::vector<tasks::StoredTask> stored =
      dm_->Store().LoadConvertedTask(tasks::kRootCategoryId);
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored[0].log.Count(), 0U);
}

TEST_F(MainWindowTest, DeletingStopsWhatRunsAndDeletesTheRestWithTheChosenFiles) {
  const std::string clip = testing::MakeTestClip(media_, "clip.mp4", 30.0);
  // A text file named .mp4 fails as a source, giving a task in the error state.
  const std::string junk = testing::WriteTextFile(media_, "junk.mp4", "not a video");
  testing::MessageBoxWatcher boxes(QMessageBox::Ok);
  TAVTask& failed = Start(junk, media_.File("junk-out.mp4"));
  ASSERT_TRUE(WaitFor([&] { return failed.Status() == TAVTaskStatus::stError; }));
  TAVTask& paused = Start(clip, media_.File("paused.mp4"));
  TAVTask& running = Start(clip, media_.File("running.mp4"));
  // Both have written a part of their files when they are stopped.
  ASSERT_TRUE(WaitFor([&] { return paused.Converter().Progress() >= 2; }));
  paused.Pause();
  ASSERT_TRUE(WaitFor([&] { return running.Converter().Progress() >= 2; }));
  // The store holds all three unfinished tasks.
  ASSERT_EQ(dm_->Store().LoadConvertingTask().size(), 3U);

  // Everything selected; the source files are to go as well.
  SelectRows({0, 1, 2}, 2);
  {
    // The dialog opens with the target checked and the source not; the answer checks the source
    // too and accepts.
    DialogAnswerer answer([](QDialog& dialog) {
      auto* source = dialog.findChild<QCheckBox*>("chkSource");
      auto* target = dialog.findChild<QCheckBox*>("chkTarget");
      ASSERT_NE(source, nullptr);
      ASSERT_NE(target, nullptr);
      EXPECT_FALSE(source->isChecked());
      EXPECT_TRUE(target->isChecked());
      source->setChecked(true);
      dialog.accept();
    });
    // The trigger returns only after the dialog is closed, so answered is already set when
    // checked.
    Action("actDeleteTask")->trigger();
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(answer.seen, "FormDelete");
  }
  // The failed task is gone with its source, into the trash; the others were only stopped.
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(paused.Status(), TAVTaskStatus::stError);
  EXPECT_EQ(running.Status(), TAVTaskStatus::stError);
  EXPECT_FALSE(fs::exists(junk));
  // The source went to the trash under the session's home rather than being removed outright.
  EXPECT_TRUE(fs::exists(session_.Home() + "/data/Trash/files/junk.mp4"));
  EXPECT_TRUE(fs::exists(clip));
  // The two stopped tasks are still stored as converting until they finish.
  EXPECT_EQ(dm_->Store().LoadConvertingTask().size(), 2U);

  // The stopped ones finish their files and are filed; one of them is deleted with the Delete
  // key and the dialog as it comes (the converted file goes, the source stays).
  ASSERT_TRUE(WaitFor([&] { return Rows() == 0; }));
  SelectNode(RootCategory());
  ASSERT_EQ(Rows(), 2);
  SelectRows({0}, 0);
  auto* doomed = static_cast<TAVTask*>(dm_->TaskList().ObjectAt(0));
  const std::string target = doomed->Settings().TargetFile();
  ASSERT_TRUE(fs::exists(target));
  {
    // btnYes accepts the dialog with its defaults: target checked, source not.
    DialogAnswerer answer([](QDialog& dialog) { Click(dialog, "btnYes"); });
    list_->setFocus();
    // The Delete key on the list leads to the same dialog as the delete action.
    QTest::keyClick(list_, Qt::Key_Delete);
    EXPECT_TRUE(answer.answered);
  }
  EXPECT_EQ(Rows(), 1);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::exists(clip));
  EXPECT_EQ(dm_->Store().LoadConvertedTask(tasks::kRootCategoryId).size(), 1U);

  // "否" deletes nothing.
  SelectRows({0}, 0);
  {
    // btnNo closes the dialog and deletes nothing.
    DialogAnswerer answer([](QDialog& dialog) { Click(dialog, "btnNo"); });
    Action("actDeleteTask")->trigger();
    EXPECT_TRUE(answer.answered);
  }
  EXPECT_EQ(Rows(), 1);
  // At least the junk task's error box was seen.
  EXPECT_TRUE(boxes.seen.size() >= 1U);
}

TEST_F(MainWindowTest, CategoriesAreAddedRenamedAndDeleted) {
  tasks::TConvertedNode* root = RootCategory();
  ASSERT_NE(root, nullptr);
  SelectNode(root);
  EXPECT_EQ(list_->model()->columnCount(), 7);
  EXPECT_TRUE(Enabled("actNewCategory"));
  EXPECT_TRUE(Enabled("actOpenFolder"));
  EXPECT_TRUE(Enabled("actCategoryProperties"));
  EXPECT_FALSE(Enabled("actDeleteCategory"));  // the root stays
  Action("actOpenFolder")->trigger();
  EXPECT_EQ(session_.desktop_calls, std::vector<std::string>{"folder " + root->Folder()});

  // A new category under the root.
  const auto fill = [](const std::string& name, const std::string& folder) {
    return [name, folder](QDialog& dialog) {
      auto* edit_name = dialog.findChild<QLineEdit*>("edtName");
      auto* edit_path = dialog.findChild<QLineEdit*>("edtPath");
      ASSERT_NE(edit_name, nullptr);
      ASSERT_NE(edit_path, nullptr);
      edit_name->setText(QString::fromStdString(name));
      edit_path->setText(QString::fromStdString(folder));
      Click(dialog, "btnAdd");
    };
  };
  {
    DialogAnswerer answer(fill("电影", media_.File("movies")));
    Action("actNewCategory")->trigger();
    EXPECT_EQ(answer.seen, "FormCategory");
  }
  // Exactly one child under the root after the add.
  std::vector<tasks::TNodeObject*> children = dm_->Explorer().ChildrenOf(root);
  ASSERT_EQ(children.size(), 1U);
  auto* movies = dynamic_cast<tasks::TConvertedNode*>(children[0]);
  ASSERT_NE(movies, nullptr);
  EXPECT_EQ(FindNode(movies).data().toString().toStdString(), "电影");
  // The parent is expanded so the new category is visible.
  EXPECT_TRUE(explorer_->isExpanded(FindNode(root)));
  std::vector<tasks::StoredCategory> stored = dm_->Store().LoadConvertedNodes(root->CategoryId());
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored[0].caption, "电影");
  EXPECT_EQ(stored[0].folder, media_.File("movies"));

  // Renamed into a folder that does not exist yet: the folder is made.
  SelectNode(movies);
  EXPECT_TRUE(Enabled("actDeleteCategory"));
  // A nested folder that does not exist yet.
  const std::string films = media_.File("films/2024");
  {
    DialogAnswerer answer([&](QDialog& dialog) {
      // The properties dialog opens filled with the category's current name and folder.
      EXPECT_EQ(dialog.findChild<QLineEdit*>("edtName")->text().toStdString(), "电影");
      EXPECT_EQ(dialog.findChild<QLineEdit*>("edtPath")->text().toStdString(),
                media_.File("movies"));
      fill("影片", films)(dialog);
    });
    Action("actCategoryProperties")->trigger();
    EXPECT_TRUE(answer.answered);
  }
  EXPECT_EQ(FindNode(movies).data().toString().toStdString(), "影片");
  EXPECT_TRUE(fs::is_directory(films));
  stored = dm_->Store().LoadConvertedNodes(root->CategoryId());
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored[0].caption, "影片");
  EXPECT_EQ(stored[0].folder, films);

  // A category below it, then the deletion: asked first, "No" keeps both.
  {
    DialogAnswerer answer(fill("短片", media_.File("short")));
    Action("actNewCategory")->trigger();
  }
  // The new category sits under the renamed one.
  ASSERT_EQ(dm_->Explorer().ChildrenOf(movies).size(), 1U);
  SelectNode(movies);
  {
    // No: the category and its child both stay.
    testing::MessageBoxWatcher watcher(QMessageBox::No);
    Action("actDeleteCategory")->trigger();
    ASSERT_EQ(watcher.seen.size(), 1U);
    EXPECT_EQ(watcher.seen[0].text.toStdString(), "Do you want to delete the selected category?");
  }
  EXPECT_EQ(dm_->Explorer().ChildrenOf(root).size(), 1U);
  {
    testing::MessageBoxWatcher watcher(QMessageBox::Yes);
    // Yes removes the category together with the one below it.
    Action("actDeleteCategory")->trigger();
    ASSERT_EQ(watcher.seen.size(), 1U);
  }
  EXPECT_TRUE(dm_->Explorer().ChildrenOf(root).empty());
  EXPECT_TRUE(dm_->Store().LoadConvertedNodes(root->CategoryId()).empty());
  // Only one category is left in the stored tree: the root.
  EXPECT_EQ(dm_->Store().LoadCategoryTree().size(), 1U);
  // The parent is focused and listed.
  EXPECT_EQ(explorer_->currentIndex(), FindNode(root));
  EXPECT_EQ(dm_->Explorer().Selected(), root);
  EXPECT_FALSE(Enabled("actDeleteCategory"));

  // The converting entry has no category commands.
  SelectNode(&dm_->ConvertingNode());
  EXPECT_FALSE(Enabled("actNewCategory"));
  EXPECT_FALSE(Enabled("actDeleteCategory"));
}

TEST_F(MainWindowTest, OnlyASingleDroppedFileBecomesAConversion) {
  const std::string clip = testing::MakeTestClip(media_, "clip.mp4", 1.0);
  const std::string other = testing::MakeTestClip(media_, "other.mp4", 1.0);
  // Item views take drag and drop on their viewport, so the events go there.
  QWidget* target = list_->viewport();
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  struct Case {
    const char* what;
    std::vector<std::string> files;
    bool accepted;
  };
  // The accepted case comes first: wizard_sources_ gets its one entry there, and the later cases
  // check it stays at one.
  const Case cases[] = {
      {"one file", {clip}, true},
      {"two files", {clip, other}, false},
      {"nothing", {}, false},
  };
  for (const Case& c : cases) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& file : c.files)
      urls.append(QUrl::fromLocalFile(QString::fromStdString(file)));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted) << c.what;
    if (c.accepted) {
      // An accepted drag is taken as a link, not a copy or move.
      EXPECT_EQ(enter.dropAction(), Qt::LinkAction) << c.what;
    }
    QDragMoveEvent move(QPoint(30, 30), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    EXPECT_EQ(move.isAccepted(), c.accepted) << c.what;

    // Set in every round; it is consumed only when the wizard is called for an accepted drop.
    wizard_answer_ = Settings(clip, media_.File("dropped.mp4"));
    QDropEvent drop(QPointF(30, 30), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Gives queued handling of the drop time to run.
    QTest::qWait(50);
    if (c.accepted) {
      ASSERT_EQ(wizard_sources_, std::vector<std::string>{clip}) << c.what;
      // The wizard's settings became a running task.
      ASSERT_EQ(Rows(), 1) << c.what;
      EXPECT_EQ(Cell(0, 2), "dropped.mp4");
    } else {
      EXPECT_EQ(wizard_sources_.size(), 1U) << c.what;
    }
  }
  // The dropped conversion finishes and leaves the list, writing its file.
  ASSERT_TRUE(WaitFor([&] { return Rows() == 0; }));
  EXPECT_TRUE(fs::exists(media_.File("dropped.mp4")));
}

TEST_F(MainWindowTest, ClosingWhileConvertingAsksAndYesStopsWithAValidFile) {
  const std::string clip = testing::MakeTestClip(media_, "clip.mp4", 60.0);
  const std::string output = media_.File("out.mp4");
  TAVTask& task = Start(clip, output);
  ASSERT_TRUE(WaitFor([&] { return task.Converter().Progress() >= 2; }));
  {
    testing::MessageBoxWatcher watcher(QMessageBox::No);
    // close() returns false when the question is answered No.
    EXPECT_FALSE(window_->close());
    ASSERT_EQ(watcher.seen.size(), 1U);
    EXPECT_EQ(watcher.seen[0].text.toStdString(), "正在转换，确定退出?");
  }
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(task.Status(), TAVTaskStatus::stRunning);
  const std::int32_t progress = task.Converter().Progress();
  // Progress still rising shows the No left the conversion running.
  ASSERT_TRUE(WaitFor([&] { return task.Converter().Progress() > progress; }));
  {
    testing::MessageBoxWatcher watcher(QMessageBox::Yes);
    // Yes lets the window close and stops the conversion.
    EXPECT_TRUE(window_->close());
    EXPECT_EQ(watcher.seen.size(), 1U);
  }
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(task.Status(), TAVTaskStatus::stError);
  // The application is shut down before the output is probed.
  application_->Shutdown();
  const testing::Probe probe(output);
  EXPECT_EQ(probe.Stream(probe.Find("video"), "codec_name"), "h264");
  EXPECT_GT(probe.Duration(), 0.5);
  // Under 59 of 60 seconds: stopped partway, yet a readable H.264 file.
  EXPECT_LT(probe.Duration(), 59);
}

TEST_F(MainWindowTest, TheEndOfTheSessionAsksThenLeavesCompleteFiles) {
  const std::string clip = testing::MakeTestClip(media_, "clip.mp4", 60.0);
  const std::string output = media_.File("out.mp4");
  TAVTask& task = Start(clip, output);
  TAVTask& paused = Start(clip, media_.File("paused.mp4"));
  paused.Pause();
  ASSERT_TRUE(WaitFor([&] { return task.Converter().Progress() >= 2; }));
  {
    testing::MessageBoxWatcher watcher(QMessageBox::No);
    // With interaction allowed the question is asked, and No keeps the session going.
    EXPECT_FALSE(window_->EndSession(true));
    EXPECT_EQ(watcher.seen.size(), 1U);
  }
  EXPECT_EQ(task.Status(), TAVTaskStatus::stRunning);
  {
    testing::MessageBoxWatcher watcher(QMessageBox::Yes);
    // No interaction allowed: nothing is asked, the conversions stop at once.
    EXPECT_TRUE(window_->EndSession(false));
    EXPECT_TRUE(watcher.seen.empty());
  }
  // Complete files before the desktop goes, with the program still running.
  EXPECT_EQ(task.Converter().State(), engine::TAVConvertState::csNone);
  EXPECT_EQ(paused.Converter().State(), engine::TAVConvertState::csNone);
  const testing::Probe probe(output);
  EXPECT_EQ(probe.Stream(probe.Find("video"), "codec_name"), "h264");
  EXPECT_GT(probe.Duration(), 0.5);
  // Nothing is left converting after the session end.
  EXPECT_FALSE(window_->ConversionsActive());
}

TEST_F(MainWindowTest, ExitEndsWithoutTheQuestion) {
  const std::string clip = testing::MakeTestClip(media_, "clip.mp4", 30.0);
  TAVTask& task = Start(clip, media_.File("out.mp4"));
  testing::MessageBoxWatcher watcher(QMessageBox::No);
  // Exit closes the window without asking, even with a conversion running.
  Action("actExit")->trigger();
  QTest::qWait(50);
  EXPECT_TRUE(watcher.seen.empty());
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(task.Status(), TAVTaskStatus::stRunning);  // stopped when the program ends
}

}  // namespace
}  // namespace zembra::ui
