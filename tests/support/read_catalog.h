// The read tests' catalog: a catalog-like OEM table with duplicate songs, filled through a
// writer of its own, and the engine-entry calls that position and read it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/clock.h"
#include "runtime/error_state.h"
#include "runtime/run_token.h"
#include "runtime/value_stack.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/test_table.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/operation_table.h"
#include "tps/page/physical_file.h"
#include "tps/record/record_conversion.h"
#include "tps/table/maintain_keys.h"
#include "tps/table/open_file.h"
#include "tps/table/statistics.h"
#include "tps/tree/record_tree.h"

namespace tps::read_catalog {

namespace f = tps::files;

constexpr uint32_t kRecordLength = 94;
constexpr uint32_t kNotesSize = 100;

enum Key { kByArtist, kByTitle, kByAlbum, kByMedia, kByFileNumber, kKeyCount };

// The catalog's record (Artist, Title, Album, Media STRING 20, FileNumber STRING 10,
// ReleaseDate LONG) and its four keys with duplicates, case ignored; a fifth key on FileNumber
// without duplicates; a Notes memo. OEM and CREATE attributes.
struct Catalog : testing_support::TestTable {
    explicit Catalog(std::string fileName = "CAT") : TestTable(std::move(fileName), Shape()) {}

    // The catalog's keys, and a fifth on FileNumber without duplicates.
    static std::vector<testing_support::KeyShape> Keys() {
        std::vector<testing_support::KeyShape> keys = testing_support::CatalogKeys(0x05);
        keys.push_back({0x04, {5}});
        return keys;
    }
    static testing_support::TableShape Shape() {
        return {testing_support::CatalogFields("C:"), kRecordLength, Keys(), "C:NOTES", kNotesSize};
    }
};

struct Song {
    std::string artist, title, album, media, fileNumber;
};

inline void PutText(std::vector<uint8_t>& r, size_t offset, size_t width, const std::string& s) {
    std::fill_n(r.begin() + offset, width, ' ');
    std::copy_n(s.begin(), std::min(s.size(), width), r.begin() + offset);
}

inline std::vector<uint8_t> RecordOf(const Song& s) {
    std::vector<uint8_t> r(kRecordLength, 0);
    PutText(r, 0, 20, s.artist);
    PutText(r, 20, 20, s.title);
    PutText(r, 40, 20, s.album);
    PutText(r, 60, 20, s.media);
    PutText(r, 80, 10, s.fileNumber);
    return r;
}

inline std::string TextAt(const std::vector<uint8_t>& r, size_t offset, size_t width) {
    std::string s(r.begin() + offset, r.begin() + offset + width);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// The file number in the record buffer: which song was read.
inline std::string Read(Catalog& c) {
    return TextAt(c.buffer, 80, 10);
}

// Fills the record buffer in place (the declaration refers to its bytes).
inline void Fill(Catalog& c, const Song& s) {
    std::vector<uint8_t> r = RecordOf(s);
    std::copy(r.begin(), r.end(), c.buffer.begin());
}

// Writes records with the engine's own pieces, as ADD will: a record number, the data record in
// the file's character set, the index entries, the record count, a commit.
class Writer {
  public:
    explicit Writer(Catalog& c) : file_(c.file()), physical_(*file_.physical) {
        physical_.toWriterMode();
    }
    ~Writer() {
        EXPECT_EQ(physical_.commit(), 0);
        physical_.toReaderMode();
    }

    uint32_t add(const Song& s) { return addData(RecordOf(s), true); }

    // A data record of any data length, with or without index entries.
    uint32_t addData(std::vector<uint8_t> record, bool keys) {
        RecordNumber number = physical_.issueNumber();
        std::vector<uint8_t> stored = record;
        RecordToOem(file_.descriptors.fields, stored);
        StoredRecord data = MakeDataRecord(file_.table, number, stored.size());
        std::copy(stored.begin(), stored.end(), data.DataPart().begin());
        tree::insert(physical_, std::move(data));
        if (keys) {
            record.resize(kRecordLength, ' ');
            EXPECT_EQ(MaintainKeys(*file_.keys, std::span<const uint8_t>(record), std::nullopt,
                                   number, false, kKeyCount),
                      0);
        }
        AddToCount(*file_.keys, kStatisticsOfData, 1);
        return NumberValue(number);
    }

    // Takes the data record away and leaves its index entries: an entry without its record,
    // as another user's delete between positioning and reading leaves it.
    void removeDataOnly(uint32_t number) {
        StoredRecord key = MakeDataRecord(file_.table, NumberFromValue(number));
        tree::remove(physical_, key.Key());
    }

    // Deletes the record with its entries.
    void remove(uint32_t number, const Song& s) {
        std::vector<uint8_t> record = RecordOf(s);
        EXPECT_EQ(MaintainKeys(*file_.keys, std::nullopt, std::span<const uint8_t>(record),
                               NumberFromValue(number), false, kKeyCount),
                  0);
        removeDataOnly(number);
        AddToCount(*file_.keys, kStatisticsOfData, -1);
    }

  private:
    OpenFile& file_;
    PhysicalFile& physical_;
};

inline DriverArgument K(KeyDeclaration& key) {
    return reinterpret_cast<DriverArgument>(&key);
}

inline uint32_t Call(Catalog& c, uint32_t code, std::initializer_list<DriverArgument> args = {}) {
    return DriverEntry(code, c.declaration, args.size() ? args.begin() : nullptr);
}

inline int CallWithText(Catalog& c, uint32_t code, const std::string& text,
                        std::initializer_list<DriverArgument> args = {}) {
    rt::PushText(text);
    Call(c, code, args);
    return rt::ErrorCode();
}

inline std::string Position(Catalog& c, std::initializer_list<DriverArgument> args = {}) {
    Call(c, args.size() ? op::kPositionKey : op::kPositionFile, args);
    return rt::PopText();
}

inline std::string Stored(uint32_t number) {
    RecordNumber n = NumberFromValue(number);
    return std::string(n.begin(), n.end());
}

// The file numbers that repeated NEXT (or PREVIOUS) reads until 33.
inline std::vector<std::string> ReadAll(Catalog& c, uint32_t code) {
    std::vector<std::string> read;
    for (int guard = 0; guard < 1000; ++guard) {
        Call(c, code);
        if (rt::ErrorCode() != 0) {
            EXPECT_EQ(rt::ErrorCode(), 33) << rt::ErrorText();
            break;
        }
        read.push_back(Read(c));
    }
    return read;
}

using Names = std::vector<std::string>;

// Records 1 to 7 in issue order; the artist+title key holds three equal values (case ignored).
const Song kSongs[] = {
    {"ADDA", "Wenderlo", "Wenderlo", "CD", "F1"},
    {"Quorv", "Borrowed Lanterns", "A Night in the Weald", "Vinyl", "F2"},
    {"adda", "wenderlo", "Gilt", "CD", "F3"},
    {"Brolund", "Hask", "Hask", "Tape", "F4"},
    {"ADDA", "Wenderlo", "Live", "Tape", "F5"},
    {"Quorv", "Ivrenalo", "Ivrenalo", "CD", "F6"},
    {"Cyln", "Belvane", "Belvane", "CD", "F7"},
};

class ReadOperationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::getcwd(saved_, sizeof saved_), saved_);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        f::Create(cat_.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Open(cat_.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
    void TearDown() override {
        f::Close(cat_.declaration);
        ASSERT_EQ(::chdir(saved_), 0);
    }

    void addSongs() {
        Writer w(cat_);
        for (const Song& s : kSongs) numbers_.push_back(w.add(s));
    }
    // The record number of the song with file number "F<i>".
    uint32_t number(int i) const { return numbers_[i - 1]; }

    testing_support::TempDir dir_;
    char saved_[4096];
    Catalog cat_;
    std::vector<uint32_t> numbers_;
};

const Song kBlank{};
const Song kAddaWenderlo{"ADDA", "WENDERLO", "", "", ""};

}  // namespace tps::read_catalog
