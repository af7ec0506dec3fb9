// Expanding a program's file declaration into the engine's field, key and memo descriptors,
// with every check of the declaration's limits and types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tps/record/field_descriptor.h"
#include "tps/record/key_descriptor.h"
#include "tps/table/file_declaration.h"
#include "tps/table/memo_descriptor.h"

namespace tps {

// Limits of a declaration.
inline constexpr std::uint32_t kMaxRecordLength = 64000;
inline constexpr std::size_t kMaxKeys = 240;
inline constexpr std::size_t kMaxMemos = 255;
inline constexpr std::uint32_t kMaxMemoSize = 64000;
inline constexpr std::uint32_t kMaxTextSize = 64000;
inline constexpr std::size_t kMaxDimensions = 4;

// The engine's attribute bits of a table, from the declaration's bits in other positions; the
// per-thread bit belongs to the runtime and is left out.
namespace table_attribute {
inline constexpr std::uint8_t kKept01 = 0x01;  // declaration bit 0x02
inline constexpr std::uint8_t kCreate = 0x02;  // declaration bit 0x04
inline constexpr std::uint8_t kKept04 = 0x04;  // declaration bit 0x08
inline constexpr std::uint8_t kOem = 0x10;     // declaration bit 0x20
}  // namespace table_attribute

std::uint8_t TableAttributes(std::uint8_t declared) noexcept;

// A declared text as the engine keeps it: cut at a zero byte, trailing blanks dropped; none
// when the declaration gives no text (no reference or length 0).
std::optional<std::string> CopyDeclaredText(std::string_view text);

// The descriptors of one declaration. Key components point into `fields`, and the
// declaration's key and memo slots and memo buffers point into `keys` and `memos`: moving
// keeps every element where it is, copying is not allowed. Destroying the descriptors empties
// the declaration's slots that still refer to them.
class TableDescriptors {
  public:
    TableDescriptors() = default;
    ~TableDescriptors() { Unbind(); }
    TableDescriptors(TableDescriptors&& other) noexcept;
    TableDescriptors& operator=(TableDescriptors&& other) noexcept;
    TableDescriptors(const TableDescriptors&) = delete;
    TableDescriptors& operator=(const TableDescriptors&) = delete;

    std::string name;   // the declared file name
    std::string owner;  // empty: not encrypted
    std::string text3;
    std::uint8_t attributes = 0;  // table_attribute bits
    std::uint32_t recordLength = 0;
    std::vector<FieldDescriptor> fields;
    std::vector<KeyDescriptor> keys;
    std::vector<MemoDescriptor> memos;
    FileDeclaration* declaration = nullptr;  // whose slots refer to these descriptors

    bool CreateAllowed() const noexcept { return (attributes & table_attribute::kCreate) != 0; }
    bool IsOem() const noexcept { return (attributes & table_attribute::kOem) != 0; }

    // Points the declaration's key and memo slots and memo buffers at these descriptors.
    void Bind(FileDeclaration& declaration) noexcept;
    // Empties the declaration's slots and memo buffers that refer to these descriptors.
    void Unbind() noexcept;
};

// Expands the declaration. On success (0) `result` holds the descriptors and every key and
// memo declaration refers to its descriptor and every memo declaration to its buffer. Errors:
// 47 Invalid Record Declaration, 75 Invalid Field Type Descriptor, 79 Unsupported Data Type In
// File, 8 Insufficient Memory; then neither `result` nor the declaration is changed.
[[nodiscard]] int ExpandDeclaration(FileDeclaration& declaration, TableDescriptors& result);

// The steps of the expansion, each filling its list as far as it gets; an error leaves the
// part built so far in the list (the expansion then discards it).

// The field walk of a FieldTable.
[[nodiscard]] int ExpandFields(std::span<const std::uint8_t> fieldTable,
                               std::vector<FieldDescriptor>& fields);
// The keys, whose components point into `fields`. A component on an array gives 75 after all
// components of that key are filled; the keys after it are not.
[[nodiscard]] int ExpandKeys(const FileDeclaration& declaration,
                             const std::vector<FieldDescriptor>& fields,
                             std::vector<KeyDescriptor>& keys);
// The memos, each with its buffer of spaces.
[[nodiscard]] int ExpandMemos(const FileDeclaration& declaration,
                              std::vector<MemoDescriptor>& memos);

}  // namespace tps
