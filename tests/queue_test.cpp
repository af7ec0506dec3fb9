// Tests of queues: adding at the end and at positions, getting into the entry buffer, deleting
// the current entry, freeing and counting, with entries laid out as the program's are.
#include "runtime/queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A page image name, as the report's list of pages holds it.
struct PageName {
    char name[80];
};

// A row of a list page: fixed texts, a LONG and a 512-byte position.
struct Row {
    char artist[20];
    std::int32_t releaseDate;
    char position[512];
};

void SetName(PageName& e, const std::string& s) {
    std::memset(e.name, ' ', sizeof e.name);
    std::memcpy(e.name, s.data(), s.size());
}

std::string NameOf(const PageName& e) {
    std::string s(e.name, sizeof e.name);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// The names of every entry, in order, read through Get.
std::vector<std::string> All(rt::QueueOf<PageName>& q) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i <= q.Records(); ++i) {
        EXPECT_TRUE(q.Get(i));
        out.push_back(NameOf(q.entry));
    }
    return out;
}

using Names = std::vector<std::string>;

TEST(QueueTest, AddsAtTheEndAndAtPositions) {
    struct Step {
        const char* name;
        std::size_t position;  // 0: Add() at the end
        Names after;
        std::size_t pointer;
    };
    const Step steps[] = {
        {"a", 0, {"a"}, 1},
        {"b", 0, {"a", "b"}, 2},
        {"c", 1, {"c", "a", "b"}, 1},
        {"d", 3, {"c", "a", "d", "b"}, 3},
        {"e", 5, {"c", "a", "d", "b", "e"}, 5},        // just past the last: the end
        {"f", 99, {"c", "a", "d", "b", "e", "f"}, 6},  // far beyond: the end
    };
    rt::QueueOf<PageName> q;
    EXPECT_EQ(q.Records(), 0u);
    EXPECT_EQ(q.Pointer(), 0u);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        SetName(q.entry, s.name);
        if (s.position == 0) {
            q.Add();
        } else {
            q.Add(s.position);
        }
        EXPECT_EQ(q.Pointer(), s.pointer);
        EXPECT_EQ(All(q), s.after);
    }
    SetName(q.entry, "g");
    q.Add(0);
    EXPECT_EQ(q.Records(), 7u);
    EXPECT_EQ(q.Pointer(), 7u);
}

TEST(QueueTest, GetCopiesTheEntryIntoTheBuffer) {
    rt::QueueOf<Row> q;
    for (int i = 1; i <= 3; ++i) {
        std::memset(&q.entry, 0, sizeof q.entry);
        std::memset(q.entry.artist, 'A' + i, sizeof q.entry.artist);
        q.entry.releaseDate = 72687 + i;
        std::memset(q.entry.position, i, sizeof q.entry.position);
        q.Add();
    }
    // Changing the buffer after an add does not change the entry.
    std::memset(&q.entry, 0x55, sizeof q.entry);
    ASSERT_TRUE(q.Get(2));
    EXPECT_EQ(q.Pointer(), 2u);
    EXPECT_EQ(std::string(q.entry.artist, 20), std::string(20, 'C'));
    EXPECT_EQ(q.entry.releaseDate, 72689);
    EXPECT_EQ(std::string(q.entry.position, 512), std::string(512, '\x02'));

    // A position that holds no entry leaves the buffer and leaves no entry current.
    for (std::size_t bad : {std::size_t{0}, std::size_t{4}, std::size_t{1000}}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(q.Get(1));
        EXPECT_FALSE(q.Get(bad));
        EXPECT_EQ(q.Pointer(), 0u);
        EXPECT_EQ(q.entry.releaseDate, 72688);
        EXPECT_FALSE(q.Delete());
        EXPECT_EQ(q.Records(), 3u);
    }
}

TEST(QueueTest, DeleteRemovesTheCurrentEntry) {
    rt::QueueOf<PageName> q;
    for (const char* n : {"p1", "p2", "p3", "p4"}) {
        SetName(q.entry, n);
        q.Add();
    }
    // After an add, the added entry is current.
    EXPECT_TRUE(q.Delete());
    EXPECT_EQ(All(q), (Names{"p1", "p2", "p3"}));
    ASSERT_TRUE(q.Get(2));
    EXPECT_TRUE(q.Delete());
    EXPECT_EQ(q.Pointer(), 0u);
    EXPECT_FALSE(q.Delete()) << "a second delete has no current entry";
    EXPECT_EQ(All(q), (Names{"p1", "p3"}));
    ASSERT_TRUE(q.Get(1));
    EXPECT_TRUE(q.Delete());
    ASSERT_TRUE(q.Get(1));
    EXPECT_TRUE(q.Delete());
    EXPECT_EQ(q.Records(), 0u);
    EXPECT_FALSE(q.Get(1));
}

TEST(QueueTest, FreeDeletesEverything) {
    rt::QueueOf<PageName> q;
    for (int i = 0; i < 100; ++i) {
        SetName(q.entry, "page" + std::to_string(i));
        q.Add();
    }
    EXPECT_EQ(q.Records(), 100u);
    ASSERT_TRUE(q.Get(50));
    q.Free();
    EXPECT_EQ(q.Records(), 0u);
    EXPECT_EQ(q.Pointer(), 0u);
    EXPECT_FALSE(q.Delete());
    EXPECT_EQ(NameOf(q.entry), "page49") << "the buffer keeps what it held";
    q.Add();
    EXPECT_EQ(All(q), (Names{"page49"}));
}

TEST(QueueTest, AQueueOverTheProgramsOwnBuffer) {
    std::vector<std::uint8_t> buffer(6, 'x');
    rt::Queue q(buffer);
    EXPECT_EQ(q.Buffer().data(), buffer.data());
    std::memcpy(buffer.data(), "first ", 6);
    q.Add();
    std::memcpy(buffer.data(), "second", 6);
    q.Add(1);
    ASSERT_TRUE(q.Get(2));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "first ");
    ASSERT_TRUE(q.Get(1));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "second");
}

}  // namespace
