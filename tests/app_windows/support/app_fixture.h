// Test support for the application's window tests: a catalog folder of its own (the current
// directory) with the INI file's folder under it, the Qt backend installed, and a frame open
// for child windows, on the GUI thread of the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "runtime/qt/qt_runtime.h"
#include "runtime/threads.h"
#include "runtime/window.h"
#include "tests/app_windows/support/window_driver.h"
#include "tests/helpers/temp_dir.h"

namespace testing_support {

class AppWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(::getcwd(saved_, sizeof saved_), nullptr);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        ::setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        scope_ = std::make_unique<rt::qt::BackendScope>();
    }
    void TearDown() override {
        scope_.reset();  // every procedure still running is asked to end
        EXPECT_EQ(rt::ThreadCount(), 0) << "procedures outlived the test";
        ASSERT_EQ(::chdir(saved_), 0);
    }

    // A frame like the program's, without its menus' procedures, for the child windows.
    void OpenPlainFrame() {
        frame_ = rt::Start([] {
            rt::CreateWindow("MAIN$APPFRAME", {});
            rt::OpenWindow();
            while (rt::NextWindowEvent()) {
            }
            rt::CloseWindow();
        });
        ASSERT_NE(frame_, 0);
        Settle();
    }

    std::string catalogPath() const { return dir_.file("CANTABOX.TPS"); }
    std::string iniPath() const { return dir_.file("config") + "/cantabox/CANTAB95.INI"; }

    TempDir dir_;
    int frame_ = 0;

  private:
    char saved_[4096];
    std::unique_ptr<rt::qt::BackendScope> scope_;
};

}  // namespace testing_support
