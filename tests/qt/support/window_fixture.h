// The fixture of the window tests: the backend for each test, and the controls window of the
// test layouts with its use variables.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/qt/qt_runtime.h"
#include "runtime/window.h"
#include "tests/qt/support/window_probe.h"

namespace testing_support {

// The use variables of TESTWINDOW$CONTROLS, in the creation order of the controls that show them.
struct ControlsRecord {
    // The text fields are fixed-length and padded with spaces, with no terminating zero, so they
    // are read by their size and never as C strings.
    char artist[20];
    std::int32_t release = 0;
    char media[20];
    char notes[1000];
    std::int32_t spin = 1;
    std::int32_t progress = 0;

    ControlsRecord() {
        // Blank means all spaces here, so a test that copies 4 bytes into artist leaves the other
        // 16 as padding.
        std::memset(artist, ' ', sizeof artist);
        std::memset(media, ' ', sizeof media);
        std::memset(notes, ' ', sizeof notes);
    }
    // The answers point into this record, so it must outlive the window that uses them.
    std::vector<rt::UseVariable> Uses() {
        return {rt::UseText(artist, sizeof artist),
                rt::UseLong(&release),
                rt::UseText(media, sizeof media),
                rt::UseText(notes, sizeof notes),
                rt::UseLong(&spin),
                rt::UseLong(&progress)};
    }
};

class WindowTest : public ::testing::Test {
  protected:
    // The probes are locals of a test body and go before TearDown, so their destructors still find
    // the backend when they close their windows.
    void SetUp() override { backend_ = std::make_unique<rt::qt::BackendScope>(); }
    void TearDown() override { backend_.reset(); }

    std::unique_ptr<WindowProbe> Open(const char* structure,
                                      std::function<std::vector<rt::UseVariable>()> setup = {},
                                      WindowProbe::Handler handler = {}) {
        // Start must come first, as there is no widget to activate before it. The final Take drops
        // the events of opening and activation, so a test begins with an empty list.
        auto probe = std::make_unique<WindowProbe>(structure, std::move(setup), std::move(handler));
        probe->Start();
        Activate(probe->Widget());
        probe->Take();
        return probe;
    }

    std::unique_ptr<WindowProbe> OpenControls(ControlsRecord& record,
                                              WindowProbe::Handler handler = {}) {
        // The record is held by reference and read on the procedure's thread; declare it before
        // the probe.
        return Open(
            "TESTWINDOW$CONTROLS", [&record] { return record.Uses(); }, std::move(handler));
    }

    static void Activate(QWidget* widget) {
        QWidget* top = widget->window();
        // Both calls are made so that Qt itself treats the window as active, not just the
        // platform; the wait lets the resulting events reach the procedures.
        top->activateWindow();
        QApplication::setActiveWindow(top);
        EXPECT_TRUE(rt::qt::WaitUntilIdle());
    }

    std::unique_ptr<rt::qt::BackendScope> backend_;
};

}  // namespace testing_support
