// The catalog file's declaration and the typed view of its record.
#include "app/catalog_declaration.h"

#include <algorithm>
#include <vector>

#include "tps/entry/driver_entry.h"

namespace cantabox {

namespace {

// Describes the catalog to the file driver and reads and writes its record by field.
// CatalogDeclaration ties the keys, the memo, the field table and the record buffer together,
// largely by pointers into itself, and Catalog() keeps one such object per thread. CatalogRecord
// works directly on the record's bytes, finding a field's offset and size in kCatalogFields.
constexpr std::int32_t kByArtist[] = {kArtist, kTitle};
constexpr std::int32_t kByTitle[] = {kTitle, kArtist};
constexpr std::int32_t kByAlbum[] = {kAlbum, kArtist, kTitle};
constexpr std::int32_t kByMedia[] = {kMedia, kFileNumber, kTitle};
// Entry i belongs with entry i of kCatalogKeyNames, since the constructor pairs them by index.
constexpr std::array<std::span<const std::int32_t>, kCatalogKeyCount> kKeyComponents = {
    kByArtist, kByTitle, kByAlbum, kByMedia};

std::vector<std::uint8_t> BuildFieldTable() {
    tps::FieldTableBuilder table;
    for (const CatalogFieldInfo& f : kCatalogFields) {
        if (f.type == tps::field_type::kString)
            table.Text(f.offset, f.storedName, f.type, f.size);
        else
            table.Field(f.offset, f.storedName, f.type);
    }
    return table.Build();
}

const CatalogFieldInfo& Info(CatalogField field) {
    // Fields count from 1, so field 1 is entry 0; a value of 0 would index far outside the table.
    return kCatalogFields[static_cast<std::size_t>(field - 1)];
}

}  // namespace

std::span<const std::uint8_t> CatalogFieldTable() {
    static const std::vector<std::uint8_t> table = BuildFieldTable();
    return table;
}

// Many of the addresses stored here are those of this object's own members, so it must stay where
// it was built.
CatalogDeclaration::CatalogDeclaration() {
    for (int i = 0; i < kCatalogKeyCount; ++i) {
        tps::KeyDeclaration& k = keys_[i];
        k.label = kCatalogKeyNames[i];
        k.attributes = kCatalogKeyAttributes;
        k.components = kKeyComponents[i];
        k.file = &file_;
        keyList_[i] = &k;
    }
    notes_.label = kNotesName;
    notes_.flags = kNotesFlags;
    notes_.size = kNotesSize;
    memoList_[0] = &notes_;

    file_.name = kCatalogName;
    file_.attributes = kCatalogAttributes;
    file_.recordLength = kCatalogRecordLength;
    file_.fieldTable = CatalogFieldTable();
    file_.keys = keyList_;
    file_.memos = memoList_;
    file_.recordBuffer = record_;
}

CatalogDeclaration::~CatalogDeclaration() {
    tps::DiscardOpenFile(file_);
}

std::span<std::uint8_t> CatalogDeclaration::notesBuffer() noexcept {
    // Empty until a buffer has been set; the constructor sets none.
    if (notes_.buffer == nullptr) return {};
    return {notes_.buffer, notes_.size};
}

CatalogDeclaration& Catalog() {
    thread_local CatalogDeclaration instance;
    return instance;
}

// ---- CatalogRecord -------------------------------------------------------------------------

std::string CatalogRecord::Text(CatalogField field) const {
    const CatalogFieldInfo& f = Info(field);
    // A field of another type gives empty text, the same as a blank string field.
    if (f.type != tps::field_type::kString) return {};
    auto begin = bytes_.begin() + f.offset;
    auto end = begin + f.size;
    while (end != begin && *(end - 1) == ' ') --end;
    return std::string(begin, end);
}

void CatalogRecord::SetText(CatalogField field, std::string_view text) {
    const CatalogFieldInfo& f = Info(field);
    if (f.type != tps::field_type::kString) return;
    // Longer text is cut to the field's size without notice. Shorter text is padded with spaces:
    // "Abc" in a field of 6 gets three, which Text drops again.
    const std::size_t n = std::min<std::size_t>(text.size(), f.size);
    auto at = bytes_.begin() + f.offset;
    std::copy_n(text.begin(), n, at);
    std::fill(at + n, at + f.size, ' ');
}

std::int32_t CatalogRecord::ReleaseDate() const {
    const std::uint8_t* p = bytes_.data() + Info(kReleaseDate).offset;
    // The least significant byte comes first whatever the machine: bytes 0x10, 0x27, 0, 0 give
    // 0x2710, which is 10000.
    const std::uint32_t v = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                            (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
    return static_cast<std::int32_t>(v);
}

void CatalogRecord::SetReleaseDate(std::int32_t day) {
    std::uint8_t* p = bytes_.data() + Info(kReleaseDate).offset;
    const auto v = static_cast<std::uint32_t>(day);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void CatalogRecord::Clear() {
    for (const CatalogFieldInfo& f : kCatalogFields) {
        auto at = bytes_.begin() + f.offset;
        // Strings are cleared to spaces, not zero bytes, because Text trims only spaces; the
        // release date becomes 0.
        std::fill(at, at + f.size, f.type == tps::field_type::kString ? ' ' : 0);
    }
}

}  // namespace cantabox
