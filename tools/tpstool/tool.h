// What the commands of tpstool share: exit codes, option parsing, error reports in the engine's
// words, the file's tables and the declaration each table is read with.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tps/entry/inspection.h"
#include "tps/table/file_declaration.h"

namespace tpstool {

// Exit codes.
inline constexpr int kExitDone = 0;
inline constexpr int kExitProblems = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFileError = 3;

// ---- Command lines -------------------------------------------------------------------------

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;  // options that take a value, without "--"
    std::set<std::string> flags;                // options without a value
    bool help = false;
};

// Reads the arguments after the command name. `valued` and `flags` name the options the
// command knows (without "--"); "--name value" and "--name=value" both work; "--help" and "-h"
// are always known. False with `error` for an unknown or repeated option or a missing value.
bool ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
                    const std::set<std::string>& flags, Arguments& out, std::string& error);

// Prints "tpstool COMMAND: message" and the hint to --help on stderr; answers kExitUsage.
int UsageError(const std::string& command, const std::string& message);

// ---- Errors --------------------------------------------------------------------------------

// "Text (code)" of an engine error code.
std::string EngineErrorText(int code);
// The same for the calling thread's error state after an engine operation, with the driver's
// own texts for error 90.
std::string ErrorStateText();
// Prints "tpstool: subject: text" on stderr; answers kExitFileError.
int FileError(const std::string& subject, const std::string& text);

// ---- Files and tables ----------------------------------------------------------------------

// The full path the engine opens for a file name (".TPS" added when the name has none); it is
// also the file that the fatal report names from then on.
// Answers 0 or the engine's error code.
int CompletePath(const std::string& given, std::string& full);

// CompletePath for a command's FILE, refusing a name that is a directory or another file that is
// not a regular one (as given, before ".TPS" is added, and as completed). False with the name to
// report in `full` and the reason in `problem`.
bool ResolveTarget(const std::string& given, std::string& full, std::string& problem);

// What the first bytes of a file show when it holds no committed header: "" for a file with a
// header of its own, else the words for an empty file, a header of zeros with nothing after it,
// or a header of zeros with N bytes after it that no header describes.
std::string UnwrittenHeaderText(const std::string& path);

// True when the file is empty or its first 512 bytes are zeros: a header never written (a
// header of other bytes that does not open is damaged, or enciphered with another owner text).
bool HeaderLooksUnwritten(const std::string& path);

// "Text (code)" of an error from opening a file; for 36 with what the file's first bytes show.
std::string OpenErrorText(int code, const std::string& path);

// The file opened for reading only with the owner text given, others may read and write;
// never changes it.
class ReadOnlyFile {
  public:
    // Answers 0 or the engine's error code.
    int Open(const std::string& fullPath);
    tps::FileInspection& file() { return file_; }
    // True when the file holds no commit yet: empty, zeros, or a header that records none.
    bool unwritten() const { return file_.unwritten(); }

  private:
    tps::FileInspection file_;
};

using TableName = tps::InspectedTable;

// The table-name records of the file, in key order.
std::vector<TableName> ListTables(tps::FileInspection& file);

// The engine's name of a table: the path, and for any table but UNNAMED "\!" and its name.
std::string EngineName(const std::string& fullPath, const std::string& table);

// True when the stored definition of the table is the catalog's (structurally: names and
// pictures may differ, as the engine allows when it opens the catalog).
bool IsCatalogTable(tps::FileInspection& file, const tps::TableNumber& table);

// The stored definition of a table, parsed. 0, or an error with `problem`.
int LoadDefinition(tps::FileInspection& file, const tps::TableNumber& table,
                   tps::StoredDefinition& out, std::string& problem);

// A table made ready for the engine: the catalog's compiled declaration when its definition is
// the catalog's, else a declaration made from the stored definition. The stored definition is
// there in both cases for the field list.
class DeclaredTable {
  public:
    // `oem`: text of a table without a compiled declaration is taken as stored in the OEM
    // character set. Answers 0 or an error with `problem`.
    int Declare(tps::FileInspection& file, const TableName& table, const std::string& fullPath,
                bool oem, std::string& problem);

    bool catalog() const { return catalog_; }
    tps::FileDeclaration& file();
    std::size_t keyCount() const;
    tps::KeyDeclaration& key(std::size_t i);
    std::size_t memoCount() const;
    tps::MemoDeclaration& memo(std::size_t i);
    tps::DefinitionDeclaration& stored() { return *stored_; }
    const tps::StoredDefinition& definition() const { return stored_->definition(); }

  private:
    bool catalog_ = false;
    std::string engineName_;
    std::unique_ptr<tps::DefinitionDeclaration> stored_;
};

// The table a command works on: the one given by --table, else the file's only table, else
// UNNAMED. False with `error` when there is no such table or the choice is not clear.
bool ChooseTable(const std::vector<TableName>& tables, const std::string& wanted, TableName& out,
                 std::string& error);

// "1 page", "2 pages".
std::string Counted(std::uint64_t n, const char* what);

// A stored name without its prefix (the text up to the first colon).
std::string WithoutPrefix(const std::string& name);

// Case-insensitive comparison of names (the upper-case rule).
bool SameName(const std::string& a, const std::string& b);

// The display name of a key or memo: label, else external name, else "#n".
std::string KeyName(const tps::StoredKey& key, std::size_t index);
std::string MemoName(const tps::StoredMemo& memo, std::size_t index);

// Installs the fatal report of the engine for a command-line program: the text on stderr
// with the file being worked on, exit code 3 (the file could not be worked on).
void InstallFatalReport();
// The file that the fatal report names.
void SetFatalSubject(const std::string& path);

}  // namespace tpstool
