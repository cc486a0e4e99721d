// What the user-interface tests share: an offscreen display over a temporary home and data
// folder, a desktop that records instead of acting, and a watcher that answers message boxes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "support/media_fixtures.h"
#include "ui/desktop_integration.h"

namespace zembra::testing {

// The command line of a program started from the desktop.
struct Arguments {
  explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
    count = static_cast<int>(words_.size());
  }
  char** argv() { return pointers_.data(); }
  int count = 0;

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// The whole text of a file (empty when it cannot be read).
inline std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Puts one environment variable in place for the lifetime of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// Records what the program asks of the desktop; nothing is opened or shut down.
class RecordingDesktop final : public app::DesktopServices {
 public:
  explicit RecordingDesktop(std::vector<std::string>& calls) : calls_(calls) {}
  void ExploreFolder(const std::string& path, bool) override { calls_.push_back("folder " + path); }
  void ExploreFile(const std::string& path, bool) override { calls_.push_back("file " + path); }
  void ShellOpen(const std::string& target) override { calls_.push_back("open " + target); }
  void ShutdownComputer() override { calls_.push_back("shutdown"); }

 private:
  std::vector<std::string>& calls_;
};

// A user of the program: the offscreen platform, a home and a data folder of the test's own
// (so neither the user's files nor their configuration are touched) and a recording desktop.
class UserSession {
 public:
  UserSession()
      : platform_("QT_QPA_PLATFORM", "offscreen"),
        home_("HOME", home_folder_.path().string()),
        data_home_("XDG_DATA_HOME", (home_folder_.path() / "data").string()),
        runtime_("XDG_RUNTIME_DIR", home_folder_.path().string()),
        messages_("LC_MESSAGES", "C") {
    previous_desktop_ = app::SetDesktop(std::make_unique<RecordingDesktop>(desktop_calls));
  }
  ~UserSession() { app::SetDesktop(std::move(previous_desktop_)); }
  UserSession(const UserSession&) = delete;
  UserSession& operator=(const UserSession&) = delete;

  std::string Home() const { return home_folder_.path().string(); }
  // The per-user data folder the program is to use, ending in "/".
  std::string DataFolder() const {
    return (home_folder_.path() / "data" / "Quillon" / "ZembraCHS").string() + "/";
  }

  std::vector<std::string> desktop_calls;

 private:
  TempFolder home_folder_;
  ScopedEnvironment platform_;
  ScopedEnvironment home_;
  ScopedEnvironment data_home_;
  ScopedEnvironment runtime_;
  // A locale naming no language: the program's own (Chinese) texts, whatever the tester's
  // desktop language is.
  ScopedEnvironment messages_;
  std::unique_ptr<app::DesktopServices> previous_desktop_;
};

// The child of `parent` called `object_name`; a missing one fails the test and gives null.
template <class T>
T* Child(QWidget& parent, const char* object_name) {
  T* child = parent.findChild<T*>(QLatin1StringView(object_name));
  EXPECT_NE(child, nullptr) << object_name;
  return child;
}

// The same for a test that cannot go on without it: a missing one throws, which ends the test
// as failed.
template <class T>
T& ExistingChild(QWidget& parent, const char* object_name) {
  T* child = parent.findChild<T*>(QLatin1StringView(object_name));
  if (child == nullptr) throw std::runtime_error(std::string("no child ") + object_name);
  return *child;
}

// Where the documentation's pictures go and in which language they are taken
// (scripts/screenshots.sh): into ZEMBRA_SCREENSHOT_DIR, else into `fallback_folder`; with
// ZEMBRA_SCREENSHOT_LANGUAGE=en over the English translation and named "NAME-en.png", else in the
// program's own texts as "NAME.png". The session pins a locale naming no language, so the
// language is chosen here rather than through the locale. Make it after the application and
// before the windows, whose captions are translated when they are set.
class ScreenshotFolder {
 public:
  explicit ScreenshotFolder(const std::string& fallback_folder) {
    const char* wanted = std::getenv("ZEMBRA_SCREENSHOT_DIR");
    folder_ = wanted != nullptr && *wanted != '\0' ? QString::fromLocal8Bit(wanted)
                                                   : QString::fromStdString(fallback_folder);
    const char* language = std::getenv("ZEMBRA_SCREENSHOT_LANGUAGE");
    english_ = language != nullptr && std::string(language) == "en";
    if (english_) {
      EXPECT_TRUE(ui::InstallTranslation(QLocale(QLocale::English, QLocale::UnitedStates)));
    } else {
      // Qt's own buttons in Chinese too, as the program shows them beside its texts.
      EXPECT_TRUE(ui::InstallQtTranslation(QLocale(QLocale::Chinese, QLocale::China)));
    }
    EXPECT_TRUE(QDir().mkpath(folder_)) << folder_.toStdString();
  }

  bool English() const { return english_; }
  // The path of the picture `file_name` ("NAME.png") in this folder and language.
  QString Path(const char* file_name) const {
    QString name = QString::fromUtf8(file_name);
    if (english_) name.insert(name.lastIndexOf(QLatin1Char('.')), QStringLiteral("-en"));
    return folder_ + QLatin1Char('/') + name;
  }
  // `chinese` or `english`, whichever the pictures are taken in: for what a user would type.
  const char* Text(const char* chinese, const char* english) const {
    return english_ ? english : chinese;
  }

 private:
  QString folder_;
  bool english_ = false;
};

// A message box as the user saw it.
struct SeenBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  Qt::TextFormat text_format = Qt::AutoText;
};

// Answers every modal message box that opens while it lives: clicks `answer` when the box has
// it, presses Escape otherwise, and records what the box showed.
class MessageBoxWatcher {
 public:
  explicit MessageBoxWatcher(QMessageBox::StandardButton answer = QMessageBox::NoButton)
      : answer_(answer) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start(10);
  }

  std::vector<SeenBox> seen;

 private:
  void Answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    seen.push_back(
        {box->windowTitle(), box->text(), box->icon(), box->standardButtons(), box->textFormat()});
    if (QAbstractButton* button = box->button(answer_)) {
      button->click();
    } else {
      QTest::keyClick(box, Qt::Key_Escape);
    }
  }

  QMessageBox::StandardButton answer_;
  QTimer timer_;
};

}  // namespace zembra::testing
