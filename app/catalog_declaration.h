// The catalog file's declaration: the song record of six fields, its four keys and the Notes
// memo, one instance per thread, and a typed view of the record buffer.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tps/record/field_descriptor.h"
#include "tps/table/file_declaration.h"

namespace cantabox {

inline constexpr std::string_view kCatalogLabel = "Cantabox";  // the file's name in messages
inline constexpr std::string_view kCatalogName = "CANTABOX";   // as declared
// CREATE allowed, per thread, OEM, and 0x08 (carried along, no effect).
inline constexpr std::uint8_t kCatalogAttributes = 0x3C;
inline constexpr std::uint32_t kCatalogRecordLength = 94;
inline constexpr std::uint32_t kNotesSize = 1000;

// Field numbers, counting from 1 in declaration order.
enum CatalogField : int {
    kArtist = 1,
    kTitle = 2,
    kAlbum = 3,
    kMedia = 4,
    kFileNumber = 5,
    kReleaseDate = 6,
};
inline constexpr int kCatalogFieldCount = 6;

struct CatalogFieldInfo {
    std::string_view storedName;
    std::uint8_t type;
    std::uint32_t offset;
    std::uint32_t size;
    std::string_view picture;  // display picture of the browse and the form
};

// The six fields in declaration order (index = field number - 1).
inline constexpr std::array<CatalogFieldInfo, kCatalogFieldCount> kCatalogFields = {{
    {"CBX:ARTIST", tps::field_type::kString, 0, 20, "@s20"},
    {"CBX:TITLE", tps::field_type::kString, 20, 20, "@s20"},
    {"CBX:ALBUM", tps::field_type::kString, 40, 20, "@s20"},
    {"CBX:MEDIA", tps::field_type::kString, 60, 20, "@s20"},
    {"CBX:FILENUMBER", tps::field_type::kString, 80, 10, "@s10"},
    {"CBX:RELEASEDATE", tps::field_type::kLong, 90, 4, "@d2"},
}};

// Key numbers (positions in the declaration, from 0).
enum CatalogKey : int {
    kSongsByArtist = 0,
    kSongsByTitle = 1,
    kSongsByAlbum = 2,
    kSongsByMedia = 3,
};
inline constexpr int kCatalogKeyCount = 4;

inline constexpr std::array<std::string_view, kCatalogKeyCount> kCatalogKeyNames = {
    "CBX:SONGSBYARTIST", "CBX:SONGSBYTITLE", "CBX:SONGSBYALBUM", "CBX:SONGSBYMEDIA"};
// Duplicates allowed, case ignored.
inline constexpr std::uint32_t kCatalogKeyAttributes = 0x05;

inline constexpr std::string_view kNotesName = "CBX:NOTES";
inline constexpr std::uint8_t kNotesFlags = 0x01;

// The catalog's FieldTable byte list (the same for every instance). The stored pictures are
// empty: display pictures belong to the windows.
std::span<const std::uint8_t> CatalogFieldTable();

// One instance of the catalog declaration: the file, its keys and memo declarations and its
// record buffer. The memo buffer is the engine's, reachable once it has expanded the
// declaration. Refers to itself, so it is neither copied nor moved. Destroying it (a thread's
// instance at the thread's end) frees the engine's state of it first.
class CatalogDeclaration {
  public:
    CatalogDeclaration();
    ~CatalogDeclaration();
    CatalogDeclaration(const CatalogDeclaration&) = delete;
    CatalogDeclaration& operator=(const CatalogDeclaration&) = delete;

    tps::FileDeclaration& file() noexcept { return file_; }
    tps::KeyDeclaration& key(CatalogKey which) noexcept { return keys_[which]; }
    tps::MemoDeclaration& notes() noexcept { return notes_; }
    std::span<std::uint8_t, kCatalogRecordLength> record() noexcept { return record_; }
    // The Notes buffer, empty until the engine has filled the memo declaration.
    std::span<std::uint8_t> notesBuffer() noexcept;

  private:
    std::array<std::uint8_t, kCatalogRecordLength> record_{};
    std::array<tps::KeyDeclaration, kCatalogKeyCount> keys_{};
    std::array<tps::KeyDeclaration*, kCatalogKeyCount> keyList_{};
    tps::MemoDeclaration notes_{};
    std::array<tps::MemoDeclaration*, 1> memoList_{};
    tps::FileDeclaration file_{};
};

// The calling thread's instance of the catalog declaration.
CatalogDeclaration& Catalog();

// Typed access to the six fields of a catalog record buffer. Text fields are blank padded:
// reading drops the trailing blanks, writing pads with blanks or cuts to the field's size.
class CatalogRecord {
  public:
    explicit CatalogRecord(std::span<std::uint8_t, kCatalogRecordLength> bytes) : bytes_(bytes) {}

    std::string Text(CatalogField field) const;
    void SetText(CatalogField field, std::string_view text);

    std::string Artist() const { return Text(kArtist); }
    std::string Title() const { return Text(kTitle); }
    std::string Album() const { return Text(kAlbum); }
    std::string Media() const { return Text(kMedia); }
    std::string FileNumber() const { return Text(kFileNumber); }
    void SetArtist(std::string_view v) { SetText(kArtist, v); }
    void SetTitle(std::string_view v) { SetText(kTitle, v); }
    void SetAlbum(std::string_view v) { SetText(kAlbum, v); }
    void SetMedia(std::string_view v) { SetText(kMedia, v); }
    void SetFileNumber(std::string_view v) { SetText(kFileNumber, v); }

    // The release date as a day number; 0: no date.
    std::int32_t ReleaseDate() const;
    void SetReleaseDate(std::int32_t day);

    // Blank texts and no date.
    void Clear();

  private:
    std::span<std::uint8_t, kCatalogRecordLength> bytes_;
};

}  // namespace cantabox
