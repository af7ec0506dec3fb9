// The browse benchmarks' catalog: CANTABOX.TPS in the current directory with invented songs
// whose artists spread from A to Z, made with the engine (appends in transactions, then BUILD of
// each key), or used again when one of the right size is there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/catalog_declaration.h"
#include "bench/bench_support.h"
#include "runtime/error_state.h"
#include "runtime/run_token.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/operation_table.h"
#include "tps/entry/transaction_statements.h"

namespace bench {

namespace browse_catalog {

namespace f = tps::files;
using namespace cantabox;

constexpr std::size_t kTransaction = 10000;
constexpr std::uint32_t kDenyWrite = 0x22;  // what BUILD needs

inline void Check(const char* what) {
    if (rt::ErrorCode() != 0) bench::Fail(std::string(what) + ": " + rt::ErrorText());
}

inline std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// An invented name: a capital and lower-case letters from the hash.
inline std::string Name(std::uint64_t h, int letters) {
    std::string name(1, static_cast<char>('A' + h % 26));
    for (int i = 1; i < letters; ++i) {
        h /= 26;
        name += static_cast<char>('a' + (h ^ (h >> 7)) % 26);
    }
    return name;
}

inline const char* const kMedia[] = {"CD",
                                     "LP",
                                     "7\" Single",
                                     "Cassette (Dolby B)",
                                     "Cassette (Dolby C)",
                                     "Cassette (Dolby S)",
                                     "Cassette (DBX)",
                                     "Other"};

// Song i: artists spread from A to Z, values from a hash of i so every key gets them unsorted.
inline void FillSong(CatalogRecord& record, std::size_t i) {
    record.SetArtist(Name(Mix(i % 40000), 8) + " " + Name(Mix(i % 40000 + 9), 5));
    record.SetTitle(Name(Mix(i + 1), 6) + " " + Name(Mix(i + 2), 7));
    record.SetAlbum(Name(Mix(i / 12 + 3), 9));
    record.SetMedia(kMedia[Mix(i + 4) % 8]);
    record.SetFileNumber(std::to_string(Mix(i + 5) % 100000));
    record.SetReleaseDate(static_cast<std::int32_t>(40000 + Mix(i + 6) % 60000));
}

// Makes CANTABOX.TPS in the current directory with `songs` songs: appends in transactions of
// 10,000, then BUILD of each key. Answers the seconds it took.
inline double MakeCatalog(std::size_t songs) {
    rt::RunTokenHolder token;  // engine calls run holding the run token, as on a procedure thread
    const auto start = Clock::now();
    CatalogDeclaration& c = Catalog();
    f::Create(c.file());
    Check("CREATE");
    f::Open(c.file(), kDenyWrite);
    Check("OPEN");
    CatalogRecord record(c.record());
    for (std::size_t done = 0; done < songs;) {
        f::Logout(10, {&c.file()});
        Check("LOGOUT");
        const std::size_t end = std::min(songs, done + kTransaction);
        for (; done < end; ++done) {
            FillSong(record, done);
            f::Append(c.file());
            Check("APPEND");
        }
        f::Commit();
        Check("COMMIT");
    }
    for (int k = 0; k < kCatalogKeyCount; ++k) {
        const tps::DriverArgument argument[] = {
            reinterpret_cast<tps::DriverArgument>(&c.key(static_cast<CatalogKey>(k)))};
        tps::DriverEntry(tps::op::kBuildKey, c.file(), argument);
        Check("BUILD");
    }
    f::Close(c.file());
    Check("CLOSE");
    return bench::Since(start);
}

// The catalog in the current directory holds `songs` songs (an existing one is used again).
inline bool HasCatalog(std::size_t songs) {
    rt::RunTokenHolder token;  // engine calls run holding the run token, as on a procedure thread
    if (!std::filesystem::exists("CANTABOX.TPS")) return false;
    CatalogDeclaration& c = Catalog();
    f::Open(c.file(), tps::files::kReadOnlyDenyNone);
    if (rt::ErrorCode() != 0) return false;
    const std::uint32_t records = f::Records(c.file());
    f::Close(c.file());
    return records == songs;
}

}  // namespace browse_catalog

using browse_catalog::HasCatalog;
using browse_catalog::MakeCatalog;

}  // namespace bench
