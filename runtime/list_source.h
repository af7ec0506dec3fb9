// A list's rows from a queue: the list shows the queue's entries as they are, without touching
// its entry buffer.
#pragma once

#include <vector>

#include "runtime/queue.h"
#include "runtime/window.h"

namespace rt {

// Rows from `queue`, which must outlive the window (or the next SetListSource of the list).
inline ListSource QueueRows(const Queue& queue, std::vector<ListColumnField> columns) {
    ListSource source;
    source.count = [&queue] { return static_cast<int>(queue.Records()); };
    source.entry = [&queue](int row) -> const void* {
        return queue.EntryAt(static_cast<std::size_t>(row));
    };
    source.columns = std::move(columns);
    return source;
}

}  // namespace rt
