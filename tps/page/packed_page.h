// The packed form of a dirty page that no tree walk is using: the image the commit would write
// for it (home offset 0), followed by its record tree's shape, so that the page comes back
// exactly, splits included, and the commit can write the image as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tps/record/record_set.h"

namespace tps {

// True when `records` at this size bound can be packed (the commit's image rules hold).
bool CanPack(const RecordSet& records, uint8_t level, uint32_t sizeBound);

// The image of the page, then two bytes per record (RecordSet::ParentPositions), then zeros up
// to a multiple of 64 bytes. REQUIRES: CanPack.
std::vector<uint8_t> PackPage(const RecordSet& records, uint8_t level, uint32_t sizeBound);

// The length of the image at the start of a packed form (its stored size rounded up to 256).
size_t PackedImageLength(const uint8_t* packed);

// The packed form's records, in the very tree they had, their bytes held by the set; `level`
// and `sizeBound` from its header. A form that is not one PackPage made is internal error 1482,
// 1607 or 770.
void UnpackPage(const uint8_t* packed, size_t length, RecordSet& records, uint8_t& level,
                uint32_t& sizeBound);

}  // namespace tps
