// The shared parts of tpstool's commands.
#include "tools/tpstool/tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/catalog_declaration.h"
#include "runtime/char_tables.h"
#include "runtime/error_state.h"
#include "runtime/fatal.h"
#include "tools/tpstool/owner.h"
#include "tools/tpstool/snapshot.h"
#include "tps/base/errors.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/inspection.h"
#include "tps/os/os_error.h"

namespace tpstool {

// Holds what the commands share: reading arguments, checking paths, wording errors, opening a file
// read-only, and finding and declaring its tables. ListTables yields the entries that ChooseTable
// picks from, and DeclaredTable::Declare turns such an entry into a declaration for the engine,
// either built from the stored definition or the catalog's own. CompletePath and ResolveTarget
// also record the current file in fatalSubject, which the observer set by InstallFatalReport names
// when the engine stops on a fatal error.
bool ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
                    const std::set<std::string>& flags, Arguments& out, std::string& error) {
    out = Arguments();
    bool onlyPositional = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is positional, and after "--" so is everything else, even "--help".
        if (onlyPositional || a.size() < 2 || a[0] != '-' || a == "-") {
            out.positional.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyPositional = true;
            continue;
        }
        // Parsing goes on after this, so a later mistake still makes the call fail.
        if (a == "--help" || a == "-h") {
            out.help = true;
            continue;
        }
        // Single-dash options other than -h end here; they cannot be bundled or carry values.
        if (a.rfind("--", 0) != 0) {
            error = "unknown option " + a;
            return false;
        }
        std::string name = a.substr(2);
        std::string value;
        bool hasValue = false;
        // Split at the first equals sign: --table=A=B gives the value A=B, and --table= gives an
        // empty value that still counts as given.
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        // Every command opens files that may be encrypted.
        if (valued.count(name) || name == "owner-file") {
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    error = "--" + name + " needs a value";
                    return false;
                }
                // The next argument is taken as it stands, even with a leading dash, and the loop
                // then skips it.
                value = args[++i];
            }
            // emplace does not replace an existing entry, so its false result reveals the
            // repetition.
            if (!out.values.emplace(name, value).second) {
                error = "--" + name + " is given twice";
                return false;
            }
        } else if (flags.count(name) || name == "owner") {
            if (hasValue) {
                error = "--" + name + " takes no value";
                return false;
            }
            if (!out.flags.insert(name).second) {
                error = "--" + name + " is given twice";
                return false;
            }
        } else {
            error = "unknown option --" + name;
            return false;
        }
    }
    return true;
}

int UsageError(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "tpstool %s: %s\nTry 'tpstool %s --help'.\n", command.c_str(),
                 message.c_str(), command.c_str());
    return kExitUsage;
}

namespace {
// Plain words for the system's errors that the engine passes on without a text of their own.
const char* SystemErrorWords(int code) {
    // Null for other codes sends both callers on to the engine's own text.
    switch (code) {
        case tps::kErrorDiskFull:  // no space, a quota used up, or the file size limit
            return "no room to write: the disk is full, the disk quota is used up or the file has "
                   "reached the largest size allowed";
        case tps::kErrorGeneralFailure:  // an input/output error, among others
            return "the system failed to read or write the file (an input/output error)";
        case tps::kErrorInvalidHandle:
            return "the system lost the file's handle";
        case tps::kErrorInvalidParameter:
            return "the system refused the request";
        case tps::kErrorFileNameTooLong:
            return "the file name is too long";
        default:
            return nullptr;
    }
}
}  // namespace

std::string EngineErrorText(int code) {
    if (const char* words = SystemErrorWords(code))
        return std::string(words) + " (" + std::to_string(code) + ")";
    return tps::ErrorTextFor(code) + " (" + std::to_string(code) + ")";
}

namespace {
// True when the file (or, when it is not there, its directory) lies on a read-only file
// system: the system's refusal to write there reaches the engine as Access Denied.
bool OnReadOnlyFileSystem(std::string path) {
    // The engine's name for a table is the path, then \! and the table; /data/a.tps\!NAMES is cut
    // to /data/a.tps, which the system can look up.
    if (const auto table = path.find("\\!"); table != std::string::npos) path.resize(table);
    if (path.empty()) return false;
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) {
        const auto slash = path.rfind('/');
        // The slash stays in the directory part, so for /a.tps the root is asked about and not an
        // empty path.
        if (slash == std::string::npos || ::statvfs(path.substr(0, slash + 1).c_str(), &fs) != 0)
            return false;
    }
    return (fs.f_flag & ST_RDONLY) != 0;
}
}  // namespace

std::string ErrorStateText() {
    // Reads the runtime's current error state, so it must be called before another engine call can
    // change that state.
    const int code = rt::ErrorCode();
    if (SystemErrorWords(code) != nullptr) return EngineErrorText(code);
    std::string text = rt::ErrorText().empty() ? tps::ErrorTextFor(code) : rt::ErrorText();
    // For this code the details lie in the separate file error text and code, so they are added
    // when there are any.
    if (code == rt::kFileDriverErrorCode && !rt::FileErrorText().empty())
        text += ": " + rt::FileErrorText() + " (" + rt::FileErrorCode() + ")";
    text += " (" + std::to_string(code) + ")";
    if (code == tps::kErrorAccessDenied && OnReadOnlyFileSystem(rt::ErrorFile()))
        text += ": the file system is read-only";
    return text;
}

int FileError(const std::string& subject, const std::string& text) {
    // Standard output is buffered apart from standard error; flushing puts the results printed so
    // far ahead of the message when both go to one terminal.
    std::cout.flush();
    std::fprintf(stderr, "tpstool: %s: %s\n", subject.c_str(), text.c_str());
    return kExitFileError;
}

int CompletePath(const std::string& given, std::string& full) {
    const int e = tps::FileInspection::CompleteName(given, full);
    SetFatalSubject(e == 0 ? full : given);
    return e;
}

namespace {
// "is a directory" or "not a regular file" for a path that exists as such, else empty.
std::string KindProblem(const std::string& path) {
    struct stat st {};
    // A path that cannot be examined gives no problem here, so a file that does not exist yet
    // passes. stat follows symbolic links, so a link is judged by its target.
    if (::stat(path.c_str(), &st) != 0) return {};
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    return {};
}
}  // namespace

bool ResolveTarget(const std::string& given, std::string& full, std::string& problem) {
    // Checked before the name is completed, so that a directory is reported under the name given;
    // the completed name may be a different path and is checked again at the end. Each failure
    // path sets full, so callers can name the file in their message.
    problem = KindProblem(given);
    if (!problem.empty()) {
        full = given;
        SetFatalSubject(given);
        return false;
    }
    if (const int e = CompletePath(given, full); e != 0) {
        full = given;
        problem = EngineErrorText(e);
        return false;
    }
    problem = KindProblem(full);
    return problem.empty();
}

namespace {
// What lies at the start of a file that has no header of its own.
struct HeaderLook {
    bool readable = false;
    bool zeros = false;           // the first 512 bytes (or all there are) are zeros
    std::uint64_t size = 0;       // of the whole file
    std::uint64_t dataAfter = 0;  // bytes after the first 512 when any of them is not zero
};

HeaderLook LookAtHeader(const std::string& path) {
    HeaderLook look;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return look;
    struct stat st {};
    std::array<unsigned char, 512> header{};
    // The array starts as zeros and a short read leaves the rest so: a file of 100 zero bytes
    // counts as zeros, and so does an empty one.
    if (::fstat(fd, &st) == 0 && ::pread(fd, header.data(), header.size(), 0) >= 0) {
        look.readable = true;
        look.size = static_cast<std::uint64_t>(st.st_size);
        look.zeros =
            std::all_of(header.begin(), header.end(), [](unsigned char b) { return b == 0; });
        std::vector<unsigned char> chunk(1 << 16);
        // Runs only after a zero header and stops at the first chunk with a nonzero byte.
        for (off_t at = 512; look.zeros && at < st.st_size;) {
            const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
            if (n <= 0) break;
            if (std::any_of(chunk.begin(), chunk.begin() + n,
                            [](unsigned char b) { return b != 0; })) {
                // Counts what follows the header, zeros included: in a file of 2048 bytes with one
                // nonzero byte at 600 this is 1536.
                look.dataAfter = look.size - 512;
                break;
            }
            at += n;
        }
    }
    ::close(fd);
    return look;
}

std::string ZerosWithDataText(const HeaderLook& look) {
    return "its header is uninitialised (the first 512 bytes are zeros), yet " +
           std::to_string(look.dataAfter) + " bytes follow that no header describes";
}
}  // namespace

std::string UnwrittenHeaderText(const std::string& path) {
    const HeaderLook look = LookAtHeader(path);
    if (!look.readable) return {};
    // Must come before the test for zeros, because an empty file also leaves look.zeros true and
    // would be called uninitialised.
    if (look.size == 0) return "the file is empty: it holds no header and no table yet";
    if (!look.zeros) return "its header records no commit: it holds no table yet";
    if (look.dataAfter == 0)
        return "its header is uninitialised (" + std::to_string(look.size) +
               " bytes, all zeros): it holds no table yet";
    return ZerosWithDataText(look);
}

// Also true when data follows the zeros; UnwrittenHeaderText is what tells the two cases apart.
bool HeaderLooksUnwritten(const std::string& path) {
    const HeaderLook look = LookAtHeader(path);
    return look.readable && (look.size == 0 || look.zeros);
}

std::string OpenErrorText(int code, const std::string& path) {
    std::string text = EngineErrorText(code);
    // Other codes are explained by their text alone, so the file is read again just for this one.
    if (code == tps::kInvalidDataFile) {
        const HeaderLook look = LookAtHeader(path);
        if (look.readable && look.zeros && look.dataAfter != 0)
            text += ": " + ZerosWithDataText(look);
        else if (look.readable && !look.zeros && !OwnerText().empty())
            // A wrong owner text deciphers the header into bytes that are no TPS header.
            text += ": the owner text is not this file's, or it is no TPS file";
    }
    return text;
}

int ReadOnlyFile::Open(const std::string& fullPath) {
    return file_.Open(fullPath, OwnerText());
}

std::vector<TableName> ListTables(tps::FileInspection& file) {
    return file.tables();
}

// A table called UNNAMED is addressed by the path alone; NAMES in /data/a.tps becomes
// /data/a.tps\!NAMES.
std::string EngineName(const std::string& fullPath, const std::string& table) {
    if (table == "UNNAMED") return fullPath;
    return fullPath + "\\!" + table;
}

bool IsCatalogTable(tps::FileInspection& file, const tps::TableNumber& table) {
    cantabox::CatalogDeclaration probe;
    tps::TableDescriptors descriptors;
    if (tps::ExpandDeclaration(probe.file(), descriptors) != 0) return false;
    return file.definitionMatches(table, descriptors);
}

int LoadDefinition(tps::FileInspection& file, const tps::TableNumber& table,
                   tps::StoredDefinition& out, std::string& problem) {
    const tps::DefinitionBlocks blocks = file.definitionBlocks(table);
    if (blocks.stream.empty() && !blocks.problems.empty()) {
        problem = "definition: " + blocks.problems.front();
        return tps::kInvalidRecordDeclaration;
    }
    const int e = tps::ParseDefinition(blocks.stream, out, problem);
    if (e != 0 && !blocks.problems.empty()) problem += "; " + blocks.problems.front();
    return e;
}

int DeclaredTable::Declare(tps::FileInspection& file, const TableName& table,
                           const std::string& fullPath, bool oem, std::string& problem) {
    tps::StoredDefinition definition;
    if (int e = LoadDefinition(file, table.number, definition, problem); e != 0) return e;
    engineName_ = EngineName(fullPath, table.name);
    catalog_ = IsCatalogTable(file, table.number);
    const std::uint8_t attributes = oem || catalog_ ? tps::file_attribute::kOem : 0;
    if (int e = tps::DefinitionDeclaration::Make(std::move(definition), engineName_, attributes,
                                                 stored_, problem);
        e != 0)
        return e;
    if (catalog_) {
        // The catalog's declaration refers to its name for as long as the thread lives.
        static thread_local std::string catalogName;
        tps::DiscardOpenFile(cantabox::Catalog().file());
        catalogName = engineName_;
        cantabox::Catalog().file().name = catalogName;
        cantabox::Catalog().file().owner = OwnerText();
    } else {
        stored_->file().owner = OwnerText();
    }
    return 0;
}

// For a catalog table this is the shared declaration, so declaring a second one redirects the
// first object as well.
tps::FileDeclaration& DeclaredTable::file() {
    return catalog_ ? cantabox::Catalog().file() : stored_->file();
}

std::size_t DeclaredTable::keyCount() const {
    return catalog_ ? static_cast<std::size_t>(cantabox::kCatalogKeyCount) : stored_->keyCount();
}

// i is zero-based and must be below keyCount().
tps::KeyDeclaration& DeclaredTable::key(std::size_t i) {
    return catalog_ ? cantabox::Catalog().key(static_cast<cantabox::CatalogKey>(i))
                    : stored_->key(i);
}

std::size_t DeclaredTable::memoCount() const {
    // The catalog's single memo is its notes, which memo() returns whatever the index.
    return catalog_ ? 1 : stored_->memoCount();
}

tps::MemoDeclaration& DeclaredTable::memo(std::size_t i) {
    return catalog_ ? cantabox::Catalog().notes() : stored_->memo(i);
}

// A wanted name must match a readable table. Without one, a sole readable table is taken, or among
// several the one called UNNAMED: CUSTOMERS, ORDERS and UNNAMED give UNNAMED, while the first two
// alone are an error. out is set only on success.
bool ChooseTable(const std::vector<TableName>& tables, const std::string& wanted, TableName& out,
                 std::string& error) {
    if (!wanted.empty()) {
        for (const TableName& t : tables) {
            if (t.readable && SameName(t.name, wanted)) {
                out = t;
                return true;
            }
        }
        error = "the file has no table " + wanted;
        return false;
    }
    std::vector<const TableName*> readable;
    for (const TableName& t : tables)
        if (t.readable) readable.push_back(&t);
    if (readable.empty()) {
        error = "the file holds no table";
        return false;
    }
    if (readable.size() == 1) {
        out = *readable.front();
        return true;
    }
    for (const TableName* t : readable) {
        if (t->name == "UNNAMED") {
            out = *t;
            return true;
        }
    }
    error = "the file holds several tables; name one with --table";
    return false;
}

// The plural just adds an s, so what must be a word that allows it: 0 and 2 give "keys", 1 gives
// "key".
std::string Counted(std::uint64_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Cuts after the first colon: CUS:NAME gives NAME, and A:B:C gives B:C.
std::string WithoutPrefix(const std::string& name) {
    const auto colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Compares byte by byte without regard to case, using the runtime's character table. The casts
// keep bytes from 0x80 up from turning negative where char is signed.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (rt::ToUpper(static_cast<std::uint8_t>(a[i])) !=
            rt::ToUpper(static_cast<std::uint8_t>(b[i])))
            return false;
    return true;
}

// Falls back from the label to the external name and then to a position counted from one, so index
// 0 without names is "#1". An empty name counts as none.
std::string KeyName(const tps::StoredKey& key, std::size_t index) {
    if (key.label && !key.label->empty()) return *key.label;
    if (key.externalName && !key.externalName->empty()) return *key.externalName;
    return "#" + std::to_string(index + 1);
}

// Same order of choice as KeyName, so an unnamed second memo is "#2".
std::string MemoName(const tps::StoredMemo& memo, std::size_t index) {
    if (memo.label && !memo.label->empty()) return *memo.label;
    if (memo.externalName && !memo.externalName->empty()) return *memo.externalName;
    return "#" + std::to_string(index + 1);
}

namespace {
// Kept at file level because the observer captures nothing and gets no path; empty until a path is
// set.
std::string fatalSubject;
}

void SetFatalSubject(const std::string& path) {
    fatalSubject = path;
}

void InstallFatalReport() {
    rt::SetFatalObserver([](const std::string&, const std::string& text) {
        // _Exit below does not flush buffers, so output still waiting would be lost without these
        // calls.
        std::cout.flush();
        std::fflush(stdout);
        // Done here because _Exit runs no destructors, and the copies would stay in the temporary
        // directory.
        RemoveSnapshots();
        // The user's words first; the engine's own report after, for a bug report.
        if (fatalSubject.empty())
            std::fprintf(stderr, "tpstool: the engine stopped on damaged data\n");
        else
            std::fprintf(stderr, "tpstool: %s: the file is damaged; tpstool check %s tells where\n",
                         fatalSubject.c_str(), fatalSubject.c_str());
        std::fprintf(stderr, "tpstool: the engine reported: %s\n", text.c_str());
        std::fflush(stderr);
        // Ends the process inside the observer, so control does not return to the engine after its
        // fatal error.
        std::_Exit(kExitFileError);
    });
}

}  // namespace tpstool
