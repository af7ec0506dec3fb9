// Damaged files: every kind of damage ends in a clear error (the open answers 36), an internal
// error report, or a verifier problem that names the page or the header; never in a crash or a
// hang. A three-level tree is built once; each case damages a copy of its bytes, then opens it
// in reader and in writer mode, verifies it and walks every record under a fatal trap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/helpers/temp_dir.h"
#include "tests/support/fatal_trap.h"
#include "tests/support/tree_fixture.h"
#include "tps/page/file_header.h"
#include "tps/page/page_image.h"
#include "tps/page/physical_file.h"
#include "tps/page/verifier.h"
#include "tps/record/compression.h"
#include "tps/record/record_stream.h"
#include "tps/tree/record_tree.h"

namespace tps {
namespace {

using testing_support::Bytes;
using testing_support::FatalReported;
using testing_support::FatalTrap;
using testing_support::KeyOf;
using testing_support::ReadAll;
using testing_support::ReadRaw;
using testing_support::RecordOf;
using testing_support::TempDir;
using testing_support::WriteRaw;

// The two access values passed to PhysicalFile::Open; RunCase puts each damaged file through both.
constexpr uint32_t kReader = 0x40;
constexpr uint32_t kWriter = 0x42;

// Little-endian and assembled byte by byte, since the header fields lie at unaligned offsets such
// as 0x06 and 0x0A. The bytes 78 56 34 12 give 0x12345678.
uint32_t Get32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Keeps only the low 16 bits of `v`; anything above them is dropped silently.
void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t Get16(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8;
}

// ---- the undamaged file and what lies where in it ----

struct PageInfo {
    int32_t address = 0;
    // 0 for a leaf, counting up towards the root.
    int level = 0;
    // Number of the section the page lies in, which is also its length in units of kUnit.
    int sizeClass = 0;
    // In the order of the page's records, and empty for a leaf; entry i belongs to the 4-byte slot
    // that ChildAt(page, i) finds.
    std::vector<int32_t> children;
    size_t offset() const { return static_cast<size_t>(PageOffset(address)); }
    size_t length() const { return static_cast<size_t>(sizeClass) * kUnit; }
};

struct Layout {
    // Stays undamaged: RunCase and RewriteTarget work on copies, and the cases use this layout to
    // find out where to damage and which name to expect.
    Bytes bytes;
    FileHeader header;
    int32_t root = 0;
    std::map<int32_t, PageInfo> pages;
    std::vector<int32_t> byLevel[8];  // page addresses of each level, in tree order

    // Throws for an address that is not a page of the base tree, so a bad lookup cannot insert an
    // empty entry.
    const PageInfo& page(int32_t address) const { return pages.at(address); }
    // A page of the level from the middle of the level (not the first: the first holds the
    // lead record, which every level's first page begins with).
    const PageInfo& middle(int level) const {
        // With five pages this picks index 2. The first page is avoided only when the level has at
        // least two.
        const std::vector<int32_t>& all = byLevel[level];
        return page(all[all.size() / 2]);
    }
    int height() const { return pages.at(root).level + 1; }
};

// Visits a page before its children and the children from left to right, which is what puts each
// byLevel list in tree order. The address must be that of an intact page, as nothing here checks
// for cycles.
void Collect(PhysicalFile& file, int32_t address, Layout& layout) {
    CachedPage* page = file.page(address);
    PageInfo info;
    info.address = address;
    info.level = page->level;
    info.sizeClass = file.header().sectionOf(address);
    for (auto it = page->records.begin(); it != page->records.end(); ++it) {
        if (page->level > 0)
            info.children.push_back(static_cast<int32_t>(page->records.Child(it.handle())));
    }
    layout.pages[address] = info;
    layout.byLevel[info.level].push_back(address);
    // Runs over the copied child list, so nothing of `page` is used once other pages are being
    // loaded.
    for (int32_t child : info.children) Collect(file, child, layout);
}

// Records with 200-byte keys: pages above the leaves split at 21 entries, so that a thousand
// records make three levels.
Bytes LongKey(uint32_t n) {
    return KeyOf(n, 200);
}

// Built on first use and shared by all tests of the process, since inserting 1200 records for
// every case would be slow. The lambda returns a value, so it can use EXPECT but not ASSERT.
const Layout& Base() {
    static const Layout layout = [] {
        Layout l;
        TempDir dir;
        std::string path = dir.file("BASE.TPS");
        WriteRaw(path, {});
        PhysicalFile* file = nullptr;
        EXPECT_EQ(PhysicalFile::Open(path, kWriter, "", file), 0);
        for (uint32_t i = 1; i <= 1200; ++i) {
            // Keys are multiples of 7 in rising order. Every 50th record gets 3000 as its second
            // argument and the others 10 to 99, so the records are far from uniform.
            tree::insert(*file, RecordOf(LongKey(7 * i), i % 50 == 0 ? 3000 : 10 + i % 90));
        }
        EXPECT_EQ(file->commit(), 0);
        // The shadow cases take the committed end for the end of the file, so any tail is cut off
        // before the bytes are read.
        file->truncate();
        file->giveUpHeaderLock();
        // Header and pages are collected while the file is open; the raw bytes are read only after
        // the commit and the release, so both describe the same state.
        l.header = file->header();
        l.root = l.header.rootAddress();
        Collect(*file, l.root, l);
        file->release();
        l.bytes = ReadRaw(path);
        return l;
    }();
    return layout;
}

// ---- damage ----

std::string PageName(int32_t address) {
    // Must match the start of the verifier's text; TryMode compares it followed by a colon or a
    // blank.
    return "page " + std::to_string(address);
}

using Damage = std::function<void(const Layout&, Bytes&)>;

// Fills the half-open range from `from` up to but not including `to`. The standard fixes the
// sequence of mt19937, so a seed gives the same damage on every platform.
void RandomBytes(Bytes& b, size_t from, size_t to, uint32_t seed) {
    std::mt19937 rng(seed);
    for (size_t i = from; i < to; ++i) b[i] = static_cast<uint8_t>(rng());
}

// The child table entry `i` of a page above the leaves.
size_t ChildAt(const PageInfo& p, size_t i) {
    // The child table follows the page header directly, one 4-byte address per record, and exists
    // only above level 0.
    return p.offset() + kPageHeaderSize + 4 * i;
}

// The header's section table entries.
size_t StartAt(int k) {
    // Starts and ends are two separate tables, 0xF0 bytes apart, which is room for 60 entries of
    // four bytes. Section 1 has its start at 0x24 and its end at 0x114.
    return 0x20 + 4 * static_cast<size_t>(k);
}
size_t EndAt(int k) {
    return 0x110 + 4 * static_cast<size_t>(k);
}

// Two consecutive non-empty sections, lower first.
std::pair<int, int> NeighbourSections(const FileHeader& h) {
    // 0 stands for "none found yet", which works because the search begins at section 1. If only 2
    // and 5 hold pages among the first five, the answer is {2, 5}: empty sections between them are
    // skipped.
    int lower = 0;
    for (int k = 1; k <= kMaxSizeClass; ++k) {
        if (h.sectionStart(k) == h.sectionEnd(k)) continue;
        if (lower != 0) return {lower, k};
        lower = k;
    }
    // Fewer than two sections hold pages. The overlap case divides by the lower number, so the
    // base file must have two.
    return {0, 0};
}

int TopSection(const FileHeader& h) {
    for (int k = kMaxSizeClass; k >= 1; --k) {
        if (h.sectionStart(k) != h.sectionEnd(k)) return k;
    }
    // No section holds a page; callers rely on the base tree having some.
    return 0;
}

// Makes the header say a commit is unfinished: the shadow area runs from the committed end
// (the file's end) over `area`, which is appended to the file.
void AppendShadowArea(Bytes& b, const Bytes& area) {
    uint32_t committed = Get32(b, 0x06);
    // Drops whatever lies behind the committed end, so `area` starts exactly there and the new
    // shadow end is the end of the file.
    b.resize(committed);
    b.insert(b.end(), area.begin(), area.end());
    Put32(b, 0x0A, committed + static_cast<uint32_t>(area.size()));
}

// A shadow block of `units` units for home offset `home`, its stored size `stored`.
Bytes ShadowBlock(uint32_t home, size_t units, uint32_t stored, uint32_t seed) {
    Bytes block(units * kUnit);
    // The random fill comes first; the home offset and the stored size then overwrite the first
    // six bytes, the same places they have in a page header. Home 0 stands for the file header.
    RandomBytes(block, 0, block.size(), seed);
    Put32(block, 0, home);
    Put16(block, 4, stored);
    return block;
}

// Rewrites a page with edited records (and children): a well-formed image of the same size
// class whose size bound matches its records, so that only the intended damage shows. Plain or
// compressed, whichever fills the size class exactly; false when neither does.
using PageEdit = std::function<void(std::vector<StoredRecord>&, std::vector<uint32_t>&)>;

// Parses the page, applies the edit, writes the records again and stores them in the old place.
// Nothing in `b` changes before the size class is known to fit, so after a false answer the caller
// can try another edit on the same bytes.
bool RewritePage(Bytes& b, const PageInfo& p, const PageEdit& edit) {
    ParsedPage parsed = ParsePageImage(b.data() + p.offset(), p.length());
    std::vector<StoredRecord> records = std::move(parsed.records);
    std::vector<uint32_t> children = std::move(parsed.children);
    edit(records, children);
    // A page above the leaves has its child table between header and stream. It is sized by the
    // edited record count, so an edit must change records and children together.
    const size_t prefix = kPageHeaderSize + (p.level > 0 ? 4 * records.size() : 0);
    // The size bound is computed from the edited records and serves as the capacity for writing
    // their stream.
    std::vector<uint8_t> stream(PageSizeBound(records, p.level));
    const size_t length = WriteStream(records, stream.data(), stream.size());
    std::vector<uint8_t> packed(CompressBound(length));
    // Only the record stream is compressed; the page header and the child table are stored as they
    // are.
    const size_t packedLength = Compress(stream.data(), length, packed.data(), packed.size());
    const uint8_t* body = nullptr;
    size_t stored = 0;
    // The page must keep its length, because its section allows no other. The plain form is tried
    // first; the compressed one counts only when it is really shorter, since Compress answers the
    // input length for "store plain".
    if (RoundUpToUnit(prefix + length) == p.length()) {
        body = stream.data(), stored = prefix + length;
    } else if (packedLength < length && RoundUpToUnit(prefix + packedLength) == p.length()) {
        body = packed.data(), stored = prefix + packedLength;
    } else {
        return false;
    }
    const size_t at = p.offset();
    // Starts at byte 4 to keep the home offset. The rest is overwritten with filler, so no remains
    // of the old, perhaps longer, body are left behind the new one.
    std::fill(b.begin() + at + 4, b.begin() + at + p.length(), kPageFiller);
    Put16(b, at + 4, static_cast<uint32_t>(stored));
    // Counts the prefix as well as the stream before compression; for a page stored plain it
    // equals the stored size.
    Put16(b, at + 6, static_cast<uint32_t>(prefix + length));
    Put16(b, at + 8, static_cast<uint32_t>(PageSizeBound(records, p.level)));
    Put16(b, at + 10, static_cast<uint32_t>(records.size()));
    b[at + 12] = static_cast<uint8_t>(p.level);
    for (size_t i = 0; i < children.size() && p.level > 0; ++i)
        Put32(b, at + kPageHeaderSize + 4 * i, children[i]);
    std::copy(body, body + (stored - prefix), b.begin() + at + prefix);
    return true;
}

// The page of a level that takes an edit in its size class: the first from the middle of the
// level on (0 when none does).
int32_t RewriteTarget(const Layout& l, int level, const PageEdit& edit) {
    const std::vector<int32_t>& all = l.byLevel[level];
    for (size_t i = all.size() / 2; i < all.size(); ++i) {
        // Each attempt gets a fresh copy, because a successful RewritePage writes into the bytes
        // it is given.
        Bytes scratch = l.bytes;
        if (RewritePage(scratch, l.page(all[i]), edit)) return all[i];
    }
    return 0;
}

// The search runs on the undamaged layout, so RewrittenName, which repeats it with the same level
// and edit, arrives at the same page.
Damage Rewrite(int level, PageEdit edit) {
    return [=](const Layout& l, Bytes& b) {
        int32_t target = RewriteTarget(l, level, edit);
        // ASSERT only leaves this lambda. The bytes are then unchanged, and RunCase stops the case
        // at its own check.
        ASSERT_NE(target, 0) << "no page of level " << level << " takes the edit in its size class";
        RewritePage(b, l.page(target), edit);
    };
}

// The name of the rewritten page, or of its child `child` when not negative.
std::function<std::string(const Layout&)> RewrittenName(int level, PageEdit edit, int child = -1) {
    return [=](const Layout& l) {
        int32_t target = RewriteTarget(l, level, edit);
        // The index refers to the child list before the edit, so a child whose entry the edit
        // removed can still be named.
        return PageName(child < 0 ? target : l.page(target).children[child]);
    };
}

StoredRecord WithKey(const StoredRecord& r, Bytes key) {
    // Keeps the data part, so that a case changes the key and nothing else of the record.
    return StoredRecord::FromParts(key, r.DataPart());
}

// ---- outcomes ----

enum class Expect {
    kRefused,  // the open answers 36 (Invalid Data File)
    kProblem,  // the open succeeds (or reports an internal error); the verifier names the damage
};

struct Case {
    std::string name;
    Damage damage;
    Expect expect;
    // What a verifier problem must name: "page <address>", or "header".
    std::function<std::string(const Layout&)> names;
};

// One object counts both opens of a case, so every number ends up between 0 and 2 and is printed
// by RunCase.
struct Seen {
    int refused = 0, openFatal = 0, verified = 0, walked = 0, walkFatal = 0;
};

// One open of the damaged file in one mode: open, verify, walk, release, all under a trap.
void TryMode(const std::string& path, uint32_t access, const Case& c, const Layout& base,
             Seen& seen) {
    SCOPED_TRACE(access == kReader ? "reader mode" : "writer mode");
    // While the trap lives, a fatal report arrives as a FatalReported exception, so each stage
    // below can decide whether such an end is acceptable there.
    FatalTrap trap;
    PhysicalFile* file = nullptr;
    int error = 0;
    try {
        error = PhysicalFile::Open(path, access, "", file);
    } catch (const FatalReported& e) {
        ++seen.openFatal;
        // An internal error during the open is tolerated only for damage inside the file's
        // structure; damage listed as refused must give a proper error code.
        EXPECT_EQ(c.expect, Expect::kProblem) << "open reported " << e.what();
        return;
    }
    if (error != 0) {
        ++seen.refused;
        // Whatever the damage, a refusal has exactly one error code.
        EXPECT_EQ(error, 36);
        // A writer refuses damaged section tables outright; a reader looks and the verifier
        // names the damage.
        const bool writerRefusesSections =
            c.expect == Expect::kProblem && access != kReader && c.names(base) == "header";
        // A case expecting a problem may still be refused in one combination: writer mode with
        // damage that names the header. For a damaged page both modes must open the file.
        EXPECT_TRUE(c.expect == Expect::kRefused || writerRefusesSections)
            << "the open refused the file";
        return;
    }
    EXPECT_EQ(c.expect, Expect::kProblem) << "the open took the file";
    try {
        // The verifier has to survive every kind of damage and describe it; an internal error here
        // fails the case, unlike one during the walk further down.
        VerifyReport report = VerifyFile(*file);
        ++seen.verified;
        std::string all;
        for (const std::string& p : report.problems) all += p + "\n";
        EXPECT_FALSE(report.problems.empty()) << "the verifier found nothing";
        const std::string wanted = c.names(base);
        bool named = false;
        for (const std::string& p : report.problems) {
            // The character after the name is part of the match: otherwise "page 12" would also be
            // found in a problem about page 123.
            named = named || p.rfind(wanted + ":", 0) == 0 || p.rfind(wanted + " ", 0) == 0;
        }
        EXPECT_TRUE(named) << "no problem names " << wanted << "; problems:\n" << all;
    } catch (const FatalReported& e) {
        ADD_FAILURE() << "the verifier ended in an internal error: " << e.what();
    }
    try {
        // Runs even after the verifier found problems, as a program might read the file without
        // verifying it.
        std::map<Bytes, Bytes> all = ReadAll(*file);
        ++seen.walked;
        // The undamaged tree has 1200 records. Damage may lose some or garble keys, but a result
        // far above that number would mean a walk that keeps going round.
        EXPECT_LE(all.size(), 1300u);
    } catch (const FatalReported&) {
        ++seen.walkFatal;  // an internal error report: an expected end of a damaged walk
    }
    // The walk changed nothing that a commit could write; the release must work after an
    // internal error too.
    try {
        // abandon comes before release, so that the release has no half-finished state left to
        // deal with.
        file->abandon();
        file->release();
    } catch (const FatalReported& e) {
        ADD_FAILURE() << "release ended in an internal error: " << e.what();
    }
}

void RunCase(const Case& c) {
    SCOPED_TRACE(c.name);
    const Layout& base = Base();
    Bytes damaged = base.bytes;
    c.damage(base, damaged);
    // Catches a case that has become ineffective, for example because a field already held the
    // value it writes; such a case would otherwise look like a verifier that finds nothing.
    ASSERT_NE(damaged, base.bytes) << "the damage changed nothing";
    TempDir dir;
    std::string path = dir.file("DAMAGED.TPS");
    Seen seen;
    for (uint32_t access : {kReader, kWriter}) {
        // Written anew for each mode, because a writer's open may change the file, for instance by
        // copying shadow blocks back.
        WriteRaw(path, damaged);
        TryMode(path, access, c, base, seen);
        // The counters cover the reader mode alone at this point, as it comes first. The
        // comparison takes in the whole file, its length included.
        if (access == kReader && seen.refused == 0 && seen.openFatal == 0) {
            EXPECT_TRUE(ReadRaw(path) == damaged) << "reader mode changed the file";
        }
    }
    std::printf(
        "[ damage   ] %-58s refused %d, open fatal %d, verified %d, walked %d, walk fatal %d\n",
        c.name.c_str(), seen.refused, seen.openFatal, seen.verified, seen.walked, seen.walkFatal);
}

// Builds only closures: none of them touches Base() until a case runs, so listing the tests does
// not build the tree. Everything is captured by value because the local tables are gone by then.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    auto page = [](auto pick) {
        // Turns a function that picks a page into one that names it, so damage and expected name
        // use the same pick.
        return [pick](const Layout& l) { return PageName(pick(l).address); };
    };
    auto header = [](const Layout&) { return std::string("header"); };
    // The explicit return type keeps a reference into the layout; a plain auto return would copy
    // the PageInfo with its child list at every call.
    auto leaf = [](const Layout& l) -> const PageInfo& { return l.middle(0); };
    auto inner = [](const Layout& l) -> const PageInfo& { return l.middle(1); };
    auto root = [](const Layout& l) -> const PageInfo& { return l.page(l.root); };

    // Random bytes in a page.
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        cases.push_back({"random bytes over a whole leaf, seed " + std::to_string(seed),
                         [=](const Layout& l, Bytes& b) {
                             const PageInfo& p = leaf(l);
                             RandomBytes(b, p.offset(), p.offset() + p.length(), seed);
                         },
                         Expect::kProblem, page(leaf)});
        // The page header stays intact here, so sizes and count look right and the damage shows
        // only when the stream is expanded or its records are read.
        cases.push_back({"random bytes in a leaf's record stream, seed " + std::to_string(seed),
                         [=](const Layout& l, Bytes& b) {
                             const PageInfo& p = leaf(l);
                             RandomBytes(b, p.offset() + kPageHeaderSize, p.offset() + p.length(),
                                         seed);
                         },
                         Expect::kProblem, page(leaf)});
        cases.push_back({"random bytes over a page above the leaves, seed " + std::to_string(seed),
                         [=](const Layout& l, Bytes& b) {
                             const PageInfo& p = inner(l);
                             RandomBytes(b, p.offset(), p.offset() + p.length(), seed);
                         },
                         Expect::kProblem, page(inner)});
    }
    cases.push_back({"random bytes over the root",
                     [=](const Layout& l, Bytes& b) {
                         const PageInfo& p = root(l);
                         RandomBytes(b, p.offset(), p.offset() + p.length(), 99);
                     },
                     Expect::kProblem, page(root)});
    cases.push_back({"random bytes in the stream after the first 64 of a leaf",
                     [=](const Layout& l, Bytes& b) {
                         const PageInfo& p = leaf(l);
                         // With the first 64 bytes kept, decoding starts normally and meets the
                         // garbage in the middle of its work.
                         RandomBytes(b, p.offset() + 64, p.offset() + p.length(), 7);
                     },
                     Expect::kProblem, page(leaf)});

    // A wrong stored size, uncompressed size, record count or level.
    struct Field {
        const char* name;
        std::function<void(const PageInfo&, Bytes&)> change;
    };
    const Field fields[] = {
        {"stored size of another size class",
         [](const PageInfo& p, Bytes& b) {
             // Larger than the page itself, so the size contradicts the section in which the page
             // lies.
             Put16(b, p.offset() + 4, static_cast<uint32_t>(p.length() + 300));
         }},
        {"stored size 0", [](const PageInfo& p, Bytes& b) { Put16(b, p.offset() + 4, 0); }},
        {"stored size 10 less in the same size class",
         [](const PageInfo& p, Bytes& b) {
             // Still rounds up to the same number of units, so only the end of the record stream
             // gives the damage away.
             Put16(b, p.offset() + 4, Get16(b, p.offset() + 4) - 10);
         }},
        {"stored size below the page header",
         [](const PageInfo& p, Bytes& b) {
             // A one-unit page gets 5, which ends before the level byte at offset 12. A longer
             // page gets the smallest size that still rounds up to its own class, and the count
             // below does the rest.
             if (p.length() == kUnit)
                 Put16(b, p.offset() + 4, 5);
             else
                 Put16(b, p.offset() + 4, static_cast<uint32_t>(p.length() - kUnit + 1));
             // Above the leaves 4000 records call for a child table of 16000 bytes, so the record
             // stream would have to begin far behind the stored size.
             Put16(b, p.offset() + 10, 4000);
         }},
        {"uncompressed size beyond the page",
         [](const PageInfo& p, Bytes& b) { Put16(b, p.offset() + 6, 0xFFF0); }},
        {"uncompressed size 0", [](const PageInfo& p, Bytes& b) { Put16(b, p.offset() + 6, 0); }},
        {"record count one more",
         [](const PageInfo& p, Bytes& b) {
             // In a leaf the stream now ends one record too early; above the leaves the child
             // table also grows by four bytes, which shifts where the stream is taken to begin.
             Put16(b, p.offset() + 10, Get16(b, p.offset() + 10) + 1);
         }},
        {"record count 0", [](const PageInfo& p, Bytes& b) { Put16(b, p.offset() + 10, 0); }},
        {"record count 0xFFFF",
         [](const PageInfo& p, Bytes& b) { Put16(b, p.offset() + 10, 0xFFFF); }},
        {"size bound off by one",
         [](const PageInfo& p, Bytes& b) {
             // The records remain readable; only the comparison of the stored bound with the bound
             // of the records can reveal this.
             Put16(b, p.offset() + 8, Get16(b, p.offset() + 8) + 1);
         }},
        {"level one higher", [](const PageInfo& p, Bytes& b) { b[p.offset() + 12] += 1; }},
        {"level 255", [](const PageInfo& p, Bytes& b) { b[p.offset() + 12] = 255; }},
        {"home offset of another page",
         [](const PageInfo& p, Bytes& b) {
             Put32(b, p.offset(), static_cast<uint32_t>(p.offset() + 0x100000));
         }},
    };
    // Every change is applied once to a leaf and once to a page above the leaves, because the
    // child table makes the same wrong field act differently. The closures copy `f`, so they
    // outlive the array.
    for (const Field& f : fields) {
        cases.push_back({std::string("leaf: ") + f.name,
                         [=](const Layout& l, Bytes& b) { f.change(leaf(l), b); }, Expect::kProblem,
                         page(leaf)});
        cases.push_back({std::string("page above the leaves: ") + f.name,
                         [=](const Layout& l, Bytes& b) { f.change(inner(l), b); },
                         Expect::kProblem, page(inner)});
    }
    // The page is then taken for a leaf, and its child table would be read as the beginning of the
    // record stream.
    cases.push_back({"root level 0 (a leaf with a child table)",
                     [=](const Layout& l, Bytes& b) { b[root(l).offset() + 12] = 0; },
                     Expect::kProblem, page(root)});

    // Bad child addresses.
    struct Child {
        const char* name;
        // Works out the bad address from the undamaged layout, so damage and expected name agree
        // without sharing any state.
        std::function<int32_t(const Layout&, const PageInfo& parent)> to;
        // The page named by the verifier: the bad child, or (for a shared child) the parent's.
        bool namesParent;
    };
    const Child children[] = {
        {"outside every section (huge)", [](const Layout&, const PageInfo&) { return 0x7FFFFFF0; },
         false},
        {"outside every section (just past the last)",
         [](const Layout& l, const PageInfo&) { return l.header.sectionEnd(TopSection(l.header)); },
         false},
        {"negative (a temporary address)", [](const Layout&, const PageInfo&) { return -3; },
         false},
        {"inside a section, between two pages",
         [](const Layout& l, const PageInfo& parent) {
             // A page of size class k takes up k addresses, so the address after the start of a
             // page with k > 1 lies inside that page. One-unit pages have no such address, hence
             // the search.
             for (int32_t c : parent.children) {
                 if (l.page(c).sizeClass > 1) return c + 1;
             }
             return parent.children[1] + 1;
         },
         false},
        {"a page of the wrong level (a leaf for a page above the leaves)",
         [](const Layout& l, const PageInfo&) { return l.middle(0).address; }, false},
        {"a page of the wrong level (a sibling)",
         [](const Layout& l, const PageInfo& parent) {
             // Finds another page of the parent's level. The root is alone on its level, so there
             // the answer is the root itself and the case becomes a cycle.
             for (int32_t a : l.byLevel[parent.level]) {
                 if (a != parent.address) return a;
             }
             return parent.address;
         },
         false},
        {"back up to the root (a cycle)", [](const Layout& l, const PageInfo&) { return l.root; },
         false},
        {"to its own page (a cycle)",
         [](const Layout&, const PageInfo& parent) { return parent.address; }, false},
    };
    for (const Child& c : children) {
        // In a page of level 1 (children are leaves) and in the root (level 2).
        for (int level : {1, 2}) {
            cases.push_back(
                {std::string("child of a level-") + std::to_string(level) + " page " + c.name,
                 [=](const Layout& l, Bytes& b) {
                     const PageInfo& parent = level == 1 ? l.middle(1) : l.page(l.root);
                     // An entry in the middle, so that pages are visited both before and after the
                     // bad one.
                     size_t i = parent.children.size() / 2;
                     Put32(b, ChildAt(parent, i), static_cast<uint32_t>(c.to(l, parent)));
                 },
                 Expect::kProblem,
                 [=](const Layout& l) {
                     const PageInfo& parent = level == 1 ? l.middle(1) : l.page(l.root);
                     // The same parent and the same function as in the damage above, so the name
                     // is that of the address actually written.
                     int32_t to = c.to(l, parent);
                     // A child at a page the walk has met before is reported where it is met
                     // again: under its own number.
                     return PageName(to);
                 }});
        }
    }
    cases.push_back({"two entries share one child",
                     [=](const Layout& l, Bytes& b) {
                         const PageInfo& parent = l.middle(1);
                         size_t i = parent.children.size() / 2;
                         // Entry i + 1 must exist, which needs a parent with at least three
                         // children. The child it used to point to is no longer reachable, but the
                         // problem looked for is the one about the shared page.
                         Put32(b, ChildAt(parent, i + 1),
                               static_cast<uint32_t>(parent.children[i]));
                     },
                     Expect::kProblem,
                     [=](const Layout& l) {
                         const PageInfo& parent = l.middle(1);
                         return PageName(parent.children[parent.children.size() / 2]);
                     }});

    // Section tables.
    cases.push_back({"a section overlaps the one below it",
                     [](const Layout& l, Bytes& b) {
                         auto [lower, upper] = NeighbourSections(l.header);
                         int32_t end = l.header.sectionEnd(lower);
                         int32_t start = l.header.sectionStart(upper);
                         // The smallest whole number of lower pages that passes the start of the
                         // upper section. With lower = 2, end = 10 and start = 15 it is (5 / 2 +
                         // 1) * 2 = 6, so the end becomes 16. The section still holds whole pages
                         // and only the overlap is wrong.
                         int32_t grow = ((start - end) / lower + 1) * lower;
                         Put32(b, EndAt(lower), static_cast<uint32_t>(end + grow));
                     },
                     Expect::kProblem, header});
    cases.push_back({"a section starts inside the one below it",
                     [](const Layout& l, Bytes& b) {
                         auto [lower, upper] = NeighbourSections(l.header);
                         (void)lower;
                         // Two pages of the section's own class further down, so its length
                         // remains a whole number of pages.
                         Put32(b, StartAt(upper),
                               static_cast<uint32_t>(l.header.sectionStart(upper) - upper * 2));
                     },
                     Expect::kProblem, header});
    cases.push_back({"a section runs backwards",
                     [](const Layout& l, Bytes& b) {
                         int k = TopSection(l.header);
                         // The end lies one page before the start, so a page count computed from
                         // the two is negative.
                         Put32(b, EndAt(k), static_cast<uint32_t>(l.header.sectionStart(k) - k));
                     },
                     Expect::kProblem, header});
    cases.push_back({"a section is not a whole number of pages",
                     [](const Layout& l, Bytes& b) {
                         int k = TopSection(l.header);
                         // One address short: for any class above 1 the length is then not a
                         // multiple of k.
                         Put32(b, EndAt(k), static_cast<uint32_t>(l.header.sectionEnd(k) - 1));
                     },
                     Expect::kProblem, header});
    cases.push_back({"the top section reaches far beyond the file",
                     [](const Layout& l, Bytes& b) {
                         int k = TopSection(l.header);
                         Put32(b, EndAt(k), static_cast<uint32_t>(l.header.sectionEnd(k) + 40 * k));
                     },
                     Expect::kProblem, header});
    cases.push_back({"the top section reaches to the largest address",
                     [](const Layout& l, Bytes& b) {
                         int k = TopSection(l.header);
                         int32_t start = l.header.sectionStart(k);
                         // The highest end that is a whole number of pages from the start and fits
                         // an int32_t. With k = 5 and start = 10 it is 2147483645; one more step
                         // of k would overflow, so a loop over the addresses must not rely on
                         // passing the end.
                         Put32(b, EndAt(k),
                               static_cast<uint32_t>(start + (0x7FFFFFFF - start) / k * k));
                     },
                     Expect::kProblem, header});
    cases.push_back({"section 1 does not start at 0",
                     [](const Layout&, Bytes& b) { Put32(b, StartAt(1), 1); }, Expect::kProblem,
                     header});
    // A page of size class 0 would have length 0, so this section must stay empty.
    cases.push_back({"section 0 holds pages",
                     [](const Layout&, Bytes& b) { Put32(b, EndAt(0), 3); }, Expect::kProblem,
                     header});
    // The range from 0x20 to 0x200 is exactly the two section tables; the root address at 0x1C and
    // the two ends before it remain valid.
    cases.push_back({"every section table is random",
                     [](const Layout&, Bytes& b) { RandomBytes(b, 0x20, 0x200, 5); },
                     Expect::kProblem, header});
    cases.push_back({"the root outside every section",
                     [](const Layout&, Bytes& b) { Put32(b, 0x1C, 0x01000000); }, Expect::kProblem,
                     [](const Layout&) { return PageName(0x01000000); }});
    // The root address is a real, intact page, but the tree below it has shrunk to one leaf, so
    // most pages of the file belong to no tree.
    cases.push_back({"the root is a leaf",
                     [](const Layout& l, Bytes& b) {
                         Put32(b, 0x1C, static_cast<uint32_t>(l.middle(0).address));
                     },
                     Expect::kProblem, page(leaf)});
    cases.push_back({"committed end is not the end of the page area",
                     [](const Layout&, Bytes& b) {
                         // Both ends move by the same amount and stay equal, so the file does not
                         // look like an unfinished commit. Only the comparison with the sections
                         // shows the damage.
                         Put32(b, 0x06, Get32(b, 0x06) + 0x100);
                         Put32(b, 0x0A, Get32(b, 0x0A) + 0x100);
                     },
                     Expect::kProblem, header});

    cases.push_back({"the top section reaches to the largest address, the empty ones above it too",
                     [](const Layout& l, Bytes& b) {
                         int k = TopSection(l.header);
                         int32_t start = l.header.sectionStart(k);
                         int32_t end = start + (0x7FFFFFFF - start) / k * k;
                         Put32(b, EndAt(k), static_cast<uint32_t>(end));
                         // The empty sections above follow the new end, so the table still rises
                         // from section to section and no check of neighbours finds a fault; the
                         // claimed end itself has to be questioned.
                         for (int above = k + 1; above <= kMaxSizeClass; ++above) {
                             Put32(b, StartAt(above), static_cast<uint32_t>(end));
                             Put32(b, EndAt(above), static_cast<uint32_t>(end));
                         }
                     },
                     Expect::kProblem, header});
    cases.push_back(
        {"section 1 holds two billion pages",
         [](const Layout& l, Bytes& b) {
             // Every other section moves up with it, the top one ending just
             // below the largest address.
             int32_t top = 0;
             for (int k = 1; k <= kMaxSizeClass; ++k) top = std::max(top, l.header.sectionEnd(k));
             // Measured from the highest end in use, so no shifted start or end goes beyond
             // 0x7FFFFF00 and none of the additions overflows.
             const int32_t shift = 0x7FFFFF00 - top;
             // Only the end moves, so section 1 takes in the whole shift as one-unit pages. A
             // verifier that visited or marked every address would run out of time or memory here.
             Put32(b, EndAt(1), static_cast<uint32_t>(l.header.sectionEnd(1) + shift));
             for (int k = 2; k <= kMaxSizeClass; ++k) {
                 Put32(b, StartAt(k), static_cast<uint32_t>(l.header.sectionStart(k) + shift));
                 Put32(b, EndAt(k), static_cast<uint32_t>(l.header.sectionEnd(k) + shift));
             }
         },
         Expect::kProblem, header});

    // Records of well-formed pages that break the tree's order.
    struct Edit {
        const char* name;
        int level;
        PageEdit edit;
        int namedChild;  // the verifier names this child of the page, or the page itself (-1)
    };
    const Edit edits[] = {
        {"a leaf's records out of key order", 0,
         [](std::vector<StoredRecord>& r, std::vector<uint32_t>&) {
             // Swaps two neighbours in the middle; both ends of the leaf stay in place, so its
             // relation to the separators is unaffected.
             std::swap(r[r.size() / 2], r[r.size() / 2 + 1]);
         },
         -1},
        {"a leaf with two equal key parts", 0,
         [](std::vector<StoredRecord>& r, std::vector<uint32_t>&) {
             const size_t i = r.size() / 2;
             // The key is copied into its own Bytes before the record is replaced, and record i +
             // 1 keeps its data.
             r[i + 1] = WithKey(r[i + 1], Bytes(r[i].Key().begin(), r[i].Key().end()));
         },
         -1},
        {"a leaf's first key differs from its separator", 0,
         [](std::vector<StoredRecord>& r, std::vector<uint32_t>&) {
             Bytes key(r[0].Key().begin(), r[0].Key().end());
             if (key.size() < 2) return;
             key[key.size() - 1] = 0x21;  // still below the second record's key
             r[0] = WithKey(r[0], key);
         },
         -1},
        {"a leaf's last key reaches the next separator", 0,
         [](std::vector<StoredRecord>& r, std::vector<uint32_t>&) {
             Bytes key(r.back().Key().begin(), r.back().Key().end());
             // Raises the last key above everything that follows. Inside the leaf the order still
             // holds, so the damage shows only against the separator of the next leaf.
             key[0] = 0xFF;
             r.back() = WithKey(r.back(), key);
         },
         -1},
        {"an entry above the leaves is gone (its page is in no tree)", 1,
         [](std::vector<StoredRecord>& r, std::vector<uint32_t>& c) {
             // Record and child go together, which keeps the page itself consistent. The leaf left
             // without a parent is the damage, so child 1 is the page to be named.
             r.erase(r.begin() + 1);
             c.erase(c.begin() + 1);
         },
         1},
        {"a page above the leaves holds no records", 1,
         [](std::vector<StoredRecord>& r, std::vector<uint32_t>& c) {
             // An empty page consists of its header alone, so RewriteTarget has to find one whose
             // size class is that small.
             r.clear();
             c.clear();
         },
         -1},
        {"a leaf holds no records", 0,
         [](std::vector<StoredRecord>& r, std::vector<uint32_t>&) { r.clear(); }, -1},
    };
    for (const Edit& e : edits) {
        // Both calls get the same level and edit and therefore settle on the same page
        // independently.
        cases.push_back({e.name, Rewrite(e.level, e.edit), Expect::kProblem,
                         RewrittenName(e.level, e.edit, e.namedChild)});
    }
    cases.push_back(
        {"the lead record is missing",
         [](const Layout& l, Bytes& b) {
             // Removing one record may change the size class, so a second attempt removes two. It
             // starts from untouched bytes, because a failed RewritePage has written nothing, and
             // it runs only if the first one failed.
             ASSERT_TRUE(RewritePage(b, l.page(l.byLevel[0].front()),
                                     [](std::vector<StoredRecord>& r, std::vector<uint32_t>&) {
                                         r.erase(r.begin());
                                     }) ||
                         RewritePage(b, l.page(l.byLevel[0].front()),
                                     [](std::vector<StoredRecord>& r, std::vector<uint32_t>&) {
                                         r.erase(r.begin(), r.begin() + 2);
                                     }));
         },
         Expect::kProblem, [](const Layout& l) { return PageName(l.byLevel[0].front()); }});

    // A shadow area with garbage: committed end differs from shadow end.
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        cases.push_back({"shadow area of random bytes, seed " + std::to_string(seed),
                         [=](const Layout&, Bytes& b) {
                             Bytes area(4096);
                             RandomBytes(area, 0, area.size(), seed);
                             AppendShadowArea(b, area);
                         },
                         Expect::kRefused, header});
    }
    // Home 0 claims to be a copy of the header. A stored size of 0 gives no distance to the next
    // block, so a scan that advanced by it would stay where it is.
    cases.push_back({"shadow area with a block whose size is 0",
                     [](const Layout&, Bytes& b) { AppendShadowArea(b, ShadowBlock(0, 4, 0, 3)); },
                     Expect::kRefused, header});
    // The stored size suits the two units of the block; it is the home offset that belongs to no
    // page.
    cases.push_back(
        {"shadow area with a block whose home is not a page's",
         [](const Layout&, Bytes& b) { AppendShadowArea(b, ShadowBlock(0x333, 2, 300, 4)); },
         Expect::kRefused, header});
    // The home is a real leaf, but the block claims 3000 bytes and only two units are appended.
    cases.push_back({"shadow area whose block runs past the shadow end",
                     [](const Layout& l, Bytes& b) {
                         AppendShadowArea(
                             b,
                             ShadowBlock(static_cast<uint32_t>(l.middle(0).offset()), 2, 3000, 5));
                     },
                     Expect::kRefused, header});
    cases.push_back({"shadow end before the committed end",
                     [](const Layout&, Bytes& b) { Put32(b, 0x0A, Get32(b, 0x06) - 0x200); },
                     Expect::kRefused, header});
    // Nothing is appended, so the file has no bytes for the shadow area the header announces.
    cases.push_back({"shadow end beyond the end of the file",
                     [](const Layout&, Bytes& b) { Put32(b, 0x0A, Get32(b, 0x06) + 0x10000); },
                     Expect::kRefused, header});
    // Home and size pass for a header copy, so the refusal has to come from the content behind
    // those first six bytes.
    cases.push_back(
        {"shadow header copy of random bytes",
         [](const Layout&, Bytes& b) { AppendShadowArea(b, ShadowBlock(0, 2, 0x200, 6)); },
         Expect::kRefused, header});
    cases.push_back({"shadow header copy cut short by the end of the file",
                     [](const Layout&, Bytes& b) {
                         // The block says 512 bytes and the shadow end agrees; the file ends
                         // after 256 of them.
                         Bytes copy(b.begin(), b.begin() + 256);
                         // Sets the shadow end 256 beyond the committed end; the next line adds
                         // the other 256 in the header only, without any bytes behind them.
                         AppendShadowArea(b, copy);
                         Put32(b, 0x0A, Get32(b, 0x0A) + 256);
                     },
                     Expect::kProblem, header});
    // A well-formed block with garbage inside, for a leaf's home: the writer copies it back,
    // the reader reads through it; either way the leaf is damaged.
    cases.push_back({"shadow block of garbage for a leaf",
                     [](const Layout& l, Bytes& b) {
                         const PageInfo& p = l.middle(0);
                         AppendShadowArea(
                             b, ShadowBlock(static_cast<uint32_t>(p.offset()), p.sizeClass,
                                            static_cast<uint32_t>(p.length() - 17), 8));
                     },
                     Expect::kProblem, page(leaf)});
    cases.push_back({"shadow block for a page of another size class",
                     [](const Layout& l, Bytes& b) {
                         const PageInfo& p = l.middle(0);
                         // Two units more than the leaf has. Block and stored size agree with each
                         // other but not with the section of the home offset.
                         size_t units = p.sizeClass + 2;
                         Bytes block = ShadowBlock(static_cast<uint32_t>(p.offset()), units,
                                                   static_cast<uint32_t>(units * kUnit - 3), 9);
                         AppendShadowArea(b, block);
                     },
                     Expect::kProblem, page(leaf)});
    return cases;
}

// The parameter is an index into Cases(), as a Case consists of closures that cannot be printed or
// compared usefully.
class DamagedFile : public ::testing::TestWithParam<size_t> {};

TEST_P(DamagedFile, EndsInAClearErrorAnInternalErrorOrAVerifierProblem) {
    // Kept static so that the list is built once and not again for every parameter.
    static const std::vector<Case> cases = Cases();
    ASSERT_LT(GetParam(), cases.size());
    RunCase(cases[GetParam()]);
}

// The number of tests is fixed when the program starts, so a new entry in Cases() becomes a test
// without any change here.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedFile, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& p) {
                             static const std::vector<Case> cases = Cases();
                             std::string name;
                             for (char ch : cases[p.param].name) {
                                 // Test names may hold only letters, digits and underscores. The
                                 // cast matters because isalnum is undefined for a negative char.
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             // The index in front keeps names unique even if two texts agree in
                             // their first 80 characters. The first case becomes
                             // 0_random_bytes_over_a_whole_leaf__seed_1.
                             return std::to_string(p.param) + "_" + name.substr(0, 80);
                         });

// Checks what the damage cases take for granted: with a tree that was unsound from the start,
// their verifier problems would prove nothing.
TEST(DamagedFileBase, TheUndamagedFileIsSoundAndThreeLevelsHigh) {
    const Layout& base = Base();
    // The child cases need a root at level 2 with level-1 pages below it and leaves below those.
    EXPECT_EQ(base.height(), 3);
    // With three pages the middle one is not the first, so it does not begin with the lead record,
    // and it has siblings to point to.
    ASSERT_GE(base.byLevel[1].size(), 3u);
    ASSERT_GE(base.byLevel[0].size(), 20u);
    TempDir dir;
    std::string path = dir.file("SOUND.TPS");
    WriteRaw(path, base.bytes);
    PhysicalFile* file = nullptr;
    ASSERT_EQ(PhysicalFile::Open(path, kReader, "", file), 0);
    EXPECT_EQ(testing_support::VerifyProblems(*file), "");
    // Equal to the number of inserted records, so the lead record is not among those ReadAll
    // returns.
    EXPECT_EQ(ReadAll(*file).size(), 1200u);
    file->release();
}

}  // namespace
}  // namespace tps
