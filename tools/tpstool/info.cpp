// tpstool info: the header, sections, pages by level and size class, what compression saves,
// and every table with its record count, fields, keys and memos.
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <optional>

#include "tools/tpstool/commands.h"
#include "tools/tpstool/fields.h"
#include "tools/tpstool/owner.h"
#include "tools/tpstool/tool.h"
#include "tps/base/errors.h"
#include "tps/entry/inspection.h"

namespace tpstool {

// Prints a report on one TPS file from a read-only view, going from the whole to the parts:
// header, sections, pages, compression, tables, and a transaction marker if there is one.
// InfoCommand opens the file and passes the same FileInspection to the helpers, which share
// nothing else. SurveyPages and SurveyMemos fold many pages or records into totals before anything
// is printed, and Statistic fetches single counters. Once the file is open, damage met in a
// section, a table or the marker is printed in its place and the report goes on.
const char* const kInfoHelp =
    "usage: tpstool info FILE\n"
    "\n"
    "Shows what a TPS file holds: the header (change count, root address, committed and\n"
    "shadow end, last issued number), the sections, the pages by level and size class, how\n"
    "much compression saves, and every table with its number and record count, its fields,\n"
    "each key with its entry count and build mark, and each memo with what is stored of it.\n"
    "The file is only read. A name without extension gets \".TPS\".\n"
    "\n"
    "A file that holds nothing yet (0 bytes, or a header of zeros and nothing after it) is\n"
    "shown as such. A header of zeros with bytes after it is no TPS file as it stands (its\n"
    "header may have been wiped): info shows the size and what follows the header, and\n"
    "answers 3 with \"Invalid Data File (36)\"; no command writes to such a file.\n";

namespace {

// SurveyPages raises pages and one entry of bySize together, so the entries add up to pages. The
// map also puts the size classes in ascending order for printing.
struct LevelCount {
    std::uint64_t pages = 0;
    std::map<int, std::uint64_t> bySize;  // size class -> pages
};

// Totals over all pages listed by the inspection. plainBytes is never below storedBytes, because
// each page adds at least its stored size to it; InfoCommand relies on that when it subtracts the
// two.
struct PageSurvey {
    std::map<int, LevelCount> levels;
    std::uint64_t pages = 0;
    std::uint64_t unreadable = 0;
    std::uint64_t compressed = 0;
    std::uint64_t storedBytes = 0;      // size classes times 256
    std::uint64_t plainBytes = 0;       // uncompressed sizes rounded up to whole units
    std::uint64_t plainCompressed = 0;  // the same, of the compressed pages only
    std::uint64_t storedCompressed = 0;
};

// Reads the header of every page of the sections (through the redirections of a commit under
// way, as the pages are read).
PageSurvey SurveyPages(tps::FileInspection& file) {
    PageSurvey s;
    const tps::InspectedPages pages = file.pages();
    // Pages beyond the end come as a bare number. They are kept apart and are not part of the page
    // and byte totals built in the loop.
    s.unreadable = pages.beyondEnd;
    for (const tps::InspectedPage& page : pages.pages) {
        ++s.pages;
        // The first page of a level creates its entry with zero counts, so levels without pages
        // never appear in the report.
        LevelCount& level = s.levels[page.level];
        ++level.pages;
        ++level.bySize[page.sizeClass];
        const std::uint64_t stored = page.storedBytes;
        const std::uint64_t plain = page.plainBytes;
        s.storedBytes += stored;
        // A page counts with its stored size at least. One stored in 512 bytes with a plain size
        // of 1024 adds 1024 and shows a saving of 512; one with a plain size of 300 adds 512 and
        // shows none, instead of a negative saving.
        s.plainBytes += std::max(plain, stored);
        if (page.compressed) {
            ++s.compressed;
            s.plainCompressed += plain;
            s.storedCompressed += stored;
        }
    }
    return s;
}

// Builds a statistics record only for its key, looks that key up and reads one counter from what
// is stored. A missing record also returns 0, so callers must look at present to tell it from a
// true count of 0. In ShowTable counter 0 is the number of records or entries and counter 1 a
// key's build mark.
std::uint32_t Statistic(tps::FileInspection& file, const tps::TableNumber& table,
                        std::uint8_t which, int counter, bool& present) {
    const tps::StoredRecord key = tps::MakeStatisticsRecord(table, which);
    const std::optional<tps::StoredRecord> found = file.find(key.Key());
    present = found.has_value();
    return found ? tps::StatisticsCounter(*found, counter) : 0;
}

struct MemoUse {
    std::uint64_t records = 0, blocks = 0, bytes = 0;
};

// What is stored of each memo: records that have it, blocks and bytes.
std::map<int, MemoUse> SurveyMemos(tps::FileInspection& file, const tps::TableNumber& table) {
    std::map<int, MemoUse> use;
    const tps::StoredRecord prefix = tps::TypePrefix(table, tps::kTypeMemo);
    file.recordsWith(prefix.Key(), [&](const tps::StoredRecord& r) {
        // Records of another kind under the same prefix are passed over without being counted;
        // true is returned here as well, so that the walk goes on.
        if (tps::KindOf(r) != tps::RecordKind::kMemo) return true;
        MemoUse& u = use[tps::MemoNumber(r)];
        // Blocks are numbered from 0, so block 0 stands for the record that has the memo. A memo
        // stored in 3 blocks adds 1 to records and 3 to blocks.
        if (tps::MemoBlockNumber(r) == 0) ++u.records;
        ++u.blocks;
        u.bytes += r.DataLength();
        return true;
    });
    return use;
}

// The text is never empty, since either "duplicates" or "unique" always comes first. A key with
// only the optional and no-case flags gives "unique, optional, case ignored". The dynamic flag is
// tested before the index flag, so a key with both is shown as a dynamic index only.
std::string KeyFlagsText(std::uint8_t flags) {
    std::string s;
    auto add = [&](const char* t) {
        if (!s.empty()) s += ", ";
        s += t;
    };
    add(flags & tps::key_flag::kDuplicates ? "duplicates" : "unique");
    if (flags & tps::key_flag::kOptional) add("optional");
    if (flags & tps::key_flag::kNoCase) add("case ignored");
    if (flags & tps::key_flag::kDynamic)
        add("dynamic index");
    else if (flags & tps::key_flag::kIndex)
        add("index");
    return s;
}

// Prints as much as can be read and stops at the first stage that fails: the name, then the number
// and record count, then the definition. The caller is not told of a failure, so the next table is
// shown all the same.
void ShowTable(tps::FileInspection& file, const TableName& t) {
    const std::string name = t.name.empty() ? "(empty name)" : t.name;
    // Must come before any use of t.number, which means nothing when the name record holds no
    // table number.
    if (!t.readable) {
        std::printf("  %s: the name record holds no table number\n", name.c_str());
        return;
    }
    bool present = false;
    // A statement of its own, because present has to be set before printf gets its arguments, and
    // the order in which arguments are evaluated is not fixed.
    const std::uint32_t records = Statistic(file, t.number, tps::kStatisticsOfData, 0, present);
    std::printf("  %s: table number %u, %s records%s\n", name.c_str(), tps::NumberValue(t.number),
                present ? std::to_string(records).c_str() : "? (no statistics record)",
                IsCatalogTable(file, t.number) ? ", the catalog's definition" : "");

    tps::StoredDefinition def;
    std::string problem;
    // Anything but 0 is a failure with its reason in problem; def must not be used after it.
    if (LoadDefinition(file, t.number, def, problem) != 0) {
        std::printf("    definition unreadable: %s\n", problem.c_str());
        return;
    }
    std::printf("    record length %u, %s, %s, %s (definition version %u)\n", def.recordLength,
                Counted(def.fields.size(), "field").c_str(),
                Counted(def.memos.size(), "memo").c_str(), Counted(def.keys.size(), "key").c_str(),
                def.version);
    if (!def.fields.empty()) std::printf("    fields\n");
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        const tps::FieldDescriptor& f = def.fields[i];
        std::string extra;
        if (f.elementCount != 1) extra += ", " + std::to_string(f.elementCount) + " elements";
        if (f.type == tps::field_type::kDecimal)
            extra += ", " + std::to_string(f.decimalPlaces) + " places";
        if (!f.picture.empty()) extra += ", picture " + f.picture;
        if (f.overlay) extra += ", over earlier storage";
        std::printf("      %3zu %-20s %-8s offset %5u size %5u%s\n", i + 1, f.name.c_str(),
                    TypeName(f.type).c_str(), f.offset, f.totalSize, extra.c_str());
    }
    if (!def.keys.empty()) std::printf("    keys\n");
    for (std::size_t i = 0; i < def.keys.size(); ++i) {
        const tps::StoredKey& k = def.keys[i];
        // A key's statistics are found by its position in the definition, counted from 0, although
        // the report numbers keys from 1.
        const auto which = static_cast<std::uint8_t>(i);
        bool have = false;
        const std::uint32_t entries = Statistic(file, t.number, which, 0, have);
        // Reads the same statistics record as the call before, with another counter, so one flag
        // is enough for both values.
        const std::uint32_t mark = Statistic(file, t.number, which, 1, have);
        std::string components;
        // Builds the list in key order with a minus sign before descending parts: A ascending and
        // B descending give "A, -B".
        for (const tps::StoredKeyComponent& c : k.components) {
            if (!components.empty()) components += ", ";
            if (c.descending) components += "-";
            // The field index comes from the file and may lie past the last field, so it is tested
            // before it is used; such a component shows as "?".
            components += c.field < def.fields.size() ? def.fields[c.field].name : "?";
        }
        if (components.empty()) components = "no components";
        std::printf("      %3zu %-20s %s; build mark %s; %s; %s\n", i + 1, KeyName(k, i).c_str(),
                    have ? (std::to_string(entries) + " entries").c_str() : "no statistics record",
                    have ? std::to_string(mark).c_str() : "?", components.c_str(),
                    KeyFlagsText(k.flags).c_str());
    }
    if (!def.memos.empty()) {
        std::printf("    memos\n");
        // Done only for a table that declares memos, as it walks all of the table's memo records.
        const std::map<int, MemoUse> use = SurveyMemos(file, t.number);
        for (std::size_t i = 0; i < def.memos.size(); ++i) {
            const tps::StoredMemo& m = def.memos[i];
            // Looked up with find because the map is constant and has no entry for a memo without
            // stored blocks; that memo is shown with zeros.
            const auto found = use.find(static_cast<int>(i));
            const MemoUse u = found == use.end() ? MemoUse{} : found->second;
            std::printf(
                "      %3zu %-20s %u bytes, flags 0x%02X%s; stored for %llu records in "
                "%llu blocks, %llu bytes\n",
                i + 1, MemoName(m, i).c_str(), m.size, m.flags,
                (m.flags & tps::memo_flag::kBlob) ? " (blob)" : "",
                static_cast<unsigned long long>(u.records),
                static_cast<unsigned long long>(u.blocks),
                static_cast<unsigned long long>(u.bytes));
        }
    }
}

}  // namespace

// Leaves early in three ways once the arguments are accepted: the path does not resolve, the file
// does not open, or it opens but holds no commit yet. Only the last of these counts as success.
int InfoCommand(const CommandArguments& args) {
    Arguments a;
    std::string error;
    if (!ParseArguments(args, {}, {}, a, error)) return UsageError("info", error);
    if (a.help) {
        PrintCommandHelp(kInfoHelp);
        return kExitDone;
    }
    if (a.positional.size() != 1) return UsageError("info", "name one FILE");
    if (const int e = TakeOwnerText(a, "info"); e >= 0) return e;

    std::string path, problem;
    if (!ResolveTarget(a.positional[0], path, problem)) return FileError(path, problem);
    ReadOnlyFile opened;
    struct stat st {};
    // Taken before the open, so that the size can be shown even when the engine refuses the file;
    // -1 means that stat failed.
    const long long size = ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    if (int e = opened.Open(path); e != 0) {
        // Only for this error is the size printed ahead of the message; other open errors go
        // straight to FileError.
        if (e == tps::kInvalidDataFile) {
            // What is there, before the error: a header of zeros with pages after it, say.
            std::printf("file                  %s, %lld bytes\n", path.c_str(), size);
            // An empty text stands for a header that does not look unwritten, and the header line
            // is then left out.
            const std::string seen = HeaderLooksUnwritten(path) ? UnwrittenHeaderText(path) : "";
            if (!seen.empty()) std::printf("header                %s\n", seen.c_str());
        }
        return FileError(path, OpenErrorText(e, path));
    }
    tps::FileInspection& file = opened.file();
    const tps::InspectedHeader h = file.header();

    std::printf("file                  %s, %lld bytes\n", path.c_str(), size);
    // There are no header values or tables to show yet. That is a state of its own and no error,
    // so the command ends as done.
    if (opened.unwritten()) {
        std::printf("header                %s\n", UnwrittenHeaderText(path).c_str());
        return kExitDone;
    }
    const auto n = h.lastNumber;
    std::printf("header\n");
    std::printf("  change count        %d\n", h.changeCount);
    std::printf("  root address        %d\n", h.rootAddress);
    std::printf("  committed end       0x%X\n", h.committedEnd);
    std::printf("  shadow end          0x%X\n", h.shadowEnd);
    std::printf("  last issued number  %02X %02X %02X %02X (%u)\n", n[0], n[1], n[2], n[3],
                tps::NumberValue(n));

    std::printf("sections\n");
    bool any = false;
    // Class k holds pages of k units of 256 bytes, so classes start at 1. Start and end are
    // counted in those units too, not in bytes.
    for (int k = 1; k <= tps::kMaxSizeClass; ++k) {
        // In 64 bits: the tables of a damaged file may hold any two addresses.
        const std::int64_t s = h.sectionStart[static_cast<std::size_t>(k)],
                           e = h.sectionEnd[static_cast<std::size_t>(k)];
        // Equal addresses mean that the class has no pages. It is left out, and "none" is printed
        // when that holds for every class.
        if (s == e) continue;
        any = true;
        // A sound section has a length that is a whole number of pages. From 10 to 20 in class 3
        // leaves a remainder of 1 and is damaged. The test for e < s also keeps a negative length
        // from becoming a huge count in the cast below.
        if (e < s || (e - s) % k != 0) {
            std::printf("  %2d x 256 bytes: damaged, from %lld to %lld\n", k,
                        static_cast<long long>(s), static_cast<long long>(e));
            continue;
        }
        // The end address is exclusive, so the last unit shown is e - 1. In class 3, from 10 to 22
        // is 12 units, which gives 4 pages at 10..21.
        std::printf("  %2d x 256 bytes: %s at %lld..%lld\n", k,
                    Counted(static_cast<std::size_t>((e - s) / k), "page").c_str(),
                    static_cast<long long>(s), static_cast<long long>(e - 1));
    }
    if (!any) std::printf("  none\n");

    const PageSurvey pages = SurveyPages(file);
    std::printf("pages\n");
    for (const auto& [level, count] : pages.levels) {
        std::string sizes;
        // Builds one text per level, such as "1 x 256: 12, 4 x 256: 3" for 12 pages of one unit
        // and 3 of four.
        for (const auto& [k, number] : count.bySize) {
            if (!sizes.empty()) sizes += ", ";
            sizes += std::to_string(k) + " x 256: " + std::to_string(number);
        }
        std::printf("  level %d: %s (%s)\n", level, Counted(count.pages, "page").c_str(),
                    sizes.c_str());
    }
    std::printf("  all: %s, %llu bytes\n", Counted(pages.pages, "page").c_str(),
                static_cast<unsigned long long>(pages.storedBytes));
    if (pages.unreadable != 0)
        std::printf("  %llu pages lie beyond the end of the file\n",
                    static_cast<unsigned long long>(pages.unreadable));

    std::printf("compression\n");
    // Unsigned, but it cannot wrap: SurveyPages adds the larger of the plain and stored size to
    // plainBytes for every page.
    const std::uint64_t saved = pages.plainBytes - pages.storedBytes;
    // With 4096 plain and 3072 stored bytes the saving is 1024 bytes, or 25.0%. A file without
    // pages has a plain total of 0, so the division is skipped and 0.0 is shown. The casts make
    // the arguments match %llu whatever type std::uint64_t is on the platform.
    std::printf(
        "  %llu of %llu pages compressed; uncompressed the pages would take %llu bytes,\n"
        "  stored they take %llu: compression saves %llu bytes (%.1f%%)\n",
        static_cast<unsigned long long>(pages.compressed),
        static_cast<unsigned long long>(pages.pages),
        static_cast<unsigned long long>(pages.plainBytes),
        static_cast<unsigned long long>(pages.storedBytes), static_cast<unsigned long long>(saved),
        pages.plainBytes == 0
            ? 0.0
            : 100.0 * static_cast<double>(saved) / static_cast<double>(pages.plainBytes));

    std::printf("tables\n");
    const std::vector<TableName> tables = ListTables(file);
    if (tables.empty()) std::printf("  none\n");
    for (const TableName& t : tables) ShowTable(file, t);

    // The braces make a key of one byte, the prefix itself; parentheses would ask for that many
    // zero bytes instead.
    const std::vector<std::uint8_t> marker{tps::kTransactionMarkerPrefix};
    if (const std::optional<tps::StoredRecord> found = file.find(marker); found) {
        const auto m = tps::ParseTransactionMarker(*found);
        // The text is a temporary that lives until the printf call is over, so its c_str() may be
        // passed on directly. A marker that is there but cannot be parsed is reported as
        // unreadable, while a file without one prints no line at all.
        std::printf("transaction marker  %s\n",
                    m ? ("transaction " + std::to_string(m->transaction) + ", control file " +
                         std::string(m->controlFileName))
                            .c_str()
                      : "unreadable");
    }
    std::fflush(stdout);
    return kExitDone;
}

}  // namespace tpstool
