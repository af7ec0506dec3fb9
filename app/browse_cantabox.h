// The browse window: the catalog in one of its four orders, a page at a time, with the update
// form called for insert, change and delete. The frame starts it on a thread of its own.
#pragma once

namespace cantabox {

void BrowseCantabox();

}  // namespace cantabox
