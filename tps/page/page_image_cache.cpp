// The page image cache: one table by (tag, address) and one use order, under one mutex (the
// threads of a process share it).
#include "tps/page/page_image_cache.h"

#include <atomic>
#include <list>
#include <mutex>
#include <unordered_map>

namespace tps::image_cache {
namespace {

struct Key {
    std::uint64_t tag;
    std::int32_t address;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
        std::uint64_t h = k.tag * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(k.address);
        h ^= h >> 29;
        return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ull);
    }
};

struct Entry {
    Key key;
    ExpandedImage image;
};

struct Cache {
    std::mutex mutex;
    std::list<Entry> order;  // least recently used first
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> table;
    std::size_t bytes = 0;
    std::size_t limit = kDefaultPageImageCacheBytes;
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;

    void drop(std::unordered_map<Key, std::list<Entry>::iterator, KeyHash>::iterator at) {
        bytes -= at->second->image->Size();
        order.erase(at->second);
        table.erase(at);
    }
    void trim() {
        while (bytes > limit && !order.empty()) drop(table.find(order.front().key));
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
    auto found = c.table.find(Key{tag, address});
    if (found == c.table.end()) {
        ++c.misses;
        return nullptr;
    }
    ++c.hits;
    c.order.splice(c.order.end(), c.order, found->second);
    return found->second->image;
}

void Put(std::uint64_t tag, std::int32_t address, ExpandedImage image) {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> guard(c.mutex);
    const Key key{tag, address};
    auto found = c.table.find(key);
    if (found != c.table.end()) c.drop(found);
    if (image == nullptr || image->Size() > c.limit) return;
    c.bytes += image->Size();
    c.order.push_back(Entry{key, std::move(image)});
    c.table.emplace(key, std::prev(c.order.end()));
    c.trim();
}

void Erase(std::uint64_t tag, std::int32_t address) {
    Cache& c = TheCache();
    std::lock_guard<std::mutex> guard(c.mutex);
    auto found = c.table.find(Key{tag, address});
    if (found != c.table.end()) c.drop(found);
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
