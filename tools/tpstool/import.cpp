// tpstool import: songs from a CSV or JSON file as export writes them into the catalog, every
// row checked first, then all of them added inside one transaction.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "app/catalog_declaration.h"
#include "runtime/error_state.h"
#include "tools/tpstool/catalog_rows.h"
#include "tools/tpstool/commands.h"
#include "tools/tpstool/csv.h"
#include "tools/tpstool/json.h"
#include "tools/tpstool/owner.h"
#include "tools/tpstool/progress.h"
#include "tools/tpstool/tool.h"
#include "tools/tpstool/write_check.h"
#include "tps/base/errors.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/transaction_statements.h"

namespace tpstool {

// Reads a CSV or JSON source into checked song rows and adds them to a catalog file, in two phases
// that do not overlap. Parsing comes first: rows go into one vector and problems into a Refusals
// list, and both parsers pass their values through SongFromRow, so the same field rules hold for
// either format. The target file is looked at only when that list is empty. ImportCommand then
// checks an existing file read-only or creates a new one, and runs Logout, an Add for each row and
// Commit on the shared catalog declaration. Engine calls report through rt::ErrorCode, so it has
// to be read before the next call replaces it.
const char* const kImportHelp =
    "usage: tpstool import FILE --csv SOURCE\n"
    "       tpstool import FILE --json SOURCE\n"
    "\n"
    "Adds the songs of SOURCE (\"-\" for standard input) to the catalog FILE, creating it with\n"
    "the catalog's declaration when it is missing. SOURCE is what export writes: CSV with a\n"
    "header row of the columns artist,title,album,media,file_number,release_date,notes in any\n"
    "order, or a JSON list of objects with all those keys (record_number is ignored). A CSV\n"
    "may leave out any column but needs artist or title: a column left out is an empty field\n"
    "in every row (no date for release_date). Release dates are YYYY-MM-DD from 1801-01-01 to\n"
    "2099-12-31, or empty (null in JSON) for none. A quote inside a CSV field that does not\n"
    "begin with one is taken as it stands.\n"
    "\n"
    "Every row is checked before anything is written. The header is refused for an unknown\n"
    "or repeated column; a row, with its line number and the reason, when it has more or fewer\n"
    "fields than the header, a text is longer than its field (20 characters, 10 for\n"
    "file_number, 1000 for notes), holds a character that Windows-1252 lacks, or the date is\n"
    "not a date in that range. Nothing is cut or changed: blanks at the end of a text are the\n"
    "field's padding and are not kept. Then every song is added in one transaction, so that a\n"
    "failed import leaves the file as it was.\n"
    "\n"
    "Into an existing file nothing is written unless the whole file passes the check of\n"
    "tpstool check first (run on a copy taken in a moment, so that other programs need not\n"
    "wait for it); a damaged file is refused with exit 3, and tpstool check tells where.\n";

namespace {

// The line is kept beside the song because an engine error in Add comes long after parsing and
// still has to name the place in the source.
struct Row {
    std::size_t line = 0;
    Song song;
};

// Reads a whole file, or standard input for "-". False with the system's reason when the
// source cannot be opened or read (a directory, a device that refuses reading).
bool ReadSource(const std::string& source, std::string& text, std::string& error) {
    // Descriptor 0 is borrowed from the process, not opened here, so the close at the end leaves
    // it alone.
    const bool standardInput = source == "-";
    const int fd = standardInput ? 0 : ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    text.clear();
    char buffer[1 << 16];
    bool ok = true;
    // A pipe or terminal may hand over less than a full buffer at a time, so a short read is no
    // sign of the end; only a read of 0 bytes is.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // A signal came before any byte was read. Nothing is lost, so the read is simply tried
            // again.
            if (errno == EINTR) continue;
            // The reason is taken before close, which may change errno. A directory gets this far,
            // because opening one read-only succeeds and only the read fails.
            error = std::strerror(errno);
            ok = false;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (!standardInput) ::close(fd);
    return ok;
}

class Refusals {
  public:
    explicit Refusals(std::string source) : source_(std::move(source)) {}
    void Add(std::size_t line, const std::string& reason) {
        lines_.push_back(source_ + ":" + std::to_string(line) + ": " + reason);
        rows_.insert(line);
    }
    bool empty() const { return lines_.empty(); }
    // The rows refused: a row (or the header) with several problems counts once.
    std::size_t rows() const { return rows_.size(); }
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    std::string source_;
    std::vector<std::string> lines_;
    std::set<std::size_t> rows_;
};

// The result is the position in kSongColumnNames, which also indexes the value arrays and the seen
// flags of both parsers. The match is exact, including case. Callers must test for -1 before they
// cast to an unsigned index.
int ColumnIndex(const std::string& name) {
    for (std::size_t i = 0; i < kSongColumnNames.size(); ++i)
        if (kSongColumnNames[i] == name) return static_cast<int>(i);
    return -1;
}

// Header problems are gathered and end the parse together; a bad row is refused and reading goes
// on, so one run lists as many bad rows as it can. An error from the reader itself ends the parse.
// Rows read before a problem stay in the vector, so the caller has to look at refusals before
// using them.
void ParseCsv(const std::string& text, std::vector<Row>& rows, Refusals& refusals) {
    CsvReader reader(text);
    std::vector<std::string> fields;
    std::size_t line = 0;
    std::string error;
    CsvReader::Result r = reader.Next(fields, line, error);
    if (r == CsvReader::Result::kEnd) {
        refusals.Add(1, "no header row");
        return;
    }
    if (r == CsvReader::Result::kError) {
        refusals.Add(line, error);
        return;
    }
    // The header: each column once, none unknown. A missing column is an empty field in every
    // row (no date for release_date), but a song needs an artist or a title column.
    std::vector<int> columnOf;  // header position -> song column
    std::vector<bool> seen(kSongColumns, false);
    const std::size_t headerLine = line;
    bool headerSound = true;
    for (const std::string& name : fields) {
        const int c = ColumnIndex(name);
        if (c < 0) {
            refusals.Add(headerLine, "unknown column \"" + name + "\"");
            headerSound = false;
        } else if (seen[static_cast<std::size_t>(c)]) {
            refusals.Add(headerLine, "column " + name + " appears twice");
            headerSound = false;
        } else {
            seen[static_cast<std::size_t>(c)] = true;
        }
        // Unknown names are pushed too, as -1, to keep positions in step with the header. The
        // return on an unsound header below is what keeps a -1 from ever being used as an index.
        columnOf.push_back(c);
    }
    // Asked only while the names are sound. A misspelt artist column would otherwise be reported
    // twice, as unknown and as absent.
    if (headerSound && !seen[kArtistColumn] && !seen[kTitleColumn]) {
        refusals.Add(headerLine, "neither an artist nor a title column");
        headerSound = false;
    }
    if (!headerSound) return;

    for (;;) {
        r = reader.Next(fields, line, error);
        if (r == CsvReader::Result::kEnd) break;
        if (r == CsvReader::Result::kError) {
            refusals.Add(line, error);
            return;
        }
        // The number of fields present is also the header position of the first one lacking. With
        // the header artist,title,album and a row of two fields, columnOf[2] is album, and the
        // message reads "missing column album (2 fields where the header has 3)". The index is in
        // range only because the size is strictly smaller.
        if (fields.size() < columnOf.size()) {
            refusals.Add(
                line, "missing column " +
                          std::string(
                              kSongColumnNames[static_cast<std::size_t>(columnOf[fields.size()])]) +
                          " (" + std::to_string(fields.size()) + " fields where the " +
                          "header has " + std::to_string(columnOf.size()) + ")");
            continue;
        }
        if (fields.size() > columnOf.size()) {
            refusals.Add(line, std::to_string(fields.size()) + " fields where the header has " +
                                   std::to_string(columnOf.size()));
            continue;
        }
        // Made anew for each row: a column the header leaves out is never assigned below and so
        // stays an empty text.
        std::array<std::string, kSongColumns> values;
        // The counts are equal here and a sound header holds no column twice, so every index is
        // valid and no field overwrites another.
        for (std::size_t i = 0; i < fields.size(); ++i)
            values[static_cast<std::size_t>(columnOf[i])] = std::move(fields[i]);
        Row row;
        row.line = line;
        std::string reason;
        if (!SongFromRow(values, row.song, reason)) {
            refusals.Add(line, reason);
            continue;
        }
        rows.push_back(std::move(row));
    }
}

// The whole text is parsed before any song is looked at, so one syntax error refuses the document
// as a whole. After that each object is judged by itself, and only its first problem is reported.
void ParseJsonRows(const std::string& text, std::vector<Row>& rows, Refusals& refusals) {
    JsonValue document;
    std::string error;
    std::size_t line = 0;
    if (!ParseJson(text, document, error, line)) {
        refusals.Add(line, error);
        return;
    }
    if (document.kind != JsonValue::Kind::kArray) {
        refusals.Add(document.line, std::string("the file holds ") + JsonKindName(document.kind) +
                                        " where a list of songs belongs");
        return;
    }
    for (JsonValue& item : document.items) {
        if (item.kind != JsonValue::Kind::kObject) {
            refusals.Add(item.line,
                         std::string("a song is ") + JsonKindName(item.kind) + ", not an object");
            continue;
        }
        std::array<std::string, kSongColumns> values;
        std::vector<bool> seen(kSongColumns, false);
        std::string reason;
        // Problems of the object as a whole are reported at its own line; a repeated key or a
        // value of the wrong kind moves this to the line of that value.
        std::size_t reasonLine = item.line;
        for (auto& [name, value] : item.members) {
            // Skipped before any check, so neither its kind nor a repetition matters.
            if (name == "record_number") continue;
            const int c = ColumnIndex(name);
            if (c < 0) {
                reason = "unknown key \"" + name + "\"";
                break;
            }
            const auto column = static_cast<std::size_t>(c);
            if (seen[column]) {
                reason = "key " + name + " appears twice";
                reasonLine = value.line;
                break;
            }
            seen[column] = true;
            // Only JSON strings are taken as texts. A bare number such as 12 for file_number is
            // refused, not converted, and null is accepted for release_date alone.
            if (value.kind == JsonValue::Kind::kString) {
                values[column] = std::move(value.text);
            } else if (value.kind == JsonValue::Kind::kNull && column == kReleaseDateColumn) {
                values[column].clear();
            } else {
                reason = name + " is " + JsonKindName(value.kind) + " where " +
                         (column == kReleaseDateColumn ? "a date text or null" : "a text") +
                         " belongs";
                reasonLine = value.line;
                break;
            }
        }
        // Looked for only when the loop above ran to its end. After an early break the later keys
        // have not been seen, and they would be called missing although they are there.
        if (reason.empty()) {
            for (std::size_t c = 0; c < kSongColumns; ++c) {
                if (!seen[c]) {
                    reason = "missing key " + std::string(kSongColumnNames[c]);
                    break;
                }
            }
        }
        Row row;
        row.line = item.line;
        // The short circuit keeps SongFromRow away from half-filled values and keeps an earlier
        // reason from being replaced. The refusal below looks at reason alone, so SongFromRow has
        // to set it whenever it returns false.
        if (reason.empty() && !SongFromRow(values, row.song, reason)) reasonLine = item.line;
        if (!reason.empty()) {
            refusals.Add(reasonLine, reason);
            continue;
        }
        rows.push_back(std::move(row));
    }
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// The source is read and judged in full before the target path is even resolved, so a bad source
// cannot touch the catalog. Refused rows end in kExitProblems; the other failures return what
// UsageError or FileError gives.
int ImportCommand(const CommandArguments& args) {
    Arguments a;
    std::string error;
    if (!ParseArguments(args, {"csv", "json"}, {}, a, error)) return UsageError("import", error);
    if (a.help) {
        PrintCommandHelp(kImportHelp);
        return kExitDone;
    }
    if (a.positional.size() != 1) return UsageError("import", "name one FILE");
    // A result of 0 or more is an exit code to hand back at once; a negative one means go on.
    if (const int e = TakeOwnerText(a, "import"); e >= 0) return e;
    // Equal counts cover both mistakes: 0 and 0 when neither option is given, 1 and 1 when both
    // are.
    if (a.values.count("csv") == a.values.count("json"))
        return UsageError("import", "give either --csv SOURCE or --json SOURCE");
    const bool json = a.values.count("json") != 0;
    const std::string source = json ? a.values["json"] : a.values["csv"];

    std::string text;
    if (!ReadSource(source, text, error))
        return FileError(source == "-" ? "standard input" : source, error);
    std::vector<Row> rows;
    Refusals refusals(source == "-" ? "standard input" : source);
    if (json)
        ParseJsonRows(text, rows, refusals);
    else
        ParseCsv(text, rows, refusals);
    // One refused row is enough to stop the import, even when all the others are good.
    if (!refusals.empty()) {
        for (const std::string& line : refusals.lines()) std::fprintf(stderr, "%s\n", line.c_str());
        std::fprintf(stderr, "tpstool: nothing imported: %s refused\n",
                     Counted(refusals.rows(), "row").c_str());
        return kExitProblems;
    }

    std::string path, problem;
    if (!ResolveTarget(a.positional[0], path, problem)) return FileError(path, problem);
    // Static, so that the string assigned to file.name below is still alive after this function
    // returns; the declaration is reached by reference and is not local to it.
    static std::string catalogName;
    catalogName = path;
    cantabox::CatalogDeclaration& catalog = cantabox::Catalog();
    tps::FileDeclaration& file = catalog.file();
    // Comes before the new name and owner, so that the shared declaration is not changed while a
    // file from an earlier use is still open under it.
    tps::DiscardOpenFile(file);
    file.name = catalogName;
    file.owner = OwnerText();

    // Has to be settled before Create, after which the file exists in any case. It decides both
    // whether the checks below run and whether undo may delete the file.
    const bool created = !Exists(path);
    // A damaged file is not written to: the whole check first.
    if (!created && !SoundBeforeWriting(path, false, error))
        return FileError(path, error + "; nothing imported");
    // The read-only view lives only inside this block, so it is gone before the engine opens the
    // same file for writing.
    if (!created) {
        // Only a catalog is opened with the catalog's declaration: the engine's open step
        // would add statistics records for the catalog's keys to any other table before it
        // finds that the definitions differ.
        ReadOnlyFile opened;
        if (int e = opened.Open(path); e != 0)
            return FileError(path, OpenErrorText(e, path) + "; nothing imported");
        // A file without a commit has no table to compare with the catalog, so it is refused and
        // not treated as a new one.
        if (opened.unwritten())
            return FileError(path,
                             "not a catalog: " + UnwrittenHeaderText(path) + "; nothing imported");
        TableName table;
        if (!ChooseTable(ListTables(opened.file()), "UNNAMED", table, error))
            return FileError(path, "not a catalog: " + error);
        // The table's name proves little, so its definition is compared too. The error text is
        // that of the code which Open below reports for a differing definition, so both ways of
        // finding out read alike.
        if (!IsCatalogTable(opened.file(), table.number))
            return FileError(path,
                             "not a catalog: " + EngineErrorText(tps::kInvalidRecordDeclaration));
    }

    if (created) {
        tps::files::Create(file);
        if (rt::ErrorCode() != 0) {
            const std::string failure = ErrorStateText();
            ::unlink(path.c_str());
            return FileError(path, failure + "; nothing imported");
        }
    }
    // Takes back what this run did to the file: a file it made goes again.
    auto undo = [&](const std::string& message) {
        // Only a file made by this run may be deleted. For an existing file undo just reports; its
        // contents are left to the transaction.
        if (created) ::unlink(path.c_str());
        return FileError(path, message);
    };
    tps::files::Open(file);
    if (rt::ErrorCode() != 0) {
        if (rt::ErrorCode() == tps::kInvalidRecordDeclaration)
            return undo("not a catalog: " + ErrorStateText());
        return undo(ErrorStateText());
    }
    // Starts the transaction that every Add below belongs to: if row 500 fails, the first 499 are
    // taken back with it.
    tps::files::Logout(2, {&file});
    if (rt::ErrorCode() != 0) {
        // The text is copied first, because Close sets the error state itself.
        const std::string failure = ErrorStateText();
        tps::files::Close(file);
        return undo(failure);
    }
    {
        Progress progress("import", rows.size());
        for (const Row& row : rows) {
            // The song reaches Add through the catalog's record buffers, not as an argument. Each
            // row overwrites the one before, so the two calls must stay paired and in this order.
            SongToBuffers(row.song);
            tps::files::Add(file);
            if (rt::ErrorCode() != 0) {
                const std::string failure =
                    "line " + std::to_string(row.line) + ": " + ErrorStateText();
                progress.Finish();
                // The rollback comes while the file is still open, then Close, and only then undo,
                // which may delete the file.
                tps::files::Rollback();
                tps::files::Close(file);
                return undo(failure + "; nothing imported");
            }
            progress.Step();
        }
    }
    tps::files::Commit();
    if (rt::ErrorCode() != 0) {
        const std::string failure = ErrorStateText();
        tps::files::Close(file);
        return undo(failure + "; nothing imported");
    }
    tps::files::Close(file);
    // The songs are committed by now, so a failing Close is reported without undo and without the
    // words "nothing imported".
    if (rt::ErrorCode() != 0) return FileError(path, ErrorStateText());
    // A source without rows, such as a CSV header alone or an empty JSON list, also comes this
    // far: it adds 0 songs and still makes a missing catalog.
    std::printf("%s: %s added%s\n", path.c_str(), Counted(rows.size(), "song").c_str(),
                created ? " to a new catalog" : "");
    return kExitDone;
}

}  // namespace tpstool
