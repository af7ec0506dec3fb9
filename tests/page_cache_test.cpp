// The page cache and the page image cache below it, against models: the clean-list trimming
// rule, dirty pages kept to the commit, a change by another opener of the file seen at once, and
// the drop listener told of every page that leaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "tests/support/tree_fixture.h"
#include "tps/page/page_cache.h"
#include "tps/page/page_image_cache.h"
#include "tps/page/physical_file.h"
#include "tps/tree/record_tree.h"

namespace tps {
namespace {

using testing_support::Bytes;
using testing_support::KeyOf;
using testing_support::ReadAll;
using testing_support::RecordOf;
using testing_support::VerifyProblems;

// Sets the image cache bound for one test and puts the default back.
class ImageLimit {
  public:
    explicit ImageLimit(size_t bytes) { image_cache::SetLimit(bytes); }
    ~ImageLimit() { image_cache::SetLimit(kDefaultPageImageCacheBytes); }
};

// The clean-list rule as the cache states it: before each fetch, while 20 or more clean pages
// are held, the least recently used one goes when 100 are held or when it has not been used
// for 4 times its age divided by the number held.
class TrimModel {
  public:
    void fetch(int32_t address) {
        while (order_.size() >= 20) {
            const Entry& oldest = order_.front();
            const uint32_t sinceUse = clock_ - oldest.lastUse;
            const uint32_t age = clock_ - oldest.created;
            if (order_.size() < 100 && sinceUse < 4 * (age / order_.size())) break;
            order_.pop_front();
        }
        auto it = std::find_if(order_.begin(), order_.end(),
                               [&](const Entry& e) { return e.address == address; });
        Entry e{address, clock_, clock_};
        if (it != order_.end()) {
            e = *it;
            order_.erase(it);
        }
        e.lastUse = ++clock_;
        order_.push_back(e);
    }
    std::set<int32_t> held() const {
        std::set<int32_t> s;
        for (const Entry& e : order_) s.insert(e.address);
        return s;
    }

  private:
    struct Entry {
        int32_t address;
        uint32_t created;
        uint32_t lastUse;
    };
    std::deque<Entry> order_;
    uint32_t clock_ = 0;
};

// Every page of the tree by address, with the keys it holds.
std::map<int32_t, std::vector<Bytes>> WalkPages(PhysicalFile& file) {
    std::map<int32_t, std::vector<Bytes>> pages;
    std::vector<int32_t> todo{file.header().rootAddress()};
    file.root();
    while (!todo.empty()) {
        const int32_t address = todo.back();
        todo.pop_back();
        CachedPage* p = file.page(address);
        std::vector<Bytes>& keys = pages[address];
        for (auto it = p->records.begin(); it != p->records.end(); ++it) {
            keys.emplace_back(it->Key().begin(), it->Key().end());
            if (!p->isLeaf()) todo.push_back(static_cast<int32_t>(p->records.Child(it.handle())));
        }
    }
    return pages;
}

// Counts the pages that leave a cache, in place of the process's listener (the cursors'), which it
// still tells.
class DropRecorder final : public PageDropListener {
  public:
    DropRecorder() : previous_(PageCache::SetDropListener(this)) {}
    ~DropRecorder() override { PageCache::SetDropListener(previous_); }
    DropRecorder(const DropRecorder&) = delete;
    DropRecorder& operator=(const DropRecorder&) = delete;

    void pageDropped(CachedPage& page) override {
        ++dropped;
        // Told before the page goes: it is still the cache's page at its address.
        if (page.file->cache().cached(page.address) != &page) ++notCached;
        if (page.dirty) ++dirty;
        if (previous_ != nullptr) previous_->pageDropped(page);
    }

    size_t dropped = 0;
    size_t notCached = 0;
    size_t dirty = 0;

  private:
    PageDropListener* previous_;
};

class PageCacheTest : public testing_support::TreeFile {
  protected:
    // A committed tree of many pages: records of 200 bytes under 8-byte keys 0, 2, 4, ...
    PhysicalFile& filled(uint32_t records) {
        PhysicalFile& file = open();
        for (uint32_t i = 0; i < records; ++i) tree::insert(file, RecordOf(KeyOf(2 * i), 200));
        commit();
        return file;
    }
};

TEST_F(PageCacheTest, CleanPagesLeaveByTheTrimmingRuleAndComeBackWhole) {
    // The same fetches with the image cache off, small and large: which pages stay follows the
    // rule alone, and a page fetched again holds what it held.
    for (size_t limit : {size_t{0}, size_t{20000}, kDefaultPageImageCacheBytes}) {
        SCOPED_TRACE(limit);
        ImageLimit bound(limit);
        PhysicalFile& file = filled(3000);
        const std::map<int32_t, std::vector<Bytes>> pages = WalkPages(file);
        ASSERT_GT(pages.size(), 150u);
        std::vector<int32_t> addresses;
        for (const auto& [address, keys] : pages) addresses.push_back(address);

        file.cache().dropAll();
        TrimModel model;
        std::mt19937 rng(static_cast<unsigned>(limit + 1));
        const uint64_t hitsBefore = image_cache::Hits();
        for (int i = 0; i < 4000; ++i) {
            // Bursts over a few pages, then anywhere: both arms of the rule come into play.
            const size_t span = i % 500 < 250 ? 30 : addresses.size();
            const int32_t address = addresses[rng() % span];
            model.fetch(address);
            CachedPage* p = file.page(address);
            ASSERT_EQ(file.cache().cached(address), p);
            ASSERT_EQ(file.cache().cleanCount(), model.held().size()) << "fetch " << i;
            if (i % 97 == 0) {
                for (int32_t a : model.held()) ASSERT_NE(file.cache().cached(a), nullptr) << a;
            }
            std::vector<Bytes> keys;
            for (const StoredRecord& r : p->records)
                keys.emplace_back(r.Key().begin(), r.Key().end());
            ASSERT_EQ(keys, pages.at(address)) << "page " << address;
            ASSERT_LE(image_cache::Bytes(), limit);
        }
        // Pages let go of come back from the image cache when it has room for them.
        if (limit == kDefaultPageImageCacheBytes) {
            EXPECT_GT(image_cache::Hits(), hitsBefore + 1000);
        }
        if (limit == 0) {
            EXPECT_EQ(image_cache::Hits(), hitsBefore);
        }
        close();
        ::unlink(path_.c_str());
    }
}

TEST_F(PageCacheTest, TheDropListenerHearsOfEveryPageThatLeaves) {
    PhysicalFile& file = filled(3000);
    PageCache& cache = file.cache();
    cache.dropAll();
    DropRecorder recorder;

    // Trimming: every page held before or made by a fetch is either still held or was told of.
    // (A page just made was created one use before its first use; the trimming that a fetch
    // begins with may let go of the very page it then makes again.)
    const std::map<int32_t, std::vector<Bytes>> pages = WalkPages(file);
    ASSERT_GT(pages.size(), 100u);
    const size_t heldBefore = cache.cleanCount();
    recorder.dropped = 0;
    size_t made = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [address, keys] : pages) {
            const CachedPage* p = file.page(address);
            if (p->created + 1 == p->lastUse) ++made;
        }
    }
    EXPECT_GT(recorder.dropped, 0u);
    EXPECT_EQ(heldBefore + made - recorder.dropped, cache.cleanCount());

    // A commit: every dirty page is written and leaves (with the pages it moved).
    for (uint32_t i = 0; i < 300; ++i) tree::insert(file, RecordOf(KeyOf(2 * i + 1), 200));
    const size_t dirtyBefore = cache.dirtyCount();
    ASSERT_GT(dirtyBefore, 0u);
    recorder.dropped = recorder.dirty = 0;
    commit();
    EXPECT_EQ(cache.dirtyCount(), 0u);
    EXPECT_GE(recorder.dirty, dirtyBefore);

    // Abandoning: every page held, clean and dirty.
    ReadAll(file);
    tree::insert(file, RecordOf(KeyOf(1000001), 200));
    const size_t held = cache.cleanCount() + cache.dirtyCount();
    ASSERT_GT(cache.dirtyCount(), 0u);
    recorder.dropped = 0;
    file.abandon();
    EXPECT_EQ(recorder.dropped, held);
    EXPECT_EQ(cache.cleanCount() + cache.dirtyCount(), 0u);
    EXPECT_EQ(recorder.notCached, 0u);
    file.giveUpHeaderLock();
}

TEST_F(PageCacheTest, AChangeByAnotherOpenerIsSeenThoughItsPagesWereCached) {
    // A second physical file on the same file (a hard link has a path of its own) stands in for
    // another process: it changes records and commits; the first one, whose image cache holds
    // every page, must read the new records at its next operation.
    PhysicalFile& file = filled(2000);
    const std::string link = dir_.file("LINK.TPS");
    ASSERT_EQ(::link(path_.c_str(), link.c_str()), 0);
    PhysicalFile* other = nullptr;
    ASSERT_EQ(PhysicalFile::Open(link, 0x42, "", other), 0);
    ASSERT_NE(other, &file);
    other->giveUpHeaderLock();  // the open's refresh took it

    std::map<Bytes, Bytes> model = ReadAll(file);
    file.giveUpHeaderLock();
    std::mt19937 rng(5);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        for (int k = 0; k < 40; ++k) {
            const Bytes key = KeyOf(2 * static_cast<uint32_t>(rng() % 2000) + (round % 2));
            if (model.count(key)) {
                tree::remove(*other, key);
                model.erase(key);
            } else {
                StoredRecord r = RecordOf(key, 50 + rng() % 300);
                model[key] = Bytes(r.DataPart().begin(), r.DataPart().end());
                tree::insert(*other, std::move(r));
            }
        }
        ASSERT_EQ(other->commit(), 0);
        other->giveUpHeaderLock();
        ASSERT_TRUE(ReadAll(file) == model);
        file.giveUpHeaderLock();
        ASSERT_TRUE(ReadAll(*other) == model);
        other->giveUpHeaderLock();
    }
    other->release();
}

TEST_F(PageCacheTest, RandomChangesAgreeWithAModelAndDirtyPagesAreNeverLost) {
    // Changes in transactions of many pages with reads of everything in between, commits and
    // abandons, under a small image cache: the tree always reads as the model says.
    ImageLimit bound(64 * 1024);
    PhysicalFile& file = filled(500);
    std::map<Bytes, Bytes> committed = ReadAll(file);
    std::map<Bytes, Bytes> model = committed;
    std::mt19937 rng(19);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const int changes = 1 + static_cast<int>(rng() % 400);
        for (int k = 0; k < changes; ++k) {
            const Bytes key = KeyOf(static_cast<uint32_t>(rng() % 3000));
            if (model.count(key) && rng() % 2) {
                tree::remove(file, key);
                model.erase(key);
            } else if (!model.count(key)) {
                StoredRecord r = RecordOf(key, rng() % 8 == 0 ? 2000 + rng() % 3000 : rng() % 250);
                model[key] = Bytes(r.DataPart().begin(), r.DataPart().end());
                tree::insert(file, std::move(r));
            }
            if (k % 50 == 0) {
                ASSERT_TRUE(ReadAll(file) == model);
                ASSERT_LE(file.cache().cleanCount(), 100u);
            }
        }
        ASSERT_TRUE(ReadAll(file) == model);
        if (rng() % 4 == 0) {
            file.abandon();
            file.giveUpHeaderLock();
            model = committed;
        } else {
            commit();
            committed = model;
        }
        ASSERT_EQ(file.dirtyCount(), 0u);
        ASSERT_TRUE(ReadAll(file) == committed);
    }
    EXPECT_EQ(VerifyProblems(file), "");
    file.giveUpHeaderLock();
    EXPECT_TRUE(ReadAll(reopen()) == committed);
}

TEST_F(PageCacheTest, AChangeInPlaceOnAPageBackFromTheImageCacheStaysItsOwnUntilTheCommit) {
    // Pages come back from the image cache sharing its records; data parts changed in place (as
    // statistics and a PUT of the same length change them) are the page's own: an abandon shows
    // the old bytes again, a commit the new ones, here (its pages' images are forgotten) and to
    // another opener.
    PhysicalFile& file = filled(1500);
    const std::string link = dir_.file("LINK.TPS");
    ASSERT_EQ(::link(path_.c_str(), link.c_str()), 0);
    PhysicalFile* other = nullptr;
    ASSERT_EQ(PhysicalFile::Open(link, 0x42, "", other), 0);
    other->giveUpHeaderLock();
    std::map<Bytes, Bytes> model = ReadAll(file);
    std::mt19937 rng(23);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        file.cache().dropAll();  // every page comes back from the image cache
        ASSERT_TRUE(ReadAll(file) == model);
        std::map<Bytes, Bytes> changed = model;
        for (int k = 0; k < 30; ++k) {
            const Bytes key = KeyOf(2 * static_cast<uint32_t>(rng() % 1500));
            TreePosition at = tree::find(file, key);
            ASSERT_TRUE(at);
            tree::changedInPlace(file, at.page, 0);
            std::span<uint8_t> data = at.page->records.MutableDataPart(at.handle);
            data[0] = static_cast<uint8_t>(round + 1);
            data[data.size() - 1] ^= 0x5A;
            changed[key] = Bytes(data.begin(), data.end());
        }
        ASSERT_TRUE(ReadAll(file) == changed);
        if (round % 2 == 0) {
            file.abandon();
            file.giveUpHeaderLock();
            ASSERT_TRUE(ReadAll(file) == model);
        } else {
            commit();
            model = changed;
            file.cache().dropAll();
            ASSERT_TRUE(ReadAll(file) == model);
        }
        file.giveUpHeaderLock();
        ASSERT_TRUE(ReadAll(*other) == model);
        other->giveUpHeaderLock();
    }
    EXPECT_EQ(VerifyProblems(file), "");
    file.giveUpHeaderLock();
    other->release();
}

// The image cache alone: distinct pages under distinct tags, the bound kept after every Put, a
// recently looked-up image kept over one left alone, Erase and replacement.
TEST(PageImageCache, KeepsItsBoundAndGivesUpWhatWasNotUsedFirst) {
    ImageLimit bound(0);
    const uint64_t tag = image_cache::NewTag();
    const uint64_t otherTag = image_cache::NewTag();
    ASSERT_NE(tag, otherTag);
    auto image = [](uint8_t level) {
        auto made = std::make_shared<PageImage>();
        made->level = level;
        made->records.totalBytes = 1000;
        return ExpandedImage(made);
    };
    const size_t each = image(0)->Size();
    image_cache::SetLimit(40 * each);
    for (int32_t a = 0; a < 40; ++a) image_cache::Put(tag, a, image(1));
    ASSERT_EQ(image_cache::Bytes(), 40 * each);
    image_cache::Put(otherTag, 5, image(2));
    ASSERT_EQ(image_cache::Find(otherTag, 5)->level, 2);
    ASSERT_EQ(image_cache::Find(tag, 5)->level, 1);  // the same address under another tag
    // Images 0..9 are used again and again while 200 new ones come and go.
    for (int32_t a = 100; a < 300; ++a) {
        for (int32_t hot = 0; hot < 10; ++hot) ASSERT_NE(image_cache::Find(tag, hot), nullptr) << a;
        image_cache::Put(tag, a, image(1));
        ASSERT_LE(image_cache::Bytes(), 40 * each);
    }
    EXPECT_EQ(image_cache::Find(tag, 20), nullptr);  // left alone: gone
    EXPECT_EQ(image_cache::Find(otherTag, 5), nullptr);
    EXPECT_NE(image_cache::Find(tag, 299), nullptr);  // just put
    image_cache::Put(tag, 299, image(3));
    EXPECT_EQ(image_cache::Find(tag, 299)->level, 3);
    image_cache::Erase(tag, 299);
    EXPECT_EQ(image_cache::Find(tag, 299), nullptr);
    image_cache::Erase(tag, 299);  // nothing there: nothing happens
    image_cache::SetLimit(0);
    EXPECT_EQ(image_cache::Bytes(), 0u);
    for (int32_t hot = 0; hot < 10; ++hot) EXPECT_EQ(image_cache::Find(tag, hot), nullptr);
}

}  // namespace
}  // namespace tps
