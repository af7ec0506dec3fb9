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
#include "runtime/bindings.h"
#include "runtime/error_state.h"
#include "tps/driver_entry.h"
#include "tps/file_statements.h"
#include "tps/operation_table.h"
#include "tps/transaction_statements.h"

namespace {

using bench::Clock;
using bench::Fail;
using namespace cantabox;

constexpr int kRows = 14;  // rows the browse's list shows at 8 points

struct Options {
    std::vector<std::size_t> sizes = {100000, 1000000};
    int runs = 20;
    std::string dir;
    bool keep = false;
};

void Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--quick] [--songs N] [--runs R] [--dir D] [--keep]\n"
                 "  --quick    one catalog of 20,000 songs and 5 runs\n"
                 "  --songs N  one catalog of N songs (default: 100,000 and 1,000,000)\n"
                 "  --runs R   repetitions of each action (default 20)\n"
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
            o.runs = 5;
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

class NoWindow : public BrowsePort {
  public:
    int VisibleRows() override { return kRows; }
    void ShowPage(int) override {}
    void SetScrollBar(bool, int) override {}
    void EnableChangeDelete(bool) override {}
    void SetWaitCursor(bool) override {}
    void Post(rt::EventKind, int) override {}
};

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

// The browse opened afresh: the catalog opened for the thread, the first page and its samples.
struct Browse {
    NoWindow window;
    BrowseState state{window};
    Browse() {
        rt::OpenBindScope();
        OpenCatalogForProcedure();
    }
    ~Browse() {
        state.view().Close();
        CloseCatalogForProcedure();
        rt::CloseBindScope();
    }
};

void Measure(std::size_t songs, int runs) {
    std::printf("\n%zu songs, %d rows a page\n", songs, kRows);
    std::printf("  %-34s %6s %10s %10s\n", "action", "runs", "median ms", "worst ms");
    Timing first, tabs, typeAhead, pageDown, bottom, drag, samples, scrollDown;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        Browse browse;  // opening the file counts: a browse starts with it
        browse.state.Refresh(1);
        first.Add(start);
        if (browse.state.page().Count() != kRows) Fail("the first page is not full");
        BrowseState& s = browse.state;

        for (int tab : {2, 3, 4, 1}) {
            start = Clock::now();
            s.Refresh(tab);
            tabs.Add(start);
        }
        for (char c : {'m', 'c', 'x', 'b'}) {
            start = Clock::now();
            s.TypeAhead(c);
            typeAhead.Add(start);
            s.NewSelectionTaken();
        }
        for (int i = 0; i < 10; ++i) {
            start = Clock::now();
            s.PageDown();
            pageDown.Add(start);
            s.NewSelectionTaken();
        }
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
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage(argv[0]);
        return 2;
    }
    const std::string dir = bench::WorkDirectory("browse_bench", options.dir, options.keep);
    std::printf("Browse benchmark in %s\n", dir.c_str());
    for (std::size_t songs : options.sizes) {
        const std::string sub = dir + "/" + std::to_string(songs);
        std::filesystem::create_directories(sub);
        if (::chdir(sub.c_str()) != 0) Fail("cannot enter " + sub);
        if (!bench::HasCatalog(songs)) {
            std::filesystem::remove("CANTABOX.TPS");
            const double seconds = bench::MakeCatalog(songs);
            std::printf("\nmade a catalog of %zu songs in %.1f s (%.1f MiB)\n", songs, seconds,
                        static_cast<double>(std::filesystem::file_size("CANTABOX.TPS")) /
                            (1024.0 * 1024.0));
        }
        Measure(songs, options.runs);
    }
    if (::chdir("/") != 0) Fail("cannot leave the work directory");
    bench::RemoveWorkDirectory();
    return 0;
}
