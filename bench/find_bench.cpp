// Find benchmark: the browse of the songs found on catalogs of 100,000 and 1,000,000 songs, as
// the find's browse does it on its thread (the filtered view's reads, page fills, key samples),
// with a window that shows nothing. For a common text, a rare one, none that matches and a
// narrowing by media and years: the time to the first page and to the last (End), median and
// worst of the runs, with the number of songs found on the first page.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/browse_state.h"
#include "app/catalog_declaration.h"
#include "app/catalog_use.h"
#include "app/find_filter.h"
#include "bench/bench_support.h"
#include "bench/browse_catalog.h"
#include "bench/browse_runs.h"
#include "runtime/bindings.h"
#include "runtime/error_state.h"
#include "runtime/run_token.h"

namespace {

using bench::Clock;
using bench::Fail;
using bench::kRows;
using bench::NoWindow;
using bench::Timing;
using namespace cantabox;

// The find's values bound under its names, in a scope of their own, as the find binds them.
struct FindNames {
    std::array<char, 40> text{};
    std::array<char, 20> media{};
    std::int32_t fromYear = 0, toYear = 0;

    explicit FindNames(const FindRequest& request) {
        rt::OpenBindScope();
        Put(text, request.text);
        Put(media, request.media);
        fromYear = request.fromYear;
        toYear = request.toYear;
        if (!rt::BindText(kFindTextName, text.data(), text.size()) ||
            !rt::BindText(kFindMediaName, media.data(), media.size()) ||
            !rt::BindLong(kFindFromYearName, &fromYear) || !rt::BindLong(kFindToYearName, &toYear))
            Fail("the find's names cannot be bound");
    }
    ~FindNames() { rt::CloseBindScope(); }
    template <std::size_t N>
    static void Put(std::array<char, N>& field, const std::string& value) {
        field.fill(' ');
        std::memcpy(field.data(), value.data(), std::min(N, value.size()));
    }
};

// The browse of the songs found: the catalog opened for the thread, its filter set.
struct FoundBrowse {
    NoWindow window;
    BrowseState state{window};
    explicit FoundBrowse(const std::string& filter) {
        rt::OpenBindScope();
        OpenCatalogForProcedure();
        state.view().SetFilter(filter);
    }
    ~FoundBrowse() {
        state.view().Close();
        CloseCatalogForProcedure();
        rt::CloseBindScope();
    }
};

struct Find {
    const char* what;
    FindRequest request;
};

void Measure(std::size_t songs, int runs) {
    // The rare text: the whole title of the song in the middle of the catalog.
    std::array<std::uint8_t, kCatalogRecordLength> scratch{};
    CatalogRecord middle(scratch);
    bench::browse_catalog::FillSong(middle, songs / 2);
    FindRequest common, rare, none, narrow;
    common.text = "an";
    rare.text = middle.Title();
    none.text = "no such song";
    narrow.media = "LP";
    narrow.fromYear = 1970;
    narrow.toYear = 1979;
    const Find finds[] = {{"common text \"an\"", common},
                          {"rare text (one title)", rare},
                          {"no match", none},
                          {"LP, 1970 to 1979", narrow}};

    std::printf("\n%zu songs, %d rows a page\n", songs, kRows);
    std::printf("  %-26s %6s %7s %12s %12s %12s %12s\n", "find", "runs", "found", "first med",
                "first worst", "last med", "last worst");
    for (const Find& find : finds) {
        Timing first, last;
        int found = 0;
        for (int run = 0; run < runs; ++run) {
            FindNames names(find.request);
            auto start = Clock::now();
            FoundBrowse browse(FindFilterText(find.request));
            browse.state.Refresh(1);
            first.Add(start);
            found = browse.state.page().Count();
            start = Clock::now();
            browse.state.ScrollBottom();
            last.Add(start);
            if (browse.state.failed()) Fail("a read failed");
        }
        std::printf("  %-26s %6d %7d %12.1f %12.1f %12.1f %12.1f\n", find.what, runs, found,
                    first.Median(), first.Worst(), last.Median(), last.Worst());
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::BrowseOptions options;
    options.runs = 5;
    options.quickRuns = 2;
    const bench::BrowseOptions defaults = options;
    if (!bench::ParseBrowseOptions(argc, argv, options)) {
        bench::BrowseUsage(argv[0], defaults, "find", "browse_bench makes the same ones");
        return 2;
    }
    // The browse runs on this thread, holding the run token as a procedure thread does.
    rt::RunTokenHolder token;
    const std::string dir = bench::WorkDirectory("find_bench", options.dir, options.keep);
    std::printf("Find benchmark in %s (times in ms)\n", dir.c_str());
    for (std::size_t songs : options.sizes) {
        bench::EnterCatalog(dir, songs, false);
        Measure(songs, options.runs);
    }
    bench::LeaveWorkDirectory();
    return 0;
}
