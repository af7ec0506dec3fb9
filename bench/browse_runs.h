// What the browse benchmarks share: their options (sizes, runs, work directory), the timing of
// an action's repetitions with its table row, entering the catalog of one size, and a window
// that shows nothing.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/browse_port.h"
#include "bench/bench_support.h"
#include "bench/browse_catalog.h"

namespace bench {

constexpr int kRows = 14;  // rows the browse's list shows at 8 points

// The browse's window for a thread that shows nothing: a page of kRows rows.
class NoWindow : public cantabox::BrowsePort {
  public:
    int VisibleRows() override { return kRows; }
    void ShowPage(int) override {}
    void SetScrollBar(bool, int) override {}
    void EnableChangeDelete(bool) override {}
    void SetWaitCursor(bool) override {}
    void Post(rt::EventKind, int) override {}
};

struct BrowseOptions {
    std::vector<std::size_t> sizes = {100000, 1000000};
    int runs = 0;       // repetitions of each action
    int quickRuns = 0;  // the repetitions with --quick
    std::string dir;
    bool keep = false;
};

// The usage text; `repeated` names what is repeated ("action", "find"), `dirNote` ends the
// --dir line.
inline void BrowseUsage(const char* program, const BrowseOptions& defaults, const char* repeated,
                        const char* dirNote) {
    std::fprintf(stderr,
                 "usage: %s [--quick] [--songs N] [--runs R] [--dir D] [--keep]\n"
                 "  --quick    one catalog of 20,000 songs and %d runs\n"
                 "  --songs N  one catalog of N songs (default: 100,000 and 1,000,000)\n"
                 "  --runs R   repetitions of each %s (default %d)\n"
                 "  --dir D    directory for the catalogs; one of the right size there is used\n"
                 "             again (%s)\n"
                 "  --keep     leave the catalogs in place\n",
                 program, defaults.quickRuns, repeated, defaults.runs, dirNote);
}

inline bool ParseBrowseOptions(int argc, char** argv, BrowseOptions& o) {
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
            o.runs = o.quickRuns;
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

// The times of an action's repetitions, in milliseconds.
struct Timing {
    std::vector<double> ms;
    void Add(Clock::time_point start) { ms.push_back(Since(start) * 1000.0); }
    double Median() {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double Worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// One row of the action table: the action, its runs, median and worst.
inline void Row(const char* action, Timing& t) {
    const double median = t.Median();
    std::printf("  %-34s %6zu %10.3f %10.3f\n", action, t.ms.size(), median, t.Worst());
}

// Enters the sub-directory of `dir` for `songs` and makes its catalog there unless one of the
// right size is there already; `withSize` adds the file's size to the line that says so.
inline void EnterCatalog(const std::string& dir, std::size_t songs, bool withSize) {
    const std::string sub = dir + "/" + std::to_string(songs);
    std::filesystem::create_directories(sub);
    if (::chdir(sub.c_str()) != 0) Fail("cannot enter " + sub);
    if (HasCatalog(songs)) return;
    std::filesystem::remove("CANTABOX.TPS");
    const double seconds = MakeCatalog(songs);
    if (withSize)
        std::printf(
            "\nmade a catalog of %zu songs in %.1f s (%.1f MiB)\n", songs, seconds,
            static_cast<double>(std::filesystem::file_size("CANTABOX.TPS")) / (1024.0 * 1024.0));
    else
        std::printf("\nmade a catalog of %zu songs in %.1f s\n", songs, seconds);
}

// Leaves the work directory and removes it unless it is kept.
inline void LeaveWorkDirectory() {
    if (::chdir("/") != 0) Fail("cannot leave the work directory");
    RemoveWorkDirectory();
}

}  // namespace bench
