// The commit crash harness: change plans over a tree of records, a change set committed once
// cleanly to learn its transfers, then with the power cut before each of its writes (and each
// long write torn at a 512-byte boundary), and what a reader and a writer must see after each cut.
#pragma once

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/helpers/temp_dir.h"
#include "tests/support/fatal_trap.h"
#include "tests/support/tree_fixture.h"
#include "tps/os/fault_file_system.h"
#include "tps/os/fault_recorder.h"
#include "tps/page/file_header.h"
#include "tps/page/physical_file.h"
#include "tps/page/verifier.h"
#include "tps/tree/record_tree.h"

namespace tps::commit_crash_harness {

using testing_support::Bytes;
using testing_support::FatalReported;
using testing_support::FatalTrap;
using testing_support::KeyOf;
using testing_support::ReadAll;
using testing_support::ReadRaw;
using testing_support::RecordOf;
using testing_support::TempDir;
using testing_support::VerifyProblems;
using testing_support::WriteRaw;

using Content = std::map<Bytes, Bytes>;

// Torn variants tried per write at most: all boundaries up to this many, else a seeded sample.
// The sanitizer build tries every cut as well, with fewer tears.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kTearSample = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kTearSample = 2;
#else
constexpr size_t kTearSample = 6;
#endif
#else
constexpr size_t kTearSample = 6;
#endif

constexpr uint32_t kReader = 0x40;  // read, deny none: reader mode
constexpr uint32_t kWriter = 0x42;  // read/write, deny none

// ---- change plans ----

struct Op {
    bool insert;
    Bytes key;
    size_t length;  // data bytes of an inserted record
};
using Plan = std::vector<Op>;

inline void Insert(Plan& plan, const Bytes& key, size_t length) {
    plan.push_back({true, key, length});
}
inline void Remove(Plan& plan, const Bytes& key) {
    plan.push_back({false, key, 0});
}

inline void Apply(PhysicalFile& file, const Plan& plan) {
    for (const Op& op : plan) {
        if (op.insert) {
            tree::insert(file, RecordOf(op.key, op.length));
        } else {
            tree::remove(file, op.key);
        }
    }
}

inline Content Expected(Content content, const Plan& plan) {
    for (const Op& op : plan) {
        if (op.insert) {
            StoredRecord r = RecordOf(op.key, op.length);
            content[op.key] = Bytes(r.DataPart().begin(), r.DataPart().end());
        } else {
            content.erase(op.key);
        }
    }
    return content;
}

// ---- opening and closing ----

// The open file, released on every way out; a file left by an exception is abandoned first so
// that nothing of a half-done operation is committed.
class Opened {
  public:
    Opened(const std::string& path, uint32_t access, const std::string& owner) {
        error_ = PhysicalFile::Open(path, access, owner, file_);
        if (error_ != 0) file_ = nullptr;
    }
    ~Opened() {
        if (file_ != nullptr) {
            file_->abandon();
            file_->release();
        }
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    int error() const { return error_; }
    PhysicalFile& operator*() const { return *file_; }
    PhysicalFile* operator->() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }

    // As the engine's close: commit, cut after the page area, give up the lock, release.
    int close() {
        int result = 0;
        if (!file_->readerMode()) {
            result = file_->commit();
            file_->truncate();
            file_->giveUpHeaderLock();
        }
        file_->release();
        file_ = nullptr;
        return result;
    }
    // Drops the file without committing anything more.
    void drop() {
        file_->release();
        file_ = nullptr;
    }

  private:
    PhysicalFile* file_ = nullptr;
    int error_ = 0;
};

// ---- looking at the tree ----

struct Leaf {
    int32_t address;
    std::vector<Bytes> keys;  // the lead record's empty key included
};

inline void CollectLeaves(PhysicalFile& file, int32_t address, int level,
                          std::vector<Leaf>& leaves) {
    CachedPage* page = address == file.header().rootAddress() ? file.root() : file.page(address);
    if (page->isLeaf()) {
        Leaf leaf{address, {}};
        for (const StoredRecord& r : page->records)
            leaf.keys.emplace_back(r.Key().begin(), r.Key().end());
        leaves.push_back(std::move(leaf));
        return;
    }
    std::vector<int32_t> children;
    for (auto it = page->records.begin(); it != page->records.end(); ++it) {
        children.push_back(static_cast<int32_t>(page->records.Child(it.handle())));
    }
    for (int32_t child : children) CollectLeaves(file, child, level - 1, leaves);
}

inline std::vector<Leaf> Leaves(PhysicalFile& file) {
    std::vector<Leaf> leaves;
    CollectLeaves(file, file.root()->address, file.root()->level, leaves);
    return leaves;
}

inline std::string Describe(const FaultRecorder::Entry& e) {
    std::ostringstream s;
    switch (e.kind) {
        case TransferKind::kRead:
            s << "read";
            break;
        case TransferKind::kWrite:
            s << "write";
            break;
        case TransferKind::kFlush:
            s << "flush";
            break;
        case TransferKind::kSetEnd:
            s << "setEnd";
            break;
    }
    s << " #" << e.sequence << " at 0x" << std::hex << e.offset << std::dec << ", " << e.length
      << " bytes";
    return s.str();
}

// ---- the scenario ----

// A base file and a change set on it, the clean commit of the change set, and the crash loop.
class CommitCrash {
  public:
    CommitCrash(std::string owner, Plan base, std::function<Plan(const std::vector<Leaf>&)> change)
        : owner_(std::move(owner)), basePlan_(std::move(base)), makeChange_(std::move(change)) {
        path_ = dir_.file("CRASH.TPS");
    }

    // Builds the base file, plans the change set and records its clean commit.
    void prepare() {
        WriteRaw(path_, {});
        {
            Opened file(path_, kWriter, owner_);
            ASSERT_TRUE(file) << "open answered " << file.error();
            Apply(*file, basePlan_);
            if (untruncatedBase_) {
                // A later commit of the same session shrinks the page area; without the close's
                // truncation the old pages and shadow area stay beyond the end.
                ASSERT_EQ(file->commit(), 0);
                for (size_t i = 0; i < basePlan_.size(); i += 3)
                    tree::remove(*file, basePlan_[i].key);
                for (size_t i = 0; i < basePlan_.size(); i += 3) basePlan_[i].insert = false;
                ASSERT_EQ(file->commit(), 0);
                file->giveUpHeaderLock();
                file.drop();
            } else {
                ASSERT_EQ(file.close(), 0);
            }
        }
        baseBytes_ = ReadRaw(path_);
        if (baseBytes_.empty()) {
            // A new file: the change set is its first commit.
            change_ = makeChange_({});
        } else {
            Opened file(path_, kReader, owner_);
            ASSERT_TRUE(file);
            oldContent_ = ReadAll(*file);
            ASSERT_EQ(VerifyProblems(*file), "");
            baseHeader_ = file->header();
            if (untruncatedBase_) {
                ASSERT_LT(baseHeader_.committedEnd(), baseBytes_.size());
            } else {
                ASSERT_EQ(baseHeader_.committedEnd(), baseBytes_.size());
            }
            change_ = makeChange_(Leaves(*file));
            file.drop();
        }
        Plan kept;
        for (const Op& op : basePlan_) {
            if (op.insert) kept.push_back(op);
        }
        ASSERT_EQ(oldContent_, Expected({}, kept));
        newContent_ = Expected(oldContent_, change_);

        Opened file(path_, kWriter, owner_);
        ASSERT_TRUE(file);
        Apply(*file, change_);
        {
            FaultRecorder recorder(faults_);
            ASSERT_EQ(file->commit(), 0);
            entries_ = recorder.entries();
        }
        ASSERT_EQ(ReadAll(*file), newContent_);
        ASSERT_EQ(VerifyProblems(*file), "");
        newHeader_ = file->header();
        file.drop();

        for (size_t i = 0; i < entries_.size(); ++i) {
            ASSERT_EQ(entries_[i].sequence, i);
            if (entries_[i].kind == TransferKind::kWrite) writes_.push_back(i);
        }
        // The switch: the first write at offset 0, the old header with the new ends. A new
        // file's first commit writes the empty file's header there first, before any page.
        switchWrite_ = writes_.size();
        size_t skip = baseBytes_.empty() ? 1 : 0;
        if (skip == 1) {
            ASSERT_FALSE(writes_.empty());
            ASSERT_EQ(entries_[writes_[0]].offset, 0)
                << "a new file's first write is not its header";
        }
        for (size_t w = 0; w < writes_.size(); ++w) {
            if (entries_[writes_[w]].offset == 0 && skip-- == 0) {
                switchWrite_ = w;
                break;
            }
        }
        ASSERT_LT(switchWrite_, writes_.size()) << "no header write at offset 0";
        ASSERT_EQ(entries_[writes_[switchWrite_]].length, static_cast<uint32_t>(kHeaderSize));
    }

    // What the clean commit did, checked so that the change set covers what it is meant to.
    void checkCoverage(bool expectClassChanges) {
        const int64_t oldEnd = baseHeader_.committedEnd();
        // Where phase 0 put the shadow area: after both the old and the new page area.
        const int64_t committedEnd = std::max<int64_t>(oldEnd, newHeader_.pageAreaEnd());
        size_t toShadow = 0, beyondOldEnd = 0, phase1 = 0;
        for (size_t w = 0; w < writes_.size(); ++w) {
            const FaultRecorder::Entry& e = entries_[writes_[w]];
            if (w < switchWrite_) {
                // No byte of the old state changes before the switch.
                EXPECT_GE(e.offset, oldEnd)
                    << "phase 0 " << Describe(e) << " lies in the old state";
                if (e.offset >= committedEnd)
                    ++toShadow;
                else
                    ++beyondOldEnd;
            } else if (w > switchWrite_) {
                ++phase1;
            }
        }
        EXPECT_GT(toShadow, 1u) << "nothing went through the shadow area";
        EXPECT_GT(phase1, 1u) << "phase 1 wrote nothing in place";
        if (expectClassChanges) {
            EXPECT_GT(beyondOldEnd, 0u) << "no page was placed beyond the old end";
            int changedSections = 0;
            for (int k = 1; k <= kMaxSizeClass; ++k) {
                if (baseHeader_.sectionStart(k) != newHeader_.sectionStart(k) ||
                    baseHeader_.sectionEnd(k) != newHeader_.sectionEnd(k)) {
                    ++changedSections;
                }
            }
            EXPECT_GE(changedSections, 3) << "the commit hardly moved the sections";
        }
        if (std::getenv("CRASH_DEBUG") != nullptr) {
            // CRASH_DEBUG=1 lists the sections that changed and every write of the commit.
            for (int k = 1; k <= kMaxSizeClass; ++k) {
                if (baseHeader_.sectionStart(k) == baseHeader_.sectionEnd(k) &&
                    newHeader_.sectionStart(k) == newHeader_.sectionEnd(k)) {
                    continue;
                }
                std::printf("  section %d: %d..%d -> %d..%d\n", k, baseHeader_.sectionStart(k),
                            baseHeader_.sectionEnd(k), newHeader_.sectionStart(k),
                            newHeader_.sectionEnd(k));
            }
            for (size_t w = 0; w < writes_.size(); ++w) {
                std::printf("  %zu: %s\n", w, Describe(entries_[writes_[w]]).c_str());
            }
            std::printf("  old end %lld, shadow area from %lld\n", static_cast<long long>(oldEnd),
                        static_cast<long long>(committedEnd));
        }
        std::printf(
            "[ commit   ] %zu transfers, %zu writes (switch = write %zu): %zu to the shadow "
            "area, %zu beyond the old end, %zu in phase 1\n",
            entries_.size(), writes_.size(), switchWrite_, toShadow, beyondOldEnd, phase1);
    }

    // Every crash state of the commit: a cut before each write, and each write longer than 512
    // bytes torn at 512-byte boundaries (all of them, or a seeded sample of kTearSample when
    // there are more). Answers the number of crash states tried.
    size_t crashLoop() {
        size_t tried = 0;
        for (size_t w = 0; w < writes_.size(); ++w) {
            crashAt(w, 0);
            ++tried;
            if (failures_ >= 3) return tried;
            const uint32_t length = entries_[writes_[w]].length;
            std::vector<uint32_t> tears;
            for (uint32_t t = 512; t < length; t += 512) tears.push_back(t);
            if (tears.size() > kTearSample) {
                // The first and the last boundary, and a seeded choice of the others.
                std::mt19937 rng(static_cast<uint32_t>(1000 + w));
                std::vector<uint32_t> sample = {tears.front(), tears.back()};
                std::shuffle(tears.begin() + 1, tears.end() - 1, rng);
                sample.insert(sample.end(), tears.begin() + 1,
                              tears.begin() + 1 + (kTearSample - 2));
                tears = sample;
            }
            for (uint32_t t : tears) {
                crashAt(w, t);
                ++tried;
                if (failures_ >= 3) return tried;
            }
        }
        return tried;
    }

    // The file as a crash before write `w` leaves it (torn after `tear` bytes when not 0).
    Bytes crashedBytes(size_t w, uint32_t tear) {
        WriteRaw(path_, baseBytes_);
        {
            Opened file(path_, kWriter, owner_);
            EXPECT_TRUE(file) << "open answered " << file.error();
            if (!file) return {};
            Apply(*file, change_);
            FaultRecorder recorder(faults_);
            const uint64_t cut = entries_[writes_[w]].sequence;
            if (tear != 0) recorder.tearWrite(w, tear);
            recorder.dropFrom(cut);
            // Dropped writes and flushes look like success to the writer. After the cut the
            // writer may read back what never reached the disk (the finish of a new file's first
            // commit reads a header that is not there): an internal error then is the simulated
            // process going on past its own death, and ends it as well.
            bool diedAfterCut = false;
            {
                FatalTrap trap;
                try {
                    EXPECT_EQ(file->commit(), 0);
                } catch (const FatalReported& e) {
                    diedAfterCut = true;
                    EXPECT_GT(recorder.entries().size(), cut)
                        << "internal error before the cut: " << e.what();
                }
            }
            if (diedAfterCut) file->abandon();
            file.drop();  // the in-memory state goes; its writes are dropped anyway
            // The run repeats the clean one transfer for transfer up to the cut.
            std::vector<FaultRecorder::Entry> got = recorder.entries();
            EXPECT_GT(got.size(), cut);
            for (uint64_t i = 0; i <= cut && i < got.size(); ++i) {
                const FaultRecorder::Entry& a = got[i];
                const FaultRecorder::Entry& b = entries_[i];
                bool same = a.kind == b.kind && a.offset == b.offset && a.length == b.length &&
                            a.sequence == b.sequence && (i == cut || a.bytes == b.bytes);
                if (!same) {
                    ADD_FAILURE() << "the run differs from the clean one at transfer " << i << ": "
                                  << Describe(a) << " instead of " << Describe(b);
                    break;
                }
            }
            if (tear != 0 && got.size() > cut) {
                EXPECT_EQ(got[cut].verdict.action, FaultAction::kTear);
                EXPECT_EQ(got[cut].bytesReached(), tear);
            }
        }
        return ReadRaw(path_);
    }

    // Reader, then writer: exactly `want` each time, no byte changed by the reader, a sound
    // file after the writer's recovery, a clean file after its next commit.
    void checkRecovered(const Content& want, const std::string& state) {
        const int before = FailureParts();
        checkRecoveredOnce(want, state);
        if (FailureParts() != before) ++failures_;
    }
    void checkRecoveredOnce(const Content& want, const std::string& state) {
        SCOPED_TRACE(state);
        FatalTrap trap;
        try {
            const Bytes crashed = ReadRaw(path_);
            {
                Opened file(path_, kReader, owner_);
                ASSERT_TRUE(file) << "reader open answered " << file.error();
                expectContent(ReadAll(*file), want, "reader");
                EXPECT_EQ(VerifyProblems(*file), "") << "reader";
                file.close();
            }
            EXPECT_TRUE(ReadRaw(path_) == crashed) << "the reader changed the file";
            {
                Opened file(path_, kWriter, owner_);
                ASSERT_TRUE(file) << "writer open answered " << file.error();
                EXPECT_TRUE(file->redirections().empty());
                expectContent(ReadAll(*file), want, "writer");
                EXPECT_EQ(VerifyProblems(*file), "") << "writer";
                tree::insert(*file, RecordOf(Marker(), 77));
                EXPECT_EQ(file.close(), 0);
            }
            Content withMarker = want;
            StoredRecord marker = RecordOf(Marker(), 77);
            withMarker[Marker()] = Bytes(marker.DataPart().begin(), marker.DataPart().end());
            expectClean();
            {
                Opened file(path_, kWriter, owner_);
                ASSERT_TRUE(file) << "reopen answered " << file.error();
                expectContent(ReadAll(*file), withMarker, "reopened");
                EXPECT_EQ(VerifyProblems(*file), "") << "reopened";
                file.close();
            }
        } catch (const FatalReported& e) {
            ADD_FAILURE() << "internal error: " << e.what();
        }
    }

    static int FailureParts() {
        return ::testing::UnitTest::GetInstance()
            ->current_test_info()
            ->result()
            ->total_part_count();
    }

    // A crash before the switch of a new file's first commit: the file held no byte before, and
    // now holds nothing or the empty file's header with pages beyond its end. It must open as
    // the empty file it was, and nothing changes on disk.
    void checkNewFileOldState(const std::string& state) {
        SCOPED_TRACE(state);
        const int before = FailureParts();
        FatalTrap trap;
        try {
            const Bytes crashed = ReadRaw(path_);
            for (uint32_t access : {kReader, kWriter}) {
                Opened file(path_, access, owner_);
                if (!file) {
                    ADD_FAILURE() << "the crashed new file is refused with " << file.error();
                    ++refusedNewFiles_;
                    continue;
                }
                EXPECT_EQ(ReadAll(*file), Content{});
                file->abandon();
                file.drop();
            }
            EXPECT_TRUE(ReadRaw(path_) == crashed) << "the open changed the file";
        } catch (const FatalReported& e) {
            ADD_FAILURE() << "internal error: " << e.what();
        }
        if (FailureParts() != before) ++failures_;
    }

    void crashAt(size_t w, uint32_t tear) {
        std::string state =
            "crash before write " + std::to_string(w) + " (" + Describe(entries_[writes_[w]]) + ")";
        if (tear != 0) state += " torn after " + std::to_string(tear) + " bytes";
        // A torn write reaches the disk in part, but the switch is one 512-byte write.
        const bool switched = w > switchWrite_;
        crashedBytes(w, tear);
        if (!switched && baseBytes_.empty()) {
            checkNewFileOldState(state);
        } else {
            checkRecovered(switched ? newContent_ : oldContent_, state);
        }
    }

    // A clean file: committed end = shadow end = the end of the page area = the file's size.
    void expectClean() {
        const Bytes raw = ReadRaw(path_);
        Opened file(path_, kReader, owner_);
        ASSERT_TRUE(file);
        const FileHeader& h = file->header();
        EXPECT_EQ(h.committedEnd(), h.shadowEnd());
        EXPECT_EQ(h.committedEnd(), h.pageAreaEnd());
        EXPECT_EQ(h.committedEnd(), raw.size());
        EXPECT_TRUE(file->redirections().empty());
        if (owner_.empty()) {
            ASSERT_GE(raw.size(), static_cast<size_t>(kHeaderSize));
            EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + kHeaderSize, h.bytes().begin()));
        }
        file.close();
    }

    void expectContent(const Content& got, const Content& want, const char* who) {
        if (got == want) return;
        std::string what = got == oldContent_   ? "the old content"
                           : got == newContent_ ? "the new content"
                                                : "neither old nor new content";
        ADD_FAILURE() << who << " reads " << got.size() << " records (" << what << "), expected "
                      << want.size() << (&want == &oldContent_ ? " (old)" : "");
    }

    static Bytes Marker() { return KeyOf(0x7FFFFFF0u); }

    // Every file of the scenario is opened through `faults_`, so its transfers can be recorded.
    FaultFileSystem faults_;
    ScopedFileSystem useFaults_{faults_};
    TempDir dir_;
    std::string path_;
    std::string owner_;
    Plan basePlan_;
    std::function<Plan(const std::vector<Leaf>&)> makeChange_;
    Plan change_;
    Bytes baseBytes_;
    FileHeader baseHeader_, newHeader_;
    Content oldContent_, newContent_;
    std::vector<FaultRecorder::Entry> entries_;  // the clean commit's transfers
    std::vector<size_t> writes_;                 // indexes of its writes in entries_
    size_t switchWrite_ = 0;                     // the write of the switch header
    bool untruncatedBase_ = false;               // the base keeps bytes beyond its end
    size_t refusedNewFiles_ = 0;                 // crashed new files that open with 36
    int failures_ = 0;
};

// A few hundred records of mixed sizes, with some big ones that fill pages of the high size
// classes on their own.
inline Plan BasePlan(uint32_t count) {
    Plan plan;
    for (uint32_t i = 1; i <= count; ++i) {
        size_t length;
        if (i % 41 == 0) {
            length = 9000 + (i * 131) % 4000;  // alone in a page of a high size class
        } else if (i % 9 == 0) {
            length = 700 + (i * 37) % 1800;
        } else {
            length = 8 + (i * 13) % 160;
        }
        Insert(plan, KeyOf(10 * i), length);
    }
    return plan;
}

// The number in a key made by KeyOf.
inline uint32_t NumberOf(const Bytes& key) {
    return uint32_t{key[0]} << 24 | uint32_t{key[1]} << 16 | uint32_t{key[2]} << 8 | key[3];
}

// The full change set: a whole leaf deleted (its page is freed), the big records of the top
// size class replaced (one freed, one new), records grown and shrunk in place of others (their
// pages change size class), scattered deletes, and new records that split pages.
inline Plan FullChange(const std::vector<Leaf>& leaves) {
    Plan plan;
    const size_t n = leaves.size();
    EXPECT_GE(n, 8u) << "the base tree is too small";
    std::set<Bytes> touched;
    // 1. Every record of a leaf in the middle: the page is freed, its entry removed.
    for (const Bytes& key : leaves[n / 2].keys) {
        if (key.empty()) continue;
        Remove(plan, key);
        touched.insert(key);
    }
    // 2. Grow records of one leaf, shrink big ones of another.
    int grown = 0;
    for (const Bytes& key : leaves[n / 4].keys) {
        if (key.empty() || grown == 3) continue;
        Remove(plan, key);
        Insert(plan, key, 400 + 250 * grown);
        touched.insert(key);
        ++grown;
    }
    for (const Bytes& key : leaves[3 * n / 4].keys) {
        if (key.empty()) continue;
        Remove(plan, key);
        Insert(plan, key, 3);
        touched.insert(key);
    }
    // 3. The big records (every 41st) go, a big one of another size comes in their place.
    for (uint32_t i = 41; i <= 400; i += 41) {
        Bytes key = KeyOf(10 * i);
        if (touched.count(key)) continue;
        bool present = false;
        for (const Leaf& leaf : leaves)
            present = present || std::count(leaf.keys.begin(), leaf.keys.end(), key);
        if (!present) continue;
        Remove(plan, key);
        touched.insert(key);
        if (i % 2 == 0) Insert(plan, KeyOf(10 * i + 3), 14000);
    }
    // 4. Scattered deletes and a run of new records that splits the first pages.
    for (const Leaf& leaf : leaves) {
        for (const Bytes& key : leaf.keys) {
            if (key.empty() || touched.count(key)) continue;
            if (NumberOf(key) % 70 == 30) Remove(plan, key);
        }
    }
    for (uint32_t i = 1; i <= 90; ++i)
        Insert(plan, KeyOf(10 * i + 5), i % 17 == 0 ? 2500 : 20 + (i * 29) % 200);
    // 5. Big new records: the file grows, new pages go beyond the old end.
    for (uint32_t i = 0; i < 8; ++i) Insert(plan, KeyOf(10 * (60 + 37 * i) + 7), 11000 + 400 * i);
    return plan;
}

// A shorter change set for the enciphered file.
inline Plan ShortChange(const std::vector<Leaf>& leaves) {
    Plan plan;
    const size_t n = leaves.size();
    EXPECT_GE(n, 3u);
    for (const Bytes& key : leaves[n / 2].keys) {
        if (!key.empty()) Remove(plan, key);
    }
    const Bytes& grow = leaves[n - 1].keys.back();
    Remove(plan, grow);
    Insert(plan, grow, 1500);
    for (uint32_t i = 1; i <= 30; ++i) Insert(plan, KeyOf(10 * i + 5), 30 + (i * 53) % 300);
    return plan;
}

}  // namespace tps::commit_crash_harness
