// The file verifier: walks every page of a TPS file from the root and checks the tree (levels,
// key order, separators, size bounds), the page sizes against their sections, the section
// tables and the header's ends. It reports what it finds and never stops on damage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tps {

class PhysicalFile;

struct VerifyReport {
    std::vector<std::string> problems;
    uint64_t pages = 0;
    uint64_t records = 0;  // leaf records, the lead record included
    int height = 0;        // levels, leaves included
    std::vector<uint64_t> pagesByLevel;
    bool sound() const { return problems.empty(); }
};

// Verifies the committed state of an open file (what its header and pages on disk say, read
// through the redirections of an unfinished commit).
VerifyReport VerifyFile(PhysicalFile& file);

}  // namespace tps
