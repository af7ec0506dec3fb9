// A read-only look into a TPS file for tools: its header and sections, the headers of its
// pages, its tables with their stored definitions, and its records in key order. The answers
// are in the record vocabulary of the headers included here; the file is never changed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tps/entry/definition_reader.h"
#include "tps/page/file_header.h"
#include "tps/page/verifier.h"
#include "tps/record/key_descriptor.h"
#include "tps/record/key_value.h"
#include "tps/record/record_conversion.h"
#include "tps/record/record_keys.h"
#include "tps/record/stored_record.h"
#include "tps/table/declaration.h"
#include "tps/table/statistics.h"

namespace tps {

class PhysicalFile;

// The committed header's fields.
struct InspectedHeader {
    std::int32_t changeCount = 0;
    std::int32_t rootAddress = 0;
    std::uint32_t committedEnd = 0;
    std::uint32_t shadowEnd = 0;
    IssuedNumber lastNumber{};
    // Of size class k (1..kMaxSizeClass): the first page address and the one after the last,
    // as stored (a damaged header may hold any two).
    std::array<std::int32_t, kMaxSizeClass + 1> sectionStart{};
    std::array<std::int32_t, kMaxSizeClass + 1> sectionEnd{};
};

// The header of one page of a section.
struct InspectedPage {
    int sizeClass = 0;
    std::int32_t address = 0;
    int level = 0;
    std::uint64_t storedBytes = 0;  // the size class times 256
    std::uint64_t plainBytes = 0;   // the uncompressed size rounded up to whole units
    bool compressed = false;
};

struct InspectedPages {
    std::vector<InspectedPage> pages;  // section by section, in address order
    std::uint64_t beyondEnd = 0;       // pages of the sections that lie beyond the end of the file
};

// A table-name record.
struct InspectedTable {
    std::string name;  // as stored (upper case)
    TableNumber number{};
    bool readable = true;  // the name record holds a 4-byte table number
};

class FileInspection {
  public:
    FileInspection() = default;
    ~FileInspection();
    FileInspection(const FileInspection&) = delete;
    FileInspection& operator=(const FileInspection&) = delete;

    // Opens the file for reading only, others may read and write. Answers 0 or the engine's
    // error code (36 when its header does not read). A second Open lets go of the first file.
    int Open(const std::string& fullPath, const std::string& owner);
    // True when the file holds no commit yet: empty, zeros, or a header that records none.
    bool unwritten() const { return unwritten_; }

    InspectedHeader header() const;
    // Reads the header of every page of the sections, through the redirections of a commit
    // under way, as the pages are read.
    InspectedPages pages();
    // The table-name records, in key order.
    std::vector<InspectedTable> tables();
    // The stored definition of a table, as its blocks hold it.
    DefinitionBlocks definitionBlocks(const TableNumber& table);
    // True when the stored definition of the table has the declared structure (names, pictures
    // and the like may differ, as an open allows).
    bool definitionMatches(const TableNumber& table, const TableDescriptors& declared);
    // The record whose key part equals `key`.
    std::optional<StoredRecord> find(std::span<const std::uint8_t> key);
    // Calls `visit` with every record above `after` in key order until it answers false. False
    // when the tree hands out a record that does not follow the one before (the walk stops).
    bool records(std::span<const std::uint8_t> after,
                 const std::function<bool(const StoredRecord&)>& visit);
    // The same, for the records whose key starts with `prefix`.
    bool recordsWith(std::span<const std::uint8_t> prefix,
                     const std::function<bool(const StoredRecord&)>& visit);
    // The verifier over pages and tree.
    VerifyReport verify();

    // The full path the engine opens for a file name (".TPS" added when it has none). Answers 0
    // or the engine's error code.
    static int CompleteName(const std::string& given, std::string& full);
    // The path by which the engine tells files apart.
    static std::string CanonicalPath(const std::string& path);

  private:
    void close();

    PhysicalFile* file_ = nullptr;
    bool unwritten_ = false;
};

}  // namespace tps
