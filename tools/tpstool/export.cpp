// tpstool export: a table's records to standard output as CSV or JSON, in the order of a key
// or in record order, read through the engine entry.
#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "runtime/error_state.h"
#include "runtime/value_stack.h"
#include "tools/tpstool/catalog_rows.h"
#include "tools/tpstool/commands.h"
#include "tools/tpstool/csv.h"
#include "tools/tpstool/fields.h"
#include "tools/tpstool/json.h"
#include "tools/tpstool/owner.h"
#include "tools/tpstool/progress.h"
#include "tools/tpstool/snapshot.h"
#include "tools/tpstool/text.h"
#include "tools/tpstool/tool.h"
#include "tps/base/errors.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/operation_table.h"

namespace tpstool {

// The text repeats facts that the code below produces separately: the short key names in FindKey,
// the null for a missing release date, the default format. A change to one of these has to be made
// here as well.
const char* const kExportHelp =
    "usage: tpstool export FILE [--table NAME] [--order KEY] [--format csv|json] [--oem]\n"
    "                            [--snapshot]\n"
    "\n"
    "Writes the records of a table to standard output, in the order of a key or, without\n"
    "--order, in record order. Every field appears under its stored name without the prefix\n"
    "(one column per element of an array; groups by their members, fields over other fields\n"
    "not at all), memos as text (binary memos and blobs as hexadecimal digits).\n"
    "\n"
    "For the catalog the columns are exactly artist,title,album,media,file_number,\n"
    "release_date,notes. CSV (RFC 4180, UTF-8) has a header row; JSON is a list of objects\n"
    "with those keys and record_number. Release dates are written as YYYY-MM-DD; a record\n"
    "without one has an empty field in CSV and null in JSON.\n"
    "\n"
    "Without --snapshot the records are read one by one from the file itself. While another\n"
    "program changes the catalog, the export then shows each record as it stands when it is\n"
    "read: a change committed meanwhile appears when it lands ahead of the export's place in\n"
    "the order and not when it lands behind, so the rows may mix two states (some songs of an\n"
    "import running meanwhile and not others). With --snapshot the export shows one\n"
    "committed state: the file is first copied into $TMPDIR (else /tmp; the copy is removed\n"
    "at the end) while other programs' writes wait for the copy only, a moment even for tens\n"
    "of megabytes; a write under way is waited for.\n"
    "\n"
    "  --table NAME   the table of a file that holds several (default: the only one, or\n"
    "                 UNNAMED)\n"
    "  --order KEY    a key's name, with or without its prefix, or its number from 1; for\n"
    "                 the catalog also artist, title, album or media\n"
    "  --format F     csv (default) or json\n"
    "  --oem          the text of a table other than the catalog is stored in the OEM\n"
    "                 character set\n"
    "  --snapshot     export one committed state of a file in use (above)\n";

namespace {

// Buffered standard output; a failed write is remembered.
class Output {
  public:
    // A failure at this point is recorded in a member about to vanish, so ExportCommand flushes
    // and asks failed() before the object goes.
    ~Output() { Flush(); }
    // Appends in memory and leaves standard output alone, so the caller decides when a write that
    // may block takes place.
    void Write(const std::string& s) { buffer_ += s; }
    // Enough is buffered to be written out.
    bool Full() const { return buffer_.size() >= 1 << 16; }
    // The buffer is emptied even after a short write, so lost text is not tried again and failed_
    // stays set from then on. The fflush is needed because fwrite may merely fill the buffer of
    // stdio, and a full disk or a closed pipe then shows up here.
    void Flush() {
        if (!buffer_.empty() &&
            std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size())
            failed_ = true;
        buffer_.clear();
        if (std::fflush(stdout) != 0) failed_ = true;
    }
    bool failed() const { return failed_; }

  private:
    std::string buffer_;
    bool failed_ = false;
};

// The return value is the operation's result, such as a size or a record number; success is read
// from rt::ErrorCode() afterwards. The array behind args lives until the call returns, so its
// address is good for that one DriverEntry call. No arguments are passed as a null pointer.
std::uint32_t Call(std::uint32_t code, tps::FileDeclaration& file,
                   std::initializer_list<tps::DriverArgument> args = {}) {
    return tps::DriverEntry(code, file, args.size() ? args.begin() : nullptr);
}

// Arguments travel as plain numbers, so a key is passed as the address of its declaration inside
// the table.
tps::DriverArgument KeyArgument(tps::KeyDeclaration& key) {
    return reinterpret_cast<tps::DriverArgument>(&key);
}

// The key named by --order, or -1 with `error`.
int FindKey(DeclaredTable& table, const std::string& order, std::string& error) {
    const tps::StoredDefinition& def = table.definition();
    if (table.catalog()) {
        // The position in this list is returned as the key's index, so the catalog's first four
        // keys must be declared in this order: "title" gives 1.
        static const char* const kShort[] = {"artist", "title", "album", "media"};
        for (int i = 0; i < 4; ++i)
            if (SameName(order, kShort[i])) return i;
    }
    // Names are tried before numbers, so a key whose name is "2" wins over the second key. When
    // several keys match, the first one is taken.
    for (std::size_t i = 0; i < def.keys.size(); ++i) {
        const tps::StoredKey& k = def.keys[i];
        for (const auto* name : {&k.label, &k.externalName}) {
            if (*name && !(*name)->empty() &&
                (SameName(order, **name) || SameName(order, WithoutPrefix(**name))))
                return static_cast<int>(i);
        }
    }
    // At most three digits are accepted, which keeps std::stoi from overflowing. "2" gives index
    // 1; "0" or a number past the last key falls through to the error.
    if (!order.empty() && order.find_first_not_of("0123456789") == std::string::npos &&
        order.size() < 4) {
        const int n = std::stoi(order);
        if (n >= 1 && static_cast<std::size_t>(n) <= def.keys.size()) return n - 1;
    }
    error = "the table has no key " + order;
    // The first key brings the opening text and later ones a comma. Without keys the string stays
    // empty and the parenthesis is left out.
    std::string names;
    for (std::size_t i = 0; i < def.keys.size(); ++i)
        names += (i ? ", " : " (its keys: ") + KeyName(def.keys[i], i);
    if (!names.empty()) error += names + ")";
    return -1;
}

// The contents of a memo in the buffers after a read, as text of the export.
std::string MemoText(DeclaredTable& table, std::size_t i) {
    tps::MemoDeclaration& m = table.memo(i);
    const tps::StoredMemo& stored = table.definition().memos[i];
    const bool binary = (stored.flags & tps::memo_flag::kBinary) != 0;
    if (stored.flags & tps::memo_flag::kBlob) {
        // The engine counts memos from 1, the vectors here from 0.
        const auto number = static_cast<tps::DriverArgument>(i + 1);
        const std::uint32_t size = Call(tps::op::kBlobSize, table.file(), {number});
        // An empty blob has to leave here, because size - 1 below would wrap for 0.
        if (rt::ErrorCode() != 0 || size == 0) return {};
        // The range is given by its first and last byte: 0 and 9 for a blob of 10 bytes.
        Call(tps::op::kBlobRead, table.file(),
             {number, 0, static_cast<tps::DriverArgument>(size) - 1});
        // The read leaves its bytes on the runtime's value stack, and this takes them off again.
        // They keep their length, so zero bytes survive.
        const std::string bytes = rt::PopText();
        if (binary)
            return HexBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        return AnsiToUtf8(bytes);
    }
    if (m.buffer == nullptr) return {};
    // A memo fills its whole buffer, padded with spaces. Text loses the padding, so "ab" in a
    // buffer of four gives "ab"; a binary memo is written in full, since a trailing 0x20 may be
    // data.
    std::size_t end = m.size;
    if (binary) return HexBytes({m.buffer, end});
    while (end > 0 && m.buffer[end - 1] == ' ') --end;
    return AnsiToUtf8(std::string(m.buffer, m.buffer + end));
}

// There is one name per output column. The fields cover the leading columns; the memos follow them
// and have names only.
struct Layout {
    std::vector<std::string> names;
    std::vector<FieldColumn> fields;  // empty for the catalog
};

Layout MakeLayout(DeclaredTable& table) {
    Layout l;
    if (table.catalog()) {
        for (std::string_view n : kSongColumnNames) l.names.emplace_back(n);
        return l;
    }
    l.fields = FieldColumns(table.definition(), table.stored().parents());
    for (const FieldColumn& c : l.fields) l.names.push_back(c.name);
    for (std::size_t i = 0; i < table.definition().memos.size(); ++i) {
        // A memo whose name is already taken gets its number appended, so that JSON objects do not
        // repeat a key: a second memo "notes" beside a field "notes" becomes "notes_memo2".
        std::string name = WithoutPrefix(MemoName(table.definition().memos[i], i));
        if (std::find(l.names.begin(), l.names.end(), name) != l.names.end())
            name += "_memo" + std::to_string(i + 1);
        l.names.push_back(name);
    }
    return l;
}

// The values of the record in the buffers, in the layout's column order.
void RowValues(DeclaredTable& table, const Layout& layout, std::vector<FieldValue>& values) {
    // The values must come in the order MakeLayout built the names, fields first and then memos,
    // because ExportCommand pairs the two by index.
    values.clear();
    if (table.catalog()) {
        const auto row = SongRow(SongFromBuffers());
        // Catalog values are all marked as text, so JSON puts them in quotes, the file number
        // included.
        for (std::size_t i = 0; i < row.size(); ++i) values.push_back({row[i], false});
        return;
    }
    const std::span<const std::uint8_t> record = table.file().recordBuffer;
    for (const FieldColumn& c : layout.fields) values.push_back(ValueOf(c, record));
    for (std::size_t i = 0; i < table.memoCount(); ++i)
        values.push_back({MemoText(table, i), false});
}

}  // namespace

// Works in stages: arguments, source file, table and key, opening and positioning, then the rows.
// The header or opening bracket is buffered after positioning has succeeded, so earlier failures
// leave no partial data on standard output.
int ExportCommand(const CommandArguments& args) {
    Arguments a;
    std::string error;
    if (!ParseArguments(args, {"table", "order", "format"}, {"oem", "snapshot"}, a, error))
        return UsageError("export", error);
    if (a.help) {
        PrintCommandHelp(kExportHelp);
        return kExitDone;
    }
    if (a.positional.size() != 1) return UsageError("export", "name one FILE");
    // A negative result means go on; 0 or more is an exit code to return.
    if (const int e = TakeOwnerText(a, "export"); e >= 0) return e;
    const std::string format = a.values.count("format") ? a.values["format"] : "csv";
    if (format != "csv" && format != "json")
        return UsageError("export", "--format is csv or json, not " + format);
    const bool json = format == "json";

    std::string path, problem;
    if (!ResolveTarget(a.positional[0], path, problem)) return FileError(path, problem);
    // The file read: the file itself, or a snapshot of it. Messages name the file.
    Snapshot snapshot;
    std::string source = path;
    // The snapshot is declared before the table and so outlives it, which keeps the copy in place
    // while the table still reads from it. Errors go on using path, so the user sees the name they
    // gave.
    if (a.flags.count("snapshot")) {
        if (!snapshot.Take(path, problem)) return FileError(path, problem);
        source = snapshot.path();
    }
    DeclaredTable table;
    {
        // This handle serves to list and declare the tables; the block ends its life before the
        // engine opens the same file.
        ReadOnlyFile opened;
        if (int e = opened.Open(source); e != 0) return FileError(path, OpenErrorText(e, path));
        if (opened.unwritten())
            return FileError(path, "nothing to export: " + UnwrittenHeaderText(source));
        TableName chosen;
        const std::vector<TableName> tables = ListTables(opened.file());
        // A file without a readable table is a file error, reported before ChooseTable, whose
        // failures count as wrong usage.
        if (std::none_of(tables.begin(), tables.end(),
                         [](const TableName& t) { return t.readable; }))
            return FileError(path, "the file holds no table");
        if (!ChooseTable(tables, a.values["table"], chosen, error))
            return UsageError("export", path + ": " + error);
        std::string declareProblem;
        if (table.Declare(opened.file(), chosen, source, a.flags.count("oem") != 0,
                          declareProblem) != 0)
            return FileError(path, "table " + chosen.name + ": " + declareProblem);
    }
    int order = -1;
    if (a.values.count("order")) {
        order = FindKey(table, a.values["order"], error);
        if (order < 0) return UsageError("export", error);
    }

    tps::FileDeclaration& file = table.file();
    tps::files::Open(file, tps::files::kReadOnlyDenyNone);
    if (rt::ErrorCode() != 0) return FileError(path, ErrorStateText());
    // The count serves the progress display. Other programs may add or delete records meanwhile,
    // so the loop ends when NEXT finds no more.
    const std::uint32_t total = tps::files::Records(file);
    if (order < 0)
        Call(tps::op::kSetFile, file);
    else
        Call(tps::op::kSetKey, file, {KeyArgument(table.key(static_cast<std::size_t>(order)))});
    if (rt::ErrorCode() != 0) {
        // The text is fetched before Close, which may change the error state.
        const std::string text = ErrorStateText();
        tps::files::Close(file);
        return FileError(path, text);
    }

    const Layout layout = MakeLayout(table);
    Output out;
    if (json)
        out.Write("[");
    else
        out.Write(CsvRecord(layout.names));
    std::vector<FieldValue> values;
    std::vector<std::string> texts;
    std::size_t written = 0;
    int result = kExitDone;
    // The read pass streams: the reader's slot is kept across the NEXTs within the engine's
    // page limit. It is given up while the output is written, which may wait for a slow reader
    // of standard output, so that no writer of the file waits for that.
    tps::files::Stream(file);
    {
        Progress progress("export", total);
        for (;;) {
            Call(tps::op::kNext, file);
            const int code = rt::ErrorCode();
            if (code == tps::kRecordNotAvailable) break;
            if (code != 0) {
                progress.Finish();
                // The loop is left instead of the function, so that the slot is given up, the JSON
                // list is ended and the file is closed.
                result = FileError(path, ErrorStateText());
                break;
            }
            const std::uint32_t number = Call(tps::op::kPointerFile, file);
            RowValues(table, layout, values);
            if (json) {
                // The comma goes before each object but the first, so none trails after the last.
                std::string object = written ? ",\n  {" : "\n  {";
                object += "\"record_number\": " + std::to_string(number);
                for (std::size_t i = 0; i < values.size(); ++i) {
                    object += ", " + JsonString(layout.names[i]) + ": ";
                    // An empty release date becomes null; other empty texts stay "".
                    if (table.catalog() && i == kReleaseDateColumn && values[i].text.empty())
                        object += "null";
                    else if (values[i].number)
                        object += values[i].text;
                    else
                        object += JsonString(values[i].text);
                }
                out.Write(object + "}");
            } else {
                texts.clear();
                // The texts can be moved out because RowValues refills values for the next record.
                for (FieldValue& v : values) texts.push_back(std::move(v.text));
                out.Write(CsvRecord(texts));
            }
            ++written;
            progress.Step();
            // Tested after whole rows: with rows of 100 bytes, output is written after every 656
            // of them.
            if (out.Full()) {
                tps::files::Flush(file);
                out.Flush();
                tps::files::Stream(file);
            }
            // A failure shows after a flush, and reading on would be wasted, for example once the
            // reader of a pipe has gone.
            if (out.failed()) break;
        }
    }
    // Every way out of the loop passes here, so the slot is given up before the last write, which
    // may block too.
    tps::files::Flush(file);
    // A table without records gives "[]" on one line.
    if (json) out.Write(written ? "\n]\n" : "]\n");
    out.Flush();
    tps::files::Close(file);
    // A read error has been reported already and keeps its exit code, even if the output failed as
    // well.
    if (result == kExitDone && out.failed())
        return FileError("standard output", "cannot be written");
    return result;
}

}  // namespace tpstool
