// The stored image of a page: the 13-byte page header, the child table of a page above the
// leaves, the record stream (run-length compressed when that saves a 256-byte unit) and the
// 0xB0 filler up to the end of its size class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tps/page/page_image_cache.h"
#include "tps/record/record_set.h"

namespace tps {

constexpr int kPageHeaderSize = 13;
constexpr int kMaxPageBytes = 59 * 256;  // 15104
constexpr uint8_t kPageFiller = 0xB0;

// The values of a page header.
struct PageHeaderFields {
    uint32_t homeOffset = 0;
    uint16_t storedSize = 0;
    uint16_t uncompressedSize = 0;
    uint16_t sizeBound = 0;
    uint16_t recordCount = 0;
    uint8_t level = 0;
};

PageHeaderFields ReadPageHeader(const uint8_t* image);
void WritePageHomeOffset(uint8_t* image, uint32_t homeOffset);

// Builds the image of a page holding `records` at `level`. Its length is the stored size
// rounded up to 256. The home offset (bytes 0..3) is left 0 for the commit to fill in. The
// uncompressed size must not exceed `sizeBound` (internal error 1664) and the image must fit
// 15104 bytes (internal error 1683).
std::vector<uint8_t> BuildPageImage(const RecordSet& records, uint8_t level, uint32_t sizeBound);

// Refills the child table of a built image from the records' child addresses (children move
// between building an image and writing it).
void RefillChildTable(std::vector<uint8_t>& image, const RecordSet& records);

struct ParsedPage {
    std::vector<StoredRecord> records;
    std::unique_ptr<uint8_t[]> bytes;  // what the records are views of, when read in place
    std::vector<uint32_t> children;    // page addresses, for pages above the leaves
    uint32_t sizeBound = 0;
    uint8_t level = 0;
};

// Parses an image of `length` bytes (its size class times 256). The stored size rounded up to
// 256 must equal `length` (internal error 1482); a stream that does not end exactly at the
// uncompressed size is internal error 1607. Nothing outside the image is read. With `inPlace`
// the records are views of one block, `bytes` (see ReadPageStreamInPlace).
ParsedPage ParsePageImage(const uint8_t* image, size_t length, bool inPlace = false);

// The first half of ParsePageImage, with its checks: the image expanded to the page's
// uncompressed size (page header, child table, plain record stream).
std::vector<uint8_t> ExpandPageImage(const uint8_t* image, size_t length);
// The second half: the records and children of an expanded image.
ParsedPage ParseExpandedPage(const uint8_t* expanded, size_t size, bool inPlace = false);

// A stored image of `length` bytes in the form the page image cache keeps, with ParsePageImage's
// checks; records out of strictly ascending key order are internal error 696 (as Build says).
ExpandedImage MakeCachedImage(const uint8_t* image, size_t length);

// Stored size rounded up to whole 256-byte units.
constexpr size_t RoundUpToUnit(size_t n) {
    return (n + 255) / 256 * 256;
}

}  // namespace tps
