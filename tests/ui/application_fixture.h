// The program as the window tests run it: a user session of its own (temporary home and data
// folder), a folder for generated media, and the application object started over them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/application.h"
#include "ui/data_module.h"
#include "ui_test_support.h"

namespace zembra::testing {

class ApplicationTest : public ::testing::Test {
 protected:
  // Makes and starts the application; the test fails at once when it does not start.
  void StartProgram() {
    argv_ = {program_.data(), nullptr};
    application_ = std::make_unique<ui::ZembraApplication>(argc_, argv_.data());
    ASSERT_TRUE(application_->Start());
    dm_ = application_->DataModule();
  }
  // Ends it the way closing the window does; a next StartProgram starts it again.
  void EndProgram() {
    if (!application_) return;
    application_->Shutdown();
    application_.reset();
    dm_ = nullptr;
  }
  void TearDown() override {
    if (application_) application_->Shutdown();
  }

  UserSession session_;
  TempFolder media_;
  std::unique_ptr<ui::ZembraApplication> application_;
  ui::TdmGlobal* dm_ = nullptr;

 private:
  std::string program_ = "zembra";
  int argc_ = 1;
  std::vector<char*> argv_;
};

}  // namespace zembra::testing
