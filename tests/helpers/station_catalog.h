// The stations' table, shared by the station program and the tests that drive it: the
// declaration both sides open, a song as the buffers hold it, and its one-line text form.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "tests/support/test_table.h"
#include "tps/entry/driver_entry.h"
#include "tps/record/record_keys.h"
#include "tps/table/file_declaration.h"
#include "tps/table/open_file.h"

namespace testing_support {

inline constexpr uint32_t kRecordLength = 94;
inline constexpr uint32_t kNotesSize = 1000;
inline constexpr int kCatalogKeys = 4;
inline constexpr uint32_t kTextOffsets[5] = {0, 20, 40, 60, 80};
inline constexpr uint32_t kTextSizes[5] = {20, 20, 20, 20, 10};
inline constexpr uint32_t kDateOffset = 90;

// The station's declaration: Artist, Title, Album, Media (STRING 20),
// FileNumber (STRING 10), ReleaseDate (LONG); keys artist+title, title+artist,
// album+artist+title, media+filenumber+title, all with duplicates, case ignored; Notes memo of
// 1000 bytes; OEM.
struct StationCatalog : TestTable {
    explicit StationCatalog(std::string fileName = "") : TestTable(std::move(fileName), Shape()) {}

    static TableShape Shape() {
        return {CatalogFields(), kRecordLength,
                CatalogKeys(tps::key_attribute::kDuplicates | tps::key_attribute::kNoCase),
                "CBX:NOTES", kNotesSize};
    }

    tps::PhysicalFile* physical() {
        return declaration.engine != nullptr ? declaration.engine->physical : nullptr;
    }
};

// A song as the buffers hold it, texts without trailing blanks: Artist, Title, Album, Media,
// FileNumber.
struct Song {
    std::string texts[5];
    int32_t date = 0;
    std::string notes;

    const std::string& fileNumber() const { return texts[4]; }
    bool operator==(const Song&) const = default;
};

inline std::string Trimmed(const uint8_t* p, size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    const size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// The record buffer's bytes for a song.
inline std::vector<uint8_t> RecordBytes(const Song& s) {
    std::vector<uint8_t> r(kRecordLength, ' ');
    for (int i = 0; i < 5; ++i) {
        std::copy_n(s.texts[i].begin(), std::min<size_t>(s.texts[i].size(), kTextSizes[i]),
                    r.begin() + kTextOffsets[i]);
    }
    tps::PutU32LE(r.data() + kDateOffset, static_cast<uint32_t>(s.date));
    return r;
}

inline void FillBuffers(StationCatalog& c, const Song& s) {
    const std::vector<uint8_t> record = RecordBytes(s);
    std::copy(record.begin(), record.end(), c.buffer.begin());
    if (c.notes.buffer != nullptr) {
        std::fill_n(c.notes.buffer, kNotesSize, ' ');
        std::copy_n(s.notes.begin(), std::min<size_t>(s.notes.size(), kNotesSize), c.notes.buffer);
    }
}

inline Song FromBuffers(const StationCatalog& c) {
    Song s;
    for (int i = 0; i < 5; ++i) {
        s.texts[i] = Trimmed(c.buffer.data() + kTextOffsets[i], kTextSizes[i]);
    }
    s.date = static_cast<int32_t>(tps::GetU32LE(c.buffer.data() + kDateOffset));
    if (c.notes.buffer != nullptr) s.notes = Trimmed(c.notes.buffer, kNotesSize);
    return s;
}

// The form the station's "fill" takes and "fields" answers: A|T|AL|M|F|D|NOTES.
inline std::string Format(const Song& s) {
    std::string out;
    for (int i = 0; i < 5; ++i) out += s.texts[i] + "|";
    return out + std::to_string(s.date) + "|" + s.notes;
}

// Reads the A|T|AL|M|F|D|NOTES form back (the notes may hold bars); false when malformed.
inline bool ParseSong(const std::string& text, Song& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() < 6) {
        const size_t bar = text.find('|', start);
        if (bar == std::string::npos) return false;
        parts.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    for (int i = 0; i < 5; ++i) s.texts[i] = parts[i];
    char* end = nullptr;
    s.date = static_cast<int32_t>(std::strtol(parts[5].c_str(), &end, 10));
    if (end == parts[5].c_str() || *end != '\0') return false;
    s.notes = text.substr(start);
    return true;
}

}  // namespace testing_support
