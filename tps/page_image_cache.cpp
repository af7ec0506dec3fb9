// The page image cache: an open-addressed table by (tag, address) over one array of entries,
// under one mutex (the threads of a process share it). Images leave in second-chance order: a
// clock hand passes over the entries, and one used since the hand last passed stays once more.
#include "tps/page_image_cache.h"

#include <atomic>
#include <mutex>

namespace tps::image_cache {
namespace {

constexpr std::uint32_t kEmpty = 0xFFFFFFFF;

struct Entry {
    std::uint64_t tag = 0;
    std::int32_t address = 0;
    bool used = false;    // looked up or put since the clock hand last passed
    ExpandedImage image;  // null: a free entry
};

std::size_t HashOf(std::uint64_t tag, std::int32_t address) noexcept {
    std::uint64_t h = tag * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(address);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

struct Cache {
    std::mutex mutex;
    std::vector<Entry> entries;
    std::vector<std::uint32_t> freeEntries;
    std::vector<std::uint32_t> table;  // entry indexes, kEmpty for a free place; a power of 2
    std::size_t held = 0;              // images held
    std::size_t hand = 0;              // the clock hand, an index into entries
    std::size_t bytes = 0;
    std::size_t limit = kDefaultPageImageCacheBytes;
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;

    std::size_t mask() const noexcept { return table.size() - 1; }

    // The table place holding (tag, address), or the free place where it would go.
    std::size_t placeOf(std::uint64_t tag, std::int32_t address) const noexcept {
        std::size_t at = HashOf(tag, address) & mask();
        for (;;) {
            const std::uint32_t e = table[at];
            if (e == kEmpty) return at;
            if (entries[e].tag == tag && entries[e].address == address) return at;
            at = (at + 1) & mask();
        }
    }

    void grow() {
        std::vector<std::uint32_t> old = std::move(table);
        table.assign(old.empty() ? 1024 : 2 * old.size(), kEmpty);
        for (std::uint32_t e : old)
            if (e != kEmpty) table[placeOf(entries[e].tag, entries[e].address)] = e;
    }

    // Takes the entry at table place `at` out (backward-shift deletion keeps every probe run
    // unbroken).
    void drop(std::size_t at) {
        Entry& gone = entries[table[at]];
        bytes -= gone.image->Size();
        gone.image.reset();
        freeEntries.push_back(table[at]);
        --held;
        std::size_t hole = at;
        for (std::size_t next = (at + 1) & mask(); table[next] != kEmpty;
             next = (next + 1) & mask()) {
            const Entry& e = entries[table[next]];
            const std::size_t home = HashOf(e.tag, e.address) & mask();
            // Moves back when its home is not within (hole, next], cyclically.
            if (((next - home) & mask()) >= ((next - hole) & mask())) {
                table[hole] = table[next];
                hole = next;
            }
        }
        table[hole] = kEmpty;
    }

    void trim() {
        while (bytes > limit && held != 0) {
            if (hand >= entries.size()) hand = 0;
            Entry& e = entries[hand];
            if (e.image != nullptr) {
                if (e.used)
                    e.used = false;
                else
                    drop(placeOf(e.tag, e.address));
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

// The counter is atomic and needs no cache lock; the first tag is 1.
std::uint64_t NewTag() {
    return ++lastTag;
}

ExpandedImage Find(std::uint64_t tag, std::int32_t address) {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> guard(c.mutex);
    const std::uint32_t e = c.table.empty() ? kEmpty : c.table[c.placeOf(tag, address)];
    if (e == kEmpty) {
        ++c.misses;
        return nullptr;
    }
    ++c.hits;
    c.entries[e].used = true;
    return c.entries[e].image;
}

void Put(std::uint64_t tag, std::int32_t address, ExpandedImage image) {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> guard(c.mutex);
    if (!c.table.empty()) {
        const std::size_t at = c.placeOf(tag, address);
        if (c.table[at] != kEmpty) c.drop(at);
    }
    if (image == nullptr || image->Size() > c.limit) return;
    if (2 * (c.held + 1) > c.table.size()) c.grow();
    std::uint32_t e;
    if (!c.freeEntries.empty()) {
        e = c.freeEntries.back();
        c.freeEntries.pop_back();
    } else {
        e = static_cast<std::uint32_t>(c.entries.size());
        c.entries.emplace_back();
    }
    c.bytes += image->Size();
    c.entries[e] = Entry{tag, address, true, std::move(image)};
    c.table[c.placeOf(tag, address)] = e;
    ++c.held;
    c.trim();
}

void Erase(std::uint64_t tag, std::int32_t address) {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> guard(c.mutex);
    if (c.table.empty()) return;
    const std::size_t at = c.placeOf(tag, address);
    if (c.table[at] != kEmpty) c.drop(at);
}

// Size() is at least 64, so a limit of 0 empties the cache and makes Put refuse every image.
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
