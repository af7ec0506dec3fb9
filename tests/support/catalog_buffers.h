// Test support: a song put into the calling thread's catalog record and memo buffers, as the
// program's own procedures would leave them before adding or changing the record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "app/catalog_declaration.h"
#include "tests/support/catalog_songs.h"

namespace testing_support {

// Puts the song's texts, release date and notes (blank-filled) into the thread's buffers.
inline void FillCatalogBuffers(const Song& s) {
    cantabox::CatalogRecord record(cantabox::Catalog().record());
    record.Clear();
    for (int i = 0; i < 5; ++i)
        record.SetText(static_cast<cantabox::CatalogField>(i + 1), s.texts[i]);
    record.SetReleaseDate(s.date);
    std::span<std::uint8_t> notes = cantabox::Catalog().notesBuffer();
    std::fill(notes.begin(), notes.end(), ' ');
    std::copy_n(s.notes.begin(), std::min(s.notes.size(), notes.size()), notes.begin());
}

}  // namespace testing_support
