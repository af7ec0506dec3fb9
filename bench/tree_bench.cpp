// Tree benchmark: inserts, point lookups, an ordered scan and deletes of many records in a real
// TPS file, with records per second, file bytes per record, transfers and peak resident memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tps/os/fault_file_system.h"
#include "tps/page/physical_file.h"
#include "tps/record/record_keys.h"
#include "tps/tree/record_tree.h"

namespace {

using bench::Clock;
using bench::Fail;
using bench::Since;

struct Options {
    size_t records = 1000000;
    size_t commitEvery = 10000;
    uint64_t seed = 1;
    std::string dir;
    bool keep = false;
};

void Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--records N] [--quick] [--commit-every M] [--seed S] [--dir D] "
                 "[--keep]\n"
                 "  --records N       records per case (default 1000000)\n"
                 "  --quick           20000 records, for CI\n"
                 "  --commit-every M  commit after every M inserts or deletes (default 10000)\n"
                 "  --seed S          seed of the random orders (default 1)\n"
                 "  --dir D           directory for the files (default: a new temporary one)\n"
                 "  --keep            leave the files in place\n",
                 program);
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto number = [&](uint64_t& out) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            unsigned long long v = std::strtoull(argv[++i], &end, 10);
            if (end == nullptr || *end != '\0' || v == 0) return false;
            out = v;
            return true;
        };
        uint64_t v = 0;
        if (arg == "--records") {
            if (!number(v)) return false;
            options.records = static_cast<size_t>(v);
        } else if (arg == "--quick") {
            options.records = 20000;
        } else if (arg == "--commit-every") {
            if (!number(v)) return false;
            options.commitEvery = static_cast<size_t>(v);
        } else if (arg == "--seed") {
            if (!number(v)) return false;
            options.seed = v;
        } else if (arg == "--dir") {
            if (i + 1 >= argc) return false;
            options.dir = argv[++i];
        } else if (arg == "--keep") {
            options.keep = true;
        } else {
            return false;
        }
    }
    return true;
}

// ---- record contents ----

uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// A blank-padded text field.
void PutText(uint8_t* field, size_t width, const std::string& text) {
    std::memset(field, ' ', width);
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

std::string Artist(size_t i) {
    return "ARTIST " + std::to_string(Mix(i) % 5000);
}
std::string Title(size_t i) {
    return "SONG " + std::to_string(Mix(i + 0x5A5A) % 1000000);
}

constexpr size_t kSongLength = 94;  // the catalog's song record
constexpr uint32_t kDataTable = 1;
constexpr uint32_t kIndexTable = 2;

tps::RecordNumber RecordNumberOf(size_t i) {
    return tps::NumberFromValue(static_cast<uint32_t>(i + 1));
}

// Case 1: data records (table 1, F3, record number i + 1) holding a 94-byte song record,
// inserted in record number order as ADD makes them.
tps::StoredRecord DataKey(size_t i) {
    return tps::MakeDataRecord(tps::NumberFromValue(kDataTable), RecordNumberOf(i));
}
tps::StoredRecord DataRecord(size_t i) {
    tps::StoredRecord r =
        tps::MakeDataRecord(tps::NumberFromValue(kDataTable), RecordNumberOf(i), kSongLength);
    uint8_t* song = r.Data() + tps::kDataKeyLength;
    PutText(song + 0, 20, Artist(i));
    PutText(song + 20, 20, Title(i));
    PutText(song + 40, 20, "ALBUM " + std::to_string(Mix(i + 77) % 20000));
    PutText(song + 60, 20, (i % 3) ? "CD" : "LP");
    PutText(song + 80, 10, std::to_string(i % 100000));
    tps::PutU32LE(song + 90, static_cast<uint32_t>(72687 + i % 9000));
    return r;
}

// Case 2: index entries of a key with duplicates over two 20-byte text fields (table 2, key 0,
// artist, title, record number): 49 bytes, all key part. The value comes from a hash of i, so
// they arrive in random key order.
tps::StoredRecord IndexEntry(size_t i) {
    uint8_t value[40];
    PutText(value, 20, Artist(i));
    PutText(value + 20, 20, Title(i));
    return tps::MakeIndexEntry(tps::NumberFromValue(kIndexTable), 0, value, RecordNumberOf(i),
                               true);
}

// ---- measuring ----

// What the file layer transferred, counted by the transfer hook of a fault file system that
// every read, write, flush and end change of the engine passes through.
struct IoCounts {
    uint64_t reads = 0;
    uint64_t bytesRead = 0;
    uint64_t writes = 0;
    uint64_t bytesWritten = 0;
    uint64_t flushes = 0;
};

IoCounts& Io() {
    static IoCounts counts;
    return counts;
}

// Makes a counting file system current for the rest of the process.
void CountTransfers() {
    static tps::FaultFileSystem counting;
    static tps::ScopedFileSystem useCounting(counting);
    counting.setTransferHook([](const tps::Transfer& t) {
        IoCounts& io = Io();
        switch (t.kind) {
            case tps::TransferKind::kRead:
                ++io.reads;
                io.bytesRead += t.length;
                break;
            case tps::TransferKind::kWrite:
                ++io.writes;
                io.bytesWritten += t.length;
                break;
            case tps::TransferKind::kFlush:
                ++io.flushes;
                break;
            case tps::TransferKind::kSetEnd:
                break;
        }
        return tps::FaultVerdict::Proceed();
    });
}

// Plain data only: a case's results travel from the process that ran it through a pipe.
struct Phase {
    const char* name = "";
    uint64_t operations = 0;
    double seconds = 0;
    double commitSeconds = 0;  // the part of `seconds` spent in commits
    uint64_t commits = 0;
    IoCounts io;  // transfers during the phase
};

constexpr int kPhases = 4;

struct CaseResult {
    const char* name = "";
    Phase phases[kPhases];
    uint64_t records = 0;
    uint64_t fileBytes = 0;       // after the inserts, committed and truncated
    uint64_t fileBytesAfter = 0;  // after the deletes, committed and truncated
    long peakKib = 0;             // peak resident memory of the process that ran the case
};

// Measures one phase: its time and the transfers during it.
class PhaseTimer {
  public:
    PhaseTimer(Phase& phase, const char* name, uint64_t operations)
        : phase_(phase), io_(Io()), start_(Clock::now()) {
        phase_.name = name;
        phase_.operations = operations;
    }
    ~PhaseTimer() {
        phase_.seconds = Since(start_);
        const IoCounts& now = Io();
        phase_.io = {now.reads - io_.reads, now.bytesRead - io_.bytesRead, now.writes - io_.writes,
                     now.bytesWritten - io_.bytesWritten, now.flushes - io_.flushes};
    }
    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;

  private:
    Phase& phase_;
    IoCounts io_;
    Clock::time_point start_;
};

// Commits the changes as the engine does at the end of an operation or a transaction: both
// phases, then the header lock is given up.
void Commit(tps::PhysicalFile& file, Phase& phase) {
    Clock::time_point start = Clock::now();
    if (int error = file.commit()) Fail("commit answered " + std::to_string(error));
    file.giveUpHeaderLock();
    phase.commitSeconds += Since(start);
    ++phase.commits;
}

uint64_t TruncatedSize(tps::PhysicalFile& file, const std::string& path) {
    file.truncate();
    file.giveUpHeaderLock();
    return std::filesystem::file_size(path);
}

using RecordMaker = tps::StoredRecord (*)(size_t);

struct Case {
    const char* name;
    const char* file;
    RecordMaker record;  // the record made from number i
    RecordMaker key;     // a search key for it
    bool shuffled;       // insert i in random order (else i = 0, 1, 2, ...)
};

void RunCase(const Case& c, const std::string& path, const Options& options, CaseResult& result) {
    const size_t n = options.records;
    std::mt19937_64 random(options.seed * 7919 + (c.shuffled ? 1 : 0));
    result.name = c.name;
    result.records = n;

    // An empty file opened as the catalog opens its file: read and write, others may read and
    // write too (so every header refresh takes the update lock).
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    tps::PhysicalFile* opened = nullptr;
    if (int error = tps::PhysicalFile::Open(path, tps::access::kReadWrite | tps::access::kDenyNone,
                                            "", opened)) {
        Fail("open answered " + std::to_string(error));
    }
    tps::PhysicalFile& file = *opened;

    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    if (c.shuffled) std::shuffle(order.begin(), order.end(), random);

    {  // Insert, committing after every commitEvery inserts and once at the end.
        Phase& phase = result.phases[0];
        PhaseTimer timer(phase, "insert", n);
        for (size_t done = 0; done < n; ++done) {
            tps::tree::insert(file, c.record(order[done]));
            if ((done + 1) % options.commitEvery == 0) Commit(file, phase);
        }
        if (n % options.commitEvery != 0) Commit(file, phase);
    }
    result.fileBytes = TruncatedSize(file, path);

    {  // Point lookups of random existing keys (the key is made inside the timed loop).
        std::uniform_int_distribution<size_t> pick(0, n - 1);
        PhaseTimer timer(result.phases[1], "lookup", n);
        for (size_t done = 0; done < n; ++done) {
            tps::StoredRecord key = c.key(pick(random));
            if (!tps::tree::find(file, key.Key())) Fail("a stored key was not found");
        }
    }
    file.giveUpHeaderLock();

    {  // An ordered scan of every record with next.
        Phase& phase = result.phases[2];
        PhaseTimer timer(phase, "scan", n);
        std::vector<uint8_t> last;
        size_t seen = 0;
        for (;;) {
            tps::TreePosition at = tps::tree::next(file, last);
            if (!at) break;
            tps::Key key = at.record().Key();
            last.assign(key.begin(), key.end());
            ++seen;
        }
        if (seen != n) {
            Fail("the scan met " + std::to_string(seen) + " records, not " + std::to_string(n));
        }
    }
    file.giveUpHeaderLock();

    {  // Delete every record in random order, committing as the inserts did.
        std::shuffle(order.begin(), order.end(), random);
        Phase& phase = result.phases[3];
        PhaseTimer timer(phase, "delete", n);
        for (size_t done = 0; done < n; ++done) {
            tps::StoredRecord key = c.key(order[done]);
            tps::tree::remove(file, key.Key());
            if ((done + 1) % options.commitEvery == 0) Commit(file, phase);
        }
        if (n % options.commitEvery != 0) Commit(file, phase);
    }
    if (tps::tree::next(file, {})) Fail("records are left after deleting all");
    result.fileBytesAfter = TruncatedSize(file, path);
    file.release();
    if (!options.keep) std::filesystem::remove(path);
}

// Runs a case in a process of its own, so that its peak resident memory is its own.
CaseResult RunCaseInChild(const Case& c, const std::string& dir, const Options& options) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) Fail("cannot make a pipe");
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) Fail("cannot start a process");
    if (child == 0) {
        ::close(pipeEnds[0]);
        CountTransfers();
        CaseResult result;
        RunCase(c, dir + "/" + c.file, options, result);
        const char* bytes = reinterpret_cast<const char*>(&result);
        size_t done = 0;
        while (done < sizeof result) {
            ssize_t n = ::write(pipeEnds[1], bytes + done, sizeof result - done);
            if (n <= 0) ::_exit(3);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    CaseResult result;
    char* bytes = reinterpret_cast<char*>(&result);
    size_t done = 0;
    while (done < sizeof result) {
        ssize_t n = ::read(pipeEnds[0], bytes + done, sizeof result - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || done != sizeof result) {
        Fail(std::string("the case \"") + c.name + "\" failed");
    }
    result.name = c.name;  // the same literal in both processes; set again to be plain about it
    result.peakKib = usage.ru_maxrss;
    return result;
}

double Mib(uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void PrintResults(const Options& options, const std::vector<CaseResult>& results) {
    std::printf(
        "Tree benchmark: %zu records per case; a commit after every %zu inserts or\n"
        "deletes and one at the end.\n\n",
        options.records, options.commitEvery);
    const char* head = "%-22s %-6s %9s %8s %10s %7s %8s %9s %9s %6s\n";
    std::printf(head, "case", "phase", "records", "seconds", "records/s", "commits", "commit s",
                "MiB read", "MiB writ", "fsyncs");
    std::printf(head, "----", "-----", "-------", "-------", "---------", "-------", "--------",
                "--------", "--------", "------");
    for (const CaseResult& r : results) {
        for (const Phase& p : r.phases) {
            char commit[32] = "-";
            if (p.commits > 0) std::snprintf(commit, sizeof commit, "%.2f", p.commitSeconds);
            std::printf("%-22s %-6s %9llu %8.2f %10.0f %7llu %8s %9.1f %9.1f %6llu\n", r.name,
                        p.name, static_cast<unsigned long long>(p.operations), p.seconds,
                        p.seconds > 0 ? static_cast<double>(p.operations) / p.seconds : 0.0,
                        static_cast<unsigned long long>(p.commits), commit, Mib(p.io.bytesRead),
                        Mib(p.io.bytesWritten), static_cast<unsigned long long>(p.io.flushes));
        }
    }
    const char* sizes = "%-22s %12s %10s %14s %13s\n";
    std::printf("\n");
    std::printf(sizes, "case", "file bytes", "bytes/rec", "after deletes", "peak RSS MiB");
    std::printf(sizes, "----", "----------", "---------", "-------------", "------------");
    for (const CaseResult& r : results) {
        std::printf("%-22s %12llu %10.1f %14llu %13.1f\n", r.name,
                    static_cast<unsigned long long>(r.fileBytes),
                    static_cast<double>(r.fileBytes) / static_cast<double>(r.records),
                    static_cast<unsigned long long>(r.fileBytesAfter),
                    static_cast<double>(r.peakKib) / 1024.0);
    }
    std::printf(
        "\nfile bytes: after the inserts, committed and truncated. commit s: the part of the\n"
        "phase's seconds spent in commits. MiB read/writ, fsyncs: what the engine asked of the\n"
        "file (the operating system's cache serves most reads). peak RSS: getrusage ru_maxrss\n"
        "of the process that ran the case (each case runs in a process of its own).\n");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage(argv[0]);
        return 2;
    }
    if (options.records > 0xFD000000u) Fail("too many records for 32-bit record numbers");

    const std::string dir = bench::WorkDirectory("tree_bench", options.dir, options.keep);

    const Case cases[] = {
        {"data, ascending (94 B)", "DATA.TPS", DataRecord, DataKey, false},
        {"index, random (49 B)", "INDEX.TPS", IndexEntry, IndexEntry, true},
    };
    std::vector<CaseResult> results;
    for (const Case& c : cases) results.push_back(RunCaseInChild(c, dir, options));
    PrintResults(options, results);
    bench::RemoveWorkDirectory();
    return 0;
}
