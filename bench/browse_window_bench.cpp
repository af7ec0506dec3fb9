// Browse window benchmark: the browse on the real Qt backend (offscreen), inside a frame, over
// catalogs of 100,000 and 1,000,000 songs, driven with QTest keys and mouse. Each action is timed
// from the input to the moment the program is idle again (the window redrawn, the browse waiting
// for its next event); the wait for idle looks every millisecond at most, so the times are upper
// bounds by that much.
#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/browse_cantabox.h"
#include "bench/bench_support.h"
#include "bench/browse_catalog.h"
#include "bench/browse_runs.h"
#include "runtime/qt/list_control.h"
#include "runtime/qt/message_boxes.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/threads.h"
#include "runtime/window.h"
#include "runtime/window_backend.h"

namespace {

using bench::Clock;
using bench::Fail;
using bench::Row;
using bench::Timing;

// Runs the browse on its own thread beside a frame window and sends its widgets keys and mouse
// events, timing each until the program is at rest. Measure starts the frame once per catalog size
// and a new browse per run; every timed action goes through Timed, which calls Idle before it
// stops the clock. Work that must not count, such as pulling the thumb into place, is done outside
// Timed. A program that does not come to rest ends the benchmark through Fail.
void Idle() {
    if (!rt::qt::WaitUntilIdle(60000)) Fail("the program did not come to rest");
}

// Times `input` until the program is idle again.
template <typename Input>
void Timed(Timing& timing, Input input) {
    const auto start = Clock::now();
    input();
    Idle();
    timing.Add(start);
}

// Control 1 of the browse window must be its list, as the cast is not checked. A null widget stays
// null, which Measure tests for.
rt::qt::ListControl* List(int window) {
    return static_cast<rt::qt::ListControl*>(rt::qt::ControlWidget(window, 1));
}

// Drags the thumb with the mouse to `value`; answers with the mouse held there, to let go.
QPoint HoldThumbAt(QScrollBar* bar, int value) {
    // Describes the bar as it stands now, so that the style can work out where the thumb is drawn;
    // the press has to land on the thumb for the moves to drag it.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    QPoint at = bar->style()
                    ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar)
                    .center();
    // sendEvent delivers at once, before it returns, so the loop below sees the slider position
    // each move has led to.
    auto send = [bar](QEvent::Type type, QPoint point, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(point), bar->mapToGlobal(QPointF(point)), Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    // Moves down from the top of the bar one pixel at a time and stops at the first pixel that
    // gives exactly `value`, or at the bar's last pixel if none does.
    for (int y = 0; y < bar->height() && bar->sliderPosition() != value; ++y) {
        at.setY(y);
        send(QEvent::MouseMove, at, Qt::LeftButton);
    }
    return at;
}

// Takes the point HoldThumbAt answered. In a release event the left button is the one that
// changed, while the set of buttons still held is empty.
void LetGo(QScrollBar* bar, QPoint at) {
    QMouseEvent event(QEvent::MouseButtonRelease, QPointF(at), bar->mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &event);
}

void Measure(std::size_t songs, int runs) {
    rt::qt::BackendScope scope;
    // The frame only opens its window and takes events until they end; its loop body is empty on
    // purpose.
    const int frame = rt::Start([] {
        rt::CreateWindow("MAIN$APPFRAME", {});
        rt::OpenWindow();
        while (rt::NextWindowEvent()) {
        }
        rt::CloseWindow();
    });
    if (frame == 0) Fail("no frame");
    // Lets the frame finish opening, so that its work does not fall into the first browse's time.
    Idle();

    std::printf("\n%zu songs, on the window\n", songs);
    std::printf("  %-34s %6s %10s %10s\n", "action", "runs", "median ms", "worst ms");
    Timing first, tabs, typeAhead, pageDown, bottom, drag, close;
    for (int run = 0; run < runs; ++run) {
        int thread = 0;
        Timed(first, [&] { thread = rt::Start(cantabox::BrowseCantabox, 50000); });
        // Asked only after Timed has waited for rest, when the new thread has had time to open its
        // window.
        const int window = rt::CurrentWindowOf(thread);
        rt::qt::ListControl* list = List(window);
        if (list == nullptr || list->RowCount() == 0) Fail("the browse shows no rows");
        QTableWidget* table = list->Table();
        auto* sheet = static_cast<QTabWidget*>(rt::qt::ControlWidget(window, 5));
        QTabBar* tabBar = sheet->tabBar();
        // Tab indexes count from 0 here. The first tab is showing, so this order makes each click
        // a real change and ends on the first tab again.
        for (int tab : {1, 2, 3, 0}) {
            Timed(tabs, [&] {
                QTest::mouseClick(tabBar, Qt::LeftButton, Qt::NoModifier,
                                  tabBar->tabRect(tab).center());
            });
        }
        for (char c : {'m', 'c', 'x', 'b'})
            Timed(typeAhead, [&] { QTest::keyClicks(table, QString(QChar(c))); });
        for (int i = 0; i < 10; ++i)
            Timed(pageDown, [&] { QTest::keyClick(table, Qt::Key_PageDown); });
        Timed(bottom, [&] { QTest::keyClick(table, Qt::Key_End); });
        // Only letting go is timed; the press and the moves happen before the clock starts.
        for (int thumb : {10, 25, 50, 75, 90}) {
            QScrollBar* bar = list->ScrollBar();
            const QPoint at = HoldThumbAt(bar, thumb);
            Timed(drag, [&] { LetGo(bar, at); });
        }
        // Must be read before the click, while the browse thread still counts.
        const int before = rt::ThreadCount();
        Timed(close, [&] {
            QTest::mouseClick(rt::qt::ControlWidget(window, 6), Qt::LeftButton);
            // The program can be at rest before the thread has ended, so this waits again until
            // the count drops: from 3 it goes on until 2, for at most 1000 rounds.
            for (int i = 0; i < 1000 && rt::ThreadCount() >= before; ++i) Idle();
        });
    }
    // With 10 runs there are 40 tab times, and the median shown is the 21st in ascending order.
    Row("first page (start to idle)", first);
    Row("tab change (click)", tabs);
    Row("type-ahead (key)", typeAhead);
    Row("PageDown (key)", pageDown);
    Row("ScrollBottom (End key)", bottom);
    Row("thumb drag (let go)", drag);
    Row("close (button to thread end)", close);
}

}  // namespace

int main(int argc, char** argv) {
    bench::BrowseOptions options;
    options.runs = 10;
    options.quickRuns = 3;
    const bench::BrowseOptions defaults = options;
    if (!bench::ParseBrowseOptions(argc, argv, options)) {
        bench::BrowseUsage(argv[0], defaults, "action", "default: a new temporary one");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt is given the program name alone, since the other arguments are the benchmark's own.
    // QApplication keeps a reference to this variable, so it must outlive `app`.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // Windows close after every run; without this, Qt could quit the application when the last
    // visible one goes.
    app.setQuitOnLastWindowClosed(false);
    rt::qt::InstallMessageBoxes();
    // Needed before the next line, which points the configuration directory into it, so that
    // settings written there stay with the benchmark's files.
    const std::string dir = bench::WorkDirectory("browse_window_bench", options.dir, options.keep);
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    std::printf("Browse window benchmark in %s (platform %s)\n", dir.c_str(),
                QApplication::platformName().toStdString().c_str());
    for (std::size_t songs : options.sizes) {
        bench::EnterCatalog(dir, songs, false);
        Measure(songs, options.runs);
        // Makes each size's table appear as soon as it is done, even when the output goes to a
        // file or a pipe.
        std::fflush(stdout);
    }
    rt::qt::RemoveMessageBoxes();
    bench::LeaveWorkDirectory();
    return 0;
}
