// COPY, RENAME and REMOVE: whole files through the operating system, tables record by record.
#include "tps/table/table_copy.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "tps/base/errors.h"
#include "tps/os/file_naming.h"
#include "tps/os/file_system.h"
#include "tps/os/os_file.h"
#include "tps/page/physical_file.h"
#include "tps/record/record_keys.h"
#include "tps/table/open_file.h"
#include "tps/table/statistics.h"
#include "tps/table/table_definition.h"
#include "tps/tree/record_tree.h"

namespace tps {
namespace {

constexpr uint32_t kTargetAccess = 0x142;  // create when missing, read/write, deny none
constexpr uint32_t kSourceAccess = 0x42;   // read/write, deny none

// Record numbers from here on cannot be issued (their first byte is reserved).
constexpr uint64_t kNumberLimit = 0xFE000000;

bool NamesTable(const std::string& name) {
    return name.find("\\!") != std::string::npos;
}

// The full path of a target file name. A name that ends with a directory separator, or names
// an existing directory, receives the file under the source's own file name.
[[nodiscard]] int CompleteTargetName(const std::string& name, const std::string& sourcePath,
                                     std::string& fullPath) {
    std::string target = name;
    while (!target.empty() && target.back() == ' ') target.pop_back();
    bool directory = !target.empty() && (target.back() == '/' || target.back() == '\\');
    if (!directory && !target.empty()) {
        std::string slashed = target;
        for (char& c : slashed) {
            if (c == '\\') c = '/';
        }
        directory = CurrentFileSystem().probe(slashed) == PathKind::kFolder;
        if (directory) target += '/';
    }
    if (directory) target += std::filesystem::path(sourcePath).filename().string();
    return CompleteFileName(target, fullPath);
}

// Copies or renames the operating-system file; false when it did not happen. An existing file
// is never replaced: the table-level copy then adds the table to it.
bool CopyWholeFile(const std::string& from, const std::string& to, bool rename) {
    FileSystem& files = CurrentFileSystem();
    if (files.probe(to) != PathKind::kMissing) return false;
    const PathKind source = files.probe(from);
    if (source == PathKind::kMissing || source == PathKind::kUnknown) return false;
    if (rename) return files.renameFile(from, to) == 0;
    if (files.copyFile(from, to) == 0) return true;
    // The failed copy is the answer; a partial copy that cannot be deleted is met by the
    // table-level copy that follows.
    static_cast<void>(files.removeFile(to));
    return false;
}

// Adds `offset` to the 4 bytes of a record number at `p`; false when the result could not
// have been issued.
bool ShiftNumber(std::uint8_t* p, uint32_t offset, uint32_t& highest) {
    const uint64_t shifted = uint64_t{NumberValue(GetNumber(p))} + offset;
    if (shifted >= kNumberLimit) return false;
    const auto value = static_cast<uint32_t>(shifted);
    PutNumber(p, NumberFromValue(value));
    if (value > highest) highest = value;
    return true;
}

// Renumbers a copied record of the source table for the target: the new table number, and the
// offset for the record numbers inside data records, memo records, index entries and non-zero
// build marks.
bool Renumber(StoredRecord& record, const TableNumber& table, uint32_t offset, uint32_t& highest) {
    PutNumber(record.Data(), table);
    switch (KindOf(record)) {
        case RecordKind::kData:
            return ShiftNumber(record.Data() + kDataRecordNumberOffset, offset, highest);
        case RecordKind::kMemo:
            return ShiftNumber(record.Data() + kMemoRecordNumberOffset, offset, highest);
        case RecordKind::kIndexEntry:
            // The record number is always the entry's last 4 bytes.
            if (record.TotalLength() < kIndexValueOffset + kNumberLength) return true;
            return ShiftNumber(record.Data() + record.TotalLength() - kNumberLength, offset,
                               highest);
        case RecordKind::kStatistics: {
            if (record.DataLength() < kStatisticsDataLength) return true;
            std::uint8_t* mark = record.DataPart().data() + 4 * kStatisticsBuildMark;
            const uint32_t value = GetU32LE(mark);
            if (value == 0) return true;
            if (uint64_t{value} + offset >= kNumberLimit) return false;
            PutU32LE(mark, value + offset);
            return true;
        }
        default:
            return true;
    }
}

bool HasPrefix(std::span<const std::uint8_t> key, std::span<const std::uint8_t> prefix) {
    return key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

// Copies every record of `table` in `in`, in key order, into `out` as table `newName` with a
// new table number; RENAME deletes each source record once copied. Then the target's counter
// passes the highest copied number and the name record is written.
[[nodiscard]] int CopyRecords(PhysicalFile& in, const TableNumber& table, PhysicalFile& out,
                              const std::string& newName, bool rename) {
    const TableNumber newTable = out.issueNumber();
    const uint32_t offset = NumberValue(newTable);
    uint32_t highest = offset;
    const StoredRecord prefix = TablePrefix(table);
    std::vector<std::uint8_t> at(prefix.Key().begin(), prefix.Key().end());
    for (;;) {
        const TreePosition p = tree::next(in, at);
        if (!p || !HasPrefix(p.record().Key(), prefix.Key())) break;
        const std::span<const std::uint8_t> key = p.record().Key();
        at.assign(key.begin(), key.end());
        StoredRecord copy = CopyRecord(p.record());
        if (!Renumber(copy, newTable, offset, highest)) return kAccessDenied;
        tree::insert(out, std::move(copy));
        if (rename) tree::remove(in, at);
    }
    if (highest > NumberValue(out.header().lastNumber()))
        out.setLastNumber(NumberFromValue(highest));
    return WriteTableName(out, newName, newTable);
}

// The target file of a table-level copy, released when the copy ends; a file made for it is
// deleted again when the copy fails.
class Target {
  public:
    explicit Target(std::string path) : path_(std::move(path)) {
        const PathKind kind = CurrentFileSystem().probe(path_);
        existed_ = kind != PathKind::kMissing && kind != PathKind::kUnknown;
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    ~Target() {
        if (file_ != nullptr) {
            if (!done_) file_->abandon();
            file_->release();
        }
        if (!done_ && !existed_) {
            // Nothing is left to tell: a target that cannot be deleted stays an empty or
            // partial file of its own.
            OsFile os;
            static_cast<void>(os.remove(path_));
        }
    }

    [[nodiscard]] int open(const std::string& owner) {
        if (int error = PhysicalFile::Open(path_, kTargetAccess, owner, file_)) {
            file_ = nullptr;
            return error;
        }
        file_->toWriterMode();
        return 0;
    }
    PhysicalFile& file() { return *file_; }
    void done() { done_ = true; }

  private:
    std::string path_;
    PhysicalFile* file_ = nullptr;
    bool existed_ = false;
    bool done_ = false;
};

[[nodiscard]] int CopyTableRecords(OpenFile& file, const std::string& sourcePath,
                                   const std::string& newName, bool rename,
                                   const TableSteps& steps) {
    const SplitFileName source = SplitTableName(file.descriptors.name);
    const SplitFileName split = SplitTableName(newName);
    std::string targetPath;
    if (int error = CompleteTargetName(split.file, sourcePath, targetPath)) return error;
    const bool sameFile =
        PhysicalFile::CanonicalPath(targetPath) == PhysicalFile::CanonicalPath(sourcePath);

    Target target(targetPath);
    if (int error = target.open(file.descriptors.owner)) return error;
    PhysicalFile& out = target.file();
    if (std::optional<TableNumber> taken = LookUpTable(out, split.table)) {
        if (rename) return kAccessDenied;
        if (sameFile && split.table == source.table) return kAccessDenied;  // onto itself
        DeleteTableRecords(out, *taken);
    }

    int result = steps.open(file, kSourceAccess, false);
    if (result == 0) {
        PhysicalFile& in = *file.physical;
        if (rename) {
            in.toWriterMode();
            DeleteTableName(in, source.table);
        }
        if (result == 0) {
            if (rename && &in == &out) {
                result = WriteTableName(in, split.table, file.table);
            } else {
                result = CopyRecords(in, file.table, out, split.table, rename);
            }
        }
        if (result == 0) result = out.commit();
        // Nothing of a failed copy is kept, in the target nor in the source.
        if (result != 0 && file.physical != nullptr) file.physical->abandon();
    }
    if (result != 0) {
        static_cast<void>(steps.close(file));  // the first error is the result
        return result;
    }
    target.done();
    return steps.close(file);
}

// True when the file holds a table-name record for another name than `name`.
bool HoldsOtherTable(PhysicalFile& file, const std::string& name) {
    const std::vector<std::uint8_t> first{kTableNamePrefix};
    TreePosition at = tree::find(file, first);
    if (!at) at = tree::next(file, first);
    while (at) {
        const StoredRecord& record = at.record();
        if (record.KeyLength() == 0 || record.Data()[0] != kTableNamePrefix) return false;
        if (TableNameOf(record) != name) return true;
        const StoredRecord key = CopyKeyPart(record);
        at = tree::next(file, key.Key());
    }
    return false;
}

}  // namespace

int CopyTable(OpenFile& file, const std::string& newName, bool rename, const TableSteps& steps) {
    const SplitFileName source = SplitTableName(file.descriptors.name);
    std::string sourcePath;
    if (int error = CompleteFileName(source.file, sourcePath)) return error;
    if (!NamesTable(file.descriptors.name) && !NamesTable(newName)) {
        std::string targetPath;
        if (CompleteTargetName(newName, sourcePath, targetPath) == 0 &&
            CopyWholeFile(sourcePath, targetPath, rename)) {
            return 0;
        }
    }
    return CopyTableRecords(file, sourcePath, newName, rename, steps);
}

int RemoveTable(OpenFile& file, const TableSteps& steps) {
    const SplitFileName split = SplitTableName(file.descriptors.name);
    std::string path;
    if (int error = CompleteFileName(split.file, path)) return error;
    int result = steps.open(file, kSourceAccess, false);
    if (result != 0 && result != kInvalidRecordDeclaration) {
        static_cast<void>(steps.close(file));  // the open step's error is the result
        return result;
    }
    PhysicalFile& physical = *file.physical;
    const std::optional<TableNumber> table = LookUpTable(physical, split.table);
    if (!table) {
        static_cast<void>(steps.close(file));  // nothing was changed; not found is the result
        return kFileNotFound;
    }
    if (HoldsOtherTable(physical, split.table)) {
        physical.toWriterMode();
        DeleteTableName(physical, split.table);
        DeleteTableRecords(physical, *table);
        return steps.close(file);
    }
    // The last table: the file goes, which it cannot while another instance uses it.
    const bool shared = physical.users() > 1;
    const int closed = steps.close(file);
    if (shared) return kAccessDenied;
    if (closed != 0) return closed;
    OsFile os;
    return os.remove(path);
}

}  // namespace tps
