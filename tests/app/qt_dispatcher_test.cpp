/*
 * Tests a dispatcher that hands calls from worker threads to the Qt main thread. Posted calls run
 * only when the main thread processes events, and each posting thread's calls run in the order
 * that thread posted them. RunAndWait blocks its caller until the main thread has run the call,
 * and hands back anything the call throws. Calls still queued when the dispatcher is destroyed
 * never run, and a posted call that throws ends up in the error box that ReportCapture records.
 * The fixture creates the QCoreApplication that every test needs and keeps the main thread so that
 * tests can compare against it.
 */
#include "app/qt_dispatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/converter.h"
#include "support/media_fixtures.h"
#include "support/probe.h"
#include "support/report_capture.h"

namespace zembra::app {
namespace {

using namespace std::chrono_literals;

class QtDispatcherTest : public ::testing::Test {
 protected:
  int argc_ = 1;
  char name_[16] = "app_tests";
  char* argv_[2] = {name_, nullptr};
  // QCoreApplication keeps references to argc and argv, so they are fields declared above it: they
  // are initialized first and stay alive as long as the application does.
  QCoreApplication application_{argc_, argv_};
  // Read in the fixture's constructor, which runs on the test's own thread, the one whose events
  // qWaitFor processes.
  QThread* const main_thread_ = QThread::currentThread();
};

TEST_F(QtDispatcherTest, PostedCallsRunOnTheMainThreadInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kCallsEach = 250;
  QtDispatcher dispatcher;
  struct Ran {
    int thread;
    int sequence;
    bool on_main_thread;
  };
  std::vector<Ran> ran;  // main thread only
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        dispatcher.Post([&, t, i] {
          // The calls push onto ran without a lock, so they must all run on one thread;
          // on_main_thread records which thread that was.
          ran.push_back({t, i, QThread::currentThread() == main_thread_});
        });
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  // Nothing runs until the main thread processes its events.
  EXPECT_TRUE(ran.empty());
  // qWaitFor processes main-thread events until all 4 × 250 = 1000 calls have run, or 10 seconds
  // pass.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == kThreads * kCallsEach; }, 10000));

  // next[t] is the sequence number expected next from thread t. Threads may interleave, but thread
  // 2 must show 0, 1, 2 and so on in that order.
  std::vector<int> next(kThreads, 0);
  for (const Ran& call : ran) {
    EXPECT_TRUE(call.on_main_thread);
    EXPECT_EQ(call.sequence, next[call.thread]) << "thread " << call.thread;
    next[call.thread] = call.sequence + 1;
  }
}

TEST_F(QtDispatcherTest, RunAndWaitRunsOnTheMainThreadBeforeItReturns) {
  QtDispatcher dispatcher;
  // From the main thread: at once, without an event loop.
  bool ran_at_once = false;
  dispatcher.RunAndWait([&] { ran_at_once = QThread::currentThread() == main_thread_; });
  EXPECT_TRUE(ran_at_once);

  struct Case {
    const char* what;
    std::function<void()> call;
    std::string expected_error;  // empty: returns normally
  };
  std::atomic<bool> ran_on_main{false};
  // The throwing case checks that the exception text "refused" crosses from the main thread back
  // to the worker that waited.
  const Case cases[] = {
      {"a call", [&] { ran_on_main = QThread::currentThread() == main_thread_; }, ""},
      {"a call that throws", [] { throw std::runtime_error("refused"); }, "refused"},
  };
  for (const Case& c : cases) {
    ran_on_main = false;
    std::atomic<bool> returned{false};
    std::string error;
    bool ran_before_return = false;
    // ran_before_return is read only after RunAndWait returns, so it shows that the call had
    // already finished by the time the worker was released.
    std::thread worker([&] {
      try {
        dispatcher.RunAndWait(c.call);
      } catch (const std::runtime_error& failure) {
        error = failure.what();
      }
      ran_before_return = ran_on_main;
      returned = true;
    });
    // While the main thread processes no events, the worker stays blocked.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(returned) << c.what;
    // qWaitFor processes events, which is what lets the queued call run and release the worker.
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 10000)) << c.what;
    worker.join();
    EXPECT_EQ(error, c.expected_error) << c.what;
    if (c.expected_error.empty()) {
      EXPECT_TRUE(ran_before_return) << c.what;
    }
  }
}

TEST_F(QtDispatcherTest, CallsStillQueuedWhenTheDispatcherGoesAreDropped) {
  testing::ReportCapture reports;
  bool posted_ran = false;
  std::atomic<bool> waited_ran{false};
  // The promise shows the worker has started; the sleep after it gives the worker time to enter
  // RunAndWait before the dispatcher leaves scope.
  std::promise<void> waiting;
  std::thread worker;
  {
    QtDispatcher dispatcher;
    dispatcher.Post([&] { posted_ran = true; });
    worker = std::thread([&] {
      waiting.set_value();
      dispatcher.RunAndWait([&] { waited_ran = true; });
    });
    waiting.get_future().wait();
    std::this_thread::sleep_for(50ms);
  }
  // The waiter is released whether its call was queued before the dispatcher went or not.
  worker.join();
  // Events are processed after the dispatcher has gone: neither call may run now, and no error box
  // may appear.
  QCoreApplication::processEvents();
  QTest::qWait(20);
  EXPECT_FALSE(posted_ran);
  EXPECT_FALSE(waited_ran);
  EXPECT_TRUE(reports.error_boxes.empty());
}

TEST_F(QtDispatcherTest, AFailingPostedCallIsShownInTheErrorBox) {
  testing::ReportCapture reports;
  QtDispatcher dispatcher;
  bool after = false;
  std::thread([&] {
    dispatcher.Post([] { throw std::runtime_error("Could not write the task"); });
    dispatcher.Post([&] { after = true; });
  }).join();
  // The second call comes after the throwing one from the same thread, so once it has run the
  // failure has been handled, and a throw did not stop later calls.
  ASSERT_TRUE(QTest::qWaitFor([&] { return after; }, 10000));
  EXPECT_EQ(reports.error_boxes, std::vector<std::string>{"Could not write the task"});
}

TEST_F(QtDispatcherTest, ConverterEventsArriveOnTheMainThread) {
  testing::ReportCapture reports;
  testing::TempFolder folder;
  const std::string clip = testing::MakeTestClip(folder, "in.mkv", 2.0);
  const std::string output = folder.File("out.mp4");

  QtDispatcher dispatcher;
  // The converter raises its events through the dispatcher; the callbacks below count any that
  // arrive off the main thread.
  engine::TAVConverter converter(dispatcher);
  int progress_events = 0;
  int progress_off_main = 0;
  bool completed = false;
  bool completed_on_main = false;
  converter.OnProgress = [&](engine::TAVConverter&) {
    ++progress_events;
    if (QThread::currentThread() != main_thread_) ++progress_off_main;
  };
  converter.OnComplete = [&](engine::TAVConverter&) {
    completed = true;
    completed_on_main = QThread::currentThread() == main_thread_;
  };
  converter.InputFiles().Add(clip);
  converter.OutputFiles().Add(output);
  converter.Convert();
  // The timeout is long because this converts a real 2-second clip.
  ASSERT_TRUE(QTest::qWaitFor([&] { return completed; }, 120000));

  EXPECT_TRUE(completed_on_main);
  EXPECT_GT(progress_events, 0);
  EXPECT_EQ(progress_off_main, 0);
  EXPECT_EQ(converter.Outcome(), engine::ConvertOutcome::kCompleted) << converter.ErrorMessage();
  EXPECT_EQ(converter.Progress(), 100);
  EXPECT_TRUE(reports.error_boxes.empty());
  const testing::Probe probe(output, false);
  EXPECT_GE(probe.Find("video"), 0);
  EXPECT_GE(probe.Find("audio"), 0);
  // The output must last as long as the 2.0-second clip, within 0.1 seconds.
  EXPECT_NEAR(probe.Duration(), 2.0, 0.1);
}

}  // namespace
}  // namespace zembra::app
