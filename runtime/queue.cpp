// Queues: each entry a copy of the buffer's bytes, kept in position order.
#include "runtime/queue.h"

#include <algorithm>

namespace rt {

// Works on a buffer it does not own, which must outlive the queue; adding copies it into an entry,
// getting copies an entry back, and both set the current entry that Delete removes.
Queue::Queue(std::span<std::uint8_t> buffer) : buffer_(buffer) {}

void Queue::Add() {
    Add(0);
}

void Queue::Add(std::size_t position) {
    // With three entries, 0 and 9 both become 4, the place after the last.
    if (position == 0 || position > entries_.size()) position = entries_.size() + 1;
    entries_.emplace(entries_.begin() + static_cast<std::ptrdiff_t>(position - 1), buffer_.begin(),
                     buffer_.end());
    current_ = position;
}

bool Queue::Get(std::size_t position) {
    if (position == 0 || position > entries_.size()) {
        current_ = 0;
        return false;
    }
    const std::vector<std::uint8_t>& e = entries_[position - 1];
    std::copy(e.begin(), e.end(), buffer_.begin());
    current_ = position;
    return true;
}

bool Queue::Delete() {
    if (current_ == 0 || current_ > entries_.size()) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(current_ - 1));
    // Cleared so that a second Delete cannot take the entry that moved up.
    current_ = 0;
    return true;
}

void Queue::Free() {
    entries_.clear();
    current_ = 0;
}

}  // namespace rt
