// A page in the cache of its physical file: its address, its records, its size bound and level,
// the image built for it at commit, the cursors that stand on it, and, while it is dirty and
// idle, its packed form.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "tps/page/dirty_spill.h"
#include "tps/record/record_set.h"

namespace tps {

class PhysicalFile;
class TreeCursor;

struct CachedPage {
    PhysicalFile* file = nullptr;
    int32_t address = 0;
    std::vector<uint8_t> image;  // the image last built, kept between the commit's two phases
    uint32_t created = 0;        // access clock when the page entered the cache
    uint32_t lastUse = 0;        // access clock at its last use
    uint32_t sizeBound = 13;
    bool dirty = false;
    bool loaded = false;  // the records have been read (or the page is new)
    uint8_t level = 0;
    RecordSet records;
    TreeCursor* cursors = nullptr;          // cursors standing on this page, linked
    int pins = 0;                           // a tree walk is using it: not trimmed meanwhile
    uint32_t lockTerm = 0;                  // the file's header-lock term of its last fetch
    std::list<CachedPage*>::iterator link;  // its place in the clean or the dirty list
    // A dirty page no walk uses may be packed (packed_page.h): its records are then empty and
    // its image and shape are in `packedBytes`, or in the cache's spill file at `spilled`.
    enum class Form : uint8_t {
        kParsed,   // records in memory (every clean page)
        kPacked,   // image and shape in packedBytes
        kSpilled,  // image and shape in the spill file
        kTaken,    // the commit holds its image in `image`; nothing else is left of it
    };
    Form form = Form::kParsed;
    std::vector<uint8_t> packedBytes;
    SpillSlot spilled;
    uint32_t packedImageLength = 0;             // the image's part of the packed form
    StoredRecord packedFirstKey;                // the key part of its first record, while packed
    std::list<CachedPage*>::iterator formLink;  // its place in the parsed or packed dirty list

    bool isLeaf() const { return level == 0; }
    bool isPacked() const { return form != Form::kParsed; }
};

// Keeps a page in the cache while a tree operation holds it.
class PagePin {
  public:
    explicit PagePin(CachedPage* page) : page_(page) { ++page_->pins; }
    ~PagePin() { --page_->pins; }
    PagePin(const PagePin&) = delete;
    PagePin& operator=(const PagePin&) = delete;

  private:
    CachedPage* page_;
};

}  // namespace tps
