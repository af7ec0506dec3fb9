// Test support: the songs of a catalog file read through the engine with a declaration of the
// test's own (in Artist order), and songs written into it, for tests that check what the
// program left in the file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "runtime/run_token.h"
#include "tests/helpers/station_catalog.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/transaction_statements.h"

namespace testing_support {

// Every song of the file at `path` in Artist order; `error` gets the first error (0: none).
inline std::vector<Song> SongsInFile(const std::string& path, int* error = nullptr) {
    rt::RunTokenHolder token;  // the GUI thread of a window test holds none
    StationCatalog c(path);
    std::vector<Song> songs;
    tps::files::Open(c.declaration, tps::files::kReadOnlyDenyNone);
    int first = rt::ErrorCode();
    if (first == 0) {
        tps::files::Set(c.key(0));
        for (;;) {
            tps::files::Next(c.declaration);
            if (rt::ErrorCode() != 0) break;
            songs.push_back(FromBuffers(c));
        }
        tps::files::Close(c.declaration);
    }
    if (error != nullptr) *error = first;
    return songs;
}

// Adds the songs to the file at `path`; answers the first error (0: none).
inline int AddSongs(const std::string& path, const std::vector<Song>& songs) {
    rt::RunTokenHolder token;  // the GUI thread of a window test holds none
    StationCatalog c(path);
    tps::files::Open(c.declaration);
    if (rt::ErrorCode() != 0) return rt::ErrorCode();
    int first = 0;
    for (const Song& s : songs) {
        FillBuffers(c, s);
        tps::files::Add(c.declaration);
        if (first == 0) first = rt::ErrorCode();
    }
    tps::files::Close(c.declaration);
    return first;
}

// Adds the songs to the file at `path` in one transaction, making the file first where there is
// none; fails the test at the first error.
inline void AddSongsInOneTransaction(const std::string& path, const std::vector<Song>& songs) {
    rt::RunTokenHolder token;  // the GUI thread of a window test holds none
    StationCatalog c(path);
    tps::files::Open(c.declaration);
    if (rt::ErrorCode() == 2) {
        tps::files::Create(c.declaration);
        tps::files::Open(c.declaration);
    }
    ASSERT_EQ(rt::ErrorCode(), 0);
    tps::files::Logout(2, {&c.declaration});
    for (const Song& s : songs) {
        FillBuffers(c, s);
        tps::files::Add(c.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0);
    }
    tps::files::Commit();
    ASSERT_EQ(rt::ErrorCode(), 0);
    tps::files::Close(c.declaration);
}

inline Song MakeSong(std::string artist, std::string title, std::string album, std::string media,
                     std::string fileNumber, int date, std::string notes = {}) {
    Song s;
    s.texts[0] = std::move(artist);
    s.texts[1] = std::move(title);
    s.texts[2] = std::move(album);
    s.texts[3] = std::move(media);
    s.texts[4] = std::move(fileNumber);
    s.date = date;
    s.notes = std::move(notes);
    return s;
}

// 520 songs whose artists start with every letter from A to Z, twenty each.
inline std::vector<Song> SpreadArtists() {
    std::vector<Song> songs;
    for (int letter = 0; letter < 26; ++letter) {
        for (int i = 0; i < 20; ++i) {
            std::string artist(1, static_cast<char>('A' + letter));
            artist += static_cast<char>('a' + (i * 7 + letter) % 26);
            artist += static_cast<char>('a' + (i * 11) % 26);
            artist += " Band " + std::to_string(i);
            songs.push_back(MakeSong(artist, "Song", "", "CD", "", 0));
        }
    }
    return songs;
}

}  // namespace testing_support
