// Reading a table's stored definition back: its definition records into the stream, the stream
// into its items, and the items into a FileDeclaration that opens the table through the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tps/record/field_descriptor.h"
#include "tps/record/record_keys.h"
#include "tps/table/file_declaration.h"

namespace tps {

class PhysicalFile;

struct StoredMemo {
    std::optional<std::string> externalName;
    std::optional<std::string> label;
    std::uint32_t size = 0;
    std::uint32_t flags = 0;
};

struct StoredKeyComponent {
    std::uint32_t field = 0;  // field number, from 0
    bool descending = false;
};

struct StoredKey {
    std::optional<std::string> externalName;
    std::optional<std::string> label;
    std::uint8_t flags = 0;  // key_flag bits
    std::vector<StoredKeyComponent> components;
};

// The items of a definition stream. Field descriptors carry what the stream holds: 16-bit
// offsets and sizes, the overlay flag and the field number; the parent of each field (the group
// it belongs to) is worked out when the declaration is made.
struct StoredDefinition {
    std::uint16_t version = 0;
    std::uint32_t recordLength = 0;
    std::vector<FieldDescriptor> fields;
    std::vector<StoredMemo> memos;
    std::vector<StoredKey> keys;
};

// The definition records of a table joined into the stream: blocks 0, 1, ... up to the first
// that is shorter than 512 bytes. `problems` says what does not look as the engine writes it:
// a missing block, a block longer than 512 bytes, blocks beyond the last, no closing short
// block. Empty stream and a problem when the table has no definition records at all.
struct DefinitionBlocks {
    std::vector<std::uint8_t> stream;
    std::size_t blocks = 0;  // definition records of the table, read or not
    std::vector<std::string> problems;
};
DefinitionBlocks ReadDefinitionBlocks(PhysicalFile& file, const TableNumber& table);

// Parses a stream into its items. Answers 0, or 47 (Invalid Record Declaration) with `problem`
// saying what is wrong: the stream ends inside an item, a text is not one the engine writes, a
// version other than 1 or 2, a key component naming no field, bytes after the last item.
[[nodiscard]] int ParseDefinition(std::span<const std::uint8_t> stream, StoredDefinition& out,
                                  std::string& problem);

// The FieldTable that expands into these field descriptors: groups rebuilt from the offsets
// (a field lies in the first element of the group before it that covers its offset), one
// dimension mark for every element count other than 1. `parents` receives for each field the
// index of its group, -1 for the record. Answers 0, or 47 with `problem` when the descriptors
// cannot come from any field table (the expansion of the result does not give them back).
[[nodiscard]] int RebuildFieldTable(const std::vector<FieldDescriptor>& fields,
                                    std::vector<std::uint8_t>& table, std::vector<int>& parents,
                                    std::string& problem);

// A declaration made from a stored definition. It owns everything the FileDeclaration refers to
// (field table, key and memo declarations with their texts and components, the record buffer)
// and frees the engine's state of it when destroyed; it refers to itself, so it is neither
// copied nor moved.
class DefinitionDeclaration {
  public:
    // `name` is the engine's file name ("file" or "file\!table"); `attributes` the file
    // attribute bits (the stream does not hold them: whether text is stored as OEM, for
    // example, is the caller's knowledge). Answers 0, or 47 with `problem` when the definition
    // cannot be declared (its expansion would not give the stored definition back, apart from
    // an empty name, which a declaration can only give as an absent one).
    [[nodiscard]] static int Make(StoredDefinition definition, std::string name,
                                  std::uint8_t attributes,
                                  std::unique_ptr<DefinitionDeclaration>& out,
                                  std::string& problem);

    ~DefinitionDeclaration();
    DefinitionDeclaration(const DefinitionDeclaration&) = delete;
    DefinitionDeclaration& operator=(const DefinitionDeclaration&) = delete;

    FileDeclaration& file() noexcept { return file_; }
    const StoredDefinition& definition() const noexcept { return definition_; }
    std::span<std::uint8_t> record() noexcept { return record_; }
    std::span<const std::uint8_t> fieldTable() const noexcept { return fieldTable_; }
    // The group each field belongs to (an index into the fields), -1 for the record.
    const std::vector<int>& parents() const noexcept { return parents_; }
    std::size_t keyCount() const noexcept { return keys_.size(); }
    std::size_t memoCount() const noexcept { return memos_.size(); }
    KeyDeclaration& key(std::size_t i) noexcept { return *keys_[i]; }
    MemoDeclaration& memo(std::size_t i) noexcept { return *memos_[i]; }

  private:
    DefinitionDeclaration() = default;

    StoredDefinition definition_;
    std::string name_;
    std::vector<std::uint8_t> fieldTable_;
    std::vector<int> parents_;
    std::vector<std::string> texts_;  // reserved once: views into it stay valid
    std::vector<std::vector<std::int32_t>> components_;
    std::vector<std::unique_ptr<KeyDeclaration>> keys_;
    std::vector<KeyDeclaration*> keyList_;
    std::vector<std::unique_ptr<MemoDeclaration>> memos_;
    std::vector<MemoDeclaration*> memoList_;
    std::vector<std::uint8_t> record_;
    FileDeclaration file_{};
};

}  // namespace tps
