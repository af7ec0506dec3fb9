// Test support: a committed file copied with its pages raised above a hole.
#include "tests/support/raised_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "tests/helpers/temp_dir.h"
#include "tps/page/file_header.h"
#include "tps/page/page_image.h"

namespace testing_support {
namespace {

// Header offsets and child addresses are little-endian on disk; assembling them bytewise works on
// any host.
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A short write counts as failure. Writing at an offset past the end is what leaves the hole.
bool WriteAt(int fd, const uint8_t* bytes, size_t length, int64_t offset) {
    return ::pwrite(fd, bytes, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

}  // namespace

bool WriteRaised(const std::string& from, const std::string& to, int32_t units) {
    const std::vector<uint8_t> raw = ReadRaw(from);
    if (raw.size() < static_cast<size_t>(tps::kHeaderSize)) return false;
    tps::FileHeader old;
    old.assign(raw.data());
    // The size check keeps the page copies below within the bytes read.
    if (!old.signatureValid() || !old.sectionsValid() || old.committedEnd() != old.shadowEnd() ||
        static_cast<int64_t>(raw.size()) < old.pageAreaEnd()) {
        return false;
    }
    tps::FileHeader raised = old;
    for (int k = 1; k <= tps::kMaxSizeClass; ++k) {
        // Section 1 keeps its start and so grows by the hole: with 1000 units, 0 to 50 becomes 0
        // to 1050.
        if (k > 1) raised.setSectionStart(k, old.sectionStart(k) + units);
        raised.setSectionEnd(k, old.sectionEnd(k) + units);
    }
    raised.setRootAddress(old.rootAddress() + units);
    raised.setCommittedEnd(static_cast<uint32_t>(raised.pageAreaEnd()));
    raised.setShadowEnd(static_cast<uint32_t>(raised.pageAreaEnd()));

    const int fd = ::open(to.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0) return false;
    bool written = WriteAt(fd, raised.bytes().data(), tps::kHeaderSize, 0);
    for (int k = 1; k <= tps::kMaxSizeClass && written; ++k) {
        // A page of class k takes k units, hence the step.
        for (int32_t a = old.sectionStart(k); a < old.sectionEnd(k) && written; a += k) {
            const auto at = raw.begin() + tps::PageOffset(a);
            std::vector<uint8_t> page(at, at + k * tps::kUnit);
            // A page begins with its own byte offset, while child entries hold unit addresses, so
            // those just gain the units.
            Put32(page.data(), static_cast<uint32_t>(tps::PageOffset(a + units)));
            if (page[12] > 0) {
                const uint32_t count = page[10] | page[11] << 8;
                for (uint32_t i = 0; i < count; ++i) {
                    uint8_t* child = page.data() + tps::kPageHeaderSize + 4 * i;
                    Put32(child, Get32(child) + static_cast<uint32_t>(units));
                }
            }
            written = WriteAt(fd, page.data(), page.size(), tps::PageOffset(a + units));
        }
    }
    // Close comes first so that the descriptor is released even after a failed write.
    return ::close(fd) == 0 && written;
}

bool AboutTheHole(const std::string& problem, int32_t units) {
    const std::string unreached = ": in section 1 but not in the tree";
    if (problem.rfind("page ", 0) == 0 && problem.size() > unreached.size() &&
        problem.compare(problem.size() - unreached.size(), unreached.size(), unreached) == 0) {
        // The number after "page " is the unit address. With 1000 units, page 999 lies in the hole
        // and page 1000 is a real problem.
        return std::stoll(problem.substr(5)) < units;
    }
    // The header's summary is matched by wording alone, whatever count it gives.
    return problem.rfind("header: ", 0) == 0 &&
           problem.find(" more pages in the sections but not in the tree") != std::string::npos;
}

}  // namespace testing_support
