// File naming: table names inside files and full paths.
#include "tps/os/file_naming.h"

#include <filesystem>

#include "runtime/char_tables.h"
#include "tps/base/errors.h"
#include "tps/os/file_system.h"
#include "tps/os/os_error.h"

namespace tps {

// Splits a declared name into file and table, and turns the file part into a normalized full path.
SplitFileName SplitTableName(const std::string& name) {
    SplitFileName split;
    // For example, "data\!items" gives file "data" and table "ITEMS"; the file part keeps its
    // case.
    size_t at = name.find("\\!");
    if (at == std::string::npos) {
        split.file = name;
        split.table = "UNNAMED";
        return split;
    }
    split.file = name.substr(0, at);
    split.table = name.substr(at + 2);
    for (char& c : split.table) c = static_cast<char>(rt::ToUpper(static_cast<uint8_t>(c)));
    return split;
}

int CompleteFileName(const std::string& file, std::string& fullPath) {
    std::string name = file;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) return kInvalidFilename;
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    // Only the last component is searched for a dot, so "dir.x/name" still becomes
    // "dir.x/name.TPS".
    std::string base =
        name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    if (base.empty()) return kInvalidFilename;
    if (base.back() == '.') {
        name.pop_back();  // "NAME." means no extension
    } else if (base.find('.') == std::string::npos) {
        name += ".TPS";
    }
    std::filesystem::path path(name);
    if (path.is_relative()) {
        std::string cwd;
        if (int error = CurrentFileSystem().currentFolder(cwd)) return error;
        path = std::filesystem::path(cwd) / path;
    }
    // Normalizing works on the text alone: ".." is folded without looking at the disk. The length
    // limit applies to this result, and fullPath is already overwritten when it is refused.
    fullPath = path.lexically_normal().string();
    if (fullPath.size() > kMaxPathLength) return kInvalidFilename;
    return 0;
}

}  // namespace tps
