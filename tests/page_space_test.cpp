// Page placement: allocation, freeing, resizing and compaction of the size-class sections,
// checked against a model of which page occupies which units.
#include "tps/page/page_space.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/support/fatal_trap.h"

namespace tps {
namespace {

// Tracks each page (by id) at its address and checks every move lands on free units.
class FakeHost : public PageSpaceHost {
  public:
    FileHeader& header() override { return header_; }
    // The erase comes before the occupancy check, so a move to the page's own address passes. A
    // failed ASSERT leaves only this method and the caller runs on.
    void movePage(int32_t from, int32_t to) override {
        auto it = pages_.find(from);
        ASSERT_NE(it, pages_.end()) << "no page at " << from;
        int id = it->second;
        pages_.erase(it);
        ASSERT_EQ(pages_.count(to), 0u) << "page moved onto page at " << to;
        pages_[to] = id;
        ++moves_;
        if (root_ == from) root_ = to;
    }
    // Counts down from -1, so a temporary address never equals a placed one, which is 0 or more,
    // nor an earlier temporary one.
    int32_t nextTemporaryAddress() override { return --temporary_; }

    // Makes a page of class k the way the commit does: temporary address, then resize.
    int32_t newPage(PageSpace& space, int k) {
        int32_t t = nextTemporaryAddress();
        // The page must be in the model before resize runs, because its move to a real address
        // comes through movePage, which looks it up here.
        pages_[t] = nextId_;
        sizes_[nextId_] = k;
        ++nextId_;
        return space.resize(t, k);
    }

    // Every page lies in the section of its own class; sections are ordered and disjoint.
    void checkLayout() const {
        EXPECT_EQ(header_.sectionStart(1), 0);
        EXPECT_EQ(header_.sectionStart(0), 0);
        EXPECT_EQ(header_.sectionEnd(0), 0);
        for (int k = 1; k <= kMaxSizeClass; ++k) {
            int32_t s = header_.sectionStart(k), e = header_.sectionEnd(k);
            EXPECT_LE(s, e) << "section " << k;
            // A page of class k takes k address units, so a section from 4 to 10 in class 3 is
            // exactly two pages.
            EXPECT_EQ((e - s) % k, 0) << "section " << k;
            if (k > 1) {
                EXPECT_GE(s, header_.sectionEnd(k - 1)) << "section " << k;
            }
            for (int32_t a = s; a < e; a += k) {
                auto it = pages_.find(a);
                ASSERT_NE(it, pages_.end()) << "hole at " << a << " in section " << k;
                EXPECT_EQ(sizes_.at(it->second), k);
            }
        }
        // The walk above finds a page of the right class in every slot; this pass finds pages that
        // lie outside their section. Negative addresses are temporary and belong to none.
        for (const auto& [address, id] : pages_) {
            if (address < 0) continue;
            EXPECT_EQ(header_.sectionOf(address), sizes_.at(id)) << "page " << id;
        }
    }

    std::map<int32_t, int> pages_;  // address -> page id
    std::map<int, int> sizes_;      // page id -> size class
    FileHeader header_;
    int32_t temporary_ = 0;
    int nextId_ = 0;
    int moves_ = 0;
    int32_t root_ = -1000;
};

TEST(PageSpace, FirstPageOfNewFileIsAtZeroWithHigherSectionsAtOne) {
    FakeHost host;
    PageSpace space(host);
    EXPECT_EQ(host.newPage(space, 1), 0);
    for (int k = 2; k <= kMaxSizeClass; ++k) {
        EXPECT_EQ(host.header_.sectionStart(k), 1) << k;
        EXPECT_EQ(host.header_.sectionEnd(k), 1) << k;
    }
    // 0x200 bytes of header and one unit of 0x100 bytes.
    EXPECT_EQ(host.header_.pageAreaEnd(), 0x300u);
    host.checkLayout();
}

TEST(PageSpace, FreeingLastPageMovesNothingOtherwiseLastFillsTheHole) {
    FakeHost host;
    PageSpace space(host);
    int32_t a = host.newPage(space, 2), b = host.newPage(space, 2), c = host.newPage(space, 2);
    int moves = host.moves_;
    int idC = host.pages_.at(c);
    // The model drops a page before free is called, because free may move another page to that
    // address and movePage would report a collision.
    host.pages_.erase(c);
    space.free(c);
    EXPECT_EQ(host.moves_, moves);
    host.checkLayout();

    int idB = host.pages_.at(b);
    host.pages_.erase(a);
    space.free(a);
    EXPECT_EQ(host.pages_.at(a), idB);  // the last page moved into the hole
    EXPECT_NE(idB, idC);
    host.checkLayout();
}

TEST(PageSpace, GrowingPageLeavesItsSectionAndLastPageFillsIt) {
    FakeHost host;
    PageSpace space(host);
    int32_t first = host.newPage(space, 2);
    host.newPage(space, 2);
    int32_t last = host.newPage(space, 2);
    // The ids are taken before the resize, since afterwards the address `first` belongs to another
    // page.
    int idFirst = host.pages_.at(first), idLast = host.pages_.at(last);
    host.sizes_[idFirst] = 3;
    int32_t placed = space.resize(first, 3);
    EXPECT_EQ(host.header_.sectionOf(placed), 3);
    EXPECT_EQ(host.pages_.at(first), idLast);
    host.checkLayout();
}

TEST(PageSpace, RandomAllocateFreeResizeKeepsSectionsPackedAndConsistent) {
    std::mt19937 rng(20261218);
    FakeHost host;
    PageSpace space(host);
    std::vector<int> classes = {1, 1, 1, 2, 2, 3, 4, 7, 16, 40, 59};
    for (int round = 0; round < 3000; ++round) {
        // Of ten values, 0 to 4 allocate, 5 to 7 free and 8 and 9 resize, so the file tends to
        // grow. With no page left the round allocates, which also keeps the `% real.size()` below
        // from dividing by zero.
        int action = static_cast<int>(rng() % 10);
        std::vector<int32_t> real;
        for (const auto& [address, id] : host.pages_) real.push_back(address);
        if (action < 5 || real.empty()) {
            host.newPage(space, classes[rng() % classes.size()]);
        } else if (action < 8) {
            int32_t victim = real[rng() % real.size()];
            host.pages_.erase(victim);
            space.free(victim);
        } else {
            int32_t victim = real[rng() % real.size()];
            int k = classes[rng() % classes.size()];
            host.sizes_[host.pages_.at(victim)] = k;
            space.resize(victim, k);
        }
        if (round % 7 == 0) {
            space.compact();
            for (int k = 2; k <= kMaxSizeClass; ++k) {
                int32_t pages = (host.header_.sectionEnd(k) - host.header_.sectionStart(k)) / k;
                // With two or more pages a gap too small for a whole page may stay: in class 3 a
                // gap of 2 passes and one of 3 fails. A single page or an empty section must start
                // right at the previous end.
                if (pages >= 2) {
                    EXPECT_LT(host.header_.sectionStart(k) - host.header_.sectionEnd(k - 1), k);
                } else {
                    EXPECT_EQ(host.header_.sectionStart(k), host.header_.sectionEnd(k - 1));
                }
            }
        }
        host.checkLayout();
        // An ASSERT inside checkLayout returns only from there, so the loop has to stop itself
        // before later rounds build on a broken layout.
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace tps
