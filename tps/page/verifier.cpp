// File verifier: a walk of the tree and the section tables that reports instead of failing.
#include "tps/page/verifier.h"

#include <array>
#include <map>
#include <set>

#include "runtime/fatal.h"
#include "tps/page/page_image.h"
#include "tps/page/physical_file.h"
#include "tps/record/record_stream.h"

namespace tps {
namespace {

// Two hex digits per byte with a blank between bytes, so the bytes 00 1F give "00 1F". At most 24
// bytes are shown and " ..." marks a longer key; an empty key gives an empty string.
std::string Hex(const std::vector<uint8_t>& key) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < key.size() && i < 24; ++i) {
        if (i) s += ' ';
        s += digits[key[i] >> 4];
        s += digits[key[i] & 15];
    }
    if (key.size() > 24) s += " ...";
    return s;
}

// Good for one run: the visited set and the flags start fresh and only build up. The order
// matters, because checkHeader decides whether the section tables can be used for addressing, the
// walk then fills visited_, and the sweep in run reads it. Findings go to the caller's report by
// reference, so file and report must outlive this object.
class Verifier {
public:
    Verifier(PhysicalFile& file, VerifyReport& report)
        : file_(file), header_(file.header()), report_(report) {}

    void run() {
        checkHeader();
        // The walk takes a page's size from the section its address falls in, and the sweep steps
        // through the same tables, so neither means anything when they are unsound.
        if (!sectionsSound_) return;
        int32_t root = header_.rootAddress();
        // A file without any commit and with an empty page area has no root page on disk to read;
        // it is reported with no pages and no problem.
        if (header_.changeCount() == 0 && header_.pageAreaEnd() == kHeaderSize) return;
        std::vector<uint8_t> none;
        // The root has no parent: -1 accepts whatever level it carries, and there is no upper
        // separator.
        walk(root, -1, {}, nullptr, true);
        // Pages the tree does not reach; not looked for when the sections run past the end of
        // the file (damaged tables may name two billion pages), and listed up to a limit.
        uint64_t unreached = 0;
        for (int k = 1; k <= kMaxSizeClass && !areaBeyondFile_; ++k) {
            // Pages of section k lie k units apart: a section 3 from 10 to 19 holds the pages 10,
            // 13 and 16.
            for (int32_t a = header_.sectionStart(k); a < header_.sectionEnd(k); a += k) {
                // Pages reached but found damaged are in visited_ too and are not named again
                // here, while the pages below them are. With 130 unreached pages, 100 are listed
                // and one line counts the other 30.
                if (visited_.count(a) || ++unreached > kListedUnreached) continue;
                problem("page " + std::to_string(a) + ": in section " + std::to_string(k) +
                        " but not in the tree");
            }
        }
        if (unreached > kListedUnreached) {
            problem("header: " + std::to_string(unreached - kListedUnreached) +
                    " more pages in the sections but not in the tree");
        }
        report_.height = rootLevel_ + 1;
    }

private:
    void problem(const std::string& text) { report_.problems.push_back(text); }

    void checkHeader() {
        // Differing ends mark an unfinished commit. While its pages are read through redirections
        // the difference is expected and not reported.
        if (header_.committedEnd() != header_.shadowEnd() && file_.redirections().empty()) {
            problem("header: committed end " + std::to_string(header_.committedEnd()) +
                    " differs from shadow end " + std::to_string(header_.shadowEnd()));
        }
        if (header_.sectionStart(0) != 0 || header_.sectionEnd(0) != 0) {
            problem("header: section 0 is not empty");
        }
        if (header_.sectionStart(1) != 0) problem("header: section 1 does not start at 0");
        for (int k = 1; k <= kMaxSizeClass; ++k) {
            int32_t s = header_.sectionStart(k), e = header_.sectionEnd(k);
            std::string name = "header: section " + std::to_string(k);
            if (s < 0 || e < s) {
                problem(name + " runs backwards");
                // Only findings that make addresses ambiguous clear this flag; the other header
                // problems are reported and the walk still runs.
                sectionsSound_ = false;
            } else if ((e - s) % k != 0) {
                problem(name + " is not a whole number of pages");
                sectionsSound_ = false;
            }
            // A gap between sections is allowed, an overlap is not: with section 2 ending at 40,
            // section 3 may start at 45 but not at 38.
            if (k > 1 && s < header_.sectionEnd(k - 1)) {
                problem(name + " overlaps the section below it");
                sectionsSound_ = false;
            }
        }
        if (sectionsSound_ && file_.redirections().empty() &&
            header_.committedEnd() != header_.pageAreaEnd()) {
            problem("header: committed end " + std::to_string(header_.committedEnd()) +
                    " is not the end of the page area " + std::to_string(header_.pageAreaEnd()));
        }
        if (sectionsSound_) {
            // The last unit of the page area must lie inside the file.
            int64_t end = PageOffset(header_.sectionEnd(0));
            // Sections ascend, so the highest one that is not empty ends the page area.
            for (int k = kMaxSizeClass; k >= 1; --k) {
                if (header_.sectionStart(k) != header_.sectionEnd(k)) {
                    end = PageOffset(header_.sectionEnd(k));
                    break;
                }
            }
            std::array<uint8_t, kUnit> unit;
            // Reading just the last unit shows whether the file reaches that far; an empty page
            // area has no such unit and is skipped.
            if (end > kHeaderSize && file_.os().read(end - kUnit, unit.data(), kUnit) != kUnit) {
                problem("header: the page area ends at " + std::to_string(end) +
                        ", beyond the end of the file");
                areaBeyondFile_ = true;
            }
        }
    }

    // Walks the page at `address`; `low` is its entry in the parent (its first key must equal
    // it), `high` the parent's next entry (every key must be below it).
    void walk(int32_t address, int expectedLevel, const std::vector<uint8_t>& low,
              const std::vector<uint8_t>* high, bool leftmost) {
        std::string name = "page " + std::to_string(address);
        // Each address is entered once, which stops a cycle and keeps a shared subtree from being
        // counted twice.
        if (!visited_.insert(address).second) {
            problem(name + ": reached twice (a cycle or a shared child)");
            return;
        }
        // The section number is also the page's length in units, hence the image size below.
        int k = header_.sectionOf(address);
        if (k == 0) {
            problem(name + ": address outside every section");
            return;
        }
        ParsedPage page;
        std::vector<uint8_t> image(static_cast<size_t>(k) * kUnit);
        int64_t offset = PageOffset(address);
        // A redirected page is read from its shadow copy, but the messages and the home offset
        // check keep using its own address.
        auto redirected = file_.redirections().find(offset);
        if (redirected != file_.redirections().end()) offset = redirected->second;
        try {
            // Must live across the read and the parse: a fatal report raised there arrives as an
            // exception and becomes one problem line, and the walk goes on with the next page.
            rt::FatalAsException guard;
            if (file_.os().read(offset, image.data(), static_cast<uint32_t>(image.size())) !=
                image.size()) {
                problem(name + ": lies beyond the end of the file");
                return;
            }
            page = ParsePageImage(image.data(), image.size());
        } catch (const rt::FatalReportThrown& e) {
            problem(name + ": damaged (" + std::string(e.what()) + ")");
            return;
        }
        ++report_.pages;
        if (ReadPageHeader(image.data()).homeOffset != PageOffset(address)) {
            problem(name + ": its header names another home offset");
        }
        // The root's level sets what is expected below it: level 2 gives three counters, and its
        // children must be level 1.
        if (expectedLevel < 0) {
            rootLevel_ = page.level;
            report_.pagesByLevel.assign(page.level + 1u, 0);
        } else if (page.level != expectedLevel) {
            problem(name + ": level " + std::to_string(page.level) + " where " +
                    std::to_string(expectedLevel) + " belongs");
            // Descending only when the level drops by exactly one makes the recursion end at level
            // 0.
            return;
        }
        if (page.level < report_.pagesByLevel.size()) ++report_.pagesByLevel[page.level];
        if (page.records.empty()) {
            problem(name + ": holds no records");
            return;
        }
        size_t bound = PageSizeBound(page.records, page.level);
        if (bound != page.sizeBound) {
            problem(name + ": size bound " + std::to_string(page.sizeBound) + ", records need " +
                    std::to_string(bound));
        }
        // A single record cannot be split, so a page holding just one may exceed the limit.
        if (bound > 15094 && page.records.size() > 1) problem(name + ": above the split limit");
        for (size_t i = 1; i < page.records.size(); ++i) {
            // Equal neighbours are reported as well, since keys must strictly ascend.
            if (CompareKeys(page.records[i - 1], page.records[i]) >= 0) {
                problem(name + ": records out of key order at " + std::to_string(i));
            }
        }
        std::span<const uint8_t> first = page.records.front().Key();
        // Pages on the left edge of the tree begin with the empty key of the lead record;
        // elsewhere the first key must match the parent's entry in length and bytes.
        if (leftmost ? !first.empty() : !std::equal(first.begin(), first.end(), low.begin(), low.end())) {
            problem(name + ": first key " + Hex({first.begin(), first.end()}) +
                    (leftmost ? " where the lead entry belongs" : " differs from its separator"));
        }
        // The last key stands for the whole page, given the order checked above. A key equal to
        // the separator already belongs to the next page.
        if (high != nullptr) {
            std::span<const uint8_t> last = page.records.back().Key();
            if (CompareKeyParts(last, *high) >= 0) problem(name + ": a key reaches the next separator");
        }
        if (page.level == 0) {
            report_.records += page.records.size();
            return;
        }
        for (size_t i = 0; i < page.records.size(); ++i) {
            std::vector<uint8_t> entry(page.records[i].Key().begin(), page.records[i].Key().end());
            std::vector<uint8_t> next;
            // The last child inherits this page's own upper limit. With entries A, F, M and limit
            // T, the children cover A to F, F to M and M to T.
            const std::vector<uint8_t>* limit = high;
            if (i + 1 < page.records.size()) {
                next.assign(page.records[i + 1].Key().begin(), page.records[i + 1].Key().end());
                limit = &next;
            }
            walk(static_cast<int32_t>(page.children[i]), page.level - 1, entry, limit,
                 leftmost && i == 0);
        }
    }

    PhysicalFile& file_;
    const FileHeader& header_;
    VerifyReport& report_;
    std::set<int32_t> visited_;
    bool sectionsSound_ = true;
    bool areaBeyondFile_ = false;
    static constexpr uint64_t kListedUnreached = 100;
    int rootLevel_ = 0;
};

}  // namespace

// When refresh loads a header in writer mode it refuses damaged section tables, which then show
// only as the line below; reader mode lets them through to be reported in detail. The header lock
// taken by refresh is still held on return.
VerifyReport VerifyFile(PhysicalFile& file) {
    VerifyReport report;
    if (!file.refresh()) {
        report.problems.push_back("header: unreadable or not a TPS header");
        return report;
    }
    Verifier(file, report).run();
    return report;
}

}  // namespace tps
