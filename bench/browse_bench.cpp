// Browse benchmark: the browse window's page work on catalogs of 100,000 and 1,000,000 songs,
// as a browse does it on its thread (view reads, page fills, locates, key samples), with a
// window that shows nothing. Each action's time is the median and the worst of its repetitions.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/browse_state.h"
#include "app/catalog_declaration.h"
#include "app/catalog_use.h"
#include "bench/bench_support.h"
#include "bench/browse_catalog.h"
#include "bench/browse_runs.h"
#include "runtime/bindings.h"
#include "runtime/error_state.h"
#include "runtime/run_token.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/operation_table.h"
#include "tps/entry/transaction_statements.h"

namespace {

using bench::Clock;
using bench::Fail;
using bench::kRows;
using bench::NoWindow;
using bench::Row;
using bench::Timing;
using namespace cantabox;

// The browse opened afresh: the catalog opened for the thread, the first page and its samples.
struct Browse {
    // Must stay declared before `state`, which is constructed with it: members are built in this
    // order and destroyed in reverse.
    NoWindow window;
    BrowseState state{window};
    Browse() {
        rt::OpenBindScope();
        OpenCatalogForProcedure();
    }
    // Undoes the constructor in reverse, with the view closed first, while the catalog it reads is
    // still open.
    ~Browse() {
        state.view().Close();
        CloseCatalogForProcedure();
        rt::CloseBindScope();
    }
};

// Each run works on a fresh Browse, closed at the end of the loop body outside every timed span.
// One run adds one time for the first page, the bottom and the samples, four each for tabs and
// type-ahead, five for drags and ten each for PageDown and ScrollDown; 20 runs thus give 200
// PageDown times.
void Measure(std::size_t songs, int runs) {
    std::printf("\n%zu songs, %d rows a page\n", songs, kRows);
    std::printf("  %-34s %6s %10s %10s\n", "action", "runs", "median ms", "worst ms");
    Timing first, tabs, typeAhead, pageDown, bottom, drag, samples, scrollDown;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        Browse browse;  // opening the file counts: a browse starts with it
        browse.state.Refresh(1);
        first.Add(start);
        // The later actions assume a full page, so a catalog with fewer than kRows (14) songs
        // cannot be measured.
        if (browse.state.page().Count() != kRows) Fail("the first page is not full");
        BrowseState& s = browse.state;

        // Tab 1 is showing already, so starting at 2 makes each step a real change, and ending at
        // 1 leaves the remaining actions on the first tab.
        for (int tab : {2, 3, 4, 1}) {
            start = Clock::now();
            s.Refresh(tab);
            tabs.Add(start);
        }
        for (char c : {'m', 'c', 'x', 'b'}) {
            start = Clock::now();
            s.TypeAhead(c);
            typeAhead.Add(start);
            // Called after the time has been taken, here and below, so that it does not count
            // towards the action.
            s.NewSelectionTaken();
        }
        for (int i = 0; i < 10; ++i) {
            start = Clock::now();
            s.PageDown();
            pageDown.Add(start);
            s.NewSelectionTaken();
        }
        // Puts the selection on the page's last row, untimed, so that the scrolls below start from
        // there.
        s.SelectRow(kRows);
        for (int i = 0; i < 10; ++i) {
            start = Clock::now();
            s.ScrollDown();
            scrollDown.Add(start);
            s.NewSelectionTaken();
        }
        start = Clock::now();
        s.ScrollBottom();
        bottom.Add(start);
        s.NewSelectionTaken();
        for (int thumb : {10, 25, 50, 75, 90}) {
            start = Clock::now();
            s.ScrollDrag(thumb);
            drag.Add(start);
            s.NewSelectionTaken();
        }
        start = Clock::now();
        s.ComputeKeySamples();
        samples.Add(start);
        // Looked at once per run, after the timings; a failure ends the program before the table
        // rows are printed.
        if (s.failed()) Fail("a read failed");
    }
    Row("first page (open, page, samples)", first);
    Row("tab change (locate, samples)", tabs);
    Row("type-ahead", typeAhead);
    Row("PageDown", pageDown);
    Row("ScrollDown on the last row", scrollDown);
    Row("ScrollBottom", bottom);
    Row("thumb drag", drag);
    Row("key samples", samples);
}

}  // namespace

int main(int argc, char** argv) {
    bench::BrowseOptions options;
    options.runs = 20;
    options.quickRuns = 5;
    const bench::BrowseOptions defaults = options;
    if (!bench::ParseBrowseOptions(argc, argv, options)) {
        bench::BrowseUsage(argv[0], defaults, "action", "default: a new temporary one");
        return 2;
    }
    // The browse runs on this thread, holding the run token as a procedure thread does.
    rt::RunTokenHolder token;
    const std::string dir = bench::WorkDirectory("browse_bench", options.dir, options.keep);
    std::printf("Browse benchmark in %s\n", dir.c_str());
    for (std::size_t songs : options.sizes) {
        bench::EnterCatalog(dir, songs, true);
        Measure(songs, options.runs);
    }
    bench::LeaveWorkDirectory();
    return 0;
}
