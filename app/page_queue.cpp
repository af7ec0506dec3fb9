// The browse's page rows: copies to and from the record buffer, kept in a queue of the runtime,
// and the list's view of them.
#include "app/page_queue.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace cantabox {
namespace {

// Turns catalog records into fixed-size rows and back, and keeps one page of them in a runtime
// queue. A row is built from a record, added at either end, and later written back to a record or
// found by its stored position. Reading goes through the queue's single entry buffer, so a
// reference to a row holds only until the next row is read or added. Text is cut or padded with
// blanks to its field's width and has no terminating zero.
void CopyField(char* to, const CatalogRecord& record, CatalogField field, std::size_t size) {
    std::string text = record.Text(field);
    text.resize(size, ' ');
    std::memcpy(to, text.data(), size);
}

}  // namespace

PageEntry PageEntry::FromRecord(const CatalogRecord& record, std::string_view position) {
    PageEntry entry{};
    PageFields& f = entry.fields;
    CopyField(f.artist, record, kArtist, sizeof f.artist);
    CopyField(f.title, record, kTitle, sizeof f.title);
    CopyField(f.album, record, kAlbum, sizeof f.album);
    CopyField(f.media, record, kMedia, sizeof f.media);
    CopyField(f.fileNumber, record, kFileNumber, sizeof f.fileNumber);
    f.releaseDate = record.ReleaseDate();
    // Keeps the copy inside the array: of 600 bytes the first 512 are stored, and the length says
    // 512.
    const std::size_t length = std::min(position.size(), kPositionLength);
    std::memcpy(entry.position, position.data(), length);
    entry.positionLength = static_cast<std::uint16_t>(length);
    return entry;
}

std::string PageEntry::Field(CatalogField field) const {
    const PageFields& f = fields;
    switch (field) {
        case kArtist:
            return std::string(f.artist, sizeof f.artist);
        case kTitle:
            return std::string(f.title, sizeof f.title);
        case kAlbum:
            return std::string(f.album, sizeof f.album);
        case kMedia:
            return std::string(f.media, sizeof f.media);
        case kFileNumber:
            return std::string(f.fileNumber, sizeof f.fileNumber);
        // The date is a number and has no text here; ToRecord carries it over separately.
        case kReleaseDate:
            break;
    }
    return {};
}

void PageEntry::ToRecord(CatalogRecord& record) const {
    for (CatalogField field : {kArtist, kTitle, kAlbum, kMedia, kFileNumber})
        record.SetText(field, Field(field));
    record.SetReleaseDate(fields.releaseDate);
}

const PageEntry& PageQueue::Row(int row) {
    // A row that cannot be read gives a zeroed entry instead of the one left in the buffer by an
    // earlier call.
    if (!queue_.Get(static_cast<std::size_t>(row))) queue_.entry = PageEntry{};
    return queue_.entry;
}

void PageQueue::AddLast(const PageEntry& entry) {
    queue_.entry = entry;
    queue_.Add();
}

void PageQueue::AddFirst(const PageEntry& entry) {
    queue_.entry = entry;
    queue_.Add(1);
}

void PageQueue::Delete(int row) {
    // The queue deletes the entry it read last, so the row must be fetched first; a failed fetch
    // deletes nothing.
    if (queue_.Get(static_cast<std::size_t>(row))) queue_.Delete();
}

int PageQueue::Find(const std::string& position) {
    for (int row = 1; row <= Count(); ++row)
        if (Row(row).Position() == position) return row;
    return 0;
}

rt::ListSource PageQueue::Source() {
    // The list reads each entry where the queue keeps it: the fields lead the entry.
    static_assert(offsetof(PageEntry, fields) == 0);
    // Offsets come from offsetof because sums of sizes would miss padding: fileNumber ends at byte
    // 90, but the 4-byte aligned date starts at 92.
    return rt::QueueRows(
        queue_,
        {
            {rt::UseType::kText, offsetof(PageFields, artist), sizeof(PageFields::artist)},
            {rt::UseType::kText, offsetof(PageFields, title), sizeof(PageFields::title)},
            {rt::UseType::kText, offsetof(PageFields, album), sizeof(PageFields::album)},
            {rt::UseType::kText, offsetof(PageFields, media), sizeof(PageFields::media)},
            {rt::UseType::kText, offsetof(PageFields, fileNumber), sizeof(PageFields::fileNumber)},
            {rt::UseType::kLong, offsetof(PageFields, releaseDate),
             sizeof(PageFields::releaseDate)},
        });
}

}  // namespace cantabox
