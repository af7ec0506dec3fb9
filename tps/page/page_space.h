// Where pages live: allocation, freeing, resizing and compaction of the size-class sections.
// There is no free list; holes are filled at once by moving a page of the same class, and room
// is made by shifting sections one page at a time. Works on the in-memory header only; the moves
// themselves (cache, parent fix-up) are the host's.
#pragma once

#include <cstdint>

#include "tps/page/file_header.h"

namespace tps {

class PageSpaceHost {
  public:
    virtual ~PageSpaceHost() = default;
    virtual FileHeader& header() = 0;
    // Gives the page at `from` the address `to` (and fixes its parent's child address).
    virtual void movePage(int32_t from, int32_t to) = 0;
    // The next temporary (negative) address.
    virtual int32_t nextTemporaryAddress() = 0;
};

class PageSpace {
  public:
    explicit PageSpace(PageSpaceHost& host) : host_(host) {}

    // Address of a new place of k units.
    int32_t allocate(int k);
    // Gives up the place of the page at `address` (nothing for a temporary address).
    void free(int32_t address);
    // Makes the place of the page at `address` fit size class k; answers its new address.
    int32_t resize(int32_t address, int k);
    // Packs the sections toward the start of the file.
    void compact();

  private:
    bool makeRoomBelow(int j, int32_t n);
    void makeRoomAbove(int j, int32_t n);
    int32_t start(int k) { return host_.header().sectionStart(k); }
    int32_t end(int k) { return host_.header().sectionEnd(k); }
    void shift(int k, int32_t by);
    void move(int32_t from, int32_t to) {
        if (from != to) host_.movePage(from, to);
    }

    PageSpaceHost& host_;
};

}  // namespace tps
