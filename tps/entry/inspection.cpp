// The read-only look into a TPS file, over its physical file and record tree.
#include "tps/entry/inspection.h"

#include <algorithm>

#include "tps/base/errors.h"
#include "tps/os/file_naming.h"
#include "tps/page/page_image.h"
#include "tps/page/physical_file.h"
#include "tps/table/table_definition.h"
#include "tps/tree/record_tree.h"

namespace tps {

namespace {
// Looks into a TPS file at two levels: the header and page images read directly, and the records
// reached by key through the tree. Open comes first, since the methods that read the file use
// file_ without a null check. Tables are found by walking the records under the table name prefix,
// and that walk is built on the general one in records().
constexpr std::uint32_t kReadDenyNone = 0x40;
}

FileInspection::~FileInspection() {
    close();
}

// May be called repeatedly: file_ is null after the first call, so each opened file is released
// once.
void FileInspection::close() {
    if (file_ != nullptr) file_->release();
    file_ = nullptr;
    unwritten_ = false;
}

// Lets go of the earlier file first, so that one is gone even when the new path fails to open.
int FileInspection::Open(const std::string& fullPath, const std::string& owner) {
    close();
    PhysicalFile* file = nullptr;
    const int error = PhysicalFile::Open(fullPath, kReadDenyNone, owner, file);
    if (error != 0) return error;
    // Stored before refresh() so that a file with an invalid header is still released by close()
    // or the destructor.
    file_ = file;
    if (!file_->refresh()) return kInvalidDataFile;
    // Before anything reads the tree: the first root fetch of a new file counts it as changed.
    unwritten_ = file_->header().changeCount() == 0;
    return 0;
}

InspectedHeader FileInspection::header() const {
    const FileHeader& h = file_->header();
    InspectedHeader out;
    out.changeCount = h.changeCount();
    out.rootAddress = h.rootAddress();
    out.committedEnd = h.committedEnd();
    out.shadowEnd = h.shadowEnd();
    out.lastNumber = h.lastNumber();
    // Size classes count from 1 and include kMaxSizeClass, so the arrays are indexed by class and
    // this loop leaves slot 0 alone.
    for (int k = 1; k <= kMaxSizeClass; ++k) {
        out.sectionStart[static_cast<std::size_t>(k)] = h.sectionStart(k);
        out.sectionEnd[static_cast<std::size_t>(k)] = h.sectionEnd(k);
    }
    return out;
}

InspectedPages FileInspection::pages() {
    InspectedPages out;
    const FileHeader& h = file_->header();
    std::vector<std::uint8_t> image;
    for (int k = 1; k <= kMaxSizeClass; ++k) {
        const std::int32_t start = h.sectionStart(k), end = h.sectionEnd(k);
        if (start < 0 || end <= start) continue;
        image.resize(static_cast<std::size_t>(k) * kUnit);
        // Only whole pages count: with k = 4, start 10 and end 20 the pages are 10 and 14, as 18 +
        // 4 passes the end. The 64-bit counter keeps a + k from overflowing near the top of the
        // 32-bit range.
        for (std::int64_t a = start; a + k <= end; a += k) {
            std::int64_t offset = PageOffset(static_cast<std::int32_t>(a));
            // A redirected page is read from its other offset but still reported under its own
            // address.
            const auto redirected = file_->redirections().find(offset);
            if (redirected != file_->redirections().end()) offset = redirected->second;
            if (file_->os().read(offset, image.data(), static_cast<std::uint32_t>(image.size())) !=
                image.size()) {
                // The rest of the section lies beyond the end of the file.
                out.beyondEnd += static_cast<std::uint64_t>((end - a) / k);
                // Ends this section only; the next size class is still walked.
                break;
            }
            const PageHeaderFields ph = ReadPageHeader(image.data());
            InspectedPage page;
            page.sizeClass = k;
            page.address = static_cast<std::int32_t>(a);
            page.level = ph.level;
            // The room the page takes in the file, k units, not the header's storedSize.
            page.storedBytes = image.size();
            page.plainBytes = RoundUpToUnit(ph.uncompressedSize);
            page.compressed = ph.storedSize != ph.uncompressedSize;
            out.pages.push_back(page);
        }
    }
    return out;
}

std::vector<InspectedTable> FileInspection::tables() {
    std::vector<InspectedTable> tables;
    auto add = [&](const StoredRecord& r, bool named) {
        InspectedTable t;
        if (named) t.name = std::string(TableNameOf(r));
        const auto number = TableNameTable(r);
        // A name record without a usable table number is still listed, marked unreadable.
        t.readable = number.has_value();
        if (number) t.number = *number;
        tables.push_back(std::move(t));
    };
    const std::vector<std::uint8_t> prefix{kTableNamePrefix};
    // A name record with an empty name.
    if (const TreePosition at = tree::find(*file_, prefix); at) add(at.record(), false);
    recordsWith(prefix, [&](const StoredRecord& r) {
        add(r, true);
        return true;
    });
    return tables;
}

DefinitionBlocks FileInspection::definitionBlocks(const TableNumber& table) {
    return ReadDefinitionBlocks(*file_, table);
}

bool FileInspection::definitionMatches(const TableNumber& table, const TableDescriptors& declared) {
    // Every result except kDefinitionStructural counts as a match, not just full equality.
    return CompareDefinition(*file_, table, declared) != kDefinitionStructural;
}

std::optional<StoredRecord> FileInspection::find(std::span<const std::uint8_t> key) {
    const TreePosition at = tree::find(*file_, key);
    if (!at) return std::nullopt;
    // Copied because the tree position ends with this function.
    return CopyRecord(at.record());
}

// Visits the records whose keys come after `after`. True means the end was reached or the visitor
// stopped; false means the keys were out of order.
bool FileInspection::records(std::span<const std::uint8_t> after,
                             const std::function<bool(const StoredRecord&)>& visit) {
    std::vector<std::uint8_t> key(after.begin(), after.end());
    for (;;) {
        const TreePosition at = tree::next(*file_, key);
        if (!at) return true;
        const StoredRecord& r = at.record();
        // Each key must be greater than the last; otherwise a damaged tree could lead the walk
        // round in circles.
        if (CompareKeyParts(r.Key(), key) <= 0) return false;
        key.assign(r.Key().begin(), r.Key().end());
        if (!visit(r)) return true;
    }
}

bool FileInspection::recordsWith(std::span<const std::uint8_t> prefix,
                                 const std::function<bool(const StoredRecord&)>& visit) {
    return records(prefix, [&](const StoredRecord& r) {
        const auto k = r.Key();
        // The first key without the prefix ends the walk, which relies on keys sharing a prefix
        // standing together. The size test keeps std::equal from reading past a shorter key.
        if (k.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), k.begin()))
            return false;
        return visit(r);
    });
}

VerifyReport FileInspection::verify() {
    return VerifyFile(*file_);
}

// Works on the name alone and needs no open file.
int FileInspection::CompleteName(const std::string& given, std::string& full) {
    return CompleteFileName(given, full);
}

std::string FileInspection::CanonicalPath(const std::string& path) {
    return PhysicalFile::CanonicalPath(path);
}

}  // namespace tps
