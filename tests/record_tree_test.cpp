// The record tree: search, insertion with page splits, deletion with separator upkeep and page
// freeing, cursors, and a randomized model test against an ordered map.
#include "tps/tree/record_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>

#include "tests/support/fatal_trap.h"
#include "tests/support/tree_fixture.h"
#include "tps/page/verifier.h"
#include "tps/tree/tree_cursor.h"

namespace tps {
namespace {

using testing_support::Bytes;
using testing_support::KeyOf;
using testing_support::ReadAll;
using testing_support::RecordOf;
using testing_support::VerifyProblems;

class RecordTreeTest : public testing_support::TreeFile {};

// Records of `size` bytes each until the leaf would hold `count` records.
void Fill(PhysicalFile& file, uint32_t count, size_t dataLength) {
    for (uint32_t i = 1; i <= count; ++i) tree::insert(file, RecordOf(KeyOf(i), dataLength));
}

TEST_F(RecordTreeTest, SplitRulesFollowSizeBoundAndCount) {
    struct Case {
        const char* what;
        uint32_t records;
        size_t dataLength;  // with an 8-byte key: record length + 5 each
        bool splits;
    };
    // Bound = 13 + 5 (lead) + n * (8 + data + 5).
    const Case cases[] = {
        {"bound above 4096 at 21 records splits", 20, 190,
         true},  // 18 + 20*203 = 4078; +lead: 21 records
        {"bound above 4096 at 20 records stays", 19, 210, false},  // 18 + 19*223 = 4255, 20 records
        {"bound at most 4096 with many records stays", 200, 7, false},  // 18 + 200*20 = 4018
        {"bound above 15094 splits whatever the count", 2, 7600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicalFile& file = open();
        Fill(file, c.records, c.dataLength);
        CachedPage* root = file.root();
        if (c.records == 20) {
            // The 20th data record makes 21 records with a bound of 18 + 20 * 203 = 4078: no split
            // yet; the 21st pushes the bound over 4096 with 22 records.
            EXPECT_EQ(root->level, 0);
            tree::insert(file, RecordOf(KeyOf(1000), c.dataLength));
            root = file.root();
        }
        EXPECT_EQ(root->level > 0, c.splits) << "bound " << root->sizeBound;
        commit();
        EXPECT_EQ(VerifyProblems(file), "");
        EXPECT_EQ(ReadAll(file).size(), c.records + (c.records == 20 ? 1u : 0u));
        close();
        std::remove(path_.c_str());
    }
}

TEST_F(RecordTreeTest, RootKeepsItsAddressWhenItSplits) {
    PhysicalFile& file = open();
    tree::insert(file, RecordOf(KeyOf(1), 10));
    commit();
    int32_t rootAddress = file.header().rootAddress();
    for (uint32_t i = 2; i <= 400; ++i) tree::insert(file, RecordOf(KeyOf(i), 100));
    EXPECT_EQ(file.root()->address, rootAddress);
    EXPECT_GT(file.root()->level, 0);
    commit();
    EXPECT_EQ(VerifyProblems(file), "");
}

TEST_F(RecordTreeTest, LargestRecordFitsAndOneMoreByteAloneInAPageIsInternalError) {
    PhysicalFile& file = open();
    tree::insert(file, RecordOf(KeyOf(1), 15076 - 8));
    tree::insert(file, RecordOf(KeyOf(2), 15076 - 8));
    commit();
    EXPECT_EQ(VerifyProblems(file), "");
    EXPECT_EQ(ReadAll(reopen()).size(), 2u);
    EXPECT_INTERNAL_ERROR(tree::insert(*file_, RecordOf(KeyOf(3), 15077 - 8)), 1369);
    file_->abandon();
}

// Few records with huge key parts: their separators fill upper pages too, so a split by count
// alone would grow the tree without end.
TEST_F(RecordTreeTest, HugeKeyPartsSplitByBytesAndTheTreeStaysFinite) {
    PhysicalFile& file = open();
    std::map<Bytes, size_t> model;
    const size_t keyLengths[] = {8000, 8000, 14000, 9000, 12000, 7600, 14900, 10};
    for (size_t i = 0; i < std::size(keyLengths); ++i) {
        Bytes key(keyLengths[i], static_cast<uint8_t>('a' + i));
        tree::insert(file, RecordOf(key, 60));
        model[key] = 60;
    }
    commit();
    EXPECT_EQ(VerifyProblems(file), "");
    auto all = ReadAll(reopen());
    ASSERT_EQ(all.size(), model.size());
    EXPECT_EQ(VerifyProblems(*file_), "");
    for (const auto& [key, length] : model) tree::remove(*file_, key);
    commit();
    EXPECT_EQ(VerifyProblems(*file_), "");
    EXPECT_TRUE(ReadAll(*file_).empty());
}

TEST_F(RecordTreeTest, EqualKeyPartIsInternalError) {
    PhysicalFile& file = open();
    tree::insert(file, RecordOf(KeyOf(7), 3));
    EXPECT_INTERNAL_ERROR(tree::insert(file, RecordOf(KeyOf(7), 5)), 696);
    file.abandon();
}

TEST_F(RecordTreeTest, ChangesInReaderModeAreInternalErrors) {
    PhysicalFile& file = open();
    tree::insert(file, RecordOf(KeyOf(7), 3));
    commit();
    reopen(0x40);
    EXPECT_INTERNAL_ERROR(tree::insert(*file_, RecordOf(KeyOf(8), 3)), 1199);
    EXPECT_INTERNAL_ERROR(tree::remove(*file_, KeyOf(7)), 1208);
}

TEST_F(RecordTreeTest, SearchesFindExactNextAndPrevious) {
    PhysicalFile& file = open();
    for (uint32_t i = 10; i <= 3000; i += 10) tree::insert(file, RecordOf(KeyOf(i), 40));
    commit();
    EXPECT_TRUE(tree::find(file, KeyOf(500)));
    EXPECT_FALSE(tree::find(file, KeyOf(505)));
    EXPECT_EQ(Bytes(tree::next(file, KeyOf(505)).record().Key().begin(),
                    tree::next(file, KeyOf(505)).record().Key().end()),
              KeyOf(510));
    EXPECT_EQ(Bytes(tree::previous(file, KeyOf(505)).record().Key().begin(),
                    tree::previous(file, KeyOf(505)).record().Key().end()),
              KeyOf(500));
    EXPECT_FALSE(tree::previous(file, KeyOf(10)));  // only the lead record lies below
    EXPECT_FALSE(tree::next(file, KeyOf(3000)));
    TreePosition at = tree::findAt(file, KeyOf(505));
    ASSERT_TRUE(at);
    EXPECT_EQ(Bytes(at.record().Key().begin(), at.record().Key().end()), KeyOf(500));
}

TEST_F(RecordTreeTest, DeletingEveryRecordOfAPageFreesItAndKeepsTheHeight) {
    PhysicalFile& file = open();
    Fill(file, 2000, 60);
    commit();
    int height = VerifyFile(file).height;
    ASSERT_GE(height, 2);
    int64_t endBefore = file.header().pageAreaEnd();
    for (uint32_t i = 1; i <= 1900; ++i) tree::remove(file, KeyOf(i));
    commit();
    EXPECT_EQ(VerifyProblems(file), "");
    EXPECT_EQ(VerifyFile(file).height, height);
    EXPECT_LT(file.header().pageAreaEnd(), endBefore / 4);
    EXPECT_EQ(ReadAll(file).size(), 100u);
}

TEST_F(RecordTreeTest, CursorsDetachAndFindTheirPlaceAgain) {
    PhysicalFile& file = open();
    Fill(file, 50, 20);
    TreeCursor cursor(&file);
    TreePosition at = tree::find(file, KeyOf(25));
    cursor.set(at.page, at.handle);
    // A split of the page detaches the cursor; current() finds the record again.
    Fill(file, 0, 0);
    for (uint32_t i = 100; i < 400; ++i) tree::insert(file, RecordOf(KeyOf(i), 20));
    EXPECT_FALSE(cursor.onPage());
    ASSERT_NE(cursor.current(), nullptr);
    EXPECT_EQ(Bytes(cursor.current()->Key().begin(), cursor.current()->Key().end()), KeyOf(25));

    // insertAt puts the next of a sequence right after the cursor.
    Bytes key = KeyOf(25);
    key.push_back(1);
    cursor.insertAt(RecordOf(key, 5));
    ASSERT_NE(cursor.current(), nullptr);
    EXPECT_EQ(Bytes(cursor.current()->Key().begin(), cursor.current()->Key().end()), key);

    // deleteAt removes it and stands before its place.
    cursor.deleteAt();
    EXPECT_FALSE(tree::find(file, key));
    ASSERT_NE(cursor.current(), nullptr);
    EXPECT_EQ(Bytes(cursor.current()->Key().begin(), cursor.current()->Key().end()), KeyOf(25));

    // A vanished record leaves the cursor with none.
    cursor.detach();
    tree::remove(file, KeyOf(25));
    EXPECT_EQ(cursor.current(), nullptr);
    commit();
    EXPECT_EQ(VerifyProblems(file), "");
}

// Seeds of the mixed-key delete walk: CANTABOX_TREE_SEEDS more of them from the environment.
std::vector<uint32_t> MixedKeySeeds() {
    std::vector<uint32_t> seeds = {1, 2, 3};
    if (const char* given = std::getenv("CANTABOX_TREE_SEEDS")) {
        const long more = std::strtol(given, nullptr, 10);
        for (long i = 0; i < more && i < 10000; ++i)
            seeds.push_back(static_cast<uint32_t>(100 + i));
    }
    return seeds;
}

// A key part of 5 to 12 bytes or of 150 to 400 bytes, in equal shares.
Bytes MixedKey(std::mt19937& rng) {
    Bytes key(rng() % 2 == 0 ? 5 + rng() % 8 : 150 + rng() % 251);
    for (auto& b : key) b = static_cast<uint8_t>(rng());
    return key;
}

// Short and long key parts side by side: a delete that replaces a separator by a longer one can
// split an upper page, and the root, while the levels above it still have their own entries to
// mend. The tree reaches four levels, then loses every record in random order; the lock is given
// up and the file verified every thousand operations.
TEST_F(RecordTreeTest, DeletesInRandomOrderAmongMixedKeyLengthsKeepTheTreeSound) {
#if defined(__SANITIZE_ADDRESS__)
    const int kRecords = 12000;  // the sanitizer build walks fewer records (three levels)
    const int kHeight = 3;
#else
    const int kRecords = 30000;
    const int kHeight = 4;
#endif
    testing_support::FatalTrap trap;
    for (uint32_t seed : MixedKeySeeds()) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        PhysicalFile* file = &open();
        std::vector<Bytes> keys;
        std::set<Bytes> inTree;
        int op = 0;
        auto checkpoint = [&] {
            ASSERT_EQ(file->commit(), 0);
            file->giveUpHeaderLock();
            ASSERT_EQ(VerifyProblems(*file), "") << "after operation " << op;
        };
        try {
            while (static_cast<int>(keys.size()) < kRecords) {
                Bytes key = MixedKey(rng);
                if (!inTree.insert(key).second) continue;
                tree::insert(*file, RecordOf(key, rng() % 24));
                keys.push_back(std::move(key));
                if (++op % 1000 == 0) {
                    ASSERT_NO_FATAL_FAILURE(checkpoint());
                }
            }
            EXPECT_GE(VerifyFile(*file).height, kHeight);
            std::shuffle(keys.begin(), keys.end(), rng);
            for (const Bytes& key : keys) {
                tree::remove(*file, key);
                if (++op % 1000 == 0) {
                    ASSERT_NO_FATAL_FAILURE(checkpoint());
                }
            }
        } catch (const testing_support::FatalReported& e) {
            file->abandon();
            FAIL() << e.what() << " at operation " << op;
        }
        ASSERT_NO_FATAL_FAILURE(checkpoint());
        EXPECT_TRUE(ReadAll(*file).empty());
        close();
        std::remove(path_.c_str());
    }
}

// Inserts and deletes of small and near-limit records, under short and long key parts, against
// a model, with commits, reopening and cache pressure between; after every commit the verifier
// passes and the contents agree.
TEST_F(RecordTreeTest, RandomizedAgainstModel) {
    std::mt19937 rng(1812);
    std::map<Bytes, size_t> model;  // key -> data length
    PhysicalFile* file = &open();
#if defined(__SANITIZE_ADDRESS__)
    const int kOperations = 60000;  // the sanitizer build runs the same walk, shorter
#else
    const int kOperations = 300000;
#endif
    // Short key parts and, one in three, long ones: separators of very different lengths meet
    // on the upper levels, where replacing one can split pages above it.
    auto randomKey = [&] {
        Bytes key(rng() % 3 == 0 ? 150 + rng() % 251 : 4 + rng() % 9);
        for (auto& b : key) b = static_cast<uint8_t>(rng() % 6 == 0 ? rng() : 0x40 + rng() % 4);
        key[0] = static_cast<uint8_t>(rng() % 200);
        return key;
    };
    auto randomLength = [&](size_t keyLength) -> size_t {
        switch (rng() % 20) {
            case 0:
                return 15076 - keyLength - rng() % 3;  // near the limit
            case 1:
                return 2000 + rng() % 6000;
            default:
                return rng() % 120;
        }
    };
    testing_support::FatalTrap trap;
    int op = 1;
    try {
        for (; op <= kOperations; ++op) {
            if (model.empty() || rng() % 100 < 58) {
                Bytes key = randomKey();
                if (model.count(key)) continue;
                size_t length = randomLength(key.size());
                tree::insert(*file, RecordOf(key, length));
                model[key] = length;
            } else {
                auto it = model.lower_bound(randomKey());
                if (it == model.end()) it = model.begin();
                tree::remove(*file, it->first);
                model.erase(it);
            }
            if (op % 5000 == 0) {
                ASSERT_EQ(file->commit(), 0);
                file->giveUpHeaderLock();
                std::string problems = VerifyProblems(*file);
                ASSERT_EQ(problems, "") << "after operation " << op;
                if (op % 20000 == 0) file = &reopen();
                auto all = ReadAll(*file);
                ASSERT_EQ(all.size(), model.size()) << "after operation " << op;
                auto m = model.begin();
                for (const auto& [key, data] : all) {
                    ASSERT_EQ(key, m->first);
                    StoredRecord expected = RecordOf(key, m->second);
                    ASSERT_EQ(data, Bytes(expected.DataPart().begin(), expected.DataPart().end()));
                    ++m;
                }
            }
        }
    } catch (const testing_support::FatalReported& e) {
        file->abandon();
        FAIL() << e.what() << " at operation " << op;
    }
}

}  // namespace
}  // namespace tps
