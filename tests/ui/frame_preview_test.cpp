// The preview frame on the offscreen platform, driving its real widgets and player over clips
// made at test time.
#include "ui/frame_preview.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "preview/av_player.h"
#include "preview/push_source.h"
#include "preview/video_widget.h"
#include "support/sound_server.h"
#include "ui/time_bar.h"
#include "ui_test_support.h"

namespace zembra::ui {
namespace {

using preview::ClockKind;
using preview::PlayerState;
using testing::MakeMedia;
using testing::TempFolder;

// A clip of test picture (and a tone unless `audio` is false), a key frame every second.
std::string MakeClip(const TempFolder& folder, const std::string& name, int seconds,
                     bool audio = true) {
  // The same length goes into both lavfi sources, so picture and tone end together; for example,
  // seconds 12 gives duration=12 to each input.
  const std::string length = std::to_string(seconds);
  std::string arguments = "-f lavfi -i testsrc=size=160x120:rate=25:duration=" + length;
  // Without the second input the file has no audio stream at all, which is what puts the player on
  // its monotonic clock in the silent tests.
  if (audio) arguments += " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + length;
  // At rate 25, -g 25 makes every 25th frame a key frame, and -sc_threshold 0 stops scene-cut
  // detection from adding others, so key frames stay on whole seconds, the positions MoveTo seeks
  // to.
  arguments += " -pix_fmt yuv420p -g 25 -sc_threshold 0 -c:v libx264 -preset ultrafast";
  return MakeMedia(folder, name, arguments);
}

class FramePreviewTest : public ::testing::Test {
 protected:
  // The QApplication is built in the initializer list because members are built in declaration
  // order: argc_, name_ and argv_ come before application_, so the pointers it reads are already
  // set. The frame is made in the body, once the application exists.
  FramePreviewTest() : application_(argc_, argv_) {
    frame_ = std::make_unique<TFramePreview>();
    frame_->resize(320, 320);
    frame_->show();
  }

  template <typename T>
  T* Child(const char* name) const {
    // findChild searches the whole widget tree under the frame by object name, not only its direct
    // children.
    T* child = frame_->findChild<T*>(name);
    // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions returning
    // void; a missing child is recorded as a failure and nullptr is returned to the caller.
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QAction* Action(const char* name) const { return Child<QAction>(name); }
  // Dereferenced without a check; it relies on the frame always owning a player while frame_
  // lives.
  preview::TAVPlayer& Player() const { return *frame_->Player(); }
  // qWaitFor keeps processing events while it polls, so the player's queued signals and the
  // widgets' updates are delivered during the wait; it returns false once the time runs out.
  bool WaitFor(const std::function<bool()>& done, int milliseconds = 10000) {
    return QTest::qWaitFor(done, milliseconds);
  }
  // Moves the time bar as the user would and waits for the picture there.
  bool MoveTo(int seconds) {
    // Setting the value goes through the same path as dragging the bar. The seek it starts
    // finishes later, which is why the picture is waited for.
    Child<TTimeBar>("tbTime")->setValue(seconds);
    // The lambda captures seconds by reference; that holds because WaitFor runs to its end before
    // MoveTo returns.
    return WaitFor([&] {
      // One frame at 25 fps lasts 0.04 s, so the 0.05 s tolerance accepts the frame at the mark.
      // shown > 0 asks for a picture actually on screen, and the last check fails if playback
      // moved the bar past the requested second.
      return Player().Stats().shown > 0 && std::abs(Player().Position() - seconds) < 0.05 &&
             Child<TTimeBar>("tbTime")->value() == seconds;
    });
  }
  // Plays, then pauses once the clock has moved.
  void PlayAndPause() {
    // The state is read right after the trigger, so starting playback must change the player's
    // state at once, not from a queued call.
    Action("actPlay")->trigger();
    ASSERT_EQ(Player().State(), PlayerState::psPlaying);
    // Waiting for 0.2 s of clock gives the player real progress before pausing, which the mark
    // tests need to seek and mark from a paused picture.
    ASSERT_TRUE(WaitFor([&] { return Player().Position() > 0.2; }));
    // The same action toggles: a second trigger on a playing player pauses it.
    Action("actPlay")->trigger();
    ASSERT_EQ(Player().State(), PlayerState::psPaused);
  }

  // session_ is declared first, so it is set up before the application and the frame and torn down
  // after them.
  testing::UserSession session_;
  TempFolder folder_;
  int argc_ = 1;
  // QApplication keeps references to argc and argv, so they are members that outlive application_
  // rather than locals of the constructor.
  char name_[16] = "ui_tests";
  char* argv_[2] = {name_, nullptr};
  QApplication application_;
  // Declared last, so the frame is destroyed before the QApplication it needs.
  std::unique_ptr<TFramePreview> frame_;
};

// The other tests find every part by these object names, so a rename breaks them all; this test
// catches it in one place.
TEST_F(FramePreviewTest, CarriesTheNamesOfItsParts) {
  for (const char* name : {"VideoWindow", "tlbTop", "pnlTime", "tbTime", "tlbNavi", "lblStart",
                           "lblEnd", "StatusBar"}) {
    EXPECT_NE(frame_->findChild<QWidget*>(name), nullptr) << name;
  }
  EXPECT_NE(frame_->findChild<preview::TAVPlayer*>("plyPlayer"), nullptr);
  for (const char* name : {"actPlay", "actSetStart", "actSetEnd"}) {
    EXPECT_NE(frame_->findChild<QAction*>(name), nullptr) << name;
  }
  // The expected captions are the program's Chinese texts.
  EXPECT_EQ(Action("actPlay")->text(), "预览");
  EXPECT_EQ(Action("actPlay")->toolTip(), "播放");
  EXPECT_EQ(Action("actSetStart")->text(), "开始点");
  EXPECT_EQ(Action("actSetStart")->toolTip(), "设置剪切用开始点");
  EXPECT_EQ(Action("actSetEnd")->toolTip(), "设置剪切用结束点");
  EXPECT_EQ(Child<QLabel>("lblStart")->text(), "起点[00:00:00]");
  EXPECT_EQ(Child<QLabel>("lblEnd")->text(), " 终点[00:00:00]");
  // Nothing is open: nothing can be played or marked.
  EXPECT_FALSE(frame_->IsActive());
  EXPECT_FALSE(Action("actPlay")->isEnabled());
  EXPECT_FALSE(Action("actSetStart")->isEnabled());
  EXPECT_FALSE(Child<QWidget>("pnlTime")->isEnabled());

  // The five arguments, in order, set the tool bar's label, the start action's tool tip, the start
  // label, the end action's tool tip and the end label, as the checks below show; leading and
  // trailing spaces are kept as given.
  frame_->SetCaptions("   预览窗口", "设置开始点", "   起点[0:0:0]  ", "设置结束点",
                      "  终点[0:0:0]");
  EXPECT_EQ(Child<QToolBar>("tlbTop")->findChild<QLabel*>()->text(), "   预览窗口");
  EXPECT_EQ(Action("actSetStart")->toolTip(), "设置开始点");
  EXPECT_EQ(Child<QLabel>("lblStart")->text(), "   起点[0:0:0]  ");
  EXPECT_EQ(Action("actSetEnd")->toolTip(), "设置结束点");
  EXPECT_EQ(Child<QLabel>("lblEnd")->text(), "  终点[0:0:0]");
}

TEST_F(FramePreviewTest, OpeningResetsBothMarks) {
  // 12 seconds with a tone: long enough for marks at 3 and 8.
  const std::string clip = MakeClip(folder_, "clip.mp4", 12);
  ASSERT_TRUE(frame_->OpenVideoFile(QString::fromStdString(clip)));
  EXPECT_TRUE(frame_->IsActive());
  // Opening alone leaves the player stopped; only the play action is enabled.
  EXPECT_EQ(Player().State(), PlayerState::psStopped);
  EXPECT_TRUE(Action("actPlay")->isEnabled());
  // Stopped: the first picture is there, but nothing can be marked yet.
  EXPECT_FALSE(Action("actSetStart")->isEnabled());
  // The first picture is decoded after opening returns, so it is waited for rather than checked at
  // once.
  EXPECT_TRUE(WaitFor([&] { return Child<preview::TVideoWidget>("VideoWindow")->HasPicture(); }));

  // Play and pause first, because the mark actions are disabled while the player is stopped.
  PlayAndPause();
  ASSERT_TRUE(MoveTo(3));
  Action("actSetStart")->trigger();
  ASSERT_TRUE(MoveTo(8));
  Action("actSetEnd")->trigger();
  // Marks are whole seconds taken from the time bar's value.
  EXPECT_EQ(frame_->SelStart(), 3);
  EXPECT_EQ(frame_->SelEnd(), 8);
  // After a mark is set the label drops its leading space and zero padding: 8 s reads 0:0:8,
  // unlike the initial 00:00:00.
  EXPECT_EQ(Child<QLabel>("lblEnd")->text(), "终点[0:0:8]");

  // The spy is attached just before reopening, so it counts only what the reopen emits.
  QSignalSpy changed(frame_.get(), &TFramePreview::selectionChanged);
  ASSERT_TRUE(frame_->OpenVideoFile(QString::fromStdString(clip)));
  EXPECT_EQ(frame_->SelStart(), 0);
  EXPECT_EQ(frame_->SelEnd(), 0);
  // One signal for the reset, although both marks change.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(Child<QLabel>("lblStart")->text(), "起点[0:0:0]");
  EXPECT_EQ(Player().State(), PlayerState::psStopped);
}

TEST_F(FramePreviewTest, StartMarkAt65SecondsReadsAsHoursMinutesSeconds) {
  // 70 seconds so that a mark can lie past the first minute; no audio keeps the file small.
  const std::string clip = MakeClip(folder_, "long.mp4", 70, false);
  ASSERT_TRUE(frame_->OpenVideoFile(QString::fromStdString(clip)));
  EXPECT_NEAR(Player().Duration(), 70, 0.1);
  // The bar's maximum is the duration in whole seconds, so value 65 means 65 s.
  EXPECT_EQ(Child<TTimeBar>("tbTime")->maximum(), 70);
  PlayAndPause();
  ASSERT_TRUE(MoveTo(65));
  Action("actSetStart")->trigger();
  // 65 s is 0 h 1 min 5 s, written without padding as 0:1:5.
  EXPECT_EQ(Child<QLabel>("lblStart")->text(), "起点[0:1:5]");
  EXPECT_EQ(frame_->SelStart(), 65);
  // The status panel shows the position and the length as times of day.
  const QString status = Child<QStatusBar>("StatusBar")->findChild<QLabel*>()->text();
  EXPECT_TRUE(status.startsWith("进度: ")) << status.toStdString();
  // Position 65 s reads 1:05, and the 70 s length reads 1:10.
  EXPECT_TRUE(status.contains("1:05")) << status.toStdString();
  EXPECT_TRUE(status.contains("总时长: ")) << status.toStdString();
  EXPECT_TRUE(status.contains("1:10")) << status.toStdString();
}

TEST_F(FramePreviewTest, PlayTwicePlaysThenPauses) {
  const std::string clip = MakeClip(folder_, "clip.mp4", 10);
  ASSERT_TRUE(frame_->OpenVideoFile(QString::fromStdString(clip)));
  QAction* play = Action("actPlay");
  play->trigger();
  EXPECT_EQ(Player().State(), PlayerState::psPlaying);
  // While playing, the tool tip offers the next step, pausing; the label stays as it was.
  EXPECT_EQ(play->toolTip(), "Pause");
  EXPECT_TRUE(Action("actSetStart")->isEnabled());
  // Playing enables the time panel and the mark actions together.
  EXPECT_TRUE(Child<QWidget>("pnlTime")->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return Player().Position() > 0.3; }));
  play->trigger();
  EXPECT_EQ(Player().State(), PlayerState::psPaused);
  EXPECT_EQ(play->toolTip(), "Play");
  EXPECT_TRUE(Action("actSetEnd")->isEnabled());
  // Paused, the clock stands still.
  const double held = Player().Position();
  // 300 ms of waiting would move a running clock by about 0.3 s.
  QTest::qWait(300);
  // Exact equality: the clock must be held, not merely slowed.
  EXPECT_DOUBLE_EQ(Player().Position(), held);
  play->trigger();
  EXPECT_EQ(Player().State(), PlayerState::psPlaying);
  EXPECT_TRUE(WaitFor([&] { return Player().Position() > held + 0.2; }));

  // Stopping closes the file: nothing is active and the controls go back to disabled, as before
  // any open.
  frame_->StopVideo();
  EXPECT_FALSE(frame_->IsActive());
  EXPECT_FALSE(play->isEnabled());
  EXPECT_FALSE(Child<QWidget>("pnlTime")->isEnabled());
}

TEST_F(FramePreviewTest, FileWithoutAudioPlaysWithTheMonotonicClock) {
  const std::string clip = MakeClip(folder_, "silent.mp4", 5, false);
  ASSERT_TRUE(frame_->OpenVideoFile(QString::fromStdString(clip)));
  // Config is checked before it is dereferenced on the next line.
  ASSERT_NE(Player().Config(), nullptr);
  EXPECT_FALSE(Player().Config()->HasAudioStream());
  // A file without an audio stream has no sound clock to follow, so the monotonic one is chosen.
  EXPECT_EQ(Player().Clock(), ClockKind::kMonotonic);
  Action("actPlay")->trigger();
  // The wall timer starts right after the trigger, so startup time is part of the 0.25 s tolerance
  // below.
  QElapsedTimer wall;
  wall.start();
  ASSERT_TRUE(WaitFor([&] { return Player().Position() > 1.0; }));
  // The clock keeps to the wall clock, and pictures are shown on time.
  EXPECT_NEAR(Player().Position(), wall.elapsed() / 1000.0, 0.25);
  // At 25 fps just over one second holds about 25 frames; more than 15 shown means most were
  // displayed, not skipped.
  EXPECT_GT(Player().Stats().shown, 15);
  // It plays to the end and stops there, paused.
  ASSERT_TRUE(WaitFor([&] { return Player().State() == PlayerState::psPaused; }, 15000));
  EXPECT_NEAR(Player().Position(), 5.0, 0.2);
  EXPECT_EQ(Action("actPlay")->toolTip(), "Play");
}

// A plain TEST rather than the fixture, because the fixture builds its QApplication in its
// constructor, before a sound server could be started.
TEST(FramePreviewSound, AudioClockDrivesThePicturesWithASoundServer) {
  testing::UserSession session;
  // Before the application: the sound service looks for its server once.
  TempFolder sound_folder;
  // The server runs from its own temporary folder and stops when it goes out of scope at the end
  // of the test.
  const testing::SoundServer server(sound_folder);
  ASSERT_TRUE(server.ready()) << "pulseaudio could not be started (scripts/install-deps.sh "
                                 "installs it)";
  int argc = 1;
  char name[] = "ui_tests";
  char* argv[] = {name, nullptr};
  // Built only after the server is ready, as the comment above requires.
  QApplication application(argc, argv);
  TempFolder folder;
  const std::string clip = MakeClip(folder, "sound.mp4", 3);
  TFramePreview frame;
  frame.show();
  ASSERT_TRUE(frame.OpenVideoFile(QString::fromStdString(clip)));
  preview::TAVPlayer& player = *frame.Player();
  // With an audio stream and a sound server, the player follows the audio clock.
  EXPECT_EQ(player.Clock(), ClockKind::kAudio);
  frame.findChild<QAction*>("actPlay")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.Position() > 1.0; }, 10000));
  const preview::TAVPlayer::Statistics stats = player.Stats();
  ASSERT_GT(stats.shown, 10);
  // Copied so it can be sorted; the element at size/2 is the median. 0.040 s is one frame at 25
  // fps, so the typical picture is within a frame of the sound.
  std::vector<double> errors = stats.sync_errors;
  std::sort(errors.begin(), errors.end());
  EXPECT_LT(errors[errors.size() / 2], 0.040);
  // Pausing holds the sound and the clock.
  frame.findChild<QAction*>("actPlay")->trigger();
  const double held = player.Position();
  QTest::qWait(300);
  // A 5 ms tolerance, looser than the exact equality used for the monotonic clock.
  EXPECT_NEAR(player.Position(), held, 0.005);
  frame.findChild<QAction*>("actPlay")->trigger();
  // To the end: the last sound is heard, then the player stops there, paused.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.State() == PlayerState::psPaused; }, 15000));
  // The 0.3 s tolerance around the 3 s clip allows for the last sound still playing out.
  EXPECT_NEAR(player.Position(), 3.0, 0.3);
}

TEST_F(FramePreviewTest, UnreadableFileIsReportedAndLeavesTheTimePanelDisabled) {
  // File only builds a path inside the folder; nothing is created there.
  const std::string missing = folder_.File("missing.mp4");
  // The watcher answers each message box with Ok and records its caption and text, so the modal
  // box does not block the test.
  testing::MessageBoxWatcher watcher(QMessageBox::Ok);
  EXPECT_FALSE(frame_->OpenVideoFile(QString::fromStdString(missing)));
  ASSERT_EQ(watcher.seen.size(), 1U);
  EXPECT_EQ(watcher.seen.front().caption, "Error");
  // The message carries the full path as given.
  EXPECT_EQ(watcher.seen.front().text.toStdString(), "打不开 " + missing + "!");
  EXPECT_FALSE(frame_->IsActive());
  EXPECT_FALSE(Child<QWidget>("pnlTime")->isEnabled());
  EXPECT_FALSE(Action("actPlay")->isEnabled());
}

TEST_F(FramePreviewTest, FilterTextsAreAppliedAndRefusalsShown) {
  const std::string clip = MakeClip(folder_, "clip.mp4", 5);
  // Filters set before a file is open are kept and applied when it opens.
  frame_->SetVideoFilters("[in]negate[out]");
  ASSERT_TRUE(frame_->OpenVideoFile(QString::fromStdString(clip)));
  ASSERT_EQ(Player().Source()->VideoFilters(), "[in]negate[out]");
  testing::MessageBoxWatcher watcher(QMessageBox::Ok);
  // Set on an open file, a filter text that fails to parse is reported in a box and the previous
  // text stays in force; the frame stays open.
  frame_->SetVideoFilters("[in]no_such_filter[out]");
  ASSERT_EQ(watcher.seen.size(), 1U);
  EXPECT_EQ(watcher.seen.front().text.toStdString(),
            "Parse Graph Failed with Filter [in]no_such_filter[out]");
  EXPECT_EQ(Player().Source()->VideoFilters(), "[in]negate[out]");
  EXPECT_TRUE(frame_->IsActive());
}

TEST_F(FramePreviewTest, WorkerErrorsShowInTheStatusBar) {
  const std::string clip = MakeClip(folder_, "clip.mp4", 3);
  ASSERT_TRUE(frame_->OpenVideoFile(QString::fromStdString(clip)));
  // The signal is emitted directly, standing for an error from the player's worker.
  emit Player().errorOccurred("config graph failed");
  auto* panel = Child<QStatusBar>("StatusBar")->findChild<QLabel*>();
  EXPECT_EQ(panel->text(), "config graph failed");
  // Progress does not overwrite it; the next open clears it.
  Action("actPlay")->trigger();
  // 300 ms of playback gives progress time to update the status panel if it were going to.
  QTest::qWait(300);
  EXPECT_EQ(panel->text(), "config graph failed");
  ASSERT_TRUE(frame_->OpenVideoFile(QString::fromStdString(clip)));
  // Reopening replaces the error text with the new file's status.
  EXPECT_NE(panel->text(), "config graph failed");
}

}  // namespace
}  // namespace zembra::ui
