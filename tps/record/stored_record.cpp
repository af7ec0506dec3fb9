// StoredRecord: making, copying and comparing records.
#include "tps/record/stored_record.h"

#include <cstring>

#include "tps/base/internal_error.h"

namespace tps {

StoredRecord StoredRecord::ForOverwrite(std::size_t keyLength, std::size_t dataLength) {
    // Each length alone is checked first so that the sum cannot wrap around.
    if (keyLength >= kRecordLengthLimit || dataLength >= kRecordLengthLimit ||
        keyLength + dataLength >= kRecordLengthLimit)
        InternalError(814);
    StoredRecord r;
    const std::size_t total = keyLength + dataLength;
    // A record of length 0 gets no block: its Data() stays null and the destructor has nothing to
    // free.
    if (total != 0) {
        r.bytes_ = new std::uint8_t[total];
        r.owned_ = true;
    }
    // Both lengths are below 15094 here, so the casts to 16 bits lose nothing.
    r.total_ = static_cast<std::uint16_t>(total);
    r.key_ = static_cast<std::uint16_t>(keyLength);
    return r;
}

// owned_ stays false, so destroying or overwriting the view never frees the caller's bytes.
StoredRecord StoredRecord::View(std::uint8_t* bytes, std::size_t keyLength,
                                std::size_t totalLength) noexcept {
    StoredRecord r;
    // Drops the pointer for length 0, keeping the rule that an empty record's Data() is null.
    if (totalLength != 0) r.bytes_ = bytes;
    r.total_ = static_cast<std::uint16_t>(totalLength);
    r.key_ = static_cast<std::uint16_t>(keyLength);
    return r;
}

StoredRecord MakeRecord(std::size_t keyLength, std::size_t dataLength) {
    StoredRecord r = StoredRecord::ForOverwrite(keyLength, dataLength);
    if (r.TotalLength() != 0) std::memset(r.Data(), 0, r.TotalLength());
    return r;
}

StoredRecord StoredRecord::FromBytes(std::size_t keyLength, std::span<const std::uint8_t> bytes) {
    // Checked first so that the subtraction below cannot wrap.
    if (keyLength > bytes.size()) InternalError(814);
    StoredRecord r = ForOverwrite(keyLength, bytes.size() - keyLength);
    if (!bytes.empty()) std::memcpy(r.Data(), bytes.data(), bytes.size());
    return r;
}

// The key's length is also the offset of the data: a key of 3 and data of 5 bytes fill positions 0
// to 2 and 3 to 7.
StoredRecord StoredRecord::FromParts(std::span<const std::uint8_t> key,
                                     std::span<const std::uint8_t> data) {
    StoredRecord r = ForOverwrite(key.size(), data.size());
    if (!key.empty()) std::memcpy(r.Data(), key.data(), key.size());
    if (!data.empty()) std::memcpy(r.Data() + key.size(), data.data(), data.size());
    return r;
}

StoredRecord CopyKeyPart(const StoredRecord& record) {
    StoredRecord r = StoredRecord::ForOverwrite(record.KeyLength(), 0);
    if (record.KeyLength() != 0) std::memcpy(r.Data(), record.Data(), record.KeyLength());
    return r;
}

// The copy owns its bytes even when `record` is a view, which is how RecordSet::MutableDataPart
// detaches a record from a shared block before a change.
StoredRecord CopyRecord(const StoredRecord& record) {
    StoredRecord r = StoredRecord::ForOverwrite(record.KeyLength(), record.DataLength());
    if (record.TotalLength() != 0) std::memcpy(r.Data(), record.Data(), record.TotalLength());
    return r;
}

// The key length counts too: key AB with data C differs from key A with data BC, though the bytes
// are the same. Unlike CompareKeys, this looks at the data part.
bool operator==(const StoredRecord& a, const StoredRecord& b) noexcept {
    return a.total_ == b.total_ && a.key_ == b.key_ &&
           (a.total_ == 0 || std::memcmp(a.Data(), b.Data(), a.total_) == 0);
}

}  // namespace tps
