// The find window: what to look for (a text anywhere in a song, a media, a range of release
// years), then, on OK, the browse of the songs found on the same thread. The frame starts it on
// a thread of its own.
#pragma once

namespace cantabox {

void FindCantabox();

}  // namespace cantabox
