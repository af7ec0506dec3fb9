// The page image cache: one open-addressed table by (tag, address) holding the images, under
// one mutex (the threads of a process share it). Images leave in second-chance order: a clock
// hand passes over the table, and an image used since the hand last passed stays once more.
#include "tps/page/page_image_cache.h"

#include <atomic>
#include <mutex>

namespace tps::image_cache {
namespace {

// One place of the table: an image and its page, or nothing.
struct Slot {
    std::uint64_t tag = 0;
    std::int32_t address = 0;
    bool used = false;    // looked up or put since the clock hand last passed
    ExpandedImage image;  // null: a free place
};

std::size_t HashOf(std::uint64_t tag, std::int32_t address) noexcept {
    std::uint64_t h = tag * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(address);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

struct Cache {
    std::mutex mutex;
    std::vector<Slot> table;  // a power of 2 places, at most half of them used
    std::size_t held = 0;     // images held
    std::size_t hand = 0;     // the clock hand, a place of the table
    std::size_t bytes = 0;
    std::size_t limit = kDefaultPageImageCacheBytes;
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;

    std::size_t mask() const noexcept { return table.size() - 1; }

    // The place holding (tag, address), or the free place where it would go.
    std::size_t placeOf(std::uint64_t tag, std::int32_t address) const noexcept {
        std::size_t at = HashOf(tag, address) & mask();
        while (table[at].image != nullptr && (table[at].tag != tag || table[at].address != address))
            at = (at + 1) & mask();
        return at;
    }

    void grow() {
        std::vector<Slot> old = std::move(table);
        table = std::vector<Slot>(old.empty() ? 1024 : 2 * old.size());
        for (Slot& s : old)
            if (s.image != nullptr) table[placeOf(s.tag, s.address)] = std::move(s);
        hand = 0;
    }

    // Empties the place `at` (backward-shift deletion keeps every probe run unbroken).
    void drop(std::size_t at) {
        bytes -= table[at].image->Size();
        table[at].image.reset();
        --held;
        std::size_t hole = at;
        for (std::size_t next = (at + 1) & mask(); table[next].image != nullptr;
             next = (next + 1) & mask()) {
            const std::size_t home = HashOf(table[next].tag, table[next].address) & mask();
            // Moves back when its home is not within (hole, next], cyclically.
            if (((next - home) & mask()) >= ((next - hole) & mask())) {
                table[hole] = std::move(table[next]);
                table[next].image.reset();
                hole = next;
            }
        }
    }

    void trim() {
        while (bytes > limit && held != 0) {
            hand &= mask();
            Slot& s = table[hand];
            if (s.image != nullptr && s.used) {
                s.used = false;
            } else if (s.image != nullptr) {
                drop(hand);
                continue;  // what moved into the place is looked at next
            }
            ++hand;
        }
    }
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

std::atomic<std::uint64_t> lastTag{0};

}  // namespace

std::uint64_t NewTag() {
    return ++lastTag;
}

ExpandedImage Find(std::uint64_t tag, std::int32_t address) {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> guard(c.mutex);
    Slot* s = c.table.empty() ? nullptr : &c.table[c.placeOf(tag, address)];
    if (s == nullptr || s->image == nullptr) {
        ++c.misses;
        return nullptr;
    }
    ++c.hits;
    s->used = true;
    return s->image;
}

void Put(std::uint64_t tag, std::int32_t address, ExpandedImage image) {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> guard(c.mutex);
    if (!c.table.empty()) {
        const std::size_t at = c.placeOf(tag, address);
        if (c.table[at].image != nullptr) c.drop(at);
    }
    if (image == nullptr || image->Size() > c.limit) return;
    if (2 * (c.held + 1) > c.table.size()) c.grow();
    c.bytes += image->Size();
    c.table[c.placeOf(tag, address)] = Slot{tag, address, true, std::move(image)};
    ++c.held;
    c.trim();
}

void Erase(std::uint64_t tag, std::int32_t address) {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> guard(c.mutex);
    if (c.table.empty()) return;
    const std::size_t at = c.placeOf(tag, address);
    if (c.table[at].image != nullptr) c.drop(at);
}

void SetLimit(std::size_t bytes) {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.limit = bytes;
    c.trim();
}

std::size_t Limit() {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> guard(c.mutex);
    return c.limit;
}

std::size_t Bytes() {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> guard(c.mutex);
    return c.bytes;
}

std::uint64_t Hits() {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> guard(c.mutex);
    return c.hits;
}

std::uint64_t Misses() {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> guard(c.mutex);
    return c.misses;
}

}  // namespace tps::image_cache
