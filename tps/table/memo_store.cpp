// Memo storage: writes, reads, rewrites and deletes the memo records of one data record, every
// memo and blob cut into numbered blocks of up to 256 bytes, in the OEM character set when due.
#include "tps/table/memo_store.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/char_tables.h"
#include "tps/page/physical_file.h"
#include "tps/table/open_file.h"
#include "tps/tree/record_tree.h"
#include "tps/tree/tree_cursor.h"

namespace tps {
namespace {

constexpr size_t kBlobSizeLength = 4;                      // block 0 of a blob starts with it
constexpr size_t kRecordPrefixLength = kMemoNumberOffset;  // table, FC, record
// Block numbers are 16-bit, so a memo's records hold at most this many bytes. Memos are far
// below it (64000 bytes); a blob is stored up to it, and a stored size above it is damage.
constexpr size_t kMaxBlocks = 0x10000;
constexpr size_t kMaxBlobSize = kMaxBlocks * kMemoBlockMax;

// What one memo stores.
struct MemoContents {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    bool blob = false;
    bool convert = false;  // to the OEM character set

    size_t blockCount() const { return (length + kMemoBlockMax - 1) / kMemoBlockMax; }
    size_t blockLength(size_t block) const {
        return std::min(kMemoBlockMax, length - block * kMemoBlockMax);
    }
    // The length of block k's data part: its bytes, after the blob's size in block 0.
    size_t dataLength(size_t block) const {
        return blockLength(block) + (blob && block == 0 ? kBlobSizeLength : 0);
    }
};

bool Converted(const OpenFile& file, const MemoDescriptor& memo) {
    return file.oem() && !memo.IsBinary();
}

// The declared buffer of a memo, which a blob also has besides its contents.
size_t BufferSize(const MemoDescriptor& memo) {
    return std::min<size_t>(memo.size, memo.buffer.size());
}

// A memo stores its buffer up to the last character that is not a space, a blob exactly its
// size (cut at what block numbers can address).
MemoContents ContentsOf(const OpenFile& file, const MemoDescriptor& memo) {
    MemoContents c;
    c.blob = memo.IsBlob();
    c.convert = Converted(file, memo);
    if (c.blob) {
        c.bytes = memo.blobData.data();
        c.length = std::min({size_t{memo.blobSize}, memo.blobData.size(), kMaxBlobSize});
    } else {
        c.bytes = memo.buffer.data();
        c.length = BufferSize(memo);
        while (c.length > 0 && c.bytes[c.length - 1] == ' ') --c.length;
    }
    return c;
}

// Writes the data part of block k (dataLength(k) bytes) to `out`.
void FillBlock(const MemoContents& c, size_t block, uint8_t* out) {
    if (c.blob && block == 0) {
        PutU32LE(out, static_cast<uint32_t>(c.length));
        out += kBlobSizeLength;
    }
    size_t length = c.blockLength(block);
    std::memcpy(out, c.bytes + block * kMemoBlockMax, length);
    if (c.convert) rt::AnsiToOem(out, length);
}

StoredRecord MakeBlock(const OpenFile& file, const RecordNumber& record, uint8_t memo,
                       const MemoContents& c, size_t block) {
    StoredRecord r =
        MakeMemoBlock(file.table, record, memo, static_cast<uint16_t>(block), c.dataLength(block));
    FillBlock(c, block, r.DataPart().data());
    return r;
}

// Makes a blob n bytes long (new bytes are spaces); 0 frees its memory. False when memory is
// short: the blob is then freed.
bool MakeBlobSize(MemoDescriptor& blob, size_t n) {
    if (n != 0) {
        try {
            blob.blobData.resize(n, ' ');
            blob.blobSize = static_cast<uint32_t>(n);
            return true;
        } catch (const std::bad_alloc&) {
        }
    }
    std::vector<uint8_t>().swap(blob.blobData);
    blob.blobSize = 0;
    return n == 0;
}

// A place in the key order among the memo records of one data record, moved forward only. The
// cursor stands on a record before the place with no record between them (or holds nothing),
// and the first record above `last_` is the first one after the place. So the next record is
// found in the cursor's page without a search, and an insertion goes straight into that page.
class MemoWalk {
  public:
    MemoWalk(PhysicalFile& physical, const TableNumber& table, const RecordNumber& record)
        : physical_(physical), cursor_(&physical), last_(kRecordPrefixLength) {
        last_.reserve(kMemoKeyLength);
        PutNumber(last_.data(), table);
        last_[kRecordTypeOffset] = kTypeMemo;
        PutNumber(last_.data() + kMemoRecordNumberOffset, record);
        std::copy_n(last_.begin(), kRecordPrefixLength, prefix_.begin());
    }

    // The first record after the place when it is a memo record of this data record, else none.
    TreePosition next() {
        TreePosition at;
        if (cursor_.onPage()) {
            RecordSet::Handle h = cursor_.page()->records.Next(cursor_.handle());
            if (h != RecordSet::kNone) at = {cursor_.page(), h};
        }
        if (!at) at = tree::next(physical_, last_);
        if (!at || !belongs(at.record())) return {};
        return at;
    }

    // Moves the place past `at`, the record next() answered.
    void pass(TreePosition at) {
        cursor_.set(at.page, at.handle);
        remember(at.record().Key());
    }

    // Deletes `at`, the record next() answered; the place stays.
    void remove(TreePosition at) {
        cursor_.set(at.page, at.handle);
        cursor_.deleteAt();
    }

    // Inserts a record that sorts right after the place (and before the next record) and moves
    // the place past it.
    void insert(StoredRecord record) {
        if (!cursor_.onPage()) {
            TreePosition before = tree::findAt(physical_, last_);
            cursor_.set(before.page, before.handle);
        }
        remember(record.Key());
        cursor_.insertAt(std::move(record));
    }

  private:
    bool belongs(const StoredRecord& r) const {
        return r.KeyLength() >= kRecordPrefixLength &&
               std::memcmp(r.Data(), prefix_.data(), kRecordPrefixLength) == 0;
    }
    void remember(Key key) { last_.assign(key.begin(), key.end()); }

    PhysicalFile& physical_;
    TreeCursor cursor_;
    std::vector<uint8_t> last_;
    std::array<uint8_t, kRecordPrefixLength> prefix_{};
};

// The next memo record of memo `memo`, passing over records of this data record too short for a
// memo record (damage), or none when the next one belongs to a later memo or to nothing here.
TreePosition NextOfMemo(MemoWalk& walk, uint8_t memo) {
    for (;;) {
        TreePosition at = walk.next();
        if (!at) return {};
        const StoredRecord& r = at.record();
        if (r.KeyLength() >= kMemoKeyLength && MemoNumber(r) >= memo) {
            if (MemoNumber(r) == memo) return at;
            return {};
        }
        walk.pass(at);
    }
}

// True when a stored record is exactly the new block `data` (length bytes) numbered `block`.
bool SameBlock(const StoredRecord& r, size_t block, const uint8_t* data, size_t length) {
    return r.KeyLength() == kMemoKeyLength && MemoBlockNumber(r) == block &&
           r.DataLength() == length && std::memcmp(r.DataPart().data(), data, length) == 0;
}

bool Ready(const OpenFile& file) {
    return file.isOpen() && file.physical != nullptr;
}

}  // namespace

void WriteMemos(OpenFile& file, const RecordNumber& record) {
    if (!Ready(file)) return;
    MemoWalk walk(*file.physical, file.table, record);
    std::vector<MemoDescriptor>& memos = file.descriptors.memos;
    for (size_t m = 0; m < memos.size(); ++m) {
        MemoContents c = ContentsOf(file, memos[m]);
        for (size_t k = 0; k < c.blockCount(); ++k) {
            walk.insert(MakeBlock(file, record, static_cast<uint8_t>(m), c, k));
        }
    }
}

// Reading places at most the declared size in a memo buffer, and at most the blob's stored size
// in a blob: stored text beyond that (left by a larger declaration) is cut off. A blob without
// records reads as empty, so that no other record's blob stays in its place.
void ReadMemos(OpenFile& file, const RecordNumber& record) {
    if (!Ready(file)) return;
    MemoWalk walk(*file.physical, file.table, record);
    std::vector<MemoDescriptor>& memos = file.descriptors.memos;
    TreePosition at = walk.next();
    for (size_t m = 0; m < memos.size(); ++m) {
        MemoDescriptor& memo = memos[m];
        const bool convert = Converted(file, memo);
        uint8_t* target = memo.buffer.data();
        size_t size = BufferSize(memo);
        size_t position = 0;
        bool blobRead = false;
        for (; at; at = walk.next()) {
            const StoredRecord& r = at.record();
            if (r.KeyLength() < kMemoKeyLength || MemoNumber(r) < m) {
                walk.pass(at);
                continue;
            }
            if (MemoNumber(r) > m) break;
            std::span<const uint8_t> data = r.DataPart();
            if (memo.IsBlob() && MemoBlockNumber(r) == 0) {
                size_t stored = data.size() >= kBlobSizeLength ? GetU32LE(data.data()) : 0;
                data = data.subspan(std::min(kBlobSizeLength, data.size()));
                MakeBlobSize(memo, std::min(stored, kMaxBlobSize));
                target = memo.blobData.data();
                size = memo.blobSize;
                blobRead = true;
            }
            if (position < size) {
                size_t length = std::min(data.size(), size - position);
                std::memcpy(target + position, data.data(), length);
                if (convert) rt::OemToAnsi(target + position, length);
            }
            position += data.size();
            walk.pass(at);
        }
        if (position < size) std::memset(target + position, ' ', size - position);
        if (memo.IsBlob() && !blobRead) MakeBlobSize(memo, 0);
    }
}

// Block by block: a stored block equal in length and bytes is kept; otherwise the stored blocks
// numbered up to the new one go and the new one is inserted. Blocks left over at the end go.
void RewriteMemos(OpenFile& file, const RecordNumber& record) {
    if (!Ready(file)) return;
    MemoWalk walk(*file.physical, file.table, record);
    std::vector<MemoDescriptor>& memos = file.descriptors.memos;
    std::array<uint8_t, kBlobSizeLength + kMemoBlockMax> block{};
    for (size_t m = 0; m < memos.size(); ++m) {
        const uint8_t memo = static_cast<uint8_t>(m);
        MemoContents c = ContentsOf(file, memos[m]);
        for (size_t k = 0; k < c.blockCount(); ++k) {
            const size_t length = c.dataLength(k);
            FillBlock(c, k, block.data());
            TreePosition stored = NextOfMemo(walk, memo);
            if (stored && SameBlock(stored.record(), k, block.data(), length)) {
                walk.pass(stored);
                continue;
            }
            while (stored && MemoBlockNumber(stored.record()) <= k) {
                walk.remove(stored);
                stored = NextOfMemo(walk, memo);
            }
            StoredRecord r =
                MakeMemoBlock(file.table, record, memo, static_cast<uint16_t>(k), length);
            std::memcpy(r.DataPart().data(), block.data(), length);
            walk.insert(std::move(r));
        }
        while (TreePosition stored = NextOfMemo(walk, memo)) walk.remove(stored);
    }
}

void DeleteMemos(OpenFile& file, const RecordNumber& record) {
    if (!Ready(file)) return;
    MemoWalk walk(*file.physical, file.table, record);
    while (TreePosition at = walk.next()) walk.remove(at);
}

}  // namespace tps
