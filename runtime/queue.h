// Queues: in-memory lists of fixed-layout entries with one entry buffer. The program fills the
// buffer and adds it, or gets an entry into it; positions count from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace rt {

class Queue {
  public:
    // A queue whose entry buffer is the program's `buffer`; every entry has its size.
    explicit Queue(std::span<std::uint8_t> buffer);
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Adds a copy of the buffer at the end; it becomes the current entry.
    void Add();
    // Adds a copy of the buffer at `position`, the entries from there on moving one down; 0 and
    // positions beyond the last entry add at the end. It becomes the current entry.
    void Add(std::size_t position);

    // Copies entry `position` into the buffer and makes it current. False for a position that
    // holds no entry: the buffer stays as it was and no entry is current.
    bool Get(std::size_t position);

    // Deletes the current entry; the entries after it move up and no entry is current. False,
    // and nothing deleted, when no entry is current.
    bool Delete();

    // Deletes every entry; the buffer stays as it is.
    void Free();

    // Number of entries.
    std::size_t Records() const { return entries_.size(); }

    // Position of the current entry, 0 for none.
    std::size_t Pointer() const { return current_; }

    // The bytes of entry `position` without copying them into the buffer (a list shows them);
    // null for a position that holds no entry.
    const std::uint8_t* EntryAt(std::size_t position) const {
        return position >= 1 && position <= entries_.size() ? entries_[position - 1].data()
                                                            : nullptr;
    }

    std::span<std::uint8_t> Buffer() const { return buffer_; }

  private:
    std::span<std::uint8_t> buffer_;
    std::vector<std::vector<std::uint8_t>> entries_;
    std::size_t current_ = 0;
};

// A queue whose entry buffer is a value of a plain structure: `entry`.
template <typename Entry>
class QueueOf : public Queue {
    static_assert(std::is_trivially_copyable_v<Entry>, "queue entries are copied as bytes");

  public:
    QueueOf()
        : Queue(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&entry), sizeof(Entry))) {}

    Entry entry{};
};

}  // namespace rt
