// Key value encoding, type by type, the empty test of optional keys, and index entries.
#include "tps/record/key_value.h"

#include <algorithm>
#include <cstring>

#include "runtime/char_tables.h"

namespace tps {

namespace {

// Turns record fields into bytes that sort in key order, and wraps them into index entries.
// BuildEntry sizes the entry with EntryKeyLength and has BuildEntryKeyPart fill the key part; that
// calls BuildKeyValue, which copies the stored bytes of one component after another into the
// destination and encodes them there in place. Sizing and writing both take their lengths from
// FieldLength, so they agree. IsEmptyForKey stands apart: BuildEntry does not consult it, so the
// caller has to ask first whether an optional key gets an entry at all.
std::size_t FieldLength(const KeyComponent& c) noexcept {
    return c.field == nullptr ? 0 : c.field->totalSize;
}

// Copies the field's stored bytes to `out` (n bytes); bytes beyond the record read as zero.
void CopyStored(const FieldDescriptor& f, std::span<const std::uint8_t> record, std::uint8_t* out,
                std::size_t n) noexcept {
    std::size_t have = 0;
    // Testing the offset first keeps the unsigned subtraction from wrapping. With offset 10, n 4
    // and a 12-byte record, 2 bytes are copied and 2 are set to zero.
    if (f.offset < record.size()) have = std::min(n, record.size() - f.offset);
    if (have != 0) std::memcpy(out, record.data() + f.offset, have);
    if (have < n) std::memset(out + have, 0, n - have);
}

// Upper-casing (case-insensitive keys), then conversion to OEM and the OEM collating table for
// OEM files, the ANSI collating table otherwise.
void FoldAndCollate(std::uint8_t* p, std::size_t n, bool noCase, bool oem) noexcept {
    // Upper-casing comes before the OEM conversion, while the bytes are still in the program's
    // character set. Collation comes last because it replaces characters by sort weights.
    if (noCase) rt::ToUpper(p, n);
    if (oem) {
        rt::AnsiToOem(p, n);
        for (std::size_t i = 0; i < n; ++i) p[i] = rt::OemCollate(p[i]);
    } else {
        for (std::size_t i = 0; i < n; ++i) p[i] = rt::AnsiCollate(p[i]);
    }
}

// Encodes one component of n bytes at p, from its stored bytes already there.
void EncodeComponent(const KeyComponent& c, std::uint8_t* p, std::size_t n, bool noCase,
                     bool oem) noexcept {
    // Inversion is decided here and in the cases below, but applied once at the end. For a
    // descending key a negative REAL or DECIMAL toggles it back to false, so the two reversals
    // cancel.
    bool invert = c.descending;
    switch (c.field->type) {
        case field_type::kString:
            FoldAndCollate(p, n, noCase, oem);
            break;
        case field_type::kCString: {
            const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, n));
            // Clears what follows the terminator, so equal strings with different leftovers get
            // equal keys. Without a terminator all n bytes count as text.
            if (end != nullptr) std::memset(p + (end - p), 0, n - (end - p));
            FoldAndCollate(p, n, noCase, oem);
            break;
        }
        case field_type::kPString: {
            // The count byte can name at most the bytes that follow it in the field.
            const std::size_t count = std::min<std::size_t>(p[0], n - 1);
            // The text moves over the count byte, since a leading count would sort by length
            // first. In a 5-byte field, 02 'A' 'B' 'x' 'y' becomes 'A' 'B' 0 0 0 before collation.
            std::memmove(p, p + 1, count);
            std::memset(p + count, 0, n - count);
            FoldAndCollate(p, n, noCase, oem);
            break;
        }
        case field_type::kShort:
        case field_type::kLong:
            // The low byte is stored first, so reversing puts the most significant byte in front.
            // Flipping the sign bit then places negatives below positives: a SHORT of -1 gives 7F
            // FF, and 1 gives 80 01.
            std::reverse(p, p + n);
            p[0] ^= 0x80;
            break;
        case field_type::kUShort:
        case field_type::kULong:
            std::reverse(p, p + n);
            break;
        case field_type::kSReal:
        case field_type::kReal:
            std::reverse(p, p + n);
            // After the reversal the sign is the top bit of p[0]. In an ascending key 1.0 as REAL
            // starts BF F0, -1.0 starts 40 0F and -2.0 starts 3F FF, which is their numeric order.
            if ((p[0] & 0x80) != 0)
                invert = !invert;  // negative: larger magnitudes sort lower
            else
                p[0] |= 0x80;
            break;
        case field_type::kDecimal:
            // The sign nibble is cleared before the inversion, so only digits take part in it.
            // First bytes 05 and F5 (plus and minus) become 85 and 7A in an ascending key.
            if ((p[0] & 0xF0) != 0) {  // the sign nibble marks a negative number
                p[0] &= 0x0F;
                invert = !invert;
            }
            p[0] ^= 0x80;
            break;
        default:  // BYTE, DATE, TIME, GROUP, ...: as stored
            break;
    }
    if (invert)
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(255 - p[i]);
}

// Looks at the stored bytes, not the encoded ones, so direction, case and collation have no
// influence on emptiness.
bool ComponentIsEmpty(const FieldDescriptor& f, std::span<const std::uint8_t> record) noexcept {
    const std::size_t n = f.totalSize;
    const std::size_t have = f.offset < record.size() ? std::min(n, record.size() - f.offset) : 0;
    // With nothing of the field inside the record, p stays at the start of the buffer instead of
    // being moved past its end; the tests below then read no byte through it.
    const std::uint8_t* p = record.data() + (have != 0 ? f.offset : 0);
    switch (f.type) {
        case field_type::kString:
        case field_type::kGroup:
            // Bytes beyond the record read as zero, which is not a space.
            return have == n && std::all_of(p, p + have, [](std::uint8_t b) { return b == ' '; });
        case field_type::kCString:
        case field_type::kPString:
            return n == 0 || have == 0 || p[0] == 0;
        default:
            return std::all_of(p, p + have, [](std::uint8_t b) { return b == 0; });
    }
}

}  // namespace

std::size_t KeyValueLength(const KeyDescriptor& key) noexcept {
    std::size_t n = 0;
    for (const KeyComponent& c : key.components) n += FieldLength(c);
    return n;
}

bool KeyFitsRecord(const KeyDescriptor& key, std::size_t recordLength) noexcept {
    for (const KeyComponent& c : key.components) {
        if (c.field == nullptr) return false;
        // The first comparison guarantees that the subtraction cannot wrap, and no sum of offset
        // and size is formed that could overflow. In a 100-byte record, offset 98 with size 4
        // fails because 4 > 2.
        if (c.field->offset > recordLength || c.field->totalSize > recordLength - c.field->offset)
            return false;
    }
    return true;
}

bool BuildKeyValue(const KeyDescriptor& key, std::span<const std::uint8_t> record, bool oem,
                   std::span<std::uint8_t> destination) noexcept {
    if (destination.size() < KeyValueLength(key)) return false;
    const bool noCase = key.IgnoresCase();
    std::uint8_t* p = destination.data();
    for (const KeyComponent& c : key.components) {
        const std::size_t n = FieldLength(c);
        // Also covers a component without a field, whose length is 0. EncodeComponent relies on
        // this: it dereferences the field and reads p[0].
        if (n == 0) continue;
        CopyStored(*c.field, record, p, n);
        EncodeComponent(c, p, n, noCase, oem);
        p += n;
    }
    return true;
}

// Components without a field are passed over, so an optional key with no usable component counts
// as empty for any record.
bool IsEmptyForKey(const KeyDescriptor& key, std::span<const std::uint8_t> record) noexcept {
    if (!key.IsOptional()) return false;
    for (const KeyComponent& c : key.components)
        if (c.field != nullptr && !ComponentIsEmpty(*c.field, record)) return false;
    return true;
}

std::size_t EntryKeyLength(const KeyDescriptor& key) noexcept {
    return kIndexValueOffset + KeyValueLength(key) + (key.AllowsDuplicates() ? kNumberLength : 0);
}

bool BuildEntryKeyPart(const TableNumber& table, const KeyDescriptor& key,
                       std::span<const std::uint8_t> record, const RecordNumber& recordNumber,
                       bool oem, std::span<std::uint8_t> destination) noexcept {
    const std::size_t valueLength = KeyValueLength(key);
    const std::size_t length =
        kIndexValueOffset + valueLength + (key.AllowsDuplicates() ? kNumberLength : 0);
    if (destination.size() < length) return false;
    PutNumber(destination.data() + kTableNumberOffset, table);
    destination[kRecordTypeOffset] = key.number;
    // The result can be ignored: the length check above makes the subspan exactly valueLength
    // bytes, which is all BuildKeyValue asks for.
    BuildKeyValue(key, record, oem, destination.subspan(kIndexValueOffset, valueLength));
    if (key.AllowsDuplicates())
        PutNumber(destination.data() + kIndexValueOffset + valueLength, recordNumber);
    return true;
}

StoredRecord BuildEntry(const TableNumber& table, const KeyDescriptor& key,
                        std::span<const std::uint8_t> record, const RecordNumber& recordNumber,
                        bool oem) {
    const std::size_t keyLength = EntryKeyLength(key);
    StoredRecord entry =
        StoredRecord::ForOverwrite(keyLength, key.AllowsDuplicates() ? 0 : kNumberLength);
    BuildEntryKeyPart(table, key, record, recordNumber, oem, entry.Key());
    // With duplicates the record number is already in the key part, which keeps entries of equal
    // value distinct; otherwise equal values give equal key parts.
    if (!key.AllowsDuplicates()) PutNumber(entry.DataPart().data(), recordNumber);
    return entry;
}

}  // namespace tps
