// The browse window: the catalog in one of its four orders, a page at a time, with the update
// form called for insert, change and delete. The frame starts it on a thread of its own.
#pragma once

#include "app/browse_selection.h"

namespace cantabox {

void BrowseCantabox();

// The same browse over the songs that `selection`'s filter accepts, on the calling thread, under
// its title; Escape on the list stops a fill that reads far. The filter's names other than the
// catalog's must stay bound (by the caller) until it returns.
void BrowseSelectedSongs(const BrowseSelection& selection);

}  // namespace cantabox
