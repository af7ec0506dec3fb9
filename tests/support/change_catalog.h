// The change tests' catalog: a four-key table with a memo, its songs, the engine-entry calls
// that add, read and change them, and the records, entries and memo blocks as stored.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "runtime/char_tables.h"
#include "runtime/error_state.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/raised_file.h"
#include "tests/support/test_table.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/operation_table.h"
#include "tps/entry/record_reader.h"
#include "tps/entry/transaction_statements.h"
#include "tps/os/fault_file_system.h"
#include "tps/os/fault_recorder.h"
#include "tps/os/file_locks.h"
#include "tps/page/file_header.h"
#include "tps/page/physical_file.h"
#include "tps/page/verifier.h"
#include "tps/record/key_value.h"
#include "tps/table/open_file.h"
#include "tps/table/statistics.h"
#include "tps/tree/record_tree.h"

namespace tps::change_catalog {

namespace f = tps::files;

constexpr uint32_t kRecordLength = 94;
constexpr uint32_t kNotesSize = 1000;

enum Key { kByArtist, kByTitle, kByAlbum, kByMedia, kByFileNumber };
constexpr int kCatalogKeys = 4;

// The catalog's record (Artist, Title, Album, Media STRING 20, FileNumber STRING 10,
// ReleaseDate LONG), its four keys with duplicates and case ignored, and the Notes memo; OEM
// and CREATE attributes. With `uniqueFileNumber` a fifth key on FileNumber, optional, case
// ignored, without duplicates.
struct Catalog : testing_support::TestTable {
    explicit Catalog(std::string fileName, bool uniqueFileNumber = false)
        : TestTable(std::move(fileName), Shape(uniqueFileNumber)) {}

    static testing_support::TableShape Shape(bool uniqueFileNumber) {
        testing_support::TableShape shape{testing_support::CatalogFields(), kRecordLength,
                                          testing_support::CatalogKeys(0x05), "CBX:NOTES",
                                          kNotesSize};
        if (uniqueFileNumber) shape.keys.push_back({0x06, {5}});
        return shape;
    }

    PhysicalFile& physical() { return *file().physical; }
    const KeyDescriptor& descriptor(int k) { return file().descriptors.keys[k]; }
};

struct Song {
    std::string artist, title, album, media, fileNumber;
    int32_t releaseDate = 0;
    std::string notes = {};
};

inline void PutText(std::vector<uint8_t>& r, size_t offset, size_t width, const std::string& s) {
    std::fill_n(r.begin() + offset, width, ' ');
    std::copy_n(s.begin(), std::min(s.size(), width), r.begin() + offset);
}

inline std::vector<uint8_t> RecordOf(const Song& s) {
    std::vector<uint8_t> r(kRecordLength, ' ');
    PutText(r, 0, 20, s.artist);
    PutText(r, 20, 20, s.title);
    PutText(r, 40, 20, s.album);
    PutText(r, 60, 20, s.media);
    PutText(r, 80, 10, s.fileNumber);
    PutU32LE(r.data() + 90, static_cast<uint32_t>(s.releaseDate));
    return r;
}

inline std::string TextAt(const std::vector<uint8_t>& r, size_t offset, size_t width) {
    std::string s(r.begin() + offset, r.begin() + offset + width);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

inline std::string MemoText(Catalog& c) {
    std::string s(c.memo().begin(), c.memo().end());
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Copies a record into the record buffer, whose storage the declaration refers to.
inline void SetBuffer(Catalog& c, const std::vector<uint8_t>& record) {
    std::copy(record.begin(), record.end(), c.buffer.begin());
}

// Fills the record buffer and the memo buffer with a song.
inline void Fill(Catalog& c, const Song& s) {
    SetBuffer(c, RecordOf(s));
    std::fill(c.memo().begin(), c.memo().end(), ' ');
    std::copy_n(s.notes.begin(), std::min<size_t>(s.notes.size(), kNotesSize), c.memo().begin());
}

// Which song the record buffer holds.
inline std::string Read(Catalog& c) {
    return TextAt(c.buffer, 80, 10);
}

inline DriverArgument K(KeyDeclaration& key) {
    return reinterpret_cast<DriverArgument>(&key);
}

inline uint32_t Call(Catalog& c, uint32_t code, std::initializer_list<DriverArgument> args = {}) {
    return DriverEntry(code, c.declaration, args.size() ? args.begin() : nullptr);
}

inline void Get(Catalog& c, uint32_t number) {
    Call(c, op::kGetPointer, {DriverArgument{number}});
}

// Adds a song; answers its record number.
inline uint32_t Add(Catalog& c, const Song& s) {
    Fill(c, s);
    f::Add(c.declaration);
    EXPECT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    return f::Pointer(c.declaration);
}

// The file numbers that SET (key) and NEXT read until 33.
inline std::vector<std::string> ReadByKey(Catalog& c, int k) {
    Call(c, op::kSetKey, {K(c.key(k))});
    std::vector<std::string> read;
    for (;;) {
        Call(c, op::kNext);
        if (rt::ErrorCode() != 0) {
            EXPECT_EQ(rt::ErrorCode(), 33) << rt::ErrorText();
            break;
        }
        read.push_back(Read(c));
    }
    return read;
}

// A record of the tree, copied.
struct Rec {
    std::vector<uint8_t> key, data;
    bool operator==(const Rec&) const = default;
};
using Recs = std::vector<Rec>;

// Every record of the tree whose key part begins with `prefix`, in key order.
inline Recs Walk(PhysicalFile& p, const std::vector<uint8_t>& prefix) {
    Recs out;
    std::vector<uint8_t> at = prefix;
    for (;;) {
        TreePosition pos = tree::next(p, at);
        if (!pos) break;
        std::span<const uint8_t> key = pos.record().Key();
        if (key.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), key.begin())) {
            break;
        }
        std::span<const uint8_t> data = pos.record().DataPart();
        out.push_back({{key.begin(), key.end()}, {data.begin(), data.end()}});
        at.assign(key.begin(), key.end());
    }
    return out;
}

inline std::vector<uint8_t> Prefix(Catalog& c, int type = -1) {
    std::vector<uint8_t> p(c.file().table.begin(), c.file().table.end());
    if (type >= 0) p.push_back(static_cast<uint8_t>(type));
    return p;
}

// Every record of the table: entries, data, statistics, definition, memos.
inline Recs AllRecords(Catalog& c) {
    return Walk(c.physical(), Prefix(c));
}
inline Recs Entries(Catalog& c, int k) {
    return Walk(c.physical(), Prefix(c, k));
}
inline Recs DataRecords(Catalog& c) {
    return Walk(c.physical(), Prefix(c, kTypeData));
}
inline Recs MemoRecords(Catalog& c, uint32_t number) {
    std::vector<uint8_t> p = Prefix(c, kTypeMemo);
    RecordNumber n = NumberFromValue(number);
    p.insert(p.end(), n.begin(), n.end());
    return Walk(c.physical(), p);
}

// The record number that an index entry ends with.
inline uint32_t EntryNumber(const Rec& r) {
    const std::vector<uint8_t>& b = r.data.empty() ? r.key : r.data;
    return NumberValue(GetNumber(b.data() + b.size() - 4));
}

// The record numbers of a key's entries, in key order.
inline std::vector<uint32_t> EntryNumbers(Catalog& c, int k) {
    std::vector<uint32_t> n;
    for (const Rec& r : Entries(c, k)) n.push_back(EntryNumber(r));
    return n;
}

// The key part of a song's entry in key k.
inline std::vector<uint8_t> EntryKey(Catalog& c, int k, const Song& s, uint32_t number) {
    StoredRecord e = BuildEntry(c.file().table, c.descriptor(k), RecordOf(s),
                                NumberFromValue(number), c.file().oem());
    return {e.Key().begin(), e.Key().end()};
}

// The page that holds the record with this key part (which must exist).
inline CachedPage* PageOf(Catalog& c, const std::vector<uint8_t>& key) {
    TreePosition at = tree::find(c.physical(), key);
    EXPECT_TRUE(at);
    return at ? at.page : nullptr;
}

inline std::vector<uint8_t> DataKey(Catalog& c, uint32_t number) {
    StoredRecord k = MakeDataRecord(c.file().table, NumberFromValue(number));
    return {k.Key().begin(), k.Key().end()};
}

// The stored data part of a record, as the file holds it, or empty.
inline std::vector<uint8_t> StoredData(Catalog& c, uint32_t number) {
    TreePosition at = tree::find(c.physical(), DataKey(c, number));
    if (!at) return {};
    return {at.record().DataPart().begin(), at.record().DataPart().end()};
}

inline bool Held(Catalog& c) {
    return (c.file().readFlags & read_flag::kRecordHeld) != 0;
}

// True when the record lock of a record is free: it can be taken (and is given back at once).
inline bool LockFree(Catalog& c, uint32_t number) {
    const uint32_t n = RecordLockNumber(NumberFromValue(number));
    if (Lock(c.physical().os(), n, false, false) != 0) return false;
    Unlock(c.physical().os(), n, false);
    return true;
}

const Song kSongs[] = {
    {"ADDA", "Wenderlo", "Wenderlo", "CD", "F1", 63000, "Emberfield 1974"},
    {"Quorv", "Borrowed Lanterns", "A Night in the Weald", "LP", "F2", 0, ""},
    {"adda", "wenderlo", "Gilt", "CD", "F3", 0, std::string(300, 'n')},
    {"Brolund", "Hask", "Hask", "Cassette (Level B)", "F4", 0, "Side A"},
    {"Cyln", "Belvane", "Belvane", "CD", "F10", 0, ""},
    {"Cyln", "Belvane", "Belvane", "CD", "F9", 0, ""},
};
constexpr int kSongCount = 6;

class ChangeTest : public ::testing::Test {
  protected:
    explicit ChangeTest(bool unique = false) : cat_("CAT", unique), other_("CAT", unique) {}

    void SetUp() override {
        ASSERT_EQ(::getcwd(saved_, sizeof saved_), saved_);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        f::Create(cat_.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Open(cat_.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
    void TearDown() override {
        f::Close(other_.declaration);
        f::Close(cat_.declaration);
        ASSERT_EQ(::chdir(saved_), 0);
    }

    void addSongs() {
        for (const Song& s : kSongs) numbers_.push_back(Add(cat_, s));
    }
    // Another thread's instance of the same file.
    void openOther() {
        f::Open(other_.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
    // The record number of kSongs[i].
    uint32_t number(int i) const { return numbers_[i]; }

    // Every file of a test is opened through `faults_`.
    FaultFileSystem faults_;
    ScopedFileSystem useFaults_{faults_};
    testing_support::TempDir dir_;
    char saved_[4096];
    Catalog cat_;
    Catalog other_;
    std::vector<uint32_t> numbers_;
};

// ---- ADD ---------------------------------------------------------------------------------

}  // namespace tps::change_catalog
