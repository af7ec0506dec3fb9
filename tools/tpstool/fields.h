// The fields of a table as columns of an export: every stored field that is not a group or an
// overlay, one column per element of an array, named by its stored name without the prefix;
// and the text of a field's value in a record buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tps/entry/inspection.h"

namespace tpstool {

struct FieldColumn {
    std::string name;
    const tps::FieldDescriptor* field = nullptr;
    std::uint32_t offset = 0;  // of this element in the record buffer
    std::uint32_t size = 0;    // of one element
};

std::vector<FieldColumn> FieldColumns(const tps::StoredDefinition& definition,
                                      const std::vector<int>& parents);

// A value as text (UTF-8) and whether it is a number in JSON.
struct FieldValue {
    std::string text;
    bool number = false;
};
FieldValue ValueOf(const FieldColumn& column, std::span<const std::uint8_t> record);

// The name of a field type code ("STRING", "LONG", ...).
std::string TypeName(std::uint8_t type);

// Bytes as hexadecimal digits.
std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace tpstool
