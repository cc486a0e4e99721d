/*
 * Checks that the confirm and error message boxes show the expected caption, icon, buttons and
 * plain-text format. It also checks that ShowConfirm reports true only for Yes. Each case makes a
 * MessageBoxWatcher from its answer, where NoButton stands for Escape, runs its show function and
 * inspects the one box the watcher recorded.
 */
#include "ui/message_boxes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <functional>
#include <string>

#include "ui_test_support.h"

namespace zembra::ui {
namespace {

TEST(MessageBoxes, CaptionsButtonsIconsAndAnswers) {
  testing::UserSession session;
  int argc = 1;
  char name[] = "ui_tests";
  char* argv[] = {name, nullptr};
  // QApplication keeps a reference to argc, so argc and argv must outlive it.
  QApplication application(argc, argv);

  struct Case {
    const char* what;
    QMessageBox::StandardButton answer;  // NoButton: Escape
    std::function<bool()> show;          // returns what the caller learnt
    bool expected_result;
    const char* caption;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
  };
  const Case cases[] = {
      {"confirm, Yes", QMessageBox::Yes, [] { return ShowConfirm("正在转换，确定退出?"); }, true,
       "Warning", QMessageBox::Question, QMessageBox::Yes | QMessageBox::No},
      {"confirm, No", QMessageBox::No, [] { return ShowConfirm("正在转换，确定退出?"); }, false,
       "Warning", QMessageBox::Question, QMessageBox::Yes | QMessageBox::No},
      {"confirm, Escape", QMessageBox::NoButton, [] { return ShowConfirm("正在转换，确定退出?"); },
       false, "Warning", QMessageBox::Question, QMessageBox::Yes | QMessageBox::No},
      {"error", QMessageBox::Ok,
       [] {
         // The angle brackets and ampersand would be read as markup if rich text were used.
         ShowError("Could not open file:<a&b>.avi error(-2)!");
         return true;
       },
       true, "Error", QMessageBox::Critical, QMessageBox::Ok},
  };
  for (const Case& c : cases) {
    // A fresh watcher per case keeps each case's seen list to its own boxes.
    testing::MessageBoxWatcher watcher(c.answer);
    EXPECT_EQ(c.show(), c.expected_result) << c.what;
    // ASSERT stops the test here, since front() on an empty list must not run.
    ASSERT_EQ(watcher.seen.size(), 1U) << c.what;
    const testing::SeenBox& box = watcher.seen.front();
    EXPECT_EQ(box.caption.toStdString(), c.caption) << c.what;
    EXPECT_EQ(box.icon, c.icon) << c.what;
    EXPECT_EQ(box.buttons, c.buttons) << c.what;
    // File names in messages are never taken for markup.
    EXPECT_EQ(box.text_format, Qt::PlainText) << c.what;
  }
}

}  // namespace
}  // namespace zembra::ui
