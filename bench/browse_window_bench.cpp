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
#include "runtime/qt/list_control.h"
#include "runtime/qt/message_boxes.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/threads.h"
#include "runtime/window.h"
#include "runtime/window_backend.h"

namespace {

using bench::Clock;
using bench::Fail;

struct Options {
    std::vector<std::size_t> sizes = {100000, 1000000};
    int runs = 10;
    std::string dir;
    bool keep = false;
};

void Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--quick] [--songs N] [--runs R] [--dir D] [--keep]\n"
                 "  --quick    one catalog of 20,000 songs and 3 runs\n"
                 "  --songs N  one catalog of N songs (default: 100,000 and 1,000,000)\n"
                 "  --runs R   repetitions of each action (default 10)\n"
                 "  --dir D    directory for the catalogs; one of the right size there is used\n"
                 "             again (default: a new temporary one)\n"
                 "  --keep     leave the catalogs in place\n",
                 program);
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto number = [&](std::size_t& out) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            const unsigned long long v = std::strtoull(argv[++i], &end, 10);
            if (end == nullptr || *end != '\0' || v == 0) return false;
            out = v;
            return true;
        };
        std::size_t v = 0;
        if (arg == "--quick") {
            o.sizes = {20000};
            o.runs = 3;
        } else if (arg == "--songs") {
            if (!number(v)) return false;
            o.sizes = {v};
        } else if (arg == "--runs") {
            if (!number(v)) return false;
            o.runs = static_cast<int>(v);
        } else if (arg == "--dir") {
            if (i + 1 >= argc) return false;
            o.dir = argv[++i];
        } else if (arg == "--keep") {
            o.keep = true;
        } else {
            return false;
        }
    }
    return true;
}

void Idle() {
    if (!rt::qt::WaitUntilIdle(60000)) Fail("the program did not come to rest");
}

struct Timing {
    std::vector<double> ms;
    void Add(Clock::time_point start) { ms.push_back(bench::Since(start) * 1000.0); }
    double Median() {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double Worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

void Row(const char* action, Timing& t) {
    const double median = t.Median();
    std::printf("  %-34s %6zu %10.3f %10.3f\n", action, t.ms.size(), median, t.Worst());
}

// Times `input` until the program is idle again.
template <typename Input>
void Timed(Timing& timing, Input input) {
    const auto start = Clock::now();
    input();
    Idle();
    timing.Add(start);
}

rt::qt::ListControl* List(int window) {
    return static_cast<rt::qt::ListControl*>(rt::qt::ControlWidget(window, 1));
}

// Drags the thumb with the mouse to `value`; answers with the mouse held there, to let go.
QPoint HoldThumbAt(QScrollBar* bar, int value) {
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
    auto send = [bar](QEvent::Type type, QPoint point, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(point), bar->mapToGlobal(QPointF(point)), Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (int y = 0; y < bar->height() && bar->sliderPosition() != value; ++y) {
        at.setY(y);
        send(QEvent::MouseMove, at, Qt::LeftButton);
    }
    return at;
}

void LetGo(QScrollBar* bar, QPoint at) {
    QMouseEvent event(QEvent::MouseButtonRelease, QPointF(at), bar->mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &event);
}

void Measure(std::size_t songs, int runs) {
    rt::qt::BackendScope scope;
    const int frame = rt::Start([] {
        rt::CreateWindow("MAIN$APPFRAME", {});
        rt::OpenWindow();
        while (rt::NextWindowEvent()) {
        }
        rt::CloseWindow();
    });
    if (frame == 0) Fail("no frame");
    Idle();

    std::printf("\n%zu songs, on the window\n", songs);
    std::printf("  %-34s %6s %10s %10s\n", "action", "runs", "median ms", "worst ms");
    Timing first, tabs, typeAhead, pageDown, bottom, drag, close;
    for (int run = 0; run < runs; ++run) {
        int thread = 0;
        Timed(first, [&] { thread = rt::Start(cantabox::BrowseCantabox, 50000); });
        const int window = rt::CurrentWindowOf(thread);
        rt::qt::ListControl* list = List(window);
        if (list == nullptr || list->RowCount() == 0) Fail("the browse shows no rows");
        QTableWidget* table = list->Table();
        auto* sheet = static_cast<QTabWidget*>(rt::qt::ControlWidget(window, 5));
        QTabBar* tabBar = sheet->tabBar();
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
        for (int thumb : {10, 25, 50, 75, 90}) {
            QScrollBar* bar = list->ScrollBar();
            const QPoint at = HoldThumbAt(bar, thumb);
            Timed(drag, [&] { LetGo(bar, at); });
        }
        const int before = rt::ThreadCount();
        Timed(close, [&] {
            QTest::mouseClick(rt::qt::ControlWidget(window, 6), Qt::LeftButton);
            for (int i = 0; i < 1000 && rt::ThreadCount() >= before; ++i) Idle();
        });
    }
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
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage(argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    app.setQuitOnLastWindowClosed(false);
    rt::qt::InstallMessageBoxes();
    const std::string dir = bench::WorkDirectory("browse_window_bench", options.dir, options.keep);
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    std::printf("Browse window benchmark in %s (platform %s)\n", dir.c_str(),
                QApplication::platformName().toStdString().c_str());
    for (std::size_t songs : options.sizes) {
        const std::string sub = dir + "/" + std::to_string(songs);
        std::filesystem::create_directories(sub);
        if (::chdir(sub.c_str()) != 0) Fail("cannot enter " + sub);
        if (!bench::HasCatalog(songs)) {
            std::filesystem::remove("CANTABOX.TPS");
            const double seconds = bench::MakeCatalog(songs);
            std::printf("\nmade a catalog of %zu songs in %.1f s\n", songs, seconds);
        }
        Measure(songs, options.runs);
        std::fflush(stdout);
    }
    rt::qt::RemoveMessageBoxes();
    if (::chdir("/") != 0) Fail("cannot leave the work directory");
    bench::RemoveWorkDirectory();
    return 0;
}
