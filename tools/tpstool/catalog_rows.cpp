// Songs between the catalog's buffers and the rows of CSV and JSON files.
#include "tools/tpstool/catalog_rows.h"

#include <algorithm>

#include "runtime/date.h"
#include "tools/tpstool/text.h"

namespace tpstool {

// Carries a song between the catalog's blank-padded buffers, a Song without the padding of its
// notes, and a row of UTF-8 texts. Outward the path is SongFromBuffers, then SongRow; inward it is
// SongFromRow, then SongToBuffers. The checks all sit in SongFromRow, while SongToBuffers just
// cuts notes that are too long. ColumnLimit supplies the sizes for them: the catalog's fields
// count from 1, hence the subtraction, and the release date has no size and gives 0.
std::size_t ColumnLimit(std::size_t column) {
    if (column == kNotesColumn) return cantabox::kNotesSize;
    if (column < kSongTextFields.size())
        return cantabox::kCatalogFields[static_cast<std::size_t>(kSongTextFields[column] - 1)].size;
    return 0;
}

Song SongFromBuffers() {
    cantabox::CatalogDeclaration& c = cantabox::Catalog();
    const cantabox::CatalogRecord record(c.record());
    Song s;
    for (std::size_t i = 0; i < kSongTextFields.size(); ++i)
        s.texts[i] = record.Text(kSongTextFields[i]);
    s.releaseDate = record.ReleaseDate();
    const std::span<std::uint8_t> notes = c.notesBuffer();
    // The buffer comes padded to its full size. Notes of nothing but blanks run down to 0 and give
    // an empty text.
    std::size_t end = notes.size();
    while (end > 0 && notes[end - 1] == ' ') --end;
    s.notes.assign(notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(end));
    return s;
}

void SongToBuffers(const Song& song) {
    cantabox::CatalogDeclaration& c = cantabox::Catalog();
    cantabox::CatalogRecord record(c.record());
    record.Clear();
    for (std::size_t i = 0; i < kSongTextFields.size(); ++i)
        record.SetText(kSongTextFields[i], song.texts[i]);
    record.SetReleaseDate(song.releaseDate);
    const std::span<std::uint8_t> notes = c.notesBuffer();
    // Blanks first, since the copy writes only the song's own bytes and would leave the end of
    // longer notes standing.
    std::fill(notes.begin(), notes.end(), ' ');
    std::copy_n(song.notes.begin(), std::min(song.notes.size(), notes.size()), notes.begin());
}

std::array<std::string, kSongColumns> SongRow(const Song& song) {
    std::array<std::string, kSongColumns> row;
    for (std::size_t i = 0; i < kSongTextFields.size(); ++i) row[i] = AnsiToUtf8(song.texts[i]);
    row[kReleaseDateColumn] = rt::IsoDate(song.releaseDate);
    row[kNotesColumn] = AnsiToUtf8(song.notes);
    return row;
}

bool SongFromRow(const std::array<std::string, kSongColumns>& row, Song& song,
                 std::string& reason) {
    // Filled aside and moved out at the very end, so a refused row leaves the caller's song as it
    // was.
    Song s;
    for (std::size_t i = 0; i < kSongColumns; ++i) {
        const std::string name(kSongColumnNames[i]);
        if (i == kReleaseDateColumn) {
            std::string why;
            if (!rt::ParseIsoDate(row[i], s.releaseDate, why)) {
                reason = name + " \"" + row[i] + "\" " + why;
                return false;
            }
            continue;
        }
        std::string ansi, why;
        if (!Utf8ToAnsi(row[i], ansi, why)) {
            reason = name + " " + why;
            return false;
        }
        // Trailing blanks are the field's padding, not part of its value: they are not kept
        // by the file and do not count against the field's size.
        while (!ansi.empty() && ansi.back() == ' ') ansi.pop_back();
        // Measured after the conversion, where a character is one byte. In UTF-8 an accented
        // letter would count as two.
        const std::size_t limit = ColumnLimit(i);
        if (ansi.size() > limit) {
            reason = name + " is " + std::to_string(ansi.size()) + " characters long, at most " +
                     std::to_string(limit) + " fit";
            return false;
        }
        if (i == kNotesColumn)
            s.notes = std::move(ansi);
        else
            s.texts[i] = std::move(ansi);
    }
    song = std::move(s);
    return true;
}

}  // namespace tpstool
