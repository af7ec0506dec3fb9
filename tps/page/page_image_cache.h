// The process's cache of page images below the page caches of its files: each page's bytes as
// read, deciphered, expanded and split into records, so that a page the page cache has let go
// of comes back without a system call and without parsing. Bounded in bytes (the images unused
// for longest go first); a file empties its part when the file changes under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tps/record/record_set.h"

namespace tps {

// The bound of the page image cache when nothing else is set: 64 MiB.
inline constexpr std::size_t kDefaultPageImageCacheBytes = std::size_t{64} << 20;

// One cached image: the page's records, expanded and read (views of one block, in key order,
// with its child table), its level and size bound. A record set of the page shares them.
struct PageImage {
    SharedRecords records;
    std::uint32_t sizeBound = 0;
    std::uint8_t level = 0;

    // The memory it takes, as the bound counts it.
    std::size_t Size() const noexcept {
        return records.totalBytes + records.records.size() * sizeof(StoredRecord) +
               records.children.size() * 4 + records.windows.size() * 8 + 64;
    }
};
using ExpandedImage = std::shared_ptr<const PageImage>;

namespace image_cache {

// A new tag for a file's part of the cache: a file takes one at its start and another whenever
// what it has cached may no longer be what is on the disk; images under an old tag are never
// answered again and go first when room is needed (nothing looks them up any more).
std::uint64_t NewTag();

// The image of the page at `address` cached under `tag`, or null.
ExpandedImage Find(std::uint64_t tag, std::int32_t address);
// Keeps an image (replacing one held for the same page), then lets go of the ones unused for
// longest (in second-chance order) beyond the bound.
void Put(std::uint64_t tag, std::int32_t address, ExpandedImage image);
// Forgets the page at `address` (its place on the disk is being written).
void Erase(std::uint64_t tag, std::int32_t address);

// The bound in bytes (0: nothing is kept); a smaller bound lets go of images at once.
void SetLimit(std::size_t bytes);
std::size_t Limit();
// Bytes held now, and the lookups answered and not answered since the start.
std::size_t Bytes();
std::uint64_t Hits();
std::uint64_t Misses();

}  // namespace image_cache
}  // namespace tps
