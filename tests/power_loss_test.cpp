// Power loss at every point of a workload over two catalog files: the files are rebuilt as a cut
// would leave them (flushed writes, any subset of the unflushed ones, a write torn at a sector),
// and each such state must open, verify, pass the whole check of `tpstool check` and hold a
// whole prefix of work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/fatal_trap.h"
#include "tests/support/test_table.h"
#include "tools/tpstool/file_check.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/transaction_statements.h"
#include "tps/os/control_file_name.h"
#include "tps/os/fault_file_system.h"
#include "tps/os/fault_recorder.h"
#include "tps/page/physical_file.h"
#include "tps/page/verifier.h"
#include "tps/table/open_file.h"

namespace tps {
namespace {

namespace f = tps::files;
using testing_support::FatalReported;
using testing_support::FatalTrap;
using testing_support::ReadRaw;
using testing_support::TempDir;
using testing_support::WriteRaw;

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro tested above, while Clang answers through __has_feature. That call sits in
// an #if of its own because a preprocessor without it could not parse it.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The sampling loop raises its sample size until this many states exist, and the test fails if it
// can't get there. The sanitizer slows each state down, so its build asks for fewer.
constexpr size_t kMinStates = kSanitized ? 1500 : 10000;
// Pending units up to this many are tried in all subsets; more are sampled.
constexpr size_t kAllSubsetsUpTo = kSanitized ? 4 : 8;
// Every state gets the whole check in-process; every n-th also runs the tpstool program.
constexpr size_t kToolEvery = kSanitized ? 150 : 250;
constexpr uint32_t kSector = 512;

// The sum of the three field lengths in Shape, 20 + 20 + 10; a change to the fields has to change
// this too.
constexpr uint32_t kRecordLength = 50;
constexpr uint32_t kNotesSize = 4000;

// A small catalog: Artist, Title STRING 20, FileNumber STRING 10; two keys with duplicates, case
// ignored; a Notes memo. OEM and CREATE attributes.
struct Catalog : testing_support::TestTable {
    explicit Catalog(std::string fileName) : TestTable(std::move(fileName), Shape()) {}

    // Static because the constructor calls it for the base class's argument, before any part of
    // the object exists. Fill and Describe repeat the field offsets 0, 20 and 40 as plain numbers.
    static testing_support::TableShape Shape() {
        return {FieldTableBuilder()
                    .Text(0, "CBX:ARTIST", field_type::kString, 20)
                    .Text(20, "CBX:TITLE", field_type::kString, 20)
                    .Text(40, "CBX:FILENUMBER", field_type::kString, 10)
                    .Build(),
                kRecordLength,
                {{0x05, {1, 2}}, {0x05, {3}}},
                "CBX:NOTES",
                kNotesSize};
    }
};

// Blanks the whole record and memo before copying, so nothing of a longer former value stays
// behind a shorter one. Values beyond a field's length are cut. Since every field is replaced, a
// Get before Fill serves to choose the record that Put will change, not to supply its data.
void Fill(Catalog& c, const std::string& artist, const std::string& title,
          const std::string& number, const std::string& notes) {
    std::fill(c.buffer.begin(), c.buffer.end(), ' ');
    std::copy_n(artist.begin(), std::min<size_t>(artist.size(), 20), c.buffer.begin());
    std::copy_n(title.begin(), std::min<size_t>(title.size(), 20), c.buffer.begin() + 20);
    std::copy_n(number.begin(), std::min<size_t>(number.size(), 10), c.buffer.begin() + 40);
    std::fill(c.memo().begin(), c.memo().end(), ' ');
    std::copy_n(notes.begin(), std::min<size_t>(notes.size(), kNotesSize), c.memo().begin());
}

// Makes text that depends on the seed, so that a memo mixed from two versions shows up in the
// comparison. Notes(2, 900) starts at letter 14 and reads "opq...", running through the alphabet
// again after each z.
std::string Notes(int seed, size_t length) {
    std::string s;
    for (size_t i = 0; i < length; ++i) s.push_back(static_cast<char>('a' + (seed * 7 + i) % 26));
    return s;
}

// The content of a file as the engine reads it: per record number, record and memo bytes.
using FileContent = std::map<uint32_t, std::string>;
// Both files are compared as one value, so a transaction that reached only one of them equals no
// recorded content.
struct Content {
    FileContent a, b;
    bool operator==(const Content&) const = default;
};

// Reads every record of an open file in record order; empty optional on an unexpected error.
std::optional<FileContent> ReadAll(Catalog& c, std::string& error) {
    FileContent out;
    f::Set(c.declaration);
    if (rt::ErrorCode() != 0) {
        error = "SET answered " + rt::ErrorText();
        return std::nullopt;
    }
    for (;;) {
        f::Next(c.declaration);
        // Next answers 33 after the last record, which is the normal way out. The code is still
        // set when the function returns, so a caller must check its own operation's error before
        // reading.
        if (rt::ErrorCode() == 33) break;
        if (rt::ErrorCode() != 0) {
            error = "NEXT answered " + rt::ErrorText();
            return std::nullopt;
        }
        std::string v(c.buffer.begin(), c.buffer.end());
        v.append(c.memo().begin(), c.memo().end());
        // The key is the record number, so a record that comes back under another number counts as
        // a difference. The value holds the full buffers with their blanks, which makes leftover
        // bytes in a memo count too.
        out[f::Pointer(c.declaration)] = v;
    }
    return out;
}

// Prints only the file number of each record, the ten bytes from 40 on. The workload gives a
// record a new number with each change, such as N1 and then N1C, so the text is enough to tell the
// steps apart.
std::string Describe(const Content& c) {
    std::ostringstream s;
    s << "A:";
    for (const auto& [n, v] : c.a) s << " " << n << "=" << v.substr(40, 10);
    s << " B:";
    for (const auto& [n, v] : c.b) s << " " << n << "=" << v.substr(40, 10);
    return s.str();
}

// Runs `tpstool check` on a file; answers its exit status and output.
int ToolCheck(const std::string& dir, const std::string& path, std::string& output) {
    // The output goes to a file rather than a pipe, so the parent can simply wait: a long report
    // cannot fill a pipe and block the child.
    const std::string outPath = dir + "/.tool-out";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child leaves through _exit on failure, so it neither flushes the parent's copied
        // stdio buffers nor runs its exit handlers. Status 121 means that a file could not be
        // opened, 122 that the program could not be started.
        const int null = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || out < 0) ::_exit(121);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        char* argv[] = {const_cast<char*>(TPSTOOL_PATH), const_cast<char*>("check"),
                        const_cast<char*>(path.c_str()), const_cast<char*>("--oem"), nullptr};
        ::execv(TPSTOOL_PATH, argv);
        ::_exit(122);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    std::vector<uint8_t> text = ReadRaw(outPath);
    output.assign(text.begin(), text.end());
    // A child ended by a signal gives 128 plus the signal number, as shells do: signal 11 gives
    // 139. No such death can pass for the status 0 that the caller expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class PowerLoss : public testing::Test {
  protected:
    void SetUp() override {
        before_ = ControlFileName();
        // The control file's name is shared by the whole process, so the old one is kept for
        // TearDown. Placing it in the test's directory lets each state rebuild this file along
        // with the two catalogs.
        SetControlFileName(dir_.file("crash.tcf"));
        pathA_ = dir_.file("SONGS.TPS");
        pathB_ = dir_.file("EXTRA.TPS");
    }
    void TearDown() override { SetControlFileName(before_); }

    // Reads both open files.
    Content Read(Catalog& a, Catalog& b) {
        // Failure is reported by EXPECT, since ASSERT cannot be used in a function that returns a
        // value. A file that could not be read then counts as empty.
        std::string error;
        std::optional<FileContent> ca = ReadAll(a, error), cb = ReadAll(b, error);
        EXPECT_TRUE(ca && cb) << error;
        return {ca.value_or(FileContent{}), cb.value_or(FileContent{})};
    }

    // Every file of the work is opened through `faults_`, so its transfers can be recorded.
    FaultFileSystem faults_;
    // Declared after `faults_`, so it is constructed from a finished object and destroyed before
    // it.
    ScopedFileSystem useFaults_{faults_};
    TempDir dir_;
    std::string before_, pathA_, pathB_;
};

// One file's bytes, built up transfer by transfer.
struct Image {
    std::vector<uint8_t> bytes;
    bool exists = false;
    // A write beyond the present end fills the space between with zeros, as a file system does.
    // This happens when an earlier pending write is left out: 512 bytes at 0x300 on a file of
    // 0x200 leave zeros from 0x200 to 0x2FF.
    void write(int64_t offset, const uint8_t* data, uint32_t length) {
        exists = true;
        const size_t end = static_cast<size_t>(offset) + length;
        if (bytes.size() < end) bytes.resize(end, 0);
        std::memcpy(bytes.data() + offset, data, length);
    }
    // Works both ways: a smaller end cuts bytes off, a larger one adds zeros.
    void setEnd(int64_t end) {
        exists = true;
        bytes.resize(static_cast<size_t>(end), 0);
    }
};

TEST_F(PowerLoss, EveryCutLeavesAWholePrefixOfTheWork) {
    // The base: both files made with a few songs, closed.
    {
        Catalog a(pathA_), b(pathB_);
        for (Catalog* c : {&a, &b}) {
            f::Create(c->declaration);
            ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
            f::Open(c->declaration);
            ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
            for (int i = 0; i < 3; ++i) {
                // Only the middle song has notes, so the base holds records with and without memo
                // text.
                Fill(*c, "Base", "Song " + std::to_string(i), "B" + std::to_string(i),
                     i == 1 ? Notes(i, 300) : "");
                f::Add(c->declaration);
                ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
            }
            f::Close(c->declaration);
            ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        }
    }
    // The control file may not exist at this point. It still gets an entry, marked as absent, so
    // that its later transfers are known and a state from before its creation removes it.
    const std::string tcf = ControlFileName();
    std::map<std::string, Image> base;
    for (const std::string& p : {pathA_, pathB_, tcf}) {
        Image image;
        image.exists = std::filesystem::exists(p);
        if (image.exists) image.bytes = ReadRaw(p);
        base[p] = image;
    }

    // The workload, recorded: after each operation the transfer count and the content.
    std::vector<FaultRecorder::Entry> entries;
    std::vector<size_t> marks;      // marks[i]: transfers when operation i had completed
    std::vector<Content> expected;  // expected[k]: content after the first k operations
    {
        Catalog a(pathA_), b(pathB_);
        f::Open(a.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Open(b.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        expected.push_back(Read(a, b));
        // The map is ordered, so these are the record numbers in ascending order. The single
        // operations and the first transaction use baseA[0], baseB[1] and baseB[2]; baseB[0] is
        // kept for the rounds.
        std::vector<uint32_t> baseA, baseB;
        for (const auto& [n, v] : expected[0].a) baseA.push_back(n);
        for (const auto& [n, v] : expected[0].b) baseB.push_back(n);
        ASSERT_EQ(baseA.size(), 3u) << Describe(expected[0]);
        ASSERT_EQ(baseB.size(), 3u) << Describe(expected[0]);
        // Starts after both opens and the first read. Whatever was written before is part of the
        // base and counts as durable.
        FaultRecorder recorder(faults_);
        // Closes one step. The transfer count is taken before Read, so the step's mark does not
        // include the reads of the check itself. After "add 1", marks[0] is set and expected[1]
        // holds the new content.
        auto done = [&](const char* what) {
            ASSERT_EQ(rt::ErrorCode(), 0) << what << ": " << rt::ErrorText();
            marks.push_back(recorder.entries().size());
            expected.push_back(Read(a, b));
        };
        Fill(a, "Alpha", "First", "N1", "short note");
        f::Add(a.declaration);
        // The number has to be fetched before done, whose Read goes through the whole file and
        // leaves another position.
        const uint32_t first = f::Pointer(a.declaration);
        done("add 1");
        Fill(a, "Beta", "Second", "N2", Notes(2, 900));
        f::Add(a.declaration);
        const uint32_t second = f::Pointer(a.declaration);
        done("add 2");
        // Makes the record current again for Put, because the Read in done has moved on.
        f::Get(a.declaration, first);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        Fill(a, "Alpha", "First Changed", "N1C", "short note");
        f::Put(a.declaration);
        done("change");
        f::Get(a.declaration, baseA[0]);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Delete(a.declaration);
        done("delete");
        f::Get(a.declaration, second);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        Fill(a, "Beta", "Second", "N2M", Notes(5, 1400));
        f::Put(a.declaration);
        done("memo rewrite");
        // Nothing between Logout and Commit calls done, so the three changes form one step. A
        // content with only some of them is never added to `expected`, and a cut that leaves one
        // fails.
        f::Logout(2, {&a.declaration, &b.declaration});
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        Fill(a, "Gamma", "Third", "T1", Notes(7, 600));
        f::Add(a.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Get(b.declaration, baseB[1]);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        Fill(b, "Base", "Song 1 Moved", "T2", Notes(8, 200));
        f::Put(b.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Get(b.declaration, baseB[2]);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Delete(b.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Commit();
        done("transaction");
        // Further rounds: a long memo added, a record of the other file changed, one deleted,
        // and a transaction over both.
        std::vector<uint32_t> added;
        // The added memos grow over the rounds, 1000, 1900, 2800 and 3700 bytes, while those
        // written to the other file shrink, 3900, 3100, 2300 and 1500. All stay below the memo
        // size, so none is cut.
        for (int round = 0; round < 4; ++round) {
            const std::string r = std::to_string(round);
            Fill(a, "Delta", "Round " + r, "R" + r, Notes(10 + round, 1000 + 900 * round));
            f::Add(a.declaration);
            added.push_back(f::Pointer(a.declaration));
            done("round add");
            f::Get(b.declaration, baseB[0]);
            ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
            Fill(b, "Base", "Song 0 Round " + r, "BC" + r, Notes(20 + round, 3900 - 800 * round));
            f::Put(b.declaration);
            done("round change");
            // Rounds 1 and 3 delete the record added one round before, added[0] and added[2]. The
            // record of the present round stays, as the transaction below changes it.
            if (round % 2 == 1) {
                f::Get(a.declaration, added[round - 1]);
                ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
                f::Delete(a.declaration);
                done("round delete");
            }
            f::Logout(2, {&a.declaration, &b.declaration});
            ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
            Fill(b, "Epsilon", "Round " + r, "E" + r, Notes(30 + round, 2500));
            f::Add(b.declaration);
            ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
            f::Get(a.declaration, added[round]);
            ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
            Fill(a, "Delta", "Round " + r + " Moved", "RM" + r, Notes(40 + round, 300));
            f::Put(a.declaration);
            ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
            f::Commit();
            done("round transaction");
        }
        // The files are closed while the recorder still runs, so cuts during the closing are tried
        // as well. These transfers lie after the last mark, when every operation is complete.
        f::Close(a.declaration);
        f::Close(b.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        entries = recorder.entries();
    }
    ASSERT_EQ(expected.size(), marks.size() + 1);
    // Neighbouring contents must differ, or the loss of a completed operation could not be told
    // from its success.
    for (size_t k = 1; k < expected.size(); ++k) ASSERT_NE(expected[k], expected[k - 1]) << k;

    // The transfers that change the disk, with the paths they touch.
    std::vector<const FaultRecorder::Entry*> transfers;
    // The marks count reads too, while `transfers` leaves them out. This keeps each transfer's
    // place among all entries, so that the two can be compared.
    std::vector<size_t> entryIndex;
    for (size_t i = 0; i < entries.size(); ++i) {
        const FaultRecorder::Entry& e = entries[i];
        if (e.kind == TransferKind::kRead) continue;
        ASSERT_TRUE(base.count(e.path)) << "a transfer to an unknown file " << e.path;
        transfers.push_back(&e);
        entryIndex.push_back(i);
    }
    ASSERT_GT(transfers.size(), 20u);

    // Per cut: the durable transfers (up to each file's last flush) and the pending ones.
    struct Cut {
        size_t count;                 // transfers before the cut
        size_t completed;             // operations complete before the cut
        std::vector<size_t> durable;  // indexes into transfers
        std::vector<size_t> pending;  // writes and setEnds after their file's last flush
    };
    std::vector<Cut> cuts;
    for (size_t c = 1; c <= transfers.size(); ++c) {
        Cut cut{c, 0, {}, {}};
        // The number of entries before the next transfer that changes the disk. With entries
        // write, flush, read, write and a mark of 2, the cut after the flush has 3 entries before
        // it and counts the operation as complete; the cut after the first write has 1 and does
        // not.
        const size_t entriesBefore = c < transfers.size() ? entryIndex[c] : entries.size();
        while (cut.completed < marks.size() && marks[cut.completed] <= entriesBefore) {
            ++cut.completed;
        }
        std::map<std::string, size_t> lastFlush;
        for (size_t t = 0; t < c; ++t) {
            // Stores the position after the flush, so that 0, the map's value for a new path,
            // means never flushed. With a flush at 3 the value is 4: the same file's transfers 0
            // to 2 are durable and 5 is pending. Other files are not affected by it.
            if (transfers[t]->kind == TransferKind::kFlush) lastFlush[transfers[t]->path] = t + 1;
        }
        for (size_t t = 0; t < c; ++t) {
            if (transfers[t]->kind == TransferKind::kFlush) continue;
            if (t < lastFlush[transfers[t]->path]) {
                cut.durable.push_back(t);
            } else {
                cut.pending.push_back(t);
            }
        }
        cuts.push_back(std::move(cut));
    }

    // The units that may or may not reach the disk after a cut: each pending write by its
    // sectors (a disk writes a sector whole, and unflushed sectors in any order), each pending
    // setEnd whole.
    struct Unit {
        size_t transfer;
        uint32_t begin, end;  // bytes of the write
    };
    auto unitsOf = [&](const Cut& cut) {
        std::vector<Unit> units;
        for (size_t t : cut.pending) {
            const FaultRecorder::Entry& e = *transfers[t];
            if (e.kind != TransferKind::kWrite) {
                // A setEnd has no bytes to split, so it becomes one unit with an empty range.
                units.push_back({t, 0, 0});
                continue;
            }
            const uint32_t length = e.bytesReached();
            uint32_t b = 0;
            while (b < length) {
                // Sector limits follow the position in the file, not in the write. A write of 600
                // bytes at 700 first runs to 1024, which gives bytes 0 to 324, and the rest gives
                // 324 to 600.
                const uint32_t next = static_cast<uint32_t>(std::min<int64_t>(
                    length, (e.offset + b) / kSector * kSector + kSector - e.offset));
                units.push_back({t, b, next});
                b = next;
            }
        }
        return units;
    };

    // The states: per cut, subsets of the pending units: all of them for few units, else a
    // seeded sample that always holds none, all, and the cut write torn at each sector with
    // the earlier pending units all there or all absent.
    struct State {
        size_t cut;
        std::vector<bool> chosen;  // per unit
    };
    // The fixed seed and the ordered set below give the same states in each run, so the state
    // named in a failure can be reached again.
    std::mt19937 random(20261218);
    std::vector<State> states;
    size_t sample = 16;
    for (;;) {
        // Each pass starts over with a doubled sample size, because cuts with few pending units
        // can't give more states. It ends when there are enough, or at 4096, and then the
        // assertion after the loop decides.
        states.clear();
        for (size_t ci = 0; ci < cuts.size(); ++ci) {
            const std::vector<Unit> units = unitsOf(cuts[ci]);
            const size_t n = units.size();
            std::set<std::vector<bool>> subsets;
            if (n <= kAllSubsetsUpTo) {
                // Bit i of m stands for unit i, so m = 5 takes units 0 and 2. Without pending
                // units there is still one state, the durable transfers alone.
                for (uint32_t m = 0; m < (1u << n); ++m) {
                    std::vector<bool> s(n);
                    for (size_t i = 0; i < n; ++i) s[i] = (m >> i) & 1;
                    subsets.insert(s);
                }
            } else {
                subsets.insert(std::vector<bool>(n, false));
                subsets.insert(std::vector<bool>(n, true));
                const size_t last = units.back().transfer;
                // Becomes the index of the first unit of the last pending transfer, found by
                // stepping back from the end.
                size_t firstOfLast = n;
                while (firstOfLast > 0 && units[firstOfLast - 1].transfer == last) --firstOfLast;
                for (bool earlier : {false, true}) {
                    // `torn` runs from none of the last transfer's units to all of them. For 10
                    // units, 3 of them in the last transfer, it takes 7 to 10, which with both
                    // values of `earlier` gives 8 subsets; two of these are the none and all from
                    // above, and the set drops them.
                    for (size_t torn = firstOfLast; torn <= n; ++torn) {
                        std::vector<bool> s(n, false);
                        for (size_t i = 0; i < firstOfLast; ++i) s[i] = earlier;
                        for (size_t i = firstOfLast; i < torn; ++i) s[i] = true;
                        subsets.insert(s);
                    }
                }
                // No more than 2^n different subsets exist, so `want` must stay within that or the
                // loop below would never end: 5 units allow 32, however large the sample is. The
                // exponent is limited to 60, far above any sample size.
                const double space = std::ldexp(1.0, static_cast<int>(std::min<size_t>(n, 60)));
                const size_t want =
                    static_cast<size_t>(std::min<double>(space, static_cast<double>(sample)));
                while (subsets.size() < want) {
                    std::vector<bool> s(n);
                    for (size_t i = 0; i < n; ++i) s[i] = random() & 1;
                    subsets.insert(s);
                }
            }
            for (const std::vector<bool>& s : subsets) states.push_back({ci, s});
        }
        if (states.size() >= kMinStates || sample >= 4096) break;
        sample *= 2;
    }
    ASSERT_GE(states.size(), kMinStates);

    // Every state: build, open in writer mode, verify, read, compare.
    size_t tried = 0, toolRuns = 0;
    FatalTrap trap;  // an internal error fails the state instead of ending the process
    for (size_t si = 0; si < states.size(); ++si) {
        const State& st = states[si];
        const Cut& cut = cuts[st.cut];
        const std::vector<Unit> units = unitsOf(cut);
        // Each state starts from a fresh copy of the base, then takes the durable transfers in
        // their recorded order.
        std::map<std::string, Image> images = base;
        for (size_t t : cut.durable) {
            const FaultRecorder::Entry& e = *transfers[t];
            if (e.kind == TransferKind::kSetEnd) {
                images[e.path].setEnd(e.offset);
            } else {
                images[e.path].write(e.offset, e.bytes.data(), e.bytesReached());
            }
        }
        std::ostringstream where;
        where << "cut after transfer " << cut.count << " of " << transfers.size() << " (entry #"
              << entryIndex[cut.count - 1] << ", " << cut.completed << " operations complete)"
              << ", units present (transfer:bytes):";
        // The chosen units follow in recorded order. A file's pending transfers all came after its
        // durable ones, so where two writes overlap the later one still lies on top.
        for (size_t i = 0; i < units.size(); ++i) {
            if (!st.chosen[i]) continue;
            const Unit& u = units[i];
            const FaultRecorder::Entry& e = *transfers[u.transfer];
            where << " " << u.transfer << ":" << u.begin << "-" << u.end;
            if (e.kind == TransferKind::kSetEnd) {
                images[e.path].setEnd(e.offset);
            } else {
                images[e.path].write(e.offset + u.begin, e.bytes.data() + u.begin, u.end - u.begin);
            }
        }
        where << " of " << units.size() << " units";
        // All the files are put in place anew, the control file too, because opening and closing
        // the previous state may have changed them.
        for (const auto& [path, image] : images) {
            if (image.exists) {
                WriteRaw(path, image.bytes);
            } else {
                std::filesystem::remove(path);
            }
        }
        SCOPED_TRACE(where.str());
        ++tried;

        Content got;
        try {
            Catalog a(pathA_), b(pathB_);
            f::Open(a.declaration);
            ASSERT_EQ(rt::ErrorCode(), 0) << "open A: " << rt::ErrorText();
            f::Open(b.declaration);
            ASSERT_EQ(rt::ErrorCode(), 0) << "open B: " << rt::ErrorText();
            // The structure is verified before any record is read, so damage is reported as such
            // and not as a difference in content. A failed ASSERT here ends the whole test, with
            // the cut and its units in the trace.
            for (Catalog* c : {&a, &b}) {
                VerifyReport report = VerifyFile(*c->declaration.engine->physical);
                ASSERT_TRUE(report.sound()) << c->name << ": " << report.problems.size()
                                            << " problems, first " << report.problems.front();
            }
            got = Read(a, b);
            // Both files are closed before the checks further down open them again by path.
            f::Close(a.declaration);
            f::Close(b.declaration);
            ASSERT_EQ(rt::ErrorCode(), 0) << "close: " << rt::ErrorText();
        } catch (const FatalReported& e) {
            FAIL() << "the engine reported: " << e.what();
        }
        // The search starts at the completed operations, because those must survive. With 3
        // complete, expected[3] passes, and so does expected[4] when the operation under way had
        // already landed whole, but expected[2] fails as lost work.
        size_t k = cut.completed;
        while (k < expected.size() && expected[k] != got) ++k;
        ASSERT_LT(k, expected.size())
            << "content " << Describe(got) << " is no state from operation " << cut.completed
            << " on; expected at least " << Describe(expected[cut.completed]);
        for (const std::string& p : {pathA_, pathB_}) {
            const tpstool::FileCheckReport check = tpstool::CheckFile(p, true);
            std::string lines;
            for (const std::string& line : check.lines) lines += line + "\n";
            ASSERT_TRUE(check.sound()) << p << ": open error " << check.openError << "\n" << lines;
        }
        // Starting the program for each state would take too long, so it runs on states 0,
        // kToolEvery, 2 * kToolEvery and so on, and on the last one.
        if (si % kToolEvery == 0 || si + 1 == states.size()) {
            for (const std::string& p : {pathA_, pathB_}) {
                std::string output;
                ASSERT_EQ(ToolCheck(dir_.path(), p, output), 0) << p << ":\n" << output;
            }
            ++toolRuns;
        }
    }
    std::printf(
        "power loss: %zu crash states tried over %zu transfers (%zu cuts), each checked, %zu "
        "also by the tpstool program\n",
        tried, transfers.size(), cuts.size(), toolRuns);
    RecordProperty("crash_states", static_cast<int>(tried));
    RecordProperty("tool_checks", static_cast<int>(toolRuns));
    EXPECT_GE(tried, kMinStates);
}

}  // namespace
}  // namespace tps
