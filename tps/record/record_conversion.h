// The character set of a record's text fields: a file with the OEM attribute stores them in the
// OEM character set, so they are converted on the way to the file and back.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tps/record/field_descriptor.h"

namespace tps {

// Converts the text fields (STRING, CSTRING, and PSTRING after its count byte) of a record in
// place. Fields over other storage are left to the field that holds it, so no byte is
// converted twice.
void RecordToOem(std::span<const FieldDescriptor> fields, std::span<uint8_t> record);
void RecordFromOem(std::span<const FieldDescriptor> fields, std::span<uint8_t> record);

}  // namespace tps
