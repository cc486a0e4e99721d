// One conversion the way a user makes it, through the real windows in one process: the wizard
// from "添加任务", the source chosen in its browse dialog, a profile, a range marked in the
// preview, a text on the second page; then the task in the list, paused and resumed, filed
// under its category with its date and log; then the next start over the same data folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/probe.h"
#include "tasks/task_models.h"
#include "tasks/task_objects.h"
#include "ui/application.h"
#include "ui/application_fixture.h"
#include "ui/data_module.h"
#include "ui/explorer_support.h"
#include "ui/main_window.h"
#include "ui/new_conversion_wizard.h"
#include "ui/time_bar.h"
#include "ui/ui_test_support.h"

namespace zembra::ui {
namespace {

constexpr int kWait = 60000;             // ms: a step of the user's on a busy machine
constexpr int kConversionWait = 300000;  // ms: a minute of H.264 on a busy machine
constexpr char kProfile[] = "H.264/MPEG-4 AVC Video (*.mp4)";
constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The task list's columns while the converting entry is shown, and the category's date.
constexpr int kProgressColumn = 6;
constexpr int kDateColumn = 6;

// Acts once on the first visible modal dialog that `pick` accepts, from inside its loop.
class WhenDialogOpens {
 public:
  WhenDialogOpens(std::function<bool(QDialog&)> pick, std::function<void(QDialog&)> act)
      : pick_(std::move(pick)), act_(std::move(act)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (ran || dialog == nullptr || !dialog->isVisible() || !pick_(*dialog)) return;
      ran = true;
      timer_.stop();
      act_(*dialog);
    });
    timer_.start(10);
  }
  bool ran = false;

 private:
  std::function<bool(QDialog&)> pick_;
  std::function<void(QDialog&)> act_;
  QTimer timer_;
};

std::function<bool(QDialog&)> Named(const char* name) {
  return [name](QDialog& dialog) { return dialog.objectName() == QLatin1StringView(name); };
}

template <class T>
T* Child(QObject& parent, const char* name) {
  T* child = parent.findChild<T*>(QLatin1StringView(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// The brightest luma of the picture at `second` of `file`, as ffmpeg reads it.
int BrightestLuma(const std::string& file, double second) {
  const std::string command = "ffmpeg -v error -ss " + std::to_string(second) + " -i '" + file +
                              "' -frames:v 1 -vf signalstats,metadata=print:key=lavfi."
                              "signalstats.YMAX:file=- -f null - 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  char line[256];
  int brightest = -1;
  while (pipe && std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    const std::string text(line);
    if (const auto at = text.find("YMAX="); at != std::string::npos) {
      brightest = std::stoi(text.substr(at + 5));
    }
  }
  return brightest;
}

class AcceptanceTest : public testing::ApplicationTest {
 protected:
  void StartApplication() {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    window_ = application_->MainWindow();
    window_->resize(1280, 760);
    window_->show();
    list_ = window_->findChild<QTreeView*>("vstTaskList");
    explorer_ = window_->findChild<QTreeView*>("vstExplorer");
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(explorer_, nullptr);
  }
  // What the user does in the wizard for `source`: the browse dialog, the profile, the marks
  // (none when `to` is 0) and, with `text`, a text filter on the second page.
  void FillWizard(TFormNewConversion& form, const std::string& source, int from, int to,
                  const char* text) {
    WhenDialogOpens browse(
        [](QDialog& dialog) { return qobject_cast<QFileDialog*>(&dialog) != nullptr; },
        [&](QDialog& dialog) {
          auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
          ASSERT_NE(name, nullptr);
          name->setText(QString::fromStdString(source));
          dialog.accept();
        });
    Child<QToolButton>(form, "edtSourceBrowse")->click();
    ASSERT_TRUE(browse.ran);
    auto* edit = Child<QLineEdit>(form, "edtSource");
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->text().toStdString() == source; }, kWait));

    auto* categories = Child<QComboBox>(form, "cbbCategory");
    categories->setCurrentIndex(categories->findText("MP4"));
    auto* profiles = Child<QComboBox>(form, "cbbProfile");
    profiles->setCurrentIndex(profiles->findText(kProfile));
    ASSERT_EQ(form.CurrentProfile()->Description(), kProfile);

    if (to > 0) {
      // The preview shows the source; the user plays it, pauses, and marks with the time bar.
      auto* preview = Child<QWidget>(form, "FramePreview");
      auto* play = Child<QAction>(*preview, "actPlay");
      ASSERT_TRUE(QTest::qWaitFor([&] { return play->isEnabled(); }, kWait));
      play->trigger();
      auto* bar = Child<TTimeBar>(*preview, "tbTime");
      ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() >= 1; }, kWait));
      play->trigger();
      for (const auto& [second, action, label, caption] :
           {std::tuple{from, "actSetStart", "lblStart", "起点"},
            std::tuple{to, "actSetEnd", "lblEnd", "终点"}}) {
        bar->setValue(second);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == second; }, kWait));
        Child<QAction>(*preview, action)->trigger();
        EXPECT_NE(Child<QLabel>(*preview, label)->text().indexOf(QString::fromUtf8(caption)), -1);
      }
      EXPECT_EQ(Child<QLabel>(*preview, "lblStart")->text().trimmed(),
                QStringLiteral("起点[0:0:%1]").arg(from));
    }

    if (text != nullptr) {
      form.next();
      WhenDialogOpens text_dialog(Named("FormTextFilter"), [&](QDialog& dialog) {
        Child<QPlainTextEdit>(dialog, "mmoText")->setPlainText(QString::fromUtf8(text));
        Child<QLineEdit>(dialog, "edtFont")->setText(kFont);
        auto* ok = Child<QPushButton>(dialog, "btnOK");
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
      });
      Child<QAction>(form, "actNewTextFilter")->trigger();
      ASSERT_TRUE(text_dialog.ran);
      EXPECT_EQ(Child<QListWidget>(form, "lstFilters")->count(), 1);
    }
    ASSERT_TRUE(form.button(QWizard::FinishButton)->isEnabled());
    form.button(QWizard::FinishButton)->click();
  }

  // "添加任务", the wizard filled as above; returns the new task.
  tasks::TAVTask* AddConversion(const std::string& source, int from, int to, const char* text) {
    const std::size_t before = dm_->ConvertingNode().Tasks().size();
    WhenDialogOpens wizard(Named("FormNewConversion"), [&](QDialog& dialog) {
      FillWizard(static_cast<TFormNewConversion&>(dialog), source, from, to, text);
      if (dialog.isVisible()) dialog.reject();  // a failed step must not leave it open
    });
    dm_->actNewConversion->trigger();
    EXPECT_TRUE(wizard.ran);
    const auto& tasks = dm_->ConvertingNode().Tasks();
    if (tasks.size() != before + 1) return nullptr;
    return tasks.back().get();
  }

  QModelIndex FindNode(const tasks::TNodeObject* node) const {
    return testing::FindNode(*explorer_, node);
  }
  void Show(const tasks::TNodeObject* node) {
    const QModelIndex index = FindNode(node);
    ASSERT_TRUE(index.isValid());
    explorer_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  }
  tasks::TConvertedNode* RootCategory() const { return testing::RootCategory(*dm_); }
  // The row of the task list whose target column names `target`; -1 when none does.
  int RowOf(const std::string& target) const {
    const std::string name = std::filesystem::path(target).filename().string();
    QAbstractItemModel* model = list_->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      if (model->index(row, 2).data().toString().toStdString() == name) return row;
    }
    return -1;
  }
  std::string Cell(int row, int column) const {
    return list_->model()->index(row, column).data().toString().toStdString();
  }
  // The list as the user sees it, for messages.
  std::string Rows() const {
    std::string rows;
    for (int row = 0; row < list_->model()->rowCount(); ++row) {
      for (int column = 0; column < list_->model()->columnCount(); ++column) {
        rows += Cell(row, column) + " | ";
      }
      rows += "\n";
    }
    return rows;
  }
  int Progress(int row) const { return std::atoi(Cell(row, kProgressColumn).c_str()); }
  int StatusImage(int row) const {
    return list_->model()->index(row, 0).data(tasks::kImageIndexRole).toInt();
  }
  void Select(int row) {
    list_->selectionModel()->setCurrentIndex(
        list_->model()->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  QMainWindow* window_ = nullptr;
  QTreeView* list_ = nullptr;
  QTreeView* explorer_ = nullptr;
};

TEST_F(AcceptanceTest, AMarkedRangeWithATextConvertsIsFiledAndOutlivesTheProgram) {
  // A dark, grainy evening clip with sound, a key frame every second; the grain keeps the
  // encoder busy long enough to be watched, paused and resumed.
  const std::string clip =
      testing::MakeMedia(media_, "evening.mkv",
                         "-f lavfi -i color=c=black:size=320x240:rate=25:duration=75,"
                         "noise=alls=30:allf=t+u "
                         "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=75 "
                         "-c:v libx264 -preset ultrafast -crf 30 -g 25 -pix_fmt yuv420p -c:a aac");
  const std::string folder = session_.Home() + "/Conversion";
  ASSERT_NO_FATAL_FAILURE(StartApplication());
  dm_->Configuration().SetOutputFolder(folder);
  const std::string target = folder + "/evening.mp4";

  // The wizard: 5 s to 65 s of the clip, with a text over it.
  testing::MessageBoxWatcher boxes(QMessageBox::Yes);
  tasks::TAVTask* task = AddConversion(clip, 5, 65, "ZEMBRA");
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->Settings().TargetFile(), target);
  EXPECT_EQ(task->Settings().ConvertOptions().StartTime(), 5000000);
  EXPECT_EQ(task->Settings().ConvertOptions().RecordingTime(), 60000000);

  // The list shows it running with its progress rising.
  Show(&dm_->ConvertingNode());
  int row = -1;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        row = RowOf(target);
        return row >= 0 && Progress(row) > 0;
      },
      kConversionWait))
      << Rows();
  EXPECT_EQ(StatusImage(row), static_cast<int>(tasks::TAVTaskStatus::stRunning));

  // Paused, the icon changes and the progress holds; resumed, it goes on.
  Select(row);
  ASSERT_TRUE(dm_->actPauseTask->isEnabled());
  dm_->actPauseTask->trigger();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return StatusImage(row) == static_cast<int>(tasks::TAVTaskStatus::stPaused); }, kWait));
  const std::string held = Cell(row, kProgressColumn);
  QTest::qWait(1500);
  EXPECT_EQ(Cell(row, kProgressColumn), held);
  ASSERT_TRUE(dm_->actStartTask->isEnabled());
  dm_->actStartTask->trigger();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return StatusImage(row) == static_cast<int>(tasks::TAVTaskStatus::stRunning); },
      kWait));

  // Finished, it leaves the converting list and is found under its category, dated, with
  // its log.
  ASSERT_TRUE(QTest::qWaitFor([&] { return RowOf(target) < 0; }, kConversionWait));
  tasks::TConvertedNode* category = RootCategory();
  ASSERT_NE(category, nullptr);
  Show(category);
  const int filed = RowOf(target);
  ASSERT_GE(filed, 0);
  EXPECT_FALSE(Cell(filed, kDateColumn).empty());
  Select(filed);
  EXPECT_GT(dm_->LogList().rowCount(), 0);

  // What was written: the range's length, the profile's codecs and size, the text drawn.
  const testing::Probe output(target);
  const int video = output.Find("video");
  EXPECT_EQ(output.Stream(video, "codec_name"), "h264");
  EXPECT_EQ(output.Stream(video, "width"), "640");
  EXPECT_EQ(output.Stream(video, "height"), "480");
  EXPECT_EQ(output.Stream(output.Find("audio"), "codec_name"), "aac");
  EXPECT_NEAR(output.Duration(), 60.0, 0.5);
  EXPECT_LT(BrightestLuma(clip, 10.0), 40);     // black as recorded
  EXPECT_GT(BrightestLuma(target, 10.0), 150);  // the text is there

  // A second conversion of the whole clip is still running when the program ends.
  tasks::TAVTask* left = AddConversion(clip, 0, 0, nullptr);
  ASSERT_NE(left, nullptr);
  const std::string left_target = left->Settings().TargetFile();
  Show(&dm_->ConvertingNode());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const int r = RowOf(left_target);
        return r >= 0 && Progress(r) > 0;
      },
      kConversionWait));
  EndProgram();

  // The next start lists the finished one under its category and the interrupted one as an
  // error to be started again, saying why.
  ASSERT_NO_FATAL_FAILURE(StartApplication());
  Show(&dm_->ConvertingNode());
  const int again = RowOf(left_target);
  ASSERT_GE(again, 0);
  EXPECT_EQ(StatusImage(again), static_cast<int>(tasks::TAVTaskStatus::stError));
  Select(again);
  bool said_why = false;
  for (int i = 0; i < dm_->LogList().rowCount(); ++i) {
    if (dm_->LogList().index(i, 0).data().toString().contains("not finished")) said_why = true;
  }
  EXPECT_TRUE(said_why);
  Show(RootCategory());
  EXPECT_GE(RowOf(target), 0);
}

}  // namespace
}  // namespace zembra::ui
