// Export columns of a table's fields and the text of their values.
#include "tools/tpstool/fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "tools/tpstool/text.h"
#include "tools/tpstool/tool.h"

namespace tpstool {
namespace {

namespace ft = tps::field_type;

// At most this many columns come from one field (an array).
constexpr std::size_t kMaxElements = 65536;

// Builds the value from the last byte down, so the first byte ends up lowest: the bytes 34 12 give
// 0x1234. Testing before the decrement lets the unsigned counter stop at zero. More than eight
// bytes would push the high ones out of the result.
std::uint64_t Unsigned(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

std::string Trimmed(std::string s, char pad) {
    while (!s.empty() && s.back() == pad) s.pop_back();
    return s;
}

// Reads packed digits, two to a byte, except that the high half of the first byte is the sign. The
// bytes 10 12 34 with two places give the digits 01234, split into 012 and 34, and so "-12.34". A
// half above 9 clears ok and yields an empty text, which the caller must replace.
std::string Decimal(const std::uint8_t* p, std::size_t size, int places, bool& ok) {
    ok = true;
    if (size == 0) return "0";
    std::string digits;
    for (std::size_t i = 0; i < size; ++i) {
        const int hi = p[i] >> 4, lo = p[i] & 15;
        if (i != 0) {
            if (hi > 9) ok = false;
            digits.push_back(static_cast<char>('0' + hi));
        }
        if (lo > 9) ok = false;
        digits.push_back(static_cast<char>('0' + lo));
    }
    if (!ok) return {};
    // Every sign half other than zero means negative; it is not checked as a digit.
    const bool negative = (p[0] >> 4) != 0;
    while (static_cast<int>(digits.size()) <= places) digits.insert(digits.begin(), '0');
    // The zeros put in front above leave at least one digit before the point: 5 with two places
    // becomes 005 and then "0.05".
    std::string whole = digits.substr(0, digits.size() - static_cast<std::size_t>(places));
    const std::string fraction = digits.substr(whole.size());
    while (whole.size() > 1 && whole[0] == '0') whole.erase(whole.begin());
    std::string out = whole;
    if (!fraction.empty()) out += "." + fraction;
    // A zero with the sign set is written without the minus.
    const bool zero = out.find_first_not_of("0.") == std::string::npos;
    return negative && !zero ? "-" + out : out;
}

// The callers pass 9 digits for a float and 17 for a double, enough to read back the same value.
// The finite flag becomes the number flag of the field, because JSON has no number for nan or an
// infinity.
std::string Real(double v, int digits, bool& finite) {
    finite = std::isfinite(v);
    if (!finite) return std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
    return buffer;
}

}  // namespace

// Each column keeps a pointer into definition.fields, so the definition must outlive the columns
// and its field list must not change. An entry of parents is the index of the enclosing group,
// negative for none; following the entries must come to an end.
std::vector<FieldColumn> FieldColumns(const tps::StoredDefinition& definition,
                                      const std::vector<int>& parents) {
    std::vector<FieldColumn> columns;
    std::set<std::string> used;
    const auto& fields = definition.fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const tps::FieldDescriptor& f = fields[i];
        if (f.type == ft::kGroup || f.overlay) continue;
        struct Dim {
            std::uint32_t count, stride;
        };
        std::vector<Dim> dims;
        // Walks from the innermost group outwards and inserts at the front, so the outermost
        // dimension comes first. A group of 60 bytes with 3 elements adds the stride 20; a group
        // that does not repeat adds no subscript.
        for (int p = i < parents.size() ? parents[i] : -1; p >= 0;
             p = static_cast<std::size_t>(p) < parents.size() ? parents[static_cast<std::size_t>(p)]
                                                              : -1) {
            const tps::FieldDescriptor& g = fields[static_cast<std::size_t>(p)];
            if (g.elementCount > 1)
                dims.insert(dims.begin(), {g.elementCount, g.totalSize / g.elementCount});
        }
        // A count of zero must not reach the division; such a field gets no column.
        const std::uint32_t elementSize = f.elementCount == 0 ? 0 : f.totalSize / f.elementCount;
        if (f.elementCount == 0) continue;
        if (f.elementCount > 1) dims.push_back({f.elementCount, elementSize});

        std::string base = WithoutPrefix(f.name);
        if (base.empty()) base = "FIELD" + std::to_string(f.fieldNumber + 1);
        // A name already taken gets the field's number counted from one: a second NAME with
        // fieldNumber 4 becomes NAME_5.
        if (used.count(base)) base += "_" + std::to_string(f.fieldNumber + 1);
        used.insert(base);

        std::size_t total = 1;
        // Starts at 1, so a field without dimensions still gives one column. Limiting after every
        // factor also keeps the next product small.
        for (const Dim& d : dims) total = std::min<std::size_t>(total * d.count, kMaxElements);
        for (std::size_t k = 0; k < total; ++k) {
            // Element k, the last dimension counting fastest.
            std::vector<std::uint32_t> index(dims.size(), 0);
            std::size_t rest = k;
            // With the counts 2 and 3, element 4 gives the last index 4 % 3 = 1 and leaves 1 for
            // the first, so the name ends in [2][2].
            for (std::size_t d = dims.size(); d-- > 0;) {
                index[d] = static_cast<std::uint32_t>(rest % dims[d].count);
                rest /= dims[d].count;
            }
            FieldColumn c;
            c.field = &f;
            c.size = elementSize;
            c.offset = f.offset;
            c.name = base;
            for (std::size_t d = 0; d < dims.size(); ++d) {
                c.offset += index[d] * dims[d].stride;
                c.name += "[" + std::to_string(index[d] + 1) + "]";
            }
            columns.push_back(std::move(c));
        }
    }
    return columns;
}

// Works on a copy of exactly column.size bytes, so a short record needs no special case in the
// types below. The number flag stays false unless a case sets it.
FieldValue ValueOf(const FieldColumn& column, std::span<const std::uint8_t> record) {
    // Bytes beyond the record read as zero, as the engine reads them.
    std::vector<std::uint8_t> bytes(column.size, 0);
    if (column.offset < record.size()) {
        const std::size_t have = std::min<std::size_t>(column.size, record.size() - column.offset);
        if (have != 0) std::memcpy(bytes.data(), record.data() + column.offset, have);
    }
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    FieldValue v;
    switch (column.field->type) {
        case ft::kString:
            // Only blanks at the end are padding; those in front belong to the text. They are
            // removed from the stored bytes, before the conversion.
            v.text = AnsiToUtf8(Trimmed(std::string(bytes.begin(), bytes.end()), ' '));
            break;
        case ft::kCString: {
            // Without a zero byte the search returns the end, and the whole field is the text.
            const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
            v.text = AnsiToUtf8(std::string(bytes.begin(), end));
            break;
        }
        case ft::kPString: {
            // The length byte is limited to the room behind it: 200 in a field of 11 bytes gives
            // 10 characters.
            const std::size_t count = n == 0 ? 0 : std::min<std::size_t>(p[0], n - 1);
            v.text = AnsiToUtf8(std::string(
                bytes.begin() + 1, bytes.begin() + 1 + static_cast<std::ptrdiff_t>(count)));
            break;
        }
        case ft::kByte:
        case ft::kUShort:
        case ft::kULong:
            v.text = std::to_string(Unsigned(p, n));
            v.number = true;
            break;
        case ft::kShort:
            // The cast brings back the sign: FE FF is read as 65534 and becomes -2.
            v.text = std::to_string(static_cast<std::int16_t>(Unsigned(p, 2)));
            v.number = true;
            break;
        case ft::kLong:
            v.text = std::to_string(static_cast<std::int32_t>(Unsigned(p, 4)));
            v.number = true;
            break;
        case ft::kSReal: {
            float f = 0;
            std::memcpy(&f, p, sizeof f);
            v.text = Real(f, 9, v.number);
            break;
        }
        case ft::kReal: {
            double d = 0;
            std::memcpy(&d, p, sizeof d);
            v.text = Real(d, 17, v.number);
            break;
        }
        case ft::kDecimal: {
            bool ok = true;
            v.text = Decimal(p, n, column.field->decimalPlaces, ok);
            v.number = ok;
            // The raw bytes are shown so that a damaged value stays visible, as text and not as a
            // number.
            if (!ok) v.text = "not a decimal: " + HexBytes(bytes);
            break;
        }
        default:
            // Types without a case of their own, dates and times among them, come out as their
            // bytes in hexadecimal.
            v.text = HexBytes(bytes);
            break;
    }
    return v;
}

std::string TypeName(std::uint8_t type) {
    switch (type) {
        case ft::kByte:
            return "BYTE";
        case ft::kShort:
            return "SHORT";
        case ft::kUShort:
            return "USHORT";
        case ft::kDate:
            return "DATE";
        case ft::kTime:
            return "TIME";
        case ft::kLong:
            return "LONG";
        case ft::kULong:
            return "ULONG";
        case ft::kSReal:
            return "SREAL";
        case ft::kReal:
            return "REAL";
        case ft::kDecimal:
            return "DECIMAL";
        case ft::kPDecimal:
            return "PDECIMAL";
        case ft::kBasicSingle:
            return "BFLOAT4";
        case ft::kBasicDouble:
            return "BFLOAT8";
        case ft::kString:
            return "STRING";
        case ft::kCString:
            return "CSTRING";
        case ft::kPString:
            return "PSTRING";
        case ft::kGroup:
            return "GROUP";
        default: {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "type 0x%02X", type);
            return buffer;
        }
    }
}

// Two capital digits for each byte with nothing between them: 0A FF gives "0AFF".
std::string HexBytes(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

}  // namespace tpstool
