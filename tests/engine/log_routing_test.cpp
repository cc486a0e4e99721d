/*
 * Checks how library log messages written with ff.av_log are routed to a TAVConverter's OnLog
 * handler. A ConvertThreadRegistration ties the current thread to one converter for its lifetime;
 * only messages from a registered thread reach that converter, and only at warning level or more
 * severe. LogCollector records what arrives under a mutex, since the handler runs on whichever
 * thread logs. The tests cover level filtering, joining pieces into one line, cutting long lines,
 * the last error message, and keeping two converters on two threads apart.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/convert_threads.h"
#include "engine/converter.h"
#include "media/media_loader.h"

namespace zembra::engine {
namespace {

using media::ff;

// Replaces the converter's OnLog, so one collector per converter; the collector must outlive any
// logging thread because the handler captures this.
struct LogCollector {
  explicit LogCollector(TAVConverter& converter) {
    converter.OnLog = [this](TAVConverter&, int level, const std::string& text) {
      std::lock_guard lock(mutex);
      lines.emplace_back(level, text);
    };
  }
  // Returns a copy taken under the lock, so the caller can read it while other threads still log.
  std::vector<std::pair<int, std::string>> Lines() {
    std::lock_guard lock(mutex);
    return lines;
  }
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> lines;
};

TEST(LogRouting, WorkerMessagesUpToWarningsReachTheirConverter) {
  EventLoopDispatcher dispatcher;
  TAVConverter converter(dispatcher);
  LogCollector log(converter);
  // A known value shows whether a dropped message touched the last error message.
  converter.SetLastErrorMessage("before");
  {
    ConvertThreadRegistration worker(converter);
    // Information is less severe than a warning, so it neither reaches the log nor changes the
    // last error message.
    ff.av_log(nullptr, AV_LOG_INFO, "information %d\n", 32);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(converter.LastErrorMessage(), "before");

    ff.av_log(nullptr, AV_LOG_WARNING, "warning %s\n", "text");
    ff.av_log(nullptr, AV_LOG_ERROR, "error\n");
    // Debug is dropped like information.
    ff.av_log(nullptr, AV_LOG_DEBUG, "debug\n");
    // A line the library writes in pieces arrives as one line.
    ff.av_log(nullptr, AV_LOG_ERROR, "Error while decoding stream #%d:%d: ", 0, 1);
    ff.av_log(nullptr, AV_LOG_ERROR, "Invalid data");
    ff.av_log(nullptr, AV_LOG_ERROR, ".\n");
    const std::string long_text(3000, 'x');
    // The 3000 characters and the newline that follows form one line.
    ff.av_log(nullptr, AV_LOG_ERROR, "%s", long_text.c_str());
    ff.av_log(nullptr, AV_LOG_ERROR, "\n");
  }
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 4U);
  // 24 is AV_LOG_WARNING and 16 is AV_LOG_ERROR.
  EXPECT_EQ(lines[0], std::make_pair(24, std::string("warning text\n")));
  EXPECT_EQ(lines[1], std::make_pair(16, std::string("error\n")));
  EXPECT_EQ(lines[2],
            std::make_pair(16, std::string("Error while decoding stream #0:1: Invalid data.\n")));
  // The 3000 characters are cut to the first 1024, and the newline is kept.
  EXPECT_EQ(lines[3].second, std::string(1024, 'x') + "\n");  // cut, not dropped
  // The last routed line becomes the last error message, cut the same way.
  EXPECT_EQ(converter.LastErrorMessage(), std::string(1024, 'x') + "\n");

  // Once the worker has ended, its thread's messages go nowhere.
  ff.av_log(nullptr, AV_LOG_ERROR, "after\n");
  EXPECT_EQ(log.Lines().size(), 4U);
}

TEST(LogRouting, MessagesFromOtherThreadsAreDropped) {
  EventLoopDispatcher dispatcher;
  TAVConverter converter(dispatcher);
  LogCollector log(converter);
  // The test's own thread is registered, but the message comes from an unregistered one.
  ConvertThreadRegistration worker(converter);
  std::thread other([] { ff.av_log(nullptr, AV_LOG_ERROR, "from another thread\n"); });
  other.join();
  EXPECT_TRUE(log.Lines().empty());
  // Nothing reached this converter, so its last error message stays empty.
  EXPECT_EQ(converter.LastErrorMessage(), "");
}

TEST(LogRouting, TwoConvertersAtOnceEachReceiveOnlyTheirOwn) {
  EventLoopDispatcher dispatcher;
  TAVConverter first(dispatcher);
  TAVConverter second(dispatcher);
  LogCollector first_log(first);
  LogCollector second_log(second);
  constexpr int kMessages = 500;
  // Each thread registers its own converter and writes 500 warnings tagged with its name.
  auto work = [](TAVConverter& converter, const char* name) {
    ConvertThreadRegistration worker(converter);
    for (int i = 0; i < kMessages; ++i) ff.av_log(nullptr, AV_LOG_WARNING, "%s %d\n", name, i);
  };
  std::thread a(work, std::ref(first), "first");
  std::thread b(work, std::ref(second), "second");
  a.join();
  b.join();
  const auto first_lines = first_log.Lines();
  const auto second_lines = second_log.Lines();
  ASSERT_EQ(first_lines.size(), static_cast<std::size_t>(kMessages));
  ASSERT_EQ(second_lines.size(), static_cast<std::size_t>(kMessages));
  // Every line must carry its own converter's tag, so no line crossed over between the two
  // threads.
  for (const auto& [level, text] : first_lines) EXPECT_EQ(text.rfind("first ", 0), 0U) << text;
  for (const auto& [level, text] : second_lines) EXPECT_EQ(text.rfind("second ", 0), 0U) << text;
  // Warnings also set the last error message; the final one of the first thread is number 499.
  EXPECT_EQ(first.LastErrorMessage(), "first 499\n");
}

}  // namespace
}  // namespace zembra::engine
