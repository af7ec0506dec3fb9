// PageQueue: the browse's one page of rows, as many as its list shows, each a copy of a song's
// six displayed fields and the view position that finds the song again. Rows count from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/catalog_declaration.h"
#include "runtime/list_source.h"
#include "runtime/queue.h"
#include "runtime/window.h"

namespace cantabox {

inline constexpr std::size_t kPositionLength = 512;

// The six displayed fields, laid out as the list reads them.
struct PageFields {
    char artist[20];
    char title[20];
    char album[20];
    char media[20];
    char fileNumber[10];
    std::int32_t releaseDate;
};

struct PageEntry {
    PageFields fields;
    std::uint16_t positionLength;
    char position[kPositionLength];

    // The entry of the record in `record`, found again by `position` (cut to 512 bytes).
    static PageEntry FromRecord(const CatalogRecord& record, std::string_view position);
    // Writes the six fields into `record`.
    void ToRecord(CatalogRecord& record) const;
    // The field's text with its trailing blanks.
    std::string Field(CatalogField field) const;
    std::string Position() const { return std::string(position, positionLength); }
};

class PageQueue {
  public:
    int Count() const { return static_cast<int>(queue_.Records()); }
    bool Empty() const { return queue_.Records() == 0; }
    // Row 1 to Count(), read into the queue's entry buffer.
    const PageEntry& Row(int row);
    const PageEntry& First() { return Row(1); }
    const PageEntry& Last() { return Row(Count()); }
    void AddLast(const PageEntry& entry);
    void AddFirst(const PageEntry& entry);
    void Delete(int row);
    void DropFirst() { Delete(1); }
    void DropLast() { Delete(Count()); }
    void Free() { queue_.Free(); }
    // The first row whose position is `position`, 0 for none.
    int Find(const std::string& position);

    // What a list shows of the page: its six columns, read at redisplay on the browse's thread
    // straight from the queue.
    rt::ListSource Source();

  private:
    rt::QueueOf<PageEntry> queue_;
};

}  // namespace cantabox
