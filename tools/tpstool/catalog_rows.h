// The catalog's songs as rows of an exchange file: the columns artist, title, album, media,
// file_number, release_date, notes; text in UTF-8, release dates in ISO form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/catalog_declaration.h"

namespace tpstool {

inline constexpr std::size_t kSongColumns = 7;
inline constexpr std::array<std::string_view, kSongColumns> kSongColumnNames = {
    "artist", "title", "album", "media", "file_number", "release_date", "notes"};
inline constexpr std::size_t kArtistColumn = 0;
inline constexpr std::size_t kTitleColumn = 1;
inline constexpr std::size_t kReleaseDateColumn = 5;
inline constexpr std::size_t kNotesColumn = 6;

// The catalog field of each text column (the first five).
inline constexpr std::array<cantabox::CatalogField, 5> kSongTextFields = {
    cantabox::kArtist, cantabox::kTitle, cantabox::kAlbum, cantabox::kMedia, cantabox::kFileNumber};

// One song in the record's own character set (Windows-1252), as it goes into the buffers.
struct Song {
    std::array<std::string, 5> texts;  // artist, title, album, media, file number
    std::int32_t releaseDate = 0;      // day number, 0: none
    std::string notes;
};

// The song in the calling thread's catalog buffers (after a read).
Song SongFromBuffers();
// Fills the catalog buffers with a song (texts padded with blanks).
void SongToBuffers(const Song& song);

// The row of a song as UTF-8 texts in column order; the date in ISO form, empty for none.
std::array<std::string, kSongColumns> SongRow(const Song& song);

// A row's texts (UTF-8) made into a song, every rule of the catalog checked: a text that is
// longer than its field, a character that Windows-1252 lacks, a date outside 1801-01-01 to
// 2099-12-31 or no date at all. False with `reason` ("artist is 21 characters long, ...").
bool SongFromRow(const std::array<std::string, kSongColumns>& row, Song& song, std::string& reason);

// The field size of a text column, and of notes.
std::size_t ColumnLimit(std::size_t column);

}  // namespace tpstool
