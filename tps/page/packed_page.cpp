// Packing a dirty page into its image and shape, and unpacking it.
#include "tps/page/packed_page.h"

#include <utility>

#include "tps/base/internal_error.h"
#include "tps/page/page_image.h"

namespace tps {
namespace {

constexpr size_t kPackAlign = 64;

}  // namespace

bool CanPack(const RecordSet& records, uint8_t level, uint32_t sizeBound) {
    const size_t prefix = kPageHeaderSize + (level > 0 ? 4 * records.Size() : 0);
    // A bound above the largest image may still compress below it; such pages stay parsed
    // rather than risk the image check (they split before a commit).
    // An empty page stays parsed: a packed page answers its first key without unpacking.
    return !records.Empty() && sizeBound >= prefix &&
           sizeBound <= static_cast<uint32_t>(kMaxPageBytes) &&
           records.Size() < RecordSet::kNoParent;
}

std::vector<uint8_t> PackPage(const RecordSet& records, uint8_t level, uint32_t sizeBound) {
    std::vector<uint8_t> packed = BuildPageImage(records, level, sizeBound);
    const size_t imageLength = packed.size();
    const std::vector<uint16_t> parents = records.ParentPositions();
    const size_t length = imageLength + 2 * parents.size();
    packed.resize((length + kPackAlign - 1) / kPackAlign * kPackAlign, 0);
    uint8_t* p = packed.data() + imageLength;
    for (uint16_t parent : parents) {
        *p++ = static_cast<uint8_t>(parent);
        *p++ = static_cast<uint8_t>(parent >> 8);
    }
    return packed;
}

size_t PackedImageLength(const uint8_t* packed) {
    return RoundUpToUnit(ReadPageHeader(packed).storedSize);
}

void UnpackPage(const uint8_t* packed, size_t length, RecordSet& records, uint8_t& level,
                uint32_t& sizeBound) {
    if (length < static_cast<size_t>(kPageHeaderSize)) InternalError(1482);
    const PageHeaderFields h = ReadPageHeader(packed);
    const size_t imageLength = RoundUpToUnit(h.storedSize);
    if (imageLength + 2 * size_t{h.recordCount} > length) InternalError(1482);
    ParsedPage parsed = ParsePageImage(packed, imageLength, true);
    std::vector<uint16_t> parents(h.recordCount);
    const uint8_t* p = packed + imageLength;
    for (uint16_t& parent : parents) {
        parent = static_cast<uint16_t>(p[0] | p[1] << 8);
        p += 2;
    }
    records.BuildShaped(std::move(parsed.records), parsed.children, parents);
    records.AdoptBytes(std::move(parsed.bytes));
    level = parsed.level;
    sizeBound = parsed.sizeBound;
}

}  // namespace tps
