// Building and parsing page images.
#include "tps/page/page_image.h"

#include <cstring>

#include "tps/base/internal_error.h"
#include "tps/record/compression.h"
#include "tps/record/record_stream.h"

namespace tps {
namespace {

// The bytes are put together one by one, low byte first, so an image needs no alignment and reads
// the same whatever the machine's byte order.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by 24
// would run into the sign bit.
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

// Checks nothing: the caller must pass at least 13 readable bytes, and ExpandPageImage holds the
// sizes against each other.
PageHeaderFields ReadPageHeader(const uint8_t* image) {
    PageHeaderFields h;
    h.homeOffset = Get32(image);
    h.storedSize = Get16(image + 4);
    h.uncompressedSize = Get16(image + 6);
    h.sizeBound = Get16(image + 8);
    h.recordCount = Get16(image + 10);
    h.level = image[12];
    return h;
}

void WritePageHomeOffset(uint8_t* image, uint32_t homeOffset) { Put32(image, homeOffset); }

std::vector<uint8_t> BuildPageImage(const RecordSet& records, uint8_t level, uint32_t sizeBound) {
    const size_t count = records.Size();
    const size_t prefix = kPageHeaderSize + (level > 0 ? 4 * count : 0);
    // The header stores the bound in 16 bits, and a bound below the prefix would make sizeBound -
    // prefix wrap around.
    if (sizeBound < prefix || sizeBound > 0xFFFF) InternalError(1664);

    // The plain stream, written straight after header and child table.
    std::vector<uint8_t> plain(sizeBound);
    const size_t streamLength =
        WriteStream(records, plain.data() + prefix, sizeBound - prefix);
    const size_t uncompressed = prefix + streamLength;

    // Compression only when it saves at least one 256-byte unit.
    std::vector<uint8_t> image;
    const size_t plainUnits = RoundUpToUnit(uncompressed);
    size_t stored = uncompressed;
    // A page of one unit has nothing to save; the second test keeps the capacity below from
    // wrapping or being zero.
    if (plainUnits > 256 && plainUnits - 256 > prefix) {
        // For a 700-byte stream on a leaf, 713 rounds up to 768 and the capacity is 768 - 256 - 13
        // = 499, so a packed page takes 512 bytes at most. The capacity is always less than
        // streamLength, which keeps stored below uncompressed; ExpandPageImage knows a compressed
        // page by that alone.
        const size_t capacity = plainUnits - 256 - prefix;
        std::vector<uint8_t> packed(capacity);
        size_t packedLength = Compress(plain.data() + prefix, streamLength, packed.data(), capacity);
        if (packedLength < streamLength) {
            stored = prefix + packedLength;
            image.assign(RoundUpToUnit(stored), kPageFiller);
            std::memcpy(image.data() + prefix, packed.data(), packedLength);
        }
    }
    if (image.empty()) {
        image.assign(plainUnits, kPageFiller);
        std::memcpy(image.data() + prefix, plain.data() + prefix, streamLength);
    }
    if (image.size() > static_cast<size_t>(kMaxPageBytes)) InternalError(1683);

    std::memset(image.data(), 0, 4);
    Put16(image.data() + 4, static_cast<uint32_t>(stored));
    Put16(image.data() + 6, static_cast<uint32_t>(uncompressed));
    Put16(image.data() + 8, sizeBound);
    Put16(image.data() + 10, static_cast<uint32_t>(count));
    image[12] = level;
    // Reads the level back from byte 12, so it has to come after the header is written.
    RefillChildTable(image, records);
    return image;
}

// Writes one entry per record in set order, so the set must hold as many records as the image was
// built from; with more, the entries would run into the record stream.
void RefillChildTable(std::vector<uint8_t>& image, const RecordSet& records) {
    if (image[12] == 0) return;
    uint8_t* p = image.data() + kPageHeaderSize;
    for (auto it = records.begin(); it != records.end(); ++it, p += 4) {
        Put32(p, records.Child(it.handle()));
    }
}

std::vector<uint8_t> ExpandPageImage(const uint8_t* image, size_t length) {
    const PageHeaderFields h = ReadPageHeader(image);
    // A stored size of 0 rounds up to 0 and would match a length of 0, hence its own test.
    if (RoundUpToUnit(h.storedSize) != length || h.storedSize == 0) InternalError(1482);
    const size_t prefix = kPageHeaderSize + (h.level > 0 ? 4 * size_t{h.recordCount} : 0);
    // Keeps the subtractions of prefix below from wrapping. Above the leaves, 100 records give a
    // prefix of 13 + 400 = 413.
    if (prefix > h.storedSize || prefix > h.uncompressedSize) InternalError(1607);
    const size_t streamLength = h.uncompressedSize - prefix;

    std::vector<uint8_t> expanded(h.uncompressedSize);
    if (h.storedSize < h.uncompressedSize) {
        Expand(image + prefix, h.storedSize - prefix, expanded.data() + prefix, streamLength);
    } else {
        if (h.uncompressedSize > length) InternalError(1607);
        std::memcpy(expanded.data() + prefix, image + prefix, streamLength);
    }
    // Header and child table are never compressed. The copied header still gives the image's
    // stored size, so ParseExpandedPage goes by its size argument instead.
    std::memcpy(expanded.data(), image, prefix);
    return expanded;
}

ParsedPage ParseExpandedPage(const uint8_t* expanded, size_t size, bool inPlace) {
    const PageHeaderFields h = ReadPageHeader(expanded);
    const size_t prefix = kPageHeaderSize + (h.level > 0 ? 4 * size_t{h.recordCount} : 0);
    if (prefix > size) InternalError(1607);
    const uint8_t* stream = expanded + prefix;
    const size_t streamLength = size - prefix;

    ParsedPage page;
    page.level = h.level;
    page.sizeBound = h.sizeBound;
    if (inPlace) {
        PageRecords in = ReadPageStreamInPlace(stream, streamLength, h.recordCount);
        page.records = std::move(in.records);
        // The records point into this block, so it has to go along with them and live as long.
        page.bytes = std::move(in.bytes);
    } else {
        page.records = ReadPageStream(stream, streamLength, h.recordCount);
    }
    if (h.level > 0) {
        page.children.resize(h.recordCount);
        for (size_t i = 0; i < h.recordCount; ++i) {
            page.children[i] = Get32(expanded + kPageHeaderSize + 4 * i);
        }
    }
    return page;
}

ParsedPage ParsePageImage(const uint8_t* image, size_t length, bool inPlace) {
    // This buffer is gone on return; in-place records stay valid because they are views of the
    // page's own block.
    const std::vector<uint8_t> expanded = ExpandPageImage(image, length);
    return ParseExpandedPage(expanded.data(), expanded.size(), inPlace);
}

ExpandedImage MakeCachedImage(const uint8_t* image, size_t length) {
    const std::vector<uint8_t> expanded = ExpandPageImage(image, length);
    ParsedPage parsed = ParseExpandedPage(expanded.data(), expanded.size(), true);
    auto made = std::make_shared<PageImage>();
    made->level = parsed.level;
    made->sizeBound = parsed.sizeBound;
    made->records.records = std::move(parsed.records);
    made->records.bytes = std::move(parsed.bytes);
    made->records.children = std::move(parsed.children);
    // A page's records are strictly ascending; anything else would break every search.
    made->records.Prepare();
    // From here the image is const and may be shared, so everything that changes it, Prepare
    // included, has to be done before.
    return made;
}

}  // namespace tps
