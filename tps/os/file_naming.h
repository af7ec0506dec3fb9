// How the engine names files: "file\!table" addresses one table of a file that holds several,
// and the file part is completed to a full path with the default extension ".TPS".
#pragma once

#include <string>

namespace tps {

constexpr size_t kMaxPathLength = 143;  // a full path of 144 characters or more is refused

struct SplitFileName {
    std::string file;   // the file part as given
    std::string table;  // the table name, upper-cased; "UNNAMED" without "\!"
};

// Splits a declared name at the first "\!".
SplitFileName SplitTableName(const std::string& name);

// Completes the file part to a full path: "/" and "\" both separate directories, a relative name
// is taken from the current directory, ".TPS" is added when the last component has no
// extension (a name ending in "." keeps none). Answers 0, 45 for an empty name or a path of 144
// characters or more, or the system error of reading the current directory.
[[nodiscard]] int CompleteFileName(const std::string& file, std::string& fullPath);

}  // namespace tps
