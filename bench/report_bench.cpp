// report_bench: the catalog report's layout on the real Qt backend (offscreen). First the work
// of one timer event alone (25 records read and laid out into pages), timed event by event;
// then the whole artist report of a catalog run as the program runs it, from its start to its
// preview, against the floor that its 10 ms timer sets (one event per 25 records), with the
// peak resident memory and the disk use of its page images.
#include <sys/resource.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/catalog_declaration.h"
#include "app/catalog_reports.h"
#include "bench/bench_support.h"
#include "runtime/error_state.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/report.h"
#include "runtime/run_token.h"
#include "runtime/threads.h"
#include "runtime/view.h"
#include "runtime/window.h"
#include "runtime/window_backend.h"
#include "tps/entry/file_statements.h"

namespace {

// Builds a catalog in a work directory, then measures it in a fixed order within one process. main
// redirects the working directory and environment first, MakeCatalog writes the songs, and
// TimeTimerEvents drives a report directly on the main thread. After that main starts the report
// procedure on a thread of its own and polls Preview until its window shows. The stages share the
// catalog file on disk rather than objects in memory, and the tick observer feeds the report's
// progress into counters that live in main.
struct Options {
    int songs = 100000;
    int events = 400;  // timer events timed alone
    std::string dir;
    bool keep = false;
};

void Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--quick] [--songs N] [--events E] [--dir D] [--keep]\n"
                 "  --quick    2,000 songs and 40 timer events alone (a few seconds)\n",
                 program);
}

// Arguments apply from left to right, so a later one wins: "--quick --songs 500" gives 500 songs
// and 40 events, while "--songs 500 --quick" gives 2,000 songs.
bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the value and steps i past it. Text that is not a number
        // reads as 0 and is refused like zero or a negative number.
        auto number = [&](int& out) {
            if (i + 1 >= argc) return false;
            out = std::atoi(argv[++i]);
            return out > 0;
        };
        if (arg == "--quick") {
            o.songs = 2000;
            o.events = 40;
        } else if (arg == "--songs") {
            if (!number(o.songs)) return false;
        } else if (arg == "--events") {
            // A value above the number of full events in the catalog is accepted here; main lowers
            // it later.
            if (!number(o.events)) return false;
        } else if (arg == "--dir" && i + 1 < argc) {
            o.dir = argv[++i];
        } else if (arg == "--keep") {
            o.keep = true;
        } else {
            return false;
        }
    }
    return true;
}

// Songs whose artists spread over the alphabet, as a catalog's do.
void MakeCatalog(int songs) {
    rt::RunTokenHolder token;  // engine calls run holding the run token, as on a procedure thread
    cantabox::CatalogDeclaration catalog;
    tps::files::Create(catalog.file());
    tps::files::Open(catalog.file(), 0x42);
    if (rt::ErrorCode() != 0) bench::Fail("cannot make the catalog: " + rt::ErrorText());
    tps::files::Stream(catalog.file());
    // The fixed seed and the wrapping 32-bit arithmetic give the same artists on every run, so
    // timings of different runs compare the same catalog.
    std::uint32_t seed = 12345;
    for (int i = 0; i < songs; ++i) {
        seed = seed * 1103515245u + 12345u;
        char artist[24], title[24], number[12];
        std::snprintf(artist, sizeof artist, "Artist %c%c %05u", 'A' + seed % 26,
                      'a' + (seed / 26) % 26, (seed / 676) % 100000);
        std::snprintf(title, sizeof title, "Song %07d", i);
        // The remainder keeps the number at six digits, so song 1,000,000 starts again at 000000;
        // the title carries the whole i and stays distinct.
        std::snprintf(number, sizeof number, "%06d", i % 1000000);
        cantabox::CatalogRecord record(catalog.record());
        record.SetArtist(artist);
        record.SetTitle(title);
        record.SetAlbum("Album " + std::to_string(i % 977));
        record.SetMedia(i % 3 == 0 ? "LP" : "CD");
        record.SetFileNumber(number);
        record.SetReleaseDate(72687 + i % 9000);
        std::span<std::uint8_t> notes = catalog.notesBuffer();
        // Blanks the whole notes buffer before each Add, so a song's notes never depend on what
        // the buffer held before.
        std::fill(notes.begin(), notes.end(), std::uint8_t{' '});
        tps::files::Add(catalog.file());
        if (rt::ErrorCode() != 0) bench::Fail("cannot add a song: " + rt::ErrorText());
    }
    tps::files::Flush(catalog.file());
    tps::files::Close(catalog.file());
}

// Takes the vector by value, so sorting leaves the caller's order alone. It needs at least one
// value. With 399 values, p = 0.5 picks index 199, and p = 1.0 gives 399, which is clamped to 398,
// the maximum.
double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

// One timer event's work, `events` times over: 25 records read through the view and printed
// (field band and notes band) into the artist report's pages.
void TimeTimerEvents(int events) {
    rt::RunTokenHolder token;  // engine calls run holding the run token, as on a procedure thread
    cantabox::CatalogDeclaration catalog;
    tps::files::Open(catalog.file(), 0x42);
    std::uint8_t* r = catalog.record().data();
    // The layout gets addresses inside the record buffer, not values: five texts at offsets 0 to
    // 80 and a 4-byte long at 90. PrintBand therefore takes no data, and the buffer must outlive
    // the report and keep its place.
    rt::Report report(cantabox::kCatalogReports[0].reportLayout,
                      {rt::UseText(reinterpret_cast<char*>(r), 20),
                       rt::UseText(reinterpret_cast<char*>(r + 20), 20),
                       rt::UseText(reinterpret_cast<char*>(r + 40), 20),
                       rt::UseText(reinterpret_cast<char*>(r + 60), 20),
                       rt::UseText(reinterpret_cast<char*>(r + 80), 10),
                       rt::UseVariable{rt::UseType::kLong, r + 90, 4}});
    report.Open();
    tps::files::Set(catalog.key(cantabox::kSongsByArtist));
    rt::View view(catalog.file());
    view.Open();
    std::vector<double> ms;
    for (int e = 0; e < events; ++e) {
        const auto start = bench::Clock::now();
        for (int i = 0; i < 25; ++i) {
            tps::files::NoMemo(catalog.file());
            view.Next();
            // main caps the events at songs / 25, so running out of records here means the catalog
            // is shorter than it should be.
            if (rt::ErrorCode() != 0) bench::Fail("the catalog ended before the events did");
            report.PrintBand(1);
            report.PrintBand(2);
        }
        ms.push_back(bench::Since(start) * 1000.0);
    }
    // The first event loads the fonts; the others are the steady work.
    const double first = ms.front();
    // A single event is kept, because Percentile needs a value; the first time and the median are
    // then the same.
    if (ms.size() > 1) ms.erase(ms.begin());
    std::printf(
        "one timer event (25 records), %d events: first %.3f ms, then median %.3f ms, "
        "p90 %.3f ms, p99 %.3f ms, max %.3f ms (the timer's interval: 10 ms); %zu pages\n",
        events, first, Percentile(ms, 0.5), Percentile(ms, 0.9), Percentile(ms, 0.99),
        Percentile(ms, 1.0), report.Pages());
    report.Close();
    view.Close();
    tps::files::Close(catalog.file());
}

// Adds up file lengths, not allocated blocks, through all subfolders. A folder that cannot be
// opened gives 0 bytes and 0 files instead of an exception, and files is reset so that the
// variable can be reused.
std::uintmax_t DiskUse(const std::string& folder, std::size_t& files) {
    std::uintmax_t bytes = 0;
    files = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            bytes += it->file_size(ec);
            ++files;
        }
    }
    return bytes;
}

// Recognizes the preview by its window title, so a change of that title would keep main's wait
// from succeeding. Any other current window gives null.
QMainWindow* Preview(int thread) {
    auto* top = qobject_cast<QMainWindow*>(rt::qt::WindowWidget(rt::CurrentWindowOf(thread)));
    return top != nullptr && top->windowTitle() == "Print Preview" ? top : nullptr;
}

// ru_maxrss is a high-water mark of the whole process, in kilobytes on Linux, and never falls.
// Making the catalog and the timed events already count in it, so the report raises it only by
// going beyond their peak.
long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        Usage(argv[0]);
        return 2;
    }
    const std::string dir = bench::WorkDirectory("report_bench", o.dir, o.keep);
    // The catalog's declared name is relative, so this must come before MakeCatalog for the file
    // to land in the work directory.
    std::filesystem::current_path(dir);
    for (const char* sub : {"tmp", "home", "config"}) std::filesystem::create_directories(sub);
    // Temporary files go to a folder of their own, which lets DiskUse count the page images there.
    setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    setenv("HOME", (dir + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("CANTABOX_PRINT_TO_PDF", "1", 1);
    // The final 0 keeps a platform already set by the caller. It has to be set before QApplication
    // is constructed, which reads it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    auto start = bench::Clock::now();
    MakeCatalog(o.songs);
    std::printf("catalog of %d songs made in %.1f s\n", o.songs, bench::Since(start));

    QApplication app(argc, argv);
    rt::qt::BackendScope scope;
    // 500 songs, for example, hold 20 full events, so the default 400 is cut to 20.
    TimeTimerEvents(std::min(o.events, o.songs / 25));
    const long before = PeakKilobytes();

    std::mutex mutex;
    int events = 0, laidOut = 0;
    // The lambda refers to locals of main, so it is replaced by an empty observer before main
    // returns.
    cantabox::SetReportTickObserver([&](int n) {
        std::lock_guard<std::mutex> lock(mutex);
        ++events;
        laidOut += n;
    });
    start = bench::Clock::now();
    // Both earlier run token holders ended with their functions, so main does not hold the token
    // while the report's thread needs it.
    const int thread = rt::Start(cantabox::PrintSongsByArtist, 50000);
    if (thread == 0) bench::Fail("the report did not start");
    while (Preview(thread) == nullptr) {
        rt::qt::WaitUntilIdle(50);
        // Without this check a report that ends early would leave the loop waiting forever.
        if (rt::ThreadCount() == 0) bench::Fail("the report ended without its preview");
    }
    const double seconds = bench::Since(start);
    // Integer division rounds up to whole events: 2,000 songs make 80 events and 0.80 s, 2,001
    // make 81 and 0.81 s.
    const double floor = (o.songs + 24) / 25 * 0.010;
    std::size_t files = 0;
    // Measured while the preview is still open, since the count after Cancel shows what is left of
    // these files.
    const std::uintmax_t bytes = DiskUse(dir + "/tmp", files);
    std::printf(
        "artist report of %d songs: %.2f s to the preview; %d timer events laid out %d "
        "records; the timer's floor %.2f s; %.1f %% above it\n",
        o.songs, seconds, events, laidOut, floor, (seconds / floor - 1.0) * 100.0);
    std::printf(
        "page images: %zu files, %.1f MB (%.0f bytes a page); peak resident memory "
        "%.1f MB (%.1f MB before the report)\n",
        files, bytes / 1e6, files > 0 ? static_cast<double>(bytes) / files : 0.0,
        PeakKilobytes() / 1024.0, before / 1024.0);
    QMainWindow* preview = Preview(thread);
    // The text is compared with its mnemonic ampersand. Triggering Cancel lets the report's thread
    // finish, and the wait below must end before the files are counted again.
    for (QAction* action : preview->menuBar()->actions())
        if (action->text() == "&Cancel") action->trigger();
    while (rt::ThreadCount() > 0) rt::qt::WaitUntilIdle(50);
    DiskUse(dir + "/tmp", files);
    std::printf("after Cancel: %zu page image files left\n", files);
    cantabox::SetReportTickObserver({});
    bench::RemoveWorkDirectory();
    return 0;
}
