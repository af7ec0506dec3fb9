// A streaming read pass (STREAM ... FLUSH): the reader's slot is taken once per about 40 pages
// used rather than once per record, writers of other processes get through while it runs, and
// every read answers what an unstreamed read answers, also when another process changes songs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error_state.h"
#include "tests/helpers/station_client.h"
#include "tests/helpers/temp_dir.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/transaction_statements.h"
#include "tps/os/fault_file_system.h"
#include "tps/os/file_locks.h"
#include "tps/os/os_file.h"
#include "tps/page/physical_file.h"

namespace {

namespace f = tps::files;
using testing_support::FillBuffers;
using testing_support::Format;
using testing_support::FromBuffers;
using testing_support::Song;
using testing_support::Station;
using testing_support::StationCatalog;

constexpr int kSongs = 3000;
constexpr int kArtistKey = 0;
constexpr size_t kLimit = tps::PhysicalFile::kStreamPageLimit;

// Song i (from 1) is record i + 1 of a new file (the table takes number 1). Artists follow i,
// so the artist order is the record order; the notes fill the pages.
Song MakeSong(int i, const std::string& tag = "") {
    char artist[32];
    std::snprintf(artist, sizeof artist, "Artist %05d", i);
    Song s;
    s.texts[0] = artist;
    s.texts[1] = "Title " + std::to_string(i) + tag;
    s.texts[2] = "Album " + std::to_string(i % 37);
    s.texts[3] = "CD";
    s.texts[4] = "F" + std::to_string(i);
    s.date = 70000 + i;
    s.notes =
        std::string(static_cast<size_t>(50 + (i * 37) % 300), static_cast<char>('a' + i % 26));
    return s;
}

std::string R(int i) {
    return std::to_string(i + 1);
}

// One read of a scan: the record number and the song.
struct Read {
    uint32_t number = 0;
    Song song;
    bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Read& r) {
    return os << r.number << " " << Format(r.song);
}

class StreamingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        path_ = dir_.file("STREAM.TPS");
        StationCatalog maker(path_);
        f::Create(maker.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Open(maker.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        tps::files::Logout(0, {&maker.declaration});
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        for (int i = 1; i <= kSongs; ++i) {
            FillBuffers(maker, MakeSong(i));
            f::Add(maker.declaration);
            ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        }
        tps::files::Commit();
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Close(maker.declaration);
        faults_.setLockHook([this](std::string_view path, int64_t offset, int64_t length) {
            if (path == readPath_ && length == 1 && offset >= tps::kUpdateLockOffset &&
                offset <= tps::kUpdateLockOffset + tps::kReaderSlotCount)
                ++slotRequests_;
            return 0;
        });
    }
    void TearDown() override { faults_.setLockHook(nullptr); }

    tps::FaultFileSystem faults_;
    tps::ScopedFileSystem useFaults_{faults_};
    testing_support::TempDir dir_;
    std::string path_;
    std::string readPath_;  // the file whose reader slot requests are counted
    int slotRequests_ = 0;
};

// The reader: the file opened for reading, others may read and write, and a pass in one order.
class Reader {
  public:
    explicit Reader(const std::string& path) : catalog_(path) {
        f::Open(catalog_.declaration, f::kReadOnlyDenyNone);
        EXPECT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
    ~Reader() { f::Close(catalog_.declaration); }

    // SET (key) or, with key -1, SET (file); then STREAM when asked.
    void start(int key, bool streaming) {
        if (key < 0) {
            f::Set(catalog_.declaration);
        } else {
            f::Set(catalog_.keys[static_cast<size_t>(key)]);
        }
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        if (streaming) {
            f::Stream(catalog_.declaration);
            ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        }
    }
    // NEXT: false at the end (33); the read is appended to `reads`.
    bool next(std::vector<Read>& reads) {
        f::Next(catalog_.declaration);
        if (rt::ErrorCode() == 33) return false;
        EXPECT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        if (rt::ErrorCode() != 0) return false;
        reads.push_back({f::Pointer(catalog_.declaration), FromBuffers(catalog_)});
        return true;
    }
    void flush() {
        f::Flush(catalog_.declaration);
        EXPECT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
    tps::PhysicalFile& physical() { return *catalog_.physical(); }

  private:
    StationCatalog catalog_;
};

// An unstreamed pass asks for the reader slot at every read; a streamed one holds it while it
// has used fewer than 40 pages, gives it up once it has used 40 (so the next read takes it
// again), and at FLUSH; the reads are the same.
TEST_F(StreamingTest, AStreamingReaderTakesItsSlotOncePerFortyPages) {
    readPath_ = path_;
    for (const int key : {-1, kArtistKey}) {
        SCOPED_TRACE(key < 0 ? "record order" : "artist order");
        Reader reader(path_);
        std::vector<Read> plain, streamed;

        reader.start(key, false);
        slotRequests_ = 0;
        while (reader.next(plain)) EXPECT_FALSE(reader.physical().headerLockHeld());
        ASSERT_EQ(plain.size(), static_cast<size_t>(kSongs));
        EXPECT_GE(slotRequests_, kSongs) << "a reader without STREAM takes its slot per read";

        reader.start(key, true);
        slotRequests_ = 0;
        int givenUp = 0;
        while (reader.next(streamed)) {
            tps::PhysicalFile& p = reader.physical();
            if (p.headerLockHeld()) {
                ASSERT_LT(p.pagesUsedUnderLock(), kLimit) << "held past the page limit";
            } else {
                ASSERT_GE(p.pagesUsedUnderLock(), kLimit) << "given up before the page limit";
                ++givenUp;
            }
        }
        reader.flush();
        EXPECT_FALSE(reader.physical().headerLockHeld()) << "FLUSH gives up the slot";
        EXPECT_EQ(streamed, plain);
        EXPECT_GE(givenUp, 2) << "the pass uses more than twice 40 pages";
        // One taking at the first read and one after each giving up.
        EXPECT_LE(slotRequests_, givenUp + 1);
        EXPECT_LT(slotRequests_ * 4, kSongs);
    }
}

// While the reader streams, another process changes, adds and deletes songs ahead of the
// reader's place. Each change waits for the reader's slot, lands when the reader gives it up
// within its page limit, and is seen by the next read. An unstreamed reader of a copy of the
// file, with the same changes made at the same places, reads exactly the same.
TEST_F(StreamingTest, ReadsAnswerAsUnstreamedWhileAnotherProcessChangesSongs) {
    const std::string copy = dir_.file("COPY.TPS");
    std::filesystem::copy_file(path_, copy);
    readPath_ = path_;

    struct Change {
        int after;  // made after this many reads
        std::vector<std::string> prepare;
        std::string write;
        std::string answer;
    };
    const Song added = MakeSong(2500, " added");
    const Song retitled = MakeSong(1700, " retitled");
    const Song movedBack = [] {
        Song s = MakeSong(2900);
        s.texts[0] = "Aardvark";  // behind the reader's place: not read again
        return s;
    }();
    const std::vector<Change> changes = {
        {100, {"fill " + Format(added)}, "add", "0 " + R(kSongs + 1)},
        {400, {"get " + R(1200)}, "delete", "0"},
        {800, {"get " + R(1700), "fill " + Format(retitled)}, "put", "0"},
        {1000, {"get " + R(2900), "fill " + Format(movedBack)}, "put", "0"},
    };

    std::vector<Read> streamed;
    std::vector<size_t> landed;  // the read that first saw each change
    {
        Station writer;
        ASSERT_EQ(writer.code("open " + path_), 0);
        Reader reader(path_);
        reader.start(kArtistKey, true);
        size_t next = 0;
        bool waiting = false;
        for (;;) {
            if (waiting && !reader.physical().headerLockHeld()) {
                // The slot is free: the change waiting for it goes through now.
                EXPECT_EQ(writer.answer(changes[next].write), changes[next].answer);
                waiting = false;
                landed.push_back(streamed.size());
                ++next;
            }
            const int32_t count = reader.physical().header().changeCount();
            if (!reader.next(streamed)) break;
            if (landed.size() > 0 && landed.back() == streamed.size() - 1) {
                EXPECT_NE(reader.physical().header().changeCount(), count)
                    << "the read after the slot was taken again sees the change";
            }
            if (!waiting && next < changes.size() &&
                streamed.size() >= static_cast<size_t>(changes[next].after) &&
                reader.physical().headerLockHeld()) {
                for (const std::string& c : changes[next].prepare) ASSERT_EQ(writer.code(c), 0);
                writer.send(changes[next].write);
                // The writer waits while the reader holds its slot.
                EXPECT_TRUE(writer.silentFor(20)) << "a writer went ahead of a held slot";
                waiting = true;
            }
        }
        reader.flush();
        ASSERT_FALSE(waiting);
        ASSERT_EQ(landed.size(), changes.size());
    }

    std::vector<Read> plain;
    {
        Station writer;
        ASSERT_EQ(writer.code("open " + copy), 0);
        Reader reader(copy);
        reader.start(kArtistKey, false);
        size_t next = 0;
        for (;;) {
            if (next < changes.size() && landed[next] == plain.size()) {
                for (const std::string& c : changes[next].prepare) ASSERT_EQ(writer.code(c), 0);
                EXPECT_EQ(writer.ask(changes[next].write), changes[next].answer);
                ++next;
            }
            if (!reader.next(plain)) break;
        }
    }

    EXPECT_EQ(streamed, plain);
    // The changes landed during the pass and were read as they were then.
    auto readOf = [&](uint32_t number) {
        for (const Read& r : streamed)
            if (r.number == number) return r.song;
        return Song{};
    };
    EXPECT_EQ(readOf(kSongs + 2), added);
    EXPECT_EQ(readOf(1201), Song{}) << "the song deleted ahead is not read";
    EXPECT_EQ(readOf(1701), retitled);
    EXPECT_EQ(readOf(2901), Song{}) << "the song moved behind the reader is not read";
    EXPECT_EQ(streamed.size(), static_cast<size_t>(kSongs - 1));
}

// A streaming reader whose HOLD finds the record held elsewhere gives its slot up between the
// attempts: the holder's PUT (which needs the update lock) gets through and ends the hold, and
// the reader then reads the changed record.
TEST_F(StreamingTest, AStreamingHoldWaitsWithoutKeepingTheHolderOut) {
    Station reader, holder;
    ASSERT_EQ(reader.code("open " + path_), 0);
    ASSERT_EQ(holder.code("open " + path_), 0);
    ASSERT_EQ(reader.code("stream"), 0);
    ASSERT_EQ(reader.ask("get " + R(1)), "0 " + R(1));  // the reader holds its slot now
    ASSERT_EQ(holder.code("hold"), 0);
    ASSERT_EQ(holder.ask("get " + R(2)), "0 " + R(2));

    ASSERT_EQ(reader.code("hold"), 0);
    reader.send("get " + R(2));
    EXPECT_TRUE(reader.silentFor(100)) << "the reader's HOLD went past the holder";
    const Song changed = MakeSong(2, " changed");
    ASSERT_EQ(holder.code("fill " + Format(changed)), 0);
    EXPECT_EQ(holder.ask("put", 10000), "0") << "the holder's PUT waits for the reader's slot";
    EXPECT_EQ(reader.answer("get " + R(2)), "0 " + R(2));
    const std::string fields = reader.ask("fields");
    EXPECT_EQ(Station::ValueOf(fields), Format(changed));
    EXPECT_EQ(reader.code("flush"), 0);
}

}  // namespace
