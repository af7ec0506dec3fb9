// KeyDescriptor: one key of a table (its number, components and flags) as the key builder and
// the record tree use it, and the key flag bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tps/record/field_descriptor.h"

namespace tps {

struct KeyDeclaration;

// Key flag bits.
namespace key_flag {
inline constexpr std::uint8_t kDuplicates = 0x01;  // the record number is part of the key part
inline constexpr std::uint8_t kOptional = 0x02;    // all-empty components: no entry is stored
inline constexpr std::uint8_t kNoCase = 0x04;      // text components are upper-cased first
inline constexpr std::uint8_t kKept08 = 0x08;      // kept and stored, no meaning here
inline constexpr std::uint8_t kKept10 = 0x10;      // kept and stored, no meaning here
inline constexpr std::uint8_t kIndex = 0x20;       // static index, brought up to date by BUILD
inline constexpr std::uint8_t kDynamic = 0x40;  // dynamic index (with kIndex), in a file of its own
}  // namespace key_flag

// One component of a key: a field of the record and its direction.
struct KeyComponent {
    const FieldDescriptor* field = nullptr;  // owned by the same table's field descriptors
    bool descending = false;
};

// One key, its position in the table's key list being its number. The field descriptors that
// the components point to must outlive it.
struct KeyDescriptor {
    std::uint8_t number = 0;  // key number from 0; the byte after the table number in entries
    std::optional<std::string> externalName;  // none: not declared
    std::optional<std::string> label;
    std::vector<KeyComponent> components;
    std::uint8_t flags = 0;                       // key_flag bits
    const KeyDeclaration* declaration = nullptr;  // the program's declaration of the key

    // Owner file, index file, index handle and statistics cursor are added by the engine's
    // open-file layer.

    bool AllowsDuplicates() const noexcept { return (flags & key_flag::kDuplicates) != 0; }
    bool IsOptional() const noexcept { return (flags & key_flag::kOptional) != 0; }
    bool IgnoresCase() const noexcept { return (flags & key_flag::kNoCase) != 0; }
    bool IsIndex() const noexcept { return (flags & key_flag::kIndex) != 0; }
    bool IsDynamic() const noexcept { return (flags & key_flag::kDynamic) != 0; }
};

}  // namespace tps
