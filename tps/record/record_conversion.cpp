// Converting a record's text fields between the program's and the OEM character set.
#include "tps/record/record_conversion.h"

#include "runtime/char_tables.h"

namespace tps {
namespace {

// Converts the text of a record in place, one array element after another, with the direction
// supplied by RecordToOem or RecordFromOem as a callable. Both share the same selection of fields
// and bytes, so they touch exactly the same ranges.
template <typename Convert>
void ConvertTextFields(std::span<const FieldDescriptor> fields, std::span<uint8_t> record,
                       Convert convert) {
    for (const FieldDescriptor& field : fields) {
        if (field.overlay) continue;
        size_t skip = 0;
        switch (field.type) {
            case field_type::kString:
            case field_type::kCString:
                break;
            case field_type::kPString:
                skip = 1;  // the count byte is a number
                break;
            default:
                continue;
        }
        // The guard avoids dividing by zero; with no elements the loop below does not run either.
        // A PSTRING field of 30 bytes with 3 elements has 10-byte elements, and element 1 converts
        // bytes 11 to 19 of the field.
        const size_t element = field.elementCount ? field.totalSize / field.elementCount : 0;
        for (uint32_t e = 0; e < field.elementCount; ++e) {
            size_t start = field.offset + e * element + skip;
            size_t end = field.offset + (e + 1) * element;
            // An element that reaches past the record is left out whole, not converted in part.
            // The second test drops elements without text, such as a 1-byte PSTRING.
            if (end > record.size() || start >= end) continue;
            convert(record.data() + start, end - start);
        }
    }
}

}  // namespace

void RecordToOem(std::span<const FieldDescriptor> fields, std::span<uint8_t> record) {
    ConvertTextFields(fields, record, [](uint8_t* p, size_t n) { rt::AnsiToOem(p, n); });
}

void RecordFromOem(std::span<const FieldDescriptor> fields, std::span<uint8_t> record) {
    ConvertTextFields(fields, record, [](uint8_t* p, size_t n) { rt::OemToAnsi(p, n); });
}

}  // namespace tps
