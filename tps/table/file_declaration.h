// FileDeclaration: the program's compiled description of one record file (texts, attributes,
// field table, keys, memos, record buffer, engine slot), and a builder for its field table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "tps/record/field_descriptor.h"

namespace tps {

class OpenFile;
struct KeyDescriptor;
struct MemoDescriptor;
struct FileDeclaration;

// Attribute bits of a file declaration.
namespace file_attribute {
inline constexpr std::uint8_t kKept02 = 0x02;     // copied, no effect
inline constexpr std::uint8_t kCreate = 0x04;     // CREATE allowed
inline constexpr std::uint8_t kKept08 = 0x08;     // copied, no effect
inline constexpr std::uint8_t kPerThread = 0x10;  // one instance per thread (the runtime's)
inline constexpr std::uint8_t kOem = 0x20;        // text stored in the OEM character set
}  // namespace file_attribute

// Attribute bits of a key declaration.
namespace key_attribute {
inline constexpr std::uint32_t kDuplicates = 0x01;
inline constexpr std::uint32_t kOptional = 0x02;
inline constexpr std::uint32_t kNoCase = 0x04;
inline constexpr std::uint32_t kKept08 = 0x08;
inline constexpr std::uint32_t kKept10 = 0x10;
inline constexpr std::uint32_t kIndex = 0x4000;  // an index, not kept up to date on every change
}  // namespace key_attribute

// Flag bits of a memo declaration; other bits are kept.
namespace memo_flag {
inline constexpr std::uint8_t kBinary = 0x02;  // no character-set conversion
inline constexpr std::uint8_t kBlob = 0x04;
}  // namespace memo_flag

// Bytes of a field table.
namespace field_table {
inline constexpr std::uint8_t kEnd = 0x00;        // ends a group
inline constexpr std::uint8_t kGroup = 0x16;      // the record, or a group field's type
inline constexpr std::uint8_t kDimension = 0x17;  // followed by a 32-bit element count
inline constexpr std::uint8_t kEntry = 0x18;      // starts a field entry
}  // namespace field_table

// Texts of a declaration are a reference and a length; an empty view (no reference or length 0)
// counts as absent. The engine copies them without trailing blanks.

// One key. The engine fills `engine` when it expands the file's declaration.
struct KeyDeclaration {
    std::string_view externalName;
    std::string_view label;
    KeyDescriptor* engine = nullptr;
    std::uint32_t attributes = 0;  // key_attribute bits
    // Field numbers counting from 1, negative for a descending component; the component count
    // is the list's length.
    std::span<const std::int32_t> components;
    FileDeclaration* file = nullptr;

    std::size_t componentCount() const noexcept { return components.size(); }
};

// One memo or blob. The engine fills `buffer` (size bytes) and `engine` when it expands the
// file's declaration.
struct MemoDeclaration {
    std::string_view externalName;
    std::string_view label;
    std::uint8_t* buffer = nullptr;
    MemoDescriptor* engine = nullptr;
    std::uint8_t flags = 0;  // memo_flag bits
    std::uint32_t size = 0;  // bytes of the memo buffer
};

// One record file as the program declares it. The key and memo counts are the lengths of their
// lists; a file without a list has none.
struct FileDeclaration {
    std::string_view name;        // file name, possibly "file\!table"
    std::string_view text3;       // kept, not interpreted
    std::string_view owner;       // a non-empty owner encrypts the file
    std::uint8_t attributes = 0;  // file_attribute bits
    std::uint32_t recordLength = 0;
    std::span<const std::uint8_t> fieldTable;  // the FieldTable byte list
    std::span<KeyDeclaration* const> keys;
    std::span<MemoDeclaration* const> memos;
    std::span<std::uint8_t> recordBuffer;  // at least recordLength bytes
    OpenFile* engine = nullptr;            // the engine's state, empty until it fills it

    std::size_t keyCount() const noexcept { return keys.size(); }
    std::size_t memoCount() const noexcept { return memos.size(); }
};

// Writes a FieldTable byte list: the record group, field entries (groups nested with Group and
// End), and the record's closing byte at Build.
//
//   FieldTableBuilder()
//       .Text(0, "PRE:NAME", field_type::kString, 20)
//       .Field(20, "PRE:COUNT", field_type::kLong)
//       .Build();
class FieldTableBuilder {
  public:
    using Dimensions = std::initializer_list<std::uint32_t>;

    FieldTableBuilder() { bytes_.push_back(field_table::kGroup); }

    // A field of a type without type bytes (BYTE, SHORT, LONG, DATE, REAL, ...).
    FieldTableBuilder& Field(std::uint32_t offset, std::string_view name, std::uint8_t type,
                             Dimensions dimensions = {});
    // STRING, CSTRING or PSTRING: size and picture.
    FieldTableBuilder& Text(std::uint32_t offset, std::string_view name, std::uint8_t type,
                            std::uint32_t size, std::string_view picture = {},
                            Dimensions dimensions = {});
    FieldTableBuilder& Decimal(std::uint32_t offset, std::string_view name, std::uint8_t size,
                               std::uint8_t places, Dimensions dimensions = {});
    FieldTableBuilder& PDecimal(std::uint32_t offset, std::string_view name, std::uint8_t size,
                                Dimensions dimensions = {});
    // Starts a group field; the following fields are its members until End.
    FieldTableBuilder& Group(std::uint32_t offset, std::string_view name,
                             Dimensions dimensions = {});
    FieldTableBuilder& End();

    // The byte list, with End for every group still open and the record's own.
    std::vector<std::uint8_t> Build() const;

  private:
    void Entry(std::uint32_t offset, std::string_view name, Dimensions dimensions,
               std::uint8_t type);
    void U32(std::uint32_t v);
    void Zstring(std::string_view text);

    std::vector<std::uint8_t> bytes_;
    std::size_t open_ = 1;  // groups not yet ended, the record's included
};

// ---- FieldTableBuilder (inline: the program's declarations use it without the engine) ------

inline void FieldTableBuilder::U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void FieldTableBuilder::Zstring(std::string_view text) {
    for (char c : text) {
        if (c == '\0') break;
        bytes_.push_back(static_cast<std::uint8_t>(c));
    }
    bytes_.push_back(0);
}

inline void FieldTableBuilder::Entry(std::uint32_t offset, std::string_view name,
                                     Dimensions dimensions, std::uint8_t type) {
    bytes_.push_back(field_table::kEntry);
    U32(offset);
    Zstring(name);
    for (std::uint32_t count : dimensions) {
        bytes_.push_back(field_table::kDimension);
        U32(count);
    }
    bytes_.push_back(type);
}

inline FieldTableBuilder& FieldTableBuilder::Field(std::uint32_t offset, std::string_view name,
                                                   std::uint8_t type, Dimensions dimensions) {
    Entry(offset, name, dimensions, type);
    return *this;
}

inline FieldTableBuilder& FieldTableBuilder::Text(std::uint32_t offset, std::string_view name,
                                                  std::uint8_t type, std::uint32_t size,
                                                  std::string_view picture, Dimensions dimensions) {
    Entry(offset, name, dimensions, type);
    U32(size);
    Zstring(picture);
    return *this;
}

inline FieldTableBuilder& FieldTableBuilder::Decimal(std::uint32_t offset, std::string_view name,
                                                     std::uint8_t size, std::uint8_t places,
                                                     Dimensions dimensions) {
    Entry(offset, name, dimensions, field_type::kDecimal);
    bytes_.push_back(size);
    bytes_.push_back(places);
    return *this;
}

inline FieldTableBuilder& FieldTableBuilder::PDecimal(std::uint32_t offset, std::string_view name,
                                                      std::uint8_t size, Dimensions dimensions) {
    Entry(offset, name, dimensions, field_type::kPDecimal);
    bytes_.push_back(size);
    bytes_.push_back(0);
    return *this;
}

inline FieldTableBuilder& FieldTableBuilder::Group(std::uint32_t offset, std::string_view name,
                                                   Dimensions dimensions) {
    Entry(offset, name, dimensions, field_table::kGroup);
    ++open_;
    return *this;
}

inline FieldTableBuilder& FieldTableBuilder::End() {
    if (open_ > 1) {
        bytes_.push_back(field_table::kEnd);
        --open_;
    }
    return *this;
}

inline std::vector<std::uint8_t> FieldTableBuilder::Build() const {
    std::vector<std::uint8_t> out = bytes_;
    out.insert(out.end(), open_, field_table::kEnd);
    return out;
}

}  // namespace tps
