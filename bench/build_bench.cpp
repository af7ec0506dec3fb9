// Build benchmark: BUILD (key) of the catalog's four keys over many records appended in
// transactions, each build in a process of its own, with the time, the peak resident memory and
// the memory that one sort batch of the key takes.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "runtime/error_state.h"
#include "runtime/run_token.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/operation_table.h"
#include "tps/entry/transaction_statements.h"
#include "tps/os/fault_file_system.h"
#include "tps/record/key_value.h"
#include "tps/table/file_declaration.h"
#include "tps/table/key_building.h"
#include "tps/table/open_file.h"

namespace {

namespace f = tps::files;
using bench::Clock;
using bench::Fail;

// Four texts of 20 bytes, one of 10 and a 4-byte LONG: 80 + 10 + 4 = 94. The offsets in the field
// table and in FillSong have to add up to the same length.
constexpr uint32_t kRecordLength = 94;  // the catalog's song record
constexpr size_t kTransaction = 10000;  // appends per transaction
constexpr uint32_t kDenyWrite = 0x22;   // read/write, deny write: what BUILD needs

struct Options {
    size_t records = 1000000;
    std::string dir;
    bool keep = false;
};

void Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--records N] [--quick] [--dir D] [--keep]\n"
                 "  --records N  records to append and index (default 1000000)\n"
                 "  --quick      20000 records, for CI\n"
                 "  --dir D      directory for the file (default: a new temporary one)\n"
                 "  --keep       leave the file in place\n",
                 program);
}

// Options take effect from left to right, so "--quick --records 500" appends 500 records and the
// reverse order 20000. An option without its value fails the i + 1 test, falls through to the last
// branch and is refused like an unknown one.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--records" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long long v = std::strtoull(argv[++i], &end, 10);
            // "12x" leaves end at the x and is refused; text without digits and a plain 0 are
            // refused as well, so the record count is at least 1.
            if (end == nullptr || *end != '\0' || v == 0) return false;
            options.records = static_cast<size_t>(v);
        } else if (arg == "--quick") {
            options.records = 20000;
        } else if (arg == "--dir" && i + 1 < argc) {
            options.dir = argv[++i];
        } else if (arg == "--keep") {
            options.keep = true;
        } else {
            return false;
        }
    }
    return true;
}

// The catalog's table: Artist, Title, Album, Media STRING 20, FileNumber STRING 10,
// ReleaseDate LONG; keys by artist (40 bytes), title (40), album (60) and media (50), all with
// duplicates and case ignored.
struct Catalog {
    static constexpr int kKeys = 4;

    // Ties the parts together by address: each key points to the declaration and keyList points to
    // the keys. An instance must therefore stay where it was built; a copy would still refer to
    // the first one's members.
    explicit Catalog(std::string fileName) : name(std::move(fileName)) {
        fieldTable = tps::FieldTableBuilder()
                         .Text(0, "CBX:ARTIST", tps::field_type::kString, 20)
                         .Text(20, "CBX:TITLE", tps::field_type::kString, 20)
                         .Text(40, "CBX:ALBUM", tps::field_type::kString, 20)
                         .Text(60, "CBX:MEDIA", tps::field_type::kString, 20)
                         .Text(80, "CBX:FILENUMBER", tps::field_type::kString, 10)
                         .Field(90, "CBX:RELEASEDATE", tps::field_type::kLong)
                         .Build();
        // Components are field numbers counted from 1 in the order of the field table, so {4, 5,
        // 2} is media, file number, title: 20 + 10 + 20 = 50 bytes. The arrays are static because
        // the spans taken below outlive this constructor.
        static const int32_t kComponents[kKeys][3] = {{1, 2, 0}, {2, 1, 0}, {3, 1, 2}, {4, 5, 2}};
        // Limits each span to the components in use, which keeps the padding zeros of the two-part
        // keys out of them.
        static const size_t kCounts[kKeys] = {2, 2, 3, 3};
        for (int k = 0; k < kKeys; ++k) {
            keys[k].attributes = tps::key_attribute::kDuplicates | tps::key_attribute::kNoCase;
            keys[k].components = std::span<const int32_t>(kComponents[k], kCounts[k]);
            keys[k].file = &declaration;
            keyList[k] = &keys[k];
        }
        // The buffer gets its full size before the declaration is given it, since growing the
        // vector later could move its bytes.
        buffer.assign(kRecordLength, ' ');
        declaration.name = name;
        declaration.attributes = tps::file_attribute::kCreate | tps::file_attribute::kOem;
        declaration.recordLength = kRecordLength;
        declaration.fieldTable = fieldTable;
        declaration.keys = keyList;
        declaration.recordBuffer = buffer;
    }
    // Runs before the members are destroyed, so the declaration, its keys and its buffer still
    // exist while the open file is discarded.
    ~Catalog() { tps::DiscardOpenFile(declaration); }

    std::string name;
    std::vector<uint8_t> fieldTable;
    tps::KeyDeclaration keys[kKeys];
    tps::KeyDeclaration* keyList[kKeys];
    std::vector<uint8_t> buffer;
    tps::FileDeclaration declaration;
};

// Indexed by the same k as kComponents, so both lists must keep one order.
const char* const kKeyNames[Catalog::kKeys] = {"by artist", "by title", "by album", "by media"};

// Depends on its argument alone, so song i is the same in every run. Unsigned arithmetic wraps by
// definition, which the multiplications count on.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Gives a fixed-width field: blanks first, then the text, cut at the width and without a
// terminating zero. "LP" in 20 bytes becomes the two letters and 18 blanks.
void PutText(uint8_t* field, size_t width, const std::string& text) {
    std::memset(field, ' ', width);
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

// Song i: values from a hash of i, so that every key's entries arrive in random order.
void FillSong(Catalog& c, size_t i) {
    // The six fields cover all 94 bytes, so nothing of the previous song remains in the shared
    // buffer.
    uint8_t* song = c.buffer.data();
    PutText(song + 0, 20, "ARTIST " + std::to_string(Mix(i) % 5000));
    PutText(song + 20, 20, "SONG " + std::to_string(Mix(i + 0x5A5A) % 1000000));
    PutText(song + 40, 20, "ALBUM " + std::to_string(Mix(i + 77) % 20000));
    // With two media values, a third of the songs being LP, the media key gets long runs of equal
    // first components and is ordered mostly by file number and title.
    PutText(song + 60, 20, (i % 3) ? "CD" : "LP");
    PutText(song + 80, 10, std::to_string(i % 100000));
    const uint32_t date = static_cast<uint32_t>(72687 + i % 9000);
    // Copied bytewise because offset 90 is not a multiple of 4.
    std::memcpy(song + 90, &date, 4);
}

// Looks at the error state left by the last statement, so it belongs directly after the call it
// names. In a child process Fail exits with 1 and leaves the work directory to the parent, which
// sees the status and fails in turn.
void Check(const char* what) {
    if (rt::ErrorCode() != 0) Fail(std::string(what) + ": " + rt::ErrorText());
}

double MiB(uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Linux reports ru_maxrss in KiB, hence one division by 1024. It is a high-water mark that does
// not fall when memory is freed.
double PeakRssMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Runs `work` in a process of its own, so that each phase's peak memory is its own.
template <typename Work>
void InChild(Work work) {
    // Text still buffered at the fork would exist in both processes and be printed twice.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) Fail("cannot fork");
    if (child == 0) {
        work();
        // _Exit does not flush stdio, so the phase's table row would be lost without this.
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    // A child ended by a signal counts as failed too. What the work changed in memory is gone with
    // the child; the file and the printed row are what remain.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Fail("a phase failed");
    }
}

void Append(const std::string& path, size_t records) {
    rt::RunTokenHolder token;  // engine calls run holding the run token, as on a procedure thread
    Catalog c(path);
    f::Create(c.declaration);
    Check("CREATE");
    f::Open(c.declaration, kDenyWrite);
    Check("OPEN");
    // The clock covers the transactions but neither the creation and opening of the file nor its
    // closing.
    const auto start = Clock::now();
    for (size_t done = 0; done < records;) {
        f::Logout(10, {&c.declaration});
        Check("LOGOUT");
        // The last transaction takes what is left: 25,000 records are committed as 10,000, 10,000
        // and 5,000.
        const size_t end = std::min(records, done + kTransaction);
        for (; done < end; ++done) {
            FillSong(c, done);
            f::Append(c.declaration);
            Check("APPEND");
        }
        f::Commit();
        Check("COMMIT");
    }
    const double seconds = bench::Since(start);
    f::Close(c.declaration);
    Check("CLOSE");
    std::printf("%-22s %7s %9s %9s %9zu %8.2f %10.0f %7s %12.1f\n", "append (transactions)", "-",
                "-", "-", records, seconds, static_cast<double>(records) / seconds, "-",
                PeakRssMiB());
}

// Needs the file that Append left, with exactly `records` records in it. Builds one key and prints
// its row.
void Build(const std::string& path, int k, size_t records) {
    rt::RunTokenHolder token;  // engine calls run holding the run token, as on a procedure thread
    // Declared before the catalog so that the file is opened through it and the catalog is
    // destroyed first.
    tps::FaultFileSystem counting;  // counts the build's flushes
    tps::ScopedFileSystem useCounting(counting);
    Catalog c(path);
    f::Open(c.declaration, kDenyWrite);
    Check("OPEN");
    // The descriptors are read from the engine's state of the open file, so this has to follow the
    // OPEN.
    const tps::KeyDescriptor& key = c.declaration.engine->descriptors.keys[k];
    const size_t valueLength = tps::KeyValueLength(key);
    const size_t batch = tps::BuildBatchSize(key);
    uint64_t flushes = 0;
    // Set after the OPEN and taken off before the CLOSE, so the count holds the flushes of the
    // build itself. The hook refers to the local counter and lets each transfer proceed.
    counting.setTransferHook([&](const tps::Transfer& t) {
        if (t.kind == tps::TransferKind::kFlush) ++flushes;
        return tps::FaultVerdict::Proceed();
    });
    const double before = PeakRssMiB();
    const auto start = Clock::now();
    const tps::DriverArgument argument[] = {reinterpret_cast<tps::DriverArgument>(&c.keys[k])};
    tps::DriverEntry(tps::op::kBuildKey, c.declaration, argument);
    Check("BUILD");
    const double seconds = bench::Since(start);
    counting.setTransferHook(nullptr);
    const uint32_t entries = f::Records(c.keys[k]);
    // Duplicates are allowed in these keys, so each record must have its entry; a smaller or
    // larger count means that the build went wrong.
    if (entries != records) Fail("the key holds " + std::to_string(entries) + " entries");
    f::Close(c.declaration);
    Check("CLOSE");
    char name[32];
    std::snprintf(name, sizeof name, "%s (%zu B)", kKeyNames[k], valueLength);
    // Four flushes are shown as one index write: 12 flushes print as 3. The batch memory is the
    // batch size times the value length plus the per-entry cost.
    std::printf("%-22s %7zu %9zu %9.2f %9u %8.2f %10.0f %7llu %12.1f  (%.1f before)\n", name,
                valueLength, batch, MiB(batch * (valueLength + tps::kBuildEntryCost)), entries,
                seconds, entries / seconds, static_cast<unsigned long long>(flushes / 4),
                PeakRssMiB(), before);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage(argv[0]);
        return 2;
    }
    const std::string dir = bench::WorkDirectory("build_bench", options.dir, options.keep);
    const std::string path = dir + "/CATALOG.TPS";
    std::error_code ignored;
    // A file kept from an earlier run would otherwise be in the way; that there is none is the
    // usual case, so the error is ignored.
    std::filesystem::remove(path, ignored);

    std::printf(
        "Build benchmark: %zu records appended in transactions of %zu, then BUILD (key) of\n"
        "each of the catalog's four keys, each phase in a process of its own.\n\n",
        options.records, kTransaction);
    // The column widths are those of the rows printed by Append and Build; the three formats must
    // change together.
    const char* head = "%-22s %7s %9s %9s %9s %8s %10s %7s %12s\n";
    std::printf(head, "phase", "value B", "batch", "batch MiB", "entries", "seconds", "entries/s",
                "writes", "peak RSS MiB");
    std::printf(head, "-----", "-------", "-----", "---------", "-------", "-------", "---------",
                "------", "------------");
    // The appends must finish first, as the builds open their file. InChild waits for its child,
    // so the phases never overlap and the sizes below are read from a closed file.
    InChild([&] { Append(path, options.records); });
    const uintmax_t appended = std::filesystem::file_size(path);
    for (int k = 0; k < Catalog::kKeys; ++k) InChild([&] { Build(path, k, options.records); });
    const uintmax_t built = std::filesystem::file_size(path);
    // The per-entry cost of 38 is written out in this text while Build calculates with
    // kBuildEntryCost, so a change of the constant needs a change here.
    std::printf(
        "\nbatch: records sorted together; batch MiB: batch x (value length + 38) bytes.\n"
        "writes: index writes during the build (one whenever 40 changed pages wait, and the "
        "last).\npeak RSS: getrusage ru_maxrss of the phase's process (before: at its start).\n"
        "file bytes: %ju after the appends, %ju with the four keys built.\n",
        appended, built);

    // Has an effect on a temporary directory made by this run; one given with --dir stays, and so
    // does the file in it.
    bench::RemoveWorkDirectory();
    return 0;
}
