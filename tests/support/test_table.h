// A table declaration for tests, made from a short description of its record, keys and memo:
// what a program declares at compile time, with the lists the engine keeps pointers into. It is
// header-only so that the helper programs can use it too.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tps/entry/driver_entry.h"
#include "tps/table/file_declaration.h"
#include "tps/table/open_file.h"

namespace testing_support {

struct KeyShape {
    std::uint32_t attributes = 0;          // key_attribute bits
    std::vector<std::int32_t> components;  // field numbers from 1
};

struct TableShape {
    std::vector<std::uint8_t> fieldTable;
    std::uint32_t recordLength = 0;
    std::vector<KeyShape> keys;
    std::string memoLabel;  // empty: no memo
    std::uint32_t memoSize = 0;
    std::uint8_t attributes = tps::file_attribute::kCreate | tps::file_attribute::kOem;
};

// The catalog's record: Artist, Title, Album, Media STRING 20, FileNumber STRING 10,
// ReleaseDate LONG (94 bytes); the names carry `prefix`.
inline std::vector<std::uint8_t> CatalogFields(const std::string& prefix = "CBX:") {
    using tps::field_type::kString;
    return tps::FieldTableBuilder()
        .Text(0, prefix + "ARTIST", kString, 20)
        .Text(20, prefix + "TITLE", kString, 20)
        .Text(40, prefix + "ALBUM", kString, 20)
        .Text(60, prefix + "MEDIA", kString, 20)
        .Text(80, prefix + "FILENUMBER", kString, 10)
        .Field(90, prefix + "RELEASEDATE", tps::field_type::kLong)
        .Build();
}

// The catalog's four keys (artist and title, title and artist, album, artist and title, media,
// file number and title) with the same attributes.
inline std::vector<KeyShape> CatalogKeys(std::uint32_t attributes) {
    return {{attributes, {1, 2}},
            {attributes, {2, 1}},
            {attributes, {3, 1, 2}},
            {attributes, {4, 5, 2}}};
}

// A song record without media: Artist, Title, Album STRING 20, FileNumber STRING 10,
// ReleaseDate LONG (74 bytes).
inline std::vector<std::uint8_t> SongFields() {
    using tps::field_type::kString;
    return tps::FieldTableBuilder()
        .Text(0, "CBX:ARTIST", kString, 20)
        .Text(20, "CBX:TITLE", kString, 20)
        .Text(40, "CBX:ALBUM", kString, 20)
        .Text(60, "CBX:FILENUMBER", kString, 10)
        .Field(70, "CBX:RELEASEDATE", tps::field_type::kLong)
        .Build();
}

class TestTable {
  public:
    TestTable(std::string fileName, TableShape shape)
        : name(std::move(fileName)), shape_(std::move(shape)) {
        keys.resize(shape_.keys.size());
        for (std::size_t k = 0; k < keys.size(); ++k) {
            keys[k].attributes = shape_.keys[k].attributes;
            keys[k].components = shape_.keys[k].components;
            keys[k].file = &declaration;
            keyList_.push_back(&keys[k]);
        }
        if (!shape_.memoLabel.empty()) {
            notes.label = shape_.memoLabel;
            notes.size = shape_.memoSize;
            memoList_.push_back(&notes);
        }
        buffer.assign(shape_.recordLength, ' ');
        declaration.name = name;
        declaration.attributes = shape_.attributes;
        declaration.recordLength = shape_.recordLength;
        declaration.fieldTable = shape_.fieldTable;
        declaration.keys = keyList_;
        declaration.memos = memoList_;
        declaration.recordBuffer = buffer;
    }
    ~TestTable() { tps::DiscardOpenFile(declaration); }
    TestTable(const TestTable&) = delete;
    TestTable& operator=(const TestTable&) = delete;

    tps::OpenFile& file() { return *declaration.engine; }
    tps::KeyDeclaration& key(int k) { return keys[static_cast<std::size_t>(k)]; }
    // The memo buffer (filled in by the engine when the declaration is expanded).
    std::span<std::uint8_t> memo() { return {notes.buffer, notes.size}; }

    std::string name;
    std::vector<tps::KeyDeclaration> keys;
    tps::MemoDeclaration notes;
    std::vector<std::uint8_t> buffer;
    tps::FileDeclaration declaration;

  private:
    TableShape shape_;
    std::vector<tps::KeyDeclaration*> keyList_;
    std::vector<tps::MemoDeclaration*> memoList_;
};

}  // namespace testing_support
