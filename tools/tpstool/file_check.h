// The whole check of one TPS file as a function: the verifier, then the logical checks of every
// table. `tpstool check` prints its report; tests run it in-process over many files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tpstool {

struct FileCheckReport {
    int openError = 0;               // engine error code when the file could not be opened
    std::string openProblem;         // or why it was not opened (a directory, not a file)
    std::string unwritten;           // what the file shows when it holds no commit yet
    std::string path;                // the full path checked
    bool pagesSound = false;         // the verifier passed (the logical checks ran)
    std::vector<std::string> lines;  // one per problem, most frequent kinds summed up
    std::uint64_t pages = 0;
    std::size_t tables = 0;
    std::size_t dataRecords = 0;

    bool sound() const { return openError == 0 && openProblem.empty() && lines.empty(); }
};

// Checks the file without changing it. `oem`: text of tables other than the catalog is stored
// in the OEM character set.
FileCheckReport CheckFile(const std::string& name, bool oem);

}  // namespace tpstool
