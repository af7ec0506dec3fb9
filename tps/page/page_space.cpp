// Section bookkeeping for page placement.
#include "tps/page/page_space.h"

#include "tps/base/internal_error.h"

namespace tps {

// Changes only the section's edges in the header; the caller moves the pages.
void PageSpace::shift(int k, int32_t by) {
    FileHeader& h = host_.header();
    h.setSectionStart(k, h.sectionStart(k) + by);
    h.setSectionEnd(k, h.sectionEnd(k) + by);
}

int32_t PageSpace::allocate(int k) {
    FileHeader& h = host_.header();
    // Growing downwards is tried first. For k = 1 there is no section below, so that section grows
    // at its end.
    if (makeRoomBelow(k - 1, k)) {
        h.setSectionStart(k, h.sectionStart(k) - k);
        return h.sectionStart(k);
    }
    makeRoomAbove(k, k);
    int32_t address = h.sectionEnd(k);
    h.setSectionEnd(k, address + k);
    return address;
}

// Whether a gap of at least n units is, or can be made, between sections j and j + 1 by moving
// lower sections down.
bool PageSpace::makeRoomBelow(int j, int32_t n) {
    if (j <= 0) return false;
    int32_t gap = start(j + 1) - end(j);
    if (gap >= n) return true;
    // The shortfall rounded up to whole pages of section j: with j = 3, n = 4 and a gap of 2,
    // section 3 must go down by 3.
    int32_t m = (n - gap + j - 1) / j * j;
    // A failure comes back before any page has moved, so allocate can still turn to the other
    // side.
    if (!makeRoomBelow(j - 1, m)) return false;
    while (start(j + 1) - end(j) < n) {
        // The last page goes in front of the first, so one move lowers the whole section by j.
        if (start(j) < end(j)) move(end(j) - j, start(j) - j);
        shift(j, -j);
    }
    return true;
}

// Makes at least n units free between sections j and j + 1 by moving higher sections up.
void PageSpace::makeRoomAbove(int j, int32_t n) {
    // With n at most j, moving a single page of the next section, j + 1 units long, always frees
    // enough.
    if (n > j) InternalError(1786);
    if (j >= kMaxSizeClass) return;
    int32_t gap = start(j + 1) - end(j);
    if (gap >= n) return;
    int next = j + 1;
    if (end(next) - start(next) > next) {
        makeRoomAbove(next, next);
        move(start(next), end(next));
        shift(next, next);
    } else {
        // A section of one page or none slides by just the shortfall, which asks less room of the
        // sections above.
        int32_t by = n - gap;
        makeRoomAbove(next, by);
        if (start(next) < end(next)) move(start(next), start(next) + by);
        shift(next, by);
    }
}

void PageSpace::free(int32_t address) {
    if (address < 0) return;
    FileHeader& h = host_.header();
    int k = h.sectionOf(address);
    if (k == 0) return;
    int32_t last = h.sectionEnd(k) - k;
    // The last page fills the hole and so changes its address; the section stays without gaps.
    move(last, address);
    h.setSectionEnd(k, h.sectionEnd(k) - k);
}

int32_t PageSpace::resize(int32_t address, int k) {
    FileHeader& h = host_.header();
    if (address >= 0 && h.sectionOf(address) == k) return address;
    if (address >= 0) {
        // The page is parked outside the sections first, because free puts another page in its
        // place and allocate may move pages about.
        int32_t temporary = host_.nextTemporaryAddress();
        host_.movePage(address, temporary);
        free(address);
        address = temporary;
    }
    int32_t place = allocate(k);
    host_.movePage(address, place);
    return place;
}

void PageSpace::compact() {
    FileHeader& h = host_.header();
    // Goes upwards, so end(k - 1) is already final when section k closes up to it.
    for (int k = 2; k <= kMaxSizeClass; ++k) {
        int32_t length = end(k) - start(k);
        if (length <= k) {
            int32_t below = end(k - 1);
            if (length == k) move(start(k), below);
            h.setSectionStart(k, below);
            h.setSectionEnd(k, below + length);
        } else {
            // Whole pages only: with k = 5 a gap of 12 takes two rounds and leaves 2 units.
            while (start(k) - end(k - 1) >= k) {
                move(end(k) - k, start(k) - k);
                shift(k, -k);
            }
        }
    }
}

}  // namespace tps
