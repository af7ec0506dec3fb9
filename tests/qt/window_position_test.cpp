// Window positions on the real Qt backend: a window takes its stored place and size back from
// the INI file when it opens and stores them when its procedure finishes, in dialog units, a
// child window's inside the frame's client area; the edge cases of entries at 0, missing or
// not numbers, and maximized and minimized frames.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "app/call_parameters.h"
#include "app/finish_procedure.h"
#include "app/window_position.h"
#include "runtime/profile_file.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/threads.h"
#include "runtime/window.h"
#include "tests/helpers/temp_dir.h"
#include "tests/qt/support/child_process_run.h"
#include "tests/qt/support/procedure_actions.h"

namespace {

struct Place {
    int x = 0, y = 0, width = 0, height = 0, maximized = 0;
};

bool operator==(const Place& a, const Place& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.maximized == b.maximized;
}

std::ostream& operator<<(std::ostream& out, const Place& p) {
    return out << "(" << p.x << ", " << p.y << ", " << p.width << " x " << p.height
               << (p.maximized ? ", maximized" : "") << ")";
}

Place CurrentPlace() {
    return {rt::PropNumber(0, rt::Prop::kX), rt::PropNumber(0, rt::Prop::kY),
            rt::PropNumber(0, rt::Prop::kWidth), rt::PropNumber(0, rt::Prop::kHeight),
            rt::PropNumber(0, rt::Prop::kMaximized)};
}

constexpr int kRunField = 200000;  // an accepted event of this field runs the test's actions

// A window procedure shaped as the application's: opens its window, takes its place back, runs
// its event loop until the window closes, and finishes (saving the place, closing the window).
class PositionedProcedure {
  public:
    PositionedProcedure(std::string structure, std::string section)
        : structure_(std::move(structure)), section_(std::move(section)) {}

    void Start() {
        thread_ = rt::Start([this] {
            window_ = rt::CreateWindow(structure_, {});
            rt::OpenWindow();
            opened_ = CurrentPlace();
            cantabox::RestoreWindowPosition(section_, cantabox::kPositionFile);
            while (rt::NextWindowEvent()) {
                if (rt::CurrentEvent().kind == rt::EventKind::Accepted &&
                    rt::CurrentEvent().field == kRunField)
                    actions_.RunAll();
            }
            cantabox::FinishProcedure({false, section_, true, cantabox::ResponseCompleted});
            response_ = cantabox::CallResponse;
        });
        ASSERT_NE(thread_, 0);
        ASSERT_TRUE(rt::qt::WaitUntilIdle());
    }

    // Runs `action` on the procedure's thread between two events and waits until idle.
    void Run(std::function<void()> action) {
        actions_.Push(std::move(action));
        rt::Post(thread_, rt::Event{rt::EventKind::Accepted, kRunField, window_});
        ASSERT_TRUE(rt::qt::WaitUntilIdle());
    }

    // The window's place as its procedure reads it now.
    Place Read() {
        Place place;
        Run([&place] { place = CurrentPlace(); });
        return place;
    }

    // Closes the window as its close box does and waits until the procedure has finished.
    void Close() {
        rt::Post(thread_, rt::Event{rt::EventKind::CloseWindow, 0, window_});
        ASSERT_TRUE(rt::qt::WaitUntilIdle());
        EXPECT_EQ(response_.load(), cantabox::ResponseCompleted);
    }

    QWidget* Top() { return rt::qt::WindowWidget(window_); }
    const Place& opened() const { return opened_; }  // before the place was restored

  private:
    std::string structure_, section_;
    int thread_ = 0;
    rt::WindowId window_ = 0;
    Place opened_;
    std::atomic<int> response_{0};
    testing_support::ProcedureActions actions_;
};

class WindowPositionTest : public testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        backend_ = std::make_unique<rt::qt::BackendScope>();
    }
    void TearDown() override {
        backend_.reset();
        ::unsetenv("XDG_CONFIG_HOME");
    }

    std::string IniPath() const { return rt::ProfilePath(cantabox::kPositionFile); }
    std::string Ini() const {
        const std::vector<uint8_t> bytes = testing_support::ReadRaw(IniPath());
        return std::string(bytes.begin(), bytes.end());
    }
    void WriteIni(const std::string& text) const {
        testing_support::WriteRaw(IniPath(), std::vector<uint8_t>(text.begin(), text.end()));
    }

    std::unique_ptr<PositionedProcedure> OpenFrame() {
        auto frame = std::make_unique<PositionedProcedure>("TESTPOSITION$FRAME", "Main");
        frame->Start();
        return frame;
    }

    testing_support::TempDir config_;
    std::unique_ptr<rt::qt::BackendScope> backend_;
};

// The layout's place and size of the frame, in dialog units.
const Place kLayoutPlace = {24, 16, 320, 200, 0};

TEST_F(WindowPositionTest, NothingStoredOpensAtTheLayoutsPlaceAndFinishingStoresIt) {
    auto frame = OpenFrame();
    EXPECT_EQ(frame->opened(), kLayoutPlace);
    EXPECT_EQ(frame->Read(), kLayoutPlace);
    frame->Close();
    EXPECT_EQ(Ini(), "[Main]\nMaximize=No\nXPosit=24\nYPosit=16\nWidth=320\nHeight=200\n");

    // Opened and closed again without moving it: the same values.
    auto again = OpenFrame();
    EXPECT_EQ(again->Read(), kLayoutPlace);
    again->Close();
    EXPECT_EQ(Ini(), "[Main]\nMaximize=No\nXPosit=24\nYPosit=16\nWidth=320\nHeight=200\n");
}

TEST_F(WindowPositionTest, StoredEntriesAreRestoredUnlessAPlaceOrSizeIsZeroOrMissing) {
    struct Case {
        const char* name;
        const char* entries;
        Place want;
    };
    const Case cases[] = {
        {"all stored",
         "XPosit=40\nYPosit=30\nWidth=300\nHeight=180\nMaximize=No",
         {40, 30, 300, 180, 0}},
        {"names in any case",
         "xposit=41\nYPOSIT=31\nwidth=301\nHeight=181\nmaximize=No",
         {41, 31, 301, 181, 0}},
        {"x at 0: nothing at all", "XPosit=0\nYPosit=30\nWidth=300\nHeight=180\nMaximize=Yes",
         kLayoutPlace},
        {"no x: nothing at all", "YPosit=30\nWidth=300\nHeight=180\nMaximize=Yes", kLayoutPlace},
        {"x not a number", "XPosit=forty\nYPosit=30\nWidth=300\nHeight=180\nMaximize=Yes",
         kLayoutPlace},
        {"y at 0: not moved, yet maximized",
         "XPosit=40\nYPosit=0\nWidth=300\nHeight=180\nMaximize=Yes",
         {0, 0, 0, 0, 1}},
        {"width at 0: not moved", "XPosit=40\nYPosit=30\nWidth=0\nHeight=180\nMaximize=No",
         kLayoutPlace},
        {"height missing: not moved", "XPosit=40\nYPosit=30\nWidth=300\nMaximize=No", kLayoutPlace},
        {"maximized", "XPosit=40\nYPosit=30\nWidth=300\nHeight=180\nMaximize=Yes", {0, 0, 0, 0, 1}},
        {"Maximize other than Yes",
         "XPosit=40\nYPosit=30\nWidth=300\nHeight=180\nMaximize=yes",
         {40, 30, 300, 180, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni(std::string("[Main]\n") + c.entries + "\n");
        auto frame = OpenFrame();
        const Place place = frame->Read();
        if (c.want.maximized != 0) {
            EXPECT_EQ(place.maximized, 1);
        } else {
            EXPECT_EQ(place, c.want);
        }
        frame->Close();
    }
}

// Opening and closing without moving leaves the file as it was, comments, other sections and
// the spelling of the names included; a maximized frame reopens maximized and un-maximizing it
// gives the size it had before.
TEST_F(WindowPositionTest, OpeningAndClosingWithoutMovingLeavesTheFileAsItWas) {
    for (const char* maximize : {"No", "Yes"}) {
        SCOPED_TRACE(maximize);
        const std::string text = std::string(
                                     "; window places\n[BrowseCantabox]\nXPosit=7\n\n[main]\n"
                                     "Maximize=") +
                                 maximize +
                                 "\nXPosit=40\nYPosit=30\nWidth=300\nHeight=180\n[Other]\nKey=1\n";
        WriteIni(text);
        auto frame = OpenFrame();
        EXPECT_EQ(frame->Read().maximized, std::string(maximize) == "Yes" ? 1 : 0);
        frame->Close();
        EXPECT_EQ(Ini(), text);
    }
    WriteIni("[Main]\nMaximize=Yes\nXPosit=40\nYPosit=30\nWidth=300\nHeight=180\n");
    auto frame = OpenFrame();
    frame->Top()->showNormal();
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_EQ(frame->Read(), (Place{40, 30, 300, 180, 0}));
    frame->Close();
    EXPECT_EQ(Ini(), "[Main]\nMaximize=No\nXPosit=40\nYPosit=30\nWidth=300\nHeight=180\n");
}

TEST_F(WindowPositionTest, AFrameClosedMaximizedStoresItsNormalPlaceAndMinimizedNothing) {
    WriteIni("[Main]\nMaximize=No\nXPosit=40\nYPosit=30\nWidth=300\nHeight=180\n");
    auto frame = OpenFrame();
    frame->Top()->showMaximized();
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_EQ(frame->Read().maximized, 1);
    frame->Close();
    EXPECT_EQ(Ini(), "[Main]\nMaximize=Yes\nXPosit=40\nYPosit=30\nWidth=300\nHeight=180\n");

    const std::string before = Ini();
    auto minimized = OpenFrame();
    minimized->Top()->showMinimized();
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    minimized->Close();
    EXPECT_EQ(Ini(), before);  // the values of the run before stay

    // Minimized from the maximized state: nothing stored either.
    auto both = OpenFrame();
    both->Top()->showMaximized();
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    both->Top()->setWindowState(both->Top()->windowState() | Qt::WindowMinimized);
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    both->Close();
    EXPECT_EQ(Ini(), before);
}

// Moved and sized by the user to places that are no whole dialog units: the stored values are
// the window's own, and the next run opens it there and stores the same again.
TEST_F(WindowPositionTest, AMovedWindowIsStoredAndReopensAtThePlaceStored) {
    auto frame = OpenFrame();
    QWidget* top = frame->Top();
    top->move(top->pos() + QPoint(37, 23));
    top->resize(top->size() + QSize(51, 29));
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    const Place moved = frame->Read();
    EXPECT_GT(moved.x, kLayoutPlace.x);
    EXPECT_GT(moved.width, kLayoutPlace.width);
    const QPoint movedPixels = top->pos();
    frame->Close();
    const std::string stored = Ini();
    EXPECT_EQ(stored, "[Main]\nMaximize=No\nXPosit=" + std::to_string(moved.x) + "\nYPosit=" +
                          std::to_string(moved.y) + "\nWidth=" + std::to_string(moved.width) +
                          "\nHeight=" + std::to_string(moved.height) + "\n");

    auto again = OpenFrame();
    EXPECT_EQ(again->Read(), moved);
    // Within a dialog unit of where it was left.
    EXPECT_LE((again->Top()->pos() - movedPixels).manhattanLength(), 8);
    again->Close();
    EXPECT_EQ(Ini(), stored);
}

// A child window: its place is inside the frame's client area (moving the frame does not move
// it there), and only its place is restored, since it cannot be resized.
TEST_F(WindowPositionTest, AChildWindowKeepsItsPlaceInsideTheFrameAndItsOwnSize) {
    WriteIni("[BrowseCantabox]\nMaximize=No\nXPosit=20\nYPosit=10\nWidth=999\nHeight=999\n");
    auto frame = OpenFrame();
    PositionedProcedure child("TESTPOSITION$CHILD", "BrowseCantabox");
    child.Start();
    const Place layout = child.opened();
    EXPECT_EQ(child.Read(), (Place{20, 10, layout.width, layout.height, 0}));

    frame->Top()->move(frame->Top()->pos() + QPoint(50, 40));
    ASSERT_TRUE(rt::qt::WaitUntilIdle());
    EXPECT_EQ(child.Read(), (Place{20, 10, layout.width, layout.height, 0}));
    child.Close();
    EXPECT_EQ(Ini(), "[BrowseCantabox]\nMaximize=No\nXPosit=20\nYPosit=10\nWidth=" +
                         std::to_string(layout.width) +
                         "\nHeight=" + std::to_string(layout.height) + "\n");
    frame->Close();
}

// The stored values are dialog units: a screen scaled twice as large shows the window twice as
// large in its pixels, at the same stored place and size, and stores them unchanged.
TEST_F(WindowPositionTest, AChangeOfScreenScaleKeepsTheStoredPlaces) {
    const std::string text = "[Main]\nMaximize=No\nXPosit=40\nYPosit=30\nWidth=300\nHeight=180\n";
    WriteIni(text);
    std::string pixels[2];
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        ::setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
        const testing_support::ChildOutcome o = testing_support::RunChild("position_window", {});
        ::unsetenv("QT_SCALE_FACTOR");
        EXPECT_EQ(o.exitCode, 0) << o.err;
        ASSERT_EQ(o.out.rfind("place 40 30 300 180\ndevice pixels ", 0), 0u) << o.out;
        pixels[scale - 1] = o.out.substr(o.out.find("device pixels ") + 14);
        EXPECT_EQ(Ini(), text);
    }
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    ASSERT_EQ(std::sscanf(pixels[0].c_str(), "%d %d", &w1, &h1), 2);
    ASSERT_EQ(std::sscanf(pixels[1].c_str(), "%d %d", &w2, &h2), 2);
    EXPECT_EQ(w2, 2 * w1);
    EXPECT_EQ(h2, 2 * h1);
}

}  // namespace
