// Comparison benchmark: the catalog's workloads on the engine (through the catalog declaration,
// as the application uses it) and on SQLite in four configurations, on real files, side by side,
// with the file system's fsync latency and the memcpy bandwidth as physical floors.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/catalog_declaration.h"
#include "bench/bench_support.h"
#include "runtime/error_state.h"
#include "runtime/run_token.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/transaction_statements.h"

namespace {

namespace f = tps::files;
using bench::Clock;
using bench::Fail;
using bench::Since;

// The order of the members matters: --quick fills them by position.
struct Sizes {
    size_t load = 100000;     // W1
    size_t adds = 1000;       // W2
    size_t lookups = 100000;  // W4
    size_t changes = 10000;   // W5, both forms
    size_t deletes = 10000;   // W6
    int runs = 3;
    int fsyncSamples = 200;
    bool durable = true;  // W5 each (W2 and W6 are left out by sizes of 0)
};

// The durable choice is held here as well as in Sizes because --quick replaces the whole Sizes;
// main applies this copy after parsing.
struct Options {
    Sizes sizes;
    size_t sqliteCacheMiB = 256;  // the cache of the big-cache SQLite side
    bool durable = true;          // W2, W5 each and W6 (one fsync or more per change)
    uint64_t seed = 1;
    std::string dir;
    bool keep = false;
    bool quick = false;
};

void Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--quick] [--songs N] [--runs R] [--sqlite-cache MiB] [--no-durable]\n"
                 "          [--seed S] [--dir D] [--keep]\n"
                 "  --quick    small sizes and one run, for CI\n"
                 "  --songs N  songs of the bulk load (default 100000)\n"
                 "  --runs R   runs per side; the table shows medians, the spread min and max\n"
                 "             (default 3)\n"
                 "  --sqlite-cache MiB  the page cache of the big-cache SQLite side (default 256)\n"
                 "  --no-durable  leave out the workloads of one durable commit per change\n"
                 "  --seed S   seed of the songs and of the random choices (default 1)\n"
                 "  --dir D    directory for the files (default: a new temporary one)\n"
                 "  --keep     leave the files in place\n",
                 program);
}

// Options are applied from left to right. Since --quick sets all sizes anew, "--quick --songs 500"
// loads 500 songs, while "--songs 500 --quick" loads 10,000.
bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as a number and moves i past it. A missing value, trailing
        // characters as in "10k" and 0 are refused, so the song count, the runs and the seed are
        // at least 1.
        auto number = [&](uint64_t& out) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            const unsigned long long v = std::strtoull(argv[++i], &end, 10);
            if (end == nullptr || *end != '\0' || v == 0) return false;
            out = v;
            return true;
        };
        uint64_t v = 0;
        if (arg == "--quick") {
            o.quick = true;
            // By position: 10,000 loaded, 200 added, 10,000 lookups, 300 changes, 300 deletes, one
            // run and 30 fsync samples. The last member, durable, keeps its default of true.
            o.sizes = Sizes{10000, 200, 10000, 300, 300, 1, 30};
        } else if (arg == "--songs") {
            if (!number(v)) return false;
            o.sizes.load = static_cast<size_t>(v);
        } else if (arg == "--sqlite-cache") {
            if (!number(v)) return false;
            o.sqliteCacheMiB = static_cast<size_t>(v);
        } else if (arg == "--no-durable") {
            o.durable = false;
            o.sizes.durable = false;
        } else if (arg == "--runs") {
            if (!number(v)) return false;
            o.sizes.runs = static_cast<int>(v);
        } else if (arg == "--seed") {
            if (!number(v)) return false;
            o.seed = v;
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

// ---- songs ---------------------------------------------------------------------------------

struct Song {
    // Texts are held without padding; the engine side puts them into fixed-width fields and the
    // SQLite side binds them as they are.
    std::string artist, title, album, media, fileNumber, notes;
    int32_t releaseDate = 0;
};

// The longest text has 18 characters and so fits the 20-byte field that the other texts are cut
// to.
const char* const kMedia[] = {"CD",
                              "LP",
                              "7\" Single",
                              "Cassette (Level B)",
                              "Cassette (Level C)",
                              "Cassette (Level S)",
                              "Cassette (NRX)",
                              "Other"};

// Small letters throughout, so that Cased decides the case. No word is longer than 6 letters:
// three words with their blanks take at most 20 characters, which is the width titles are cut to.
const char* const kWords[] = {"love", "night", "blue",  "river", "heart",  "road",  "fire", "rain",
                              "gold", "home",  "dance", "light", "dream",  "stone", "time", "sky",
                              "wind", "train", "song",  "moon",  "summer", "city",  "girl", "baby",
                              "down", "away",  "again", "world", "crazy",  "sweet"};

// Draws one number from the generator per word, so a changed count also shifts all later choices
// made with the same generator.
std::string Words(std::mt19937_64& rng, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        if (i) s += ' ';
        s += kWords[rng() % std::size(kWords)];
    }
    return s;
}

// Mixed case: as typed, capitalised, all capitals or all small letters.
std::string Cased(std::string s, unsigned how) {
    // A `how` of 0 leaves the text alone. 1 raises the first letter of each word, 2 raises all
    // letters and 3 lowers them: "blue sky" becomes "Blue Sky" with 1 and "BLUE SKY" with 2.
    for (size_t i = 0; i < s.size(); ++i) {
        char& c = s[i];
        // A blank is not changed by any of the cases, so looking at the character before, already
        // converted, still finds the start of a word.
        const bool first = i == 0 || s[i - 1] == ' ';
        if (how == 1) c = static_cast<char>(first ? std::toupper(c) : c);
        if (how == 2) c = static_cast<char>(std::toupper(c));
        if (how == 3) c = static_cast<char>(std::tolower(c));
    }
    return s;
}

// Cuts first and trims afterwards, since the cut itself can leave a blank at the end. Fixed-width
// fields cannot tell trailing blanks from padding, so without the trim the two sides would hold
// different texts.
std::string Fit(std::string s, size_t width) {
    if (s.size() > width) s.resize(width);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Songs of about 2,000 artists in mixed case, some exact duplicates, notes of 0 to 1000
// characters averaging about 200 (an exponential length, cut at 1000).
std::vector<Song> MakeSongs(size_t count, uint64_t seed) {
    // One generator seeded by the caller makes all the choices, so the same seed and count give
    // the same songs again.
    std::mt19937_64 rng(seed);
    std::vector<std::string> artists;
    // The number at the end keeps the 2,000 names distinct. Two words take at most 13 characters
    // and " 1999" five more, so the cut at 20 never removes a digit.
    for (int a = 0; a < 2000; ++a)
        artists.push_back(Fit(Words(rng, 2) + " " + std::to_string(a), 20));
    std::exponential_distribution<double> noteLength(1.0 / 200.0);
    std::vector<Song> songs;
    songs.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // The test of i comes first because the draw below takes a remainder by i, which is 0 for
        // the first song.
        if (i > 0 && rng() % 50 == 0) {  // 2 %: the same song again
            songs.push_back(songs[rng() % i]);
            continue;
        }
        Song s;
        const std::string& artist = artists[rng() % artists.size()];
        // Five of eight songs have the artist capitalised; the rest choose among the four forms,
        // capitalised again included. That makes 5/8 + 3/32, about 72 %. The others give one
        // artist several spellings that differ in case alone.
        s.artist = Cased(artist, static_cast<unsigned>(rng() % 8 < 5 ? 1 : rng() % 4));
        s.title = Fit(Cased(Words(rng, 1 + static_cast<int>(rng() % 3)), rng() % 4), 20);
        s.album = Fit(Cased(Words(rng, 2), 1) + " " + std::to_string(rng() % 5), 20);
        s.media = kMedia[rng() % std::size(kMedia)];
        s.fileNumber = std::to_string(rng() % 100000);
        s.releaseDate = static_cast<int32_t>(4 + rng() % 109208);
        // FillEngine relies on this limit when it copies the notes into the memo buffer, so it
        // must not exceed that buffer's size.
        const size_t n = std::min<size_t>(1000, static_cast<size_t>(noteLength(rng)));
        s.notes.reserve(n);
        while (s.notes.size() < n) s.notes += Words(rng, 1) + " ";
        // Whole words were added until the length was reached, so the end is cut to it exactly.
        // With n = 5, "love " has the right length already and the trimming below then leaves
        // "love".
        s.notes.resize(n);
        while (!s.notes.empty() && s.notes.back() == ' ') s.notes.pop_back();
        songs.push_back(std::move(s));
    }
    return songs;
}

// The random choices of one run, the same for every side.
struct Plan {
    // The numbers are positions in the songs vector, and also in each side's list of ids, which is
    // filled in the same order.
    std::vector<uint32_t> lookups;   // song indexes
    std::vector<uint32_t> changed;   // song indexes (W5, each committed)
    std::vector<uint32_t> changed2;  // song indexes (W5, one transaction)
    // Entry j is the new title for both changed[j] and changed2[j], so the three lists have equal
    // length.
    std::vector<std::string> titles;
    std::vector<uint32_t> deleted;  // distinct song indexes
};

// Has its own generator, so the choices do not depend on how many numbers the songs used up. It
// needs at least one song, since the choices are remainders by the total.
Plan MakePlan(const Sizes& z, uint64_t seed) {
    std::mt19937_64 rng(seed * 7919 + 13);
    // The added songs can be chosen too, which holds because the adds run before the first
    // workload that uses the plan.
    const size_t total = z.load + z.adds;
    Plan p;
    for (size_t i = 0; i < z.lookups; ++i)
        p.lookups.push_back(static_cast<uint32_t>(rng() % total));
    // Drawn with repetition: one song may be changed several times, and the last title then
    // stands.
    for (size_t i = 0; i < z.changes; ++i) {
        p.changed.push_back(static_cast<uint32_t>(rng() % total));
        p.changed2.push_back(static_cast<uint32_t>(rng() % total));
        p.titles.push_back(Fit(Cased(Words(rng, 2), 1), 20));
    }
    // A song can be deleted once, so the choice is made without repetition: all positions are
    // shuffled and the first ones taken. With 5,000 loaded, 1,000 added and 10,000 deletes asked
    // for, the list holds 6,000.
    std::vector<uint32_t> all(total);
    for (size_t i = 0; i < total; ++i) all[i] = static_cast<uint32_t>(i);
    std::shuffle(all.begin(), all.end(), rng);
    p.deleted.assign(all.begin(), all.begin() + static_cast<long>(std::min(z.deletes, total)));
    return p;
}

// ---- results -------------------------------------------------------------------------------

enum Workload : int {
    // These values index the seconds, names, floors and operation counts, so a new workload needs
    // its place in each of those lists.
    kLoad,
    kAdds,
    // The four scans must stay together and in key order, because both sides store scan k at
    // kScanArtist + k.
    kScanArtist,
    kScanTitle,
    kScanAlbum,
    kScanMedia,
    kLookups,
    kChangesEach,
    kChangesOne,
    kDeletes,
    // Not a workload but their number, used as the array size; it has to stay last.
    kWorkloads
};

const char* const kWorkloadNames[kWorkloads] = {"W1 bulk load, 1 transaction",
                                                "W2 adds, each committed",
                                                "W3 scan by artist",
                                                "W3 scan by title",
                                                "W3 scan by album",
                                                "W3 scan by media",
                                                "W4 lookups artist+title",
                                                "W5 title changes, each",
                                                "W5 title changes, 1 trans",
                                                "W6 deletes, each committed"};

// Sent through a pipe as raw bytes by InChild, so it may hold plain numbers but no strings,
// vectors or pointers to a process's own memory.
struct Result {
    double seconds[kWorkloads] = {};
    double bytesPerSong = 0;
    double peakMiB = 0;
    double startMiB = 0;   // resident at the start of the side's process
    uint64_t scanned = 0;  // records seen by the four scans, as a check
};

// A high-water mark in KiB on Linux, turned into MiB. It cannot show what a process holds at one
// moment, which is why ResidentMiB exists beside it.
double PeakRssMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The process's resident memory now, from /proc/self/statm.
double ResidentMiB() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    // The first two numbers are the total and the resident size, counted in pages: 2,560 resident
    // pages of 4,096 bytes are 10 MiB. If the file cannot be read as expected the answer is 0.
    const int got = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    return got == 2 ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
                          (1024.0 * 1024.0)
                    : 0;
}

// ---- engine side ---------------------------------------------------------------------------

void Check(const char* what) {
    // Has to follow directly on the statement it names, as it reads the state that statement left.
    // The scan loop must look for the end of the records before it calls this, or the end would
    // count as a failure.
    if (rt::ErrorCode() != 0)
        Fail(std::string("engine ") + what + ": " + std::to_string(rt::ErrorCode()) + " " +
             rt::ErrorText());
}

// Sets each field of the shared record buffer and the whole memo, so the song stored before leaves
// nothing behind.
void FillEngine(cantabox::CatalogDeclaration& c, const Song& s) {
    cantabox::CatalogRecord r(c.record());
    r.SetArtist(s.artist);
    r.SetTitle(s.title);
    r.SetAlbum(s.album);
    r.SetMedia(s.media);
    r.SetFileNumber(s.fileNumber);
    r.SetReleaseDate(s.releaseDate);
    std::span<uint8_t> notes = c.notesBuffer();
    // The buffer still holds the previous notes; without the blanks, shorter notes would keep the
    // tail of longer ones.
    std::fill(notes.begin(), notes.end(), static_cast<uint8_t>(' '));
    std::copy(s.notes.begin(), s.notes.end(), notes.begin());
}

// Every workload in one process, in order, as the catalog application does it: the thread's
// catalog declaration, its record buffer and Notes memo.
Result RunEngine(const std::vector<Song>& songs, const Sizes& z, const Plan& p) {
    // Expects the current directory to be the side's own, since the catalog file is created there
    // under its fixed name. The workloads build on each other's data and must keep their order.
    rt::RunTokenHolder token;  // engine calls run holding the run token, as on a procedure thread
    Result res;
    cantabox::CatalogDeclaration& c = cantabox::Catalog();
    tps::FileDeclaration& file = c.file();
    f::Create(file);
    Check("CREATE");
    f::Open(file, f::kReadWriteDenyNone);
    Check("OPEN");
    // Tested before the first FillEngine, which copies into this buffer without looking at its
    // size.
    if (c.notesBuffer().size() != cantabox::kNotesSize) Fail("engine: no Notes buffer");
    // ids[i] will be the record pointer of songs[i], by which the changes and deletes find their
    // records again.
    std::vector<uint32_t> ids;
    ids.reserve(z.load + z.adds);

    auto start = Clock::now();
    f::Logout(2, {&file});
    Check("LOGOUT");
    for (size_t i = 0; i < z.load; ++i) {
        FillEngine(c, songs[i]);
        f::Add(file);
        Check("ADD");
        ids.push_back(f::Pointer(file));
    }
    f::Commit();
    Check("COMMIT");
    res.seconds[kLoad] = Since(start);
    // Taken between the timed parts, before the adds, so the size belongs to the loaded songs
    // alone.
    res.bytesPerSong = static_cast<double>(std::filesystem::file_size("CANTABOX.TPS")) /
                       static_cast<double>(z.load);

    start = Clock::now();
    // There is no LOGOUT around these, so each ADD stands by itself. With --no-durable the number
    // of adds is 0 and the loop does nothing.
    for (size_t i = z.load; i < z.load + z.adds; ++i) {
        FillEngine(c, songs[i]);
        f::Add(file);
        Check("ADD");
        ids.push_back(f::Pointer(file));
    }
    res.seconds[kAdds] = Since(start);

    // The key numbers must follow the order of the scan workloads, or a time would land in another
    // key's row.
    for (int k = 0; k < cantabox::kCatalogKeyCount; ++k) {
        start = Clock::now();
        f::Set(c.key(static_cast<cantabox::CatalogKey>(k)));
        Check("SET");
        uint64_t n = 0;
        // A read pass, as the catalog's reports and exports make it: streaming.
        f::Stream(file);
        Check("STREAM");
        for (;;) {
            f::Next(file);
            // Error 33 is how NEXT reports that no record is left, so it ends the scan; any other
            // error goes on to Check.
            if (rt::ErrorCode() == 33) break;
            Check("NEXT");
            ++n;
        }
        // Ends the streaming begun above, inside the measured time, so that its cost belongs to
        // the scan.
        f::Flush(file);
        Check("FLUSH");
        res.seconds[kScanArtist + k] = Since(start);
        res.scanned += n;
    }

    start = Clock::now();
    // Must come before the title changes, because it looks for the titles the songs were made
    // with. The key consists of artist and title, so the other fields may keep old values. Where
    // several songs share both, any of them will do.
    for (uint32_t i : p.lookups) {
        cantabox::CatalogRecord r(c.record());
        r.SetArtist(songs[i].artist);
        r.SetTitle(songs[i].title);
        f::Get(c.key(cantabox::kSongsByArtist));
        Check("GET (key)");
    }
    res.seconds[kLookups] = Since(start);

    // A change as the update form makes it: WATCH and re-read, LOGOUT, PUT, COMMIT.
    start = Clock::now();
    // The durable flag is tested here because the number of changes is not set to 0 by
    // --no-durable: the same number is still needed for the single transaction below.
    for (size_t j = 0; z.durable && j < p.changed.size(); ++j) {
        f::Watch(file);
        f::Get(file, ids[p.changed[j]]);
        Check("GET");
        cantabox::CatalogRecord(c.record()).SetTitle(p.titles[j]);
        f::Logout(2, {&file});
        Check("LOGOUT");
        f::Put(file);
        Check("PUT");
        f::Commit();
        Check("COMMIT");
    }
    res.seconds[kChangesEach] = Since(start);

    start = Clock::now();
    // One LOGOUT and one COMMIT surround all the changes, so compared with the loop above the cost
    // of a commit per change drops out.
    f::Logout(2, {&file});
    Check("LOGOUT");
    for (size_t j = 0; j < p.changed2.size(); ++j) {
        f::Watch(file);
        f::Get(file, ids[p.changed2[j]]);
        Check("GET");
        cantabox::CatalogRecord(c.record()).SetTitle(p.titles[j]);
        f::Put(file);
        Check("PUT");
    }
    f::Commit();
    Check("COMMIT");
    res.seconds[kChangesOne] = Since(start);

    start = Clock::now();
    // The positions are distinct, so the GET of each record still finds it.
    for (uint32_t i : p.deleted) {
        f::Watch(file);
        f::Get(file, ids[i]);
        Check("GET");
        f::Logout(2, {&file});
        Check("LOGOUT");
        f::Delete(file);
        Check("DELETE");
        f::Commit();
        Check("COMMIT");
    }
    res.seconds[kDeletes] = Since(start);
    // Confirms that the deletes took effect: 100,000 loaded + 1,000 added - 10,000 deleted must
    // leave 91,000.
    if (f::Records(file) != z.load + z.adds - p.deleted.size()) Fail("engine: wrong record count");
    f::Close(file);
    Check("CLOSE");
    // Read at the end, so that the peak covers all the workloads.
    res.peakMiB = PeakRssMiB();
    return res;
}

// ---- SQLite side ---------------------------------------------------------------------------

struct Db {
    // Opened and closed by RunSqlite; this struct has no destructor that would do it.
    sqlite3* db = nullptr;
    void Exec(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK)
            Fail(std::string("sqlite: ") + sql + ": " + (message ? message : "?"));
    }
    // The caller must finalize the statement, as sqlite3_close refuses to close while one is left.
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            Fail(std::string("sqlite prepare: ") + sql + ": " + sqlite3_errmsg(db));
        return s;
    }
    // For statements that return no rows. The reset makes the statement ready for its next use; a
    // binding stays until it is replaced.
    void Done(sqlite3_stmt* s) {
        if (sqlite3_step(s) != SQLITE_DONE) Fail(std::string("sqlite step: ") + sqlite3_errmsg(db));
        sqlite3_reset(s);
    }
};

// SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the string must live until
// the statement has run. The songs and the plan outlive the whole run. Parameters are numbered
// from 1.
void BindText(sqlite3_stmt* s, int n, const std::string& v) {
    sqlite3_bind_text(s, n, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
}

void BindSong(sqlite3_stmt* s, const Song& song) {
    BindText(s, 1, song.artist);
    BindText(s, 2, song.title);
    BindText(s, 3, song.album);
    BindText(s, 4, song.media);
    BindText(s, 5, song.fileNumber);
    sqlite3_bind_int(s, 6, song.releaseDate);
    BindText(s, 7, song.notes);
}

// Reads every column of the current row, as NEXT or GET fills the record and the memo.
uint64_t ReadRow(sqlite3_stmt* s) {
    // The columns are those of the `columns` list in RunSqlite, id first. The sum makes use of
    // what was read and is above 0 for a stored song, because the ids given out here start at 1.
    uint64_t n = static_cast<uint64_t>(sqlite3_column_int64(s, 0));
    for (int col = 1; col <= 5; ++col) {
        sqlite3_column_text(s, col);
        n += static_cast<uint64_t>(sqlite3_column_bytes(s, col));
    }
    n += static_cast<uint64_t>(sqlite3_column_int(s, 6));
    sqlite3_column_text(s, 7);
    return n + static_cast<uint64_t>(sqlite3_column_bytes(s, 7));
}

// Entry k must name the columns of the k-th index in their order; only then can SQLite deliver the
// rows without sorting, which RunSqlite verifies.
const char* const kOrders[4] = {"artist, title", "title, artist", "album, artist, title",
                                "media, file_number, title"};

// One configuration of SQLite: journal mode, synchronous level and page cache (0: its default).
struct SqliteMode {
    // The defaults are the rollback journal with full sync. The list in main fills these members
    // by position.
    bool wal = false;
    bool fullSync = true;
    size_t cacheMiB = 0;
};

// Mirrors RunEngine workload by workload on a database in the current directory, with the same
// songs and plan, so the two must be changed together.
Result RunSqlite(const std::vector<Song>& songs, const Sizes& z, const Plan& p, SqliteMode mode) {
    Result res;
    Db d;
    const bool wal = mode.wal;
    if (sqlite3_open("catalog.db", &d.db) != SQLITE_OK) Fail("sqlite: cannot open");
    d.Exec(wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    d.Exec(mode.fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    if (mode.cacheMiB != 0) {
        // A negative size is in KiB.
        const std::string pragma = "PRAGMA cache_size=-" + std::to_string(mode.cacheMiB * 1024);
        d.Exec(pragma.c_str());
    }
    // NOCASE on the columns carries over to the indexes and comparisons, as the engine's keys
    // ignore case. An INTEGER PRIMARY KEY is the rowid itself, so sqlite3_last_insert_rowid gives
    // the song's id.
    d.Exec(
        "CREATE TABLE songs(id INTEGER PRIMARY KEY, artist TEXT COLLATE NOCASE, title TEXT "
        "COLLATE NOCASE, album TEXT COLLATE NOCASE, media TEXT COLLATE NOCASE, file_number TEXT "
        "COLLATE NOCASE, release_date INTEGER, notes TEXT)");
    // The indexes exist before the load, so each insert has to maintain all four, as the engine
    // does with its keys during ADD.
    d.Exec("CREATE INDEX by_artist ON songs(artist, title)");
    d.Exec("CREATE INDEX by_title ON songs(title, artist)");
    d.Exec("CREATE INDEX by_album ON songs(album, artist, title)");
    d.Exec("CREATE INDEX by_media ON songs(media, file_number, title)");
    const char* columns = "id, artist, title, album, media, file_number, release_date, notes";
    sqlite3_stmt* insert = d.Prepare(
        "INSERT INTO songs(artist, title, album, media, file_number, release_date, notes) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    sqlite3_stmt* scans[4];
    for (int k = 0; k < 4; ++k) {
        const std::string sql =
            std::string("SELECT ") + columns + " FROM songs ORDER BY " + kOrders[k];
        // The order must come from the index, with no sort step.
        sqlite3_stmt* plan = d.Prepare(("EXPLAIN QUERY PLAN " + sql).c_str());
        // Column 3 of the plan is its description, where SQLite writes "USE TEMP B-TREE" for a
        // sort. A scan with a sort would measure something else than reading in index order, so
        // the run stops.
        while (sqlite3_step(plan) == SQLITE_ROW) {
            const char* detail = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
            if (detail && std::strstr(detail, "TEMP B-TREE")) Fail("sqlite sorts for " + sql);
        }
        sqlite3_finalize(plan);
        scans[k] = d.Prepare(sql.c_str());
    }
    sqlite3_stmt* lookup = d.Prepare(
        (std::string("SELECT ") + columns + " FROM songs WHERE artist = ?1 AND title = ?2 LIMIT 1")
            .c_str());
    sqlite3_stmt* byId =
        d.Prepare((std::string("SELECT ") + columns + " FROM songs WHERE id = ?1").c_str());
    sqlite3_stmt* update = d.Prepare("UPDATE songs SET title = ?2 WHERE id = ?1");
    sqlite3_stmt* remove = d.Prepare("DELETE FROM songs WHERE id = ?1");
    std::vector<int64_t> ids;
    ids.reserve(z.load + z.adds);
    // The reset after reading ends the SELECT, so that it does not stay open while the following
    // update or delete commits.
    auto readById = [&](int64_t id) {
        sqlite3_bind_int64(byId, 1, id);
        if (sqlite3_step(byId) != SQLITE_ROW) Fail("sqlite: song not found by id");
        ReadRow(byId);
        sqlite3_reset(byId);
    };

    auto start = Clock::now();
    d.Exec("BEGIN");
    for (size_t i = 0; i < z.load; ++i) {
        BindSong(insert, songs[i]);
        d.Done(insert);
        // Keeps the position of each song equal to that of its id, as the plan requires.
        ids.push_back(sqlite3_last_insert_rowid(d.db));
    }
    d.Exec("COMMIT");
    res.seconds[kLoad] = Since(start);
    if (wal) d.Exec("PRAGMA wal_checkpoint(TRUNCATE)");  // untimed: to measure the file alone
    res.bytesPerSong =
        static_cast<double>(std::filesystem::file_size("catalog.db")) / static_cast<double>(z.load);

    start = Clock::now();
    // Outside BEGIN and COMMIT, SQLite commits each insert by itself.
    for (size_t i = z.load; i < z.load + z.adds; ++i) {
        BindSong(insert, songs[i]);
        d.Done(insert);
        ids.push_back(sqlite3_last_insert_rowid(d.db));
    }
    res.seconds[kAdds] = Since(start);

    for (int k = 0; k < 4; ++k) {
        start = Clock::now();
        uint64_t n = 0, sum = 0;
        while (sqlite3_step(scans[k]) == SQLITE_ROW) {
            sum += ReadRow(scans[k]);
            ++n;
        }
        // Ends the read before the next workloads write.
        sqlite3_reset(scans[k]);
        res.seconds[kScanArtist + k] = Since(start);
        // The sum is used so that the reading cannot be dropped as useless work. Were it ever 0,
        // the extra 1 would make the count differ from the engine's, and main would stop.
        res.scanned += n + (sum == 0 ? 1 : 0);
    }

    start = Clock::now();
    for (uint32_t i : p.lookups) {
        BindText(lookup, 1, songs[i].artist);
        BindText(lookup, 2, songs[i].title);
        // The plan names songs that were stored, and their titles are still unchanged here, so not
        // finding one is an error.
        if (sqlite3_step(lookup) != SQLITE_ROW) Fail("sqlite: lookup found nothing");
        ReadRow(lookup);
        sqlite3_reset(lookup);
    }
    res.seconds[kLookups] = Since(start);

    // A change: read the row, then update it, each statement its own (auto-committed) one.
    auto change = [&](int64_t id, const std::string& title) {
        readById(id);
        sqlite3_bind_int64(update, 1, id);
        BindText(update, 2, title);
        d.Done(update);
    };
    start = Clock::now();
    for (size_t j = 0; z.durable && j < p.changed.size(); ++j)
        change(ids[p.changed[j]], p.titles[j]);
    res.seconds[kChangesEach] = Since(start);

    start = Clock::now();
    d.Exec("BEGIN");
    // The BEGIN around it turns off the automatic commits, so the same lambda now works within one
    // transaction.
    for (size_t j = 0; j < p.changed2.size(); ++j) change(ids[p.changed2[j]], p.titles[j]);
    d.Exec("COMMIT");
    res.seconds[kChangesOne] = Since(start);

    start = Clock::now();
    for (uint32_t i : p.deleted) {
        readById(ids[i]);
        sqlite3_bind_int64(remove, 1, ids[i]);
        d.Done(remove);
    }
    res.seconds[kDeletes] = Since(start);

    // All statements go before the close, which would otherwise fail.
    for (sqlite3_stmt* s : {insert, lookup, byId, update, remove}) sqlite3_finalize(s);
    for (sqlite3_stmt* s : scans) sqlite3_finalize(s);
    if (sqlite3_close(d.db) != SQLITE_OK) Fail("sqlite: cannot close");
    res.peakMiB = PeakRssMiB();
    return res;
}

// ---- processes and physical limits ---------------------------------------------------------

// Runs one side in a process of its own in its own directory, so that its peak memory is its
// own; the result comes back through a pipe.
template <typename Work>
Result InChild(const std::string& dir, Work work) {
    std::filesystem::create_directories(dir);
    int fds[2];
    if (::pipe(fds) != 0) Fail("cannot make a pipe");
    // Empties the buffer before the fork, so that the child has no copy of text waiting to be
    // printed.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) Fail("cannot fork");
    if (child == 0) {
        ::close(fds[0]);
        if (::chdir(dir.c_str()) != 0) Fail("cannot enter " + dir);
        // Taken before the work starts, so it shows what the child has from its parent, mostly the
        // songs.
        const double startMiB = ResidentMiB();
        Result r = work();
        // Filled in afterwards because the work returns a Result of its own, in which this member
        // is still 0.
        r.startMiB = startMiB;
        // The few numbers of a Result fit into the pipe at once, so the child can finish before
        // the parent reads.
        if (::write(fds[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) Fail("pipe write");
        // Leaves without running the exit handlers and static destructors inherited from the
        // parent.
        std::_Exit(0);
    }
    ::close(fds[1]);
    Result r;
    // Waits until the child has written or ended. The parent has closed its own writing end, so a
    // child that dies early gives an end of file here and not an endless wait.
    const ssize_t got = ::read(fds[0], &r, sizeof r);
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        got != static_cast<ssize_t>(sizeof r))
        Fail("a side failed");
    return r;
}

// Sorts its own copy. An even number of values gives the mean of the middle two, {1, 2, 3, 4}
// giving 2.5. The list must not be empty; the parser guarantees at least one run.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One 4 KiB write and fsync of a file in the directory, median over the samples.
double FsyncSeconds(const std::string& dir, int samples) {
    const std::string path = dir + "/fsync.probe";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) Fail("cannot make " + path);
    std::vector<char> block(4096, 'x');
    std::vector<double> times;
    for (int i = 0; i < samples; ++i) {
        // Changes the block for each sample, and the write goes to the same place again. The clock
        // starts after the write, so the time is that of the fsync alone.
        block[0] = static_cast<char>(i);
        if (::pwrite(fd, block.data(), block.size(), 0) != 4096) Fail("probe write");
        const auto start = Clock::now();
        if (::fsync(fd) != 0) Fail("probe fsync");
        times.push_back(Since(start));
    }
    ::close(fd);
    std::filesystem::remove(path);
    return Median(times);
}

// Bytes per second of memcpy over 64 MiB, the best of several passes.
double MemcpyBytesPerSecond() {
    const size_t n = 64u << 20;
    std::vector<char> a(n, 'a'), b(n, 'b');
    // Larger than any real time, so the first pass replaces it. The fastest pass is taken since
    // disturbances can only make a copy slower.
    double best = 1e30;
    for (int pass = 0; pass < 8; ++pass) {
        // Each pass alters the source in another place and compares it after the copy, so the
        // compiler cannot leave the copy out.
        a[static_cast<size_t>(pass) * 4096] = static_cast<char>(pass);
        const auto start = Clock::now();
        std::memcpy(b.data(), a.data(), n);
        best = std::min(best, Since(start));
        if (b[static_cast<size_t>(pass) * 4096] != a[static_cast<size_t>(pass) * 4096])
            Fail("memcpy");
    }
    return static_cast<double>(n) / best;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        Usage(argv[0]);
        return 2;
    }
    // Repeated after parsing because a --quick behind --no-durable has put the sizes back. It must
    // come before the songs and the plan, which are made from these numbers.
    if (!o.durable) {
        o.sizes.adds = 0;
        o.sizes.deletes = 0;
        o.sizes.durable = false;
    }
    const Sizes& z = o.sizes;
    const std::string dir = bench::WorkDirectory("compare", o.dir, o.keep);

    const size_t total = z.load + z.adds;
    // Made once, before any fork, so each child inherits the same songs and no side's time
    // includes making them.
    const std::vector<Song> songs = MakeSongs(total, o.seed);
    double payload = 0;  // bytes of record and notes of the loaded songs
    size_t artistsSeen = 0;
    {
        // The block frees this list before the first side is started, so it is not part of what
        // the children inherit in use.
        std::vector<std::string> folded;
        for (size_t i = 0; i < z.load; ++i) {
            payload += static_cast<double>(cantabox::kCatalogRecordLength + songs[i].notes.size());
            // Folded to small letters so that the spellings of one artist count once.
            folded.push_back(Cased(songs[i].artist, 3));
        }
        std::sort(folded.begin(), folded.end());
        artistsSeen =
            static_cast<size_t>(std::unique(folded.begin(), folded.end()) - folded.begin());
    }
    // The payload per song is the record length plus its notes, so taking the record length off
    // leaves the mean length of the notes.
    const double notesMean = payload / static_cast<double>(z.load) - cantabox::kCatalogRecordLength;

    const double fsyncS = FsyncSeconds(dir, z.fsyncSamples);
    const double memcpyBps = MemcpyBytesPerSecond();

    // The sides: the engine, SQLite in its three journal and sync modes, and its fastest mode
    // with a big page cache.
    constexpr int kSideCount = 5;
    // These names, the labels and the modes share one index. Entry 0 is the engine, for which the
    // mode is not used.
    const char* const kSides[kSideCount] = {"engine", "sqlite-delete", "sqlite-wal",
                                            "sqlite-wal-full", "sqlite-wal-cache"};
    const std::string bigCache = "WAL+" + std::to_string(o.sqliteCacheMiB) + "M";
    const std::string kLabels[kSideCount] = {"engine", "DEL", "WAL", "WALF", bigCache};
    const SqliteMode kModes[kSideCount] = {
        {}, {false, true, 0}, {true, false, 0}, {true, true, 0}, {true, false, o.sqliteCacheMiB}};
    std::vector<Result> results[kSideCount];
    // Each run goes through all the sides before the next begins, so a slow change in the
    // machine's load touches them alike. The plan differs from run to run but is the same for the
    // sides within one.
    for (int run = 0; run < z.runs; ++run) {
        const Plan plan = MakePlan(z, o.seed + static_cast<uint64_t>(run));
        for (int side = 0; side < kSideCount; ++side) {
            const std::string where = dir + "/run" + std::to_string(run) + "-" + kSides[side];
            results[side].push_back(InChild(where, [&] {
                return side == 0 ? RunEngine(songs, z, plan)
                                 : RunSqlite(songs, z, plan, kModes[side]);
            }));
            std::error_code ignored;
            // Removed at once, so that the disk holds one side's files at a time.
            if (!o.keep) std::filesystem::remove_all(where, ignored);
        }
    }
    // Checked in the first run, as the number of songs is the same in all. With 101,000 songs,
    // four scans must see 404,000 records on each side.
    for (int side = 1; side < kSideCount; ++side)
        if (results[side][0].scanned != results[0][0].scanned)
            Fail("the scans saw different counts");

    // The floor of each workload: what a durable commit (one fsync) and moving the bytes once
    // (memcpy) cost at least.
    const double record = payload / static_cast<double>(z.load);
    // In the order of the workloads. With an fsync of 1 ms, 1,000 separately committed adds cannot
    // take less than 1 s.
    const double floors[kWorkloads] = {fsyncS + payload / memcpyBps,
                                       static_cast<double>(z.adds) * fsyncS,
                                       payload / memcpyBps,
                                       payload / memcpyBps,
                                       payload / memcpyBps,
                                       payload / memcpyBps,
                                       static_cast<double>(z.lookups) * record / memcpyBps,
                                       static_cast<double>(z.changes) * fsyncS,
                                       fsyncS + static_cast<double>(z.changes) * record / memcpyBps,
                                       static_cast<double>(z.deletes) * fsyncS};
    const size_t ops[kWorkloads] = {z.load, z.adds,    total,     total,     total,
                                    total,  z.lookups, z.changes, z.changes, z.deletes};
    // These rows have no operations when the durable workloads are left out, so they have neither
    // a meaningful time nor a floor to divide by.
    auto skipped = [&](int w) {
        return !z.durable && (w == kAdds || w == kChangesEach || w == kDeletes);
    };

    std::printf(
        "Comparison: the catalog's workloads on the engine and on SQLite%s; median of %d run%s.\n"
        "Songs: %zu loaded + %zu added, %zu artists (case folded), notes %.0f characters on "
        "average.\nPhysical limits here: fsync of a 4 KiB write %.3f ms (median of %d); memcpy "
        "%.1f GB/s.\n\n",
        o.quick ? " (--quick)" : "", z.runs, z.runs == 1 ? "" : "s", z.load, z.adds, artistsSeen,
        notesMean, fsyncS * 1e3, z.fsyncSamples, memcpyBps / 1e9);
    // Collects one number per run, chosen by `get`, in ascending order; the tables below take the
    // front as the minimum and the back as the maximum.
    auto values = [&](int side, auto get) {
        std::vector<double> v;
        for (const Result& r : results[side]) v.push_back(get(r));
        std::sort(v.begin(), v.end());
        return v;
    };
    auto median = [&](int side, auto get) { return Median(values(side, get)); };

    // Medians and the ratios engine / side.
    std::printf("%-27s %7s %8s", "workload", "ops", "engine s");
    for (int side = 1; side < kSideCount; ++side)
        std::printf(" %8s %6s", (kLabels[side] + " s").c_str(), ("e/" + kLabels[side]).c_str());
    std::printf(" %8s %7s\n", "floor s", "e/floor");
    for (int w = 0; w < kWorkloads; ++w) {
        if (skipped(w)) continue;
        double t[kSideCount];
        for (int side = 0; side < kSideCount; ++side)
            t[side] = median(side, [w](const Result& r) { return r.seconds[w]; });
        // t[0] is the engine's median and the dividend of all ratios in the row: 3 s against 2 s
        // prints 1.50.
        std::printf("%-27s %7zu %8.3f", kWorkloadNames[w], ops[w], t[0]);
        for (int side = 1; side < kSideCount; ++side)
            std::printf(" %8.3f %6.2f", t[side], t[0] / t[side]);
        std::printf(" %8.4f %7.1f\n", floors[w], t[0] / floors[w]);
    }

    // The spread: min and max of the runs, per side.
    std::printf("\nspread of the %d run%s, seconds (min-max)\n%-27s", z.runs,
                z.runs == 1 ? "" : "s", "workload");
    for (int side = 0; side < kSideCount; ++side) std::printf(" %15s", kLabels[side].c_str());
    std::printf("\n");
    for (int w = 0; w < kWorkloads; ++w) {
        if (skipped(w)) continue;
        std::printf("%-27s", kWorkloadNames[w]);
        for (int side = 0; side < kSideCount; ++side) {
            const std::vector<double> v =
                values(side, [w](const Result& r) { return r.seconds[w]; });
            std::printf(" %7.3f-%-7.3f", v.front(), v.back());
        }
        std::printf("\n");
    }

    std::printf("\n%-27s", "");
    for (int side = 0; side < kSideCount; ++side) std::printf(" %9s", kLabels[side].c_str());
    std::printf("\n");
    // Prints the median over the runs for each side, for numbers that are not times.
    auto row = [&](const char* name, auto get) {
        std::printf("%-27s", name);
        for (int side = 0; side < kSideCount; ++side) std::printf(" %9.1f", median(side, get));
        std::printf("\n");
    };
    row("file bytes per song after W1", [](const Result& r) { return r.bytesPerSong; });
    row("peak RSS MiB (process)", [](const Result& r) { return r.peakMiB; });
    row("  resident at its start", [](const Result& r) { return r.startMiB; });
    // The difference is taken within each run before the median, so this row need not equal the
    // two rows above subtracted.
    row("  peak - start", [](const Result& r) { return r.peakMiB - r.startMiB; });
    std::printf("%-27s", "  peak - start, max of runs");
    for (int side = 0; side < kSideCount; ++side)
        std::printf(" %9.1f",
                    values(side, [](const Result& r) { return r.peakMiB - r.startMiB; }).back());
    std::printf("\n");
    std::printf(
        "\nDEL: SQLite journal_mode=DELETE, synchronous=FULL; WAL: journal_mode=WAL,\n"
        "synchronous=NORMAL; WALF: WAL with synchronous=FULL (every commit durable); %s: WAL,\n"
        "synchronous=NORMAL and cache_size of %zu MiB. e/X: engine time / X's time (above 1: the\n"
        "engine is slower). floor: one fsync per durable commit plus the payload moved once at\n"
        "memcpy speed. Each side runs in a process of its own per run; peak RSS is its getrusage\n"
        "ru_maxrss; the songs (%.1f MiB of payload) and the fork's copy of the parent are in\n"
        "every process, so compare the peak - start rows.\n",
        bigCache.c_str(), o.sqliteCacheMiB, payload / (1024.0 * 1024.0));

    // Does nothing with --keep or --dir, since then no directory was noted for removal.
    bench::RemoveWorkDirectory();
    return 0;
}
