// Tests of views over a small catalog: without a filter a view is the file's own sequence; with
// one, NEXT and PREVIOUS pass over refused records and keep the place right for the next read
// and for POSITION; RESET, REGET and WATCH; opening and the errors of a view.
#include "runtime/view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/bindings.h"
#include "runtime/error_state.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/test_table.h"
#include "tps/entry/file_statements.h"
#include "tps/table/open_file.h"

namespace {

namespace f = tps::files;

constexpr std::uint32_t kRecordLength = 94;
constexpr std::uint32_t kNotesSize = 100;
enum Key { kByArtist, kByTitle, kByAlbum, kByMedia };

struct Catalog : testing_support::TestTable {
    explicit Catalog(const std::string& fileName)
        : TestTable(fileName, {testing_support::CatalogFields(), kRecordLength,
                               testing_support::CatalogKeys(0x05), "CBX:NOTES", kNotesSize}) {}
};

struct Song {
    const char* artist;
    const char* title;
    const char* media;
    const char* fileNumber;  // tells the songs apart
};

// In the order of the artist key, and added in this order (record order).
const Song kSongs[] = {
    {"Adda", "Wenderlo", "LP", "01"}, {"Brindlo", "Atrimo", "CD", "02"},
    {"Cotv", "Bevirel", "LP", "03"},  {"Dovo", "Tarn Vale", "CD", "04"},
    {"Elvarn", "Holvet", "LP", "05"}, {"Fenro", "Sorvia", "Other", "06"},
    {"Grelvin", "Mavo", "CD", "07"},  {"Hestr", "Alvon", "CD", "08"},
};

void PutText(std::vector<std::uint8_t>& r, std::size_t offset, std::size_t width,
             const std::string& s) {
    std::fill_n(r.begin() + static_cast<std::ptrdiff_t>(offset), width, ' ');
    std::copy_n(s.begin(), std::min(s.size(), width),
                r.begin() + static_cast<std::ptrdiff_t>(offset));
}

void Fill(Catalog& c, const Song& s) {
    PutText(c.buffer, 0, 20, s.artist);
    PutText(c.buffer, 20, 20, s.title);
    PutText(c.buffer, 40, 20, "");
    PutText(c.buffer, 60, 20, s.media);
    PutText(c.buffer, 80, 10, s.fileNumber);
    std::memset(c.buffer.data() + 90, 0, 4);
    std::fill(c.memo().begin(), c.memo().end(), ' ');
    const std::string notes = std::string("notes of ") + s.fileNumber;
    std::copy(notes.begin(), notes.end(), c.memo().begin());
}

// The file number in the record buffer: which song was read.
std::string Got(Catalog& c) {
    std::string s(c.buffer.begin() + 80, c.buffer.begin() + 90);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

class ViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rt::ClearErrorState();
        f::Create(catalog.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Open(catalog.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        for (const Song& s : kSongs) {
            Fill(catalog, s);
            f::Add(catalog.declaration);
            ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        }
        const std::vector<rt::BindingEntry> names = {
            {"CBX:ARTIST", rt::BoundType::kText, catalog.buffer.data(), 20},
            {"CBX:TITLE", rt::BoundType::kText, catalog.buffer.data() + 20, 20},
            {"CBX:MEDIA", rt::BoundType::kText, catalog.buffer.data() + 60, 20},
            {"CBX:FILENUMBER", rt::BoundType::kText, catalog.buffer.data() + 80, 10},
            {"CBX:RELEASEDATE", rt::BoundType::kLong, catalog.buffer.data() + 90, 4},
        };
        ASSERT_TRUE(rt::BindList(names));
        // Every song's position in the artist key and in record order, read straight from the
        // engine through a second instance of the file.
        f::Open(other.declaration);
        f::Set(other.key(kByArtist));
        for (f::Next(other.declaration); rt::ErrorCode() == 0; f::Next(other.declaration)) {
            keyPosition[Got(other)] = f::Position(other.key(kByArtist));
            filePosition[Got(other)] = f::Position(other.declaration);
        }
        ASSERT_EQ(keyPosition.size(), std::size(kSongs));
    }
    void TearDown() override { rt::ClearErrorState(); }

    // Opens the view in the artist key's order from its start, with a filter.
    void OpenByArtist(rt::View& view, const std::string& filter) {
        f::Set(catalog.key(kByArtist));
        view.SetFilter(filter);
        view.Open(0x22);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }

    testing_support::TempDir dir;
    Catalog catalog{dir.file("CAT")};
    Catalog other{dir.file("CAT")};
    rt::BindScope scope;
    std::map<std::string, std::string> keyPosition, filePosition;
};

// A deterministic series of NEXT (true) and PREVIOUS (false) that runs into both ends often.
std::vector<bool> Walk(unsigned seed, int steps) {
    std::mt19937 random(seed);
    std::vector<bool> walk;
    bool forward = true;
    while (static_cast<int>(walk.size()) < steps) {
        const int run = static_cast<int>(random() % 11);
        for (int i = 0; i < run; ++i) walk.push_back(forward);
        forward = !forward;
    }
    walk.resize(static_cast<std::size_t>(steps));
    return walk;
}

TEST_F(ViewTest, WithoutAFilterTheViewIsTheFilesOwnSequence) {
    rt::View view(catalog.declaration);
    OpenByArtist(view, "");
    f::Set(other.key(kByArtist));
    for (bool forward : Walk(7, 300)) {
        forward ? view.Next() : view.Previous();
        const int viewError = rt::ErrorCode();
        const std::string viewGot = Got(catalog);
        const std::string viewPosition = view.Position();
        forward ? f::Next(other.declaration) : f::Previous(other.declaration);
        ASSERT_EQ(viewError, rt::ErrorCode());
        ASSERT_EQ(viewGot, Got(other));
        ASSERT_EQ(viewPosition, f::Position(other.key(kByArtist)));
    }
}

TEST_F(ViewTest, AFilteredViewReadsOnlyTheRecordsItAccepts) {
    struct Case {
        const char* filter;
        std::vector<std::string> accepted;  // in the artist key's order
    };
    const Case cases[] = {
        {"CBX:MEDIA = 'LP'", {"01", "03", "05"}},
        {"CBX:MEDIA = 'CD'", {"02", "04", "07", "08"}},   // not the first
        {"CBX:MEDIA <> 'CD'", {"01", "03", "05", "06"}},  // not the last two
        {"CBX:FILENUMBER >= '04' AND CBX:FILENUMBER <= '05'", {"04", "05"}},
        {"cbx:artist = 'Fenro'", {"06"}},
        {"CBX:MEDIA = 'Tape'", {}},
        {"CBX:RELEASEDATE = 0", {"01", "02", "03", "04", "05", "06", "07", "08"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        rt::View view(catalog.declaration);
        OpenByArtist(view, c.filter);
        // The model: before the first read NEXT gives the first and PREVIOUS the last accepted
        // record; after that each goes one along, and at an end nothing moves.
        int at = -1;
        const int count = static_cast<int>(c.accepted.size());
        int step = 0;
        for (bool forward : Walk(11, 400)) {
            SCOPED_TRACE(step++);
            const std::vector<std::uint8_t> before = catalog.buffer;
            const std::vector<std::uint8_t> memoBefore(catalog.memo().begin(),
                                                       catalog.memo().end());
            forward ? view.Next() : view.Previous();
            int expected = -2;
            if (at == -1) {
                expected = count == 0 ? -2 : forward ? 0 : count - 1;
            } else if (forward ? at + 1 < count : at > 0) {
                expected = forward ? at + 1 : at - 1;
            }
            if (expected == -2) {
                ASSERT_EQ(rt::ErrorCode(), 33) << "at " << at;
                ASSERT_EQ(rt::ErrorText(), "Record Not Available");
                ASSERT_EQ(catalog.buffer, before) << "the record buffer holds what it held";
                ASSERT_TRUE(
                    std::equal(memoBefore.begin(), memoBefore.end(), catalog.memo().begin()));
                EXPECT_EQ(view.Position(), "");
                ASSERT_EQ(rt::ErrorCode(), 33)
                    << "no record is current, as after the engine's NEXT";
            } else {
                ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
                at = expected;
                ASSERT_EQ(Got(catalog), c.accepted[static_cast<std::size_t>(at)]);
                ASSERT_EQ(view.Position(), keyPosition[Got(catalog)]);
            }
        }
    }
}

TEST_F(ViewTest, AFailedFilteredNextLeavesTheViewOnTheRecordDeliveredLast) {
    rt::View view(catalog.declaration);
    OpenByArtist(view, "CBX:MEDIA = 'LP'");
    for (const char* expected : {"01", "03", "05"}) {
        view.Next();
        ASSERT_EQ(rt::ErrorCode(), 0);
        EXPECT_EQ(Got(catalog), expected);
    }
    const std::vector<std::uint8_t> song05 = catalog.buffer;
    view.Next();  // passes over 06, 07 and 08
    EXPECT_EQ(rt::ErrorCode(), 33);
    EXPECT_EQ(rt::ErrorFile(), f::Name(catalog.declaration));
    EXPECT_EQ(catalog.buffer, song05);
    EXPECT_EQ(std::string(catalog.memo().begin(), catalog.memo().begin() + 11), "notes of 05");
    view.Next();
    EXPECT_EQ(rt::ErrorCode(), 33);
    view.Previous();
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Got(catalog), "03") << "the record before the last one delivered";
    EXPECT_EQ(view.Position(), keyPosition["03"]);
    view.Previous();
    EXPECT_EQ(Got(catalog), "01");
    view.Previous();  // nothing before 01: nothing is passed over, the engine's own 33
    EXPECT_EQ(rt::ErrorCode(), 33);
    view.Next();
    EXPECT_EQ(Got(catalog), "03");
}

TEST_F(ViewTest, APassOverWatcherSeesTheRefusedRecordsAndCanGiveUp) {
    // CD songs by artist: 02, 04, 07, 08. From the start NEXT refuses 01 to reach 02; then 03
    // to reach 04; then 05 and 06 to reach 07.
    struct Case {
        std::uint64_t giveUpAt;              // 0: never
        std::vector<std::string> delivered;  // by the NEXTs until the first failure
        std::vector<std::uint64_t> counts;   // what the watcher was told, in order
    };
    const Case cases[] = {
        {0, {"02", "04", "07", "08"}, {1, 1, 1, 2}},
        {2, {"02", "04"}, {1, 1, 1, 2}},  // gives up between 04 and 07
        {1, {}, {1}},                     // gives up before the first song
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.giveUpAt);
        rt::View view(catalog.declaration);
        std::vector<std::uint64_t> counts;
        view.SetPassOverWatcher([&](std::uint64_t refused) {
            counts.push_back(refused);
            return c.giveUpAt == 0 || refused < c.giveUpAt;
        });
        OpenByArtist(view, "CBX:MEDIA = 'CD'");
        std::vector<std::string> delivered;
        std::vector<std::uint8_t> before;
        for (;;) {
            before = catalog.buffer;
            view.Next();
            if (rt::ErrorCode() != 0) break;
            delivered.push_back(Got(catalog));
        }
        EXPECT_EQ(rt::ErrorCode(), 33);
        EXPECT_EQ(catalog.buffer, before) << "a read given up leaves the buffer as it was";
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(counts, c.counts);
        if (!delivered.empty()) {
            // The sequence goes on from the song delivered last, as after a read that finds
            // nothing: with the watcher gone the next NEXT finds what was given up.
            view.SetPassOverWatcher({});
            view.Previous();
            if (delivered.size() > 1) {
                ASSERT_EQ(rt::ErrorCode(), 0);
                EXPECT_EQ(Got(catalog), delivered[delivered.size() - 2]);
                view.Next();
            }
            view.Next();
            if (c.giveUpAt != 0) {
                ASSERT_EQ(rt::ErrorCode(), 0);
                EXPECT_EQ(Got(catalog), "07");
            }
        }
    }
}

TEST_F(ViewTest, ResetAndRegetAtPositions) {
    rt::View view(catalog.declaration);
    OpenByArtist(view, "CBX:MEDIA = 'LP'");
    struct Step {
        char op;           // R reset, G reget, N next, P previous, S set
        const char* song;  // reset or reget: the song whose position is given
        const char* got;   // the song in the buffer afterwards; "" for error 33
    };
    const Step steps[] = {
        {'R', "03", "01"},  // RESET reads nothing: the buffer still holds the last song
                            // added
        {'N', "", "03"},
        {'N', "", "05"},
        {'P', "", "03"},
        {'G', "02", "02"},  // REGET reads a record the filter refuses...
        {'N', "", "05"},    // ...and leaves the place in the sequence alone
        {'R', "02", "05"},  // RESET to a refused record: reading goes on from its place
        {'N', "", "03"},
        {'R', "02", "03"},
        {'P', "", "01"},
        {'R', "08", "01"},
        {'N', "", ""},
        {'P', "", "05"},
        {'S', "", "05"},
        {'P', "", "05"},
        {'P', "", "03"},
    };
    // The buffer before the first step holds the last song added.
    Fill(catalog, kSongs[0]);
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        switch (s.op) {
            case 'R':
                view.Reset(keyPosition[s.song]);
                break;
            case 'G':
                view.Reget(keyPosition[s.song]);
                break;
            case 'N':
                view.Next();
                break;
            case 'P':
                view.Previous();
                break;
            case 'S':
                view.Set();
                break;
        }
        if (std::string(s.got).empty()) {
            EXPECT_EQ(rt::ErrorCode(), 33);
        } else {
            EXPECT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
            EXPECT_EQ(Got(catalog), s.got);
        }
    }
    view.Reget(std::string(keyPosition["03"]).replace(0, 4, "\xFF\xFF\xFF\xFF", 4));
    EXPECT_EQ(rt::ErrorCode(), 35) << "REGET of a position that no record has";
}

TEST_F(ViewTest, RecordOrderWithAFilter) {
    rt::View view(catalog.declaration);
    f::Set(catalog.declaration);
    view.SetFilter("CBX:MEDIA = 'CD'");
    view.Open();
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(view.Order(), 0u);
    std::vector<std::string> read;
    for (view.Next(); rt::ErrorCode() == 0; view.Next()) {
        read.push_back(Got(catalog));
        EXPECT_EQ(view.Position(), filePosition[Got(catalog)]);
        EXPECT_EQ(view.Position().size(), 4u);
    }
    EXPECT_EQ(read, (std::vector<std::string>{"02", "04", "07", "08"}));
    view.Previous();
    EXPECT_EQ(Got(catalog), "07");
    view.Reset(filePosition["05"]);
    view.Next();
    EXPECT_EQ(Got(catalog), "07");
}

TEST_F(ViewTest, TheOrderComesFromTheFilesLastSet) {
    struct Case {
        int key;  // -1: record order
        std::uint32_t order;
        std::vector<std::string> firstThree;
    };
    const Case cases[] = {
        {kByArtist, 1, {"01", "02", "03"}},
        {kByTitle, 2, {"08", "02", "03"}},  // Alvon, Atrimo, Bevirel
        {kByMedia, 4, {"02", "04", "07"}},  // CD 02, CD 04, CD 07
        {-1, 0, {"01", "02", "03"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        if (c.key < 0) {
            f::Set(catalog.declaration);
        } else {
            f::Set(catalog.key(c.key));
        }
        rt::View view(catalog.declaration);
        view.Open(0x22);
        ASSERT_EQ(rt::ErrorCode(), 0);
        EXPECT_EQ(view.Order(), c.order);
        EXPECT_EQ(view.AccessMode(), 0x22u);
        std::vector<std::string> read;
        for (int i = 0; i < 3; ++i) {
            view.Next();
            read.push_back(Got(catalog));
        }
        EXPECT_EQ(read, c.firstThree);
        // SET of the view starts its order again.
        view.Set();
        view.Previous();
        EXPECT_EQ(Got(catalog), c.key == kByMedia ? "06" : c.key == kByTitle ? "01" : "08");
    }
}

TEST_F(ViewTest, WatchAppliesToTheRecordDelivered) {
    for (bool watch : {true, false}) {
        SCOPED_TRACE(watch);
        rt::View view(catalog.declaration);
        OpenByArtist(view, "CBX:MEDIA = 'LP'");
        view.Next();  // 01
        if (watch) view.Watch();
        view.Next();  // passes over 02, delivers 03
        ASSERT_EQ(Got(catalog), "03");
        EXPECT_EQ((catalog.file().readFlags & tps::read_flag::kWatchValid) != 0, watch);
        // Another instance changes song 03 meanwhile.
        f::Reget(other.key(kByArtist), keyPosition["03"]);
        ASSERT_EQ(rt::ErrorCode(), 0);
        PutText(other.buffer, 40, 20, watch ? "Changed" : "Changed again");
        f::Put(other.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        PutText(catalog.buffer, 40, 20, "Mine");
        f::Put(catalog.declaration);
        EXPECT_EQ(rt::ErrorCode(), watch ? 89 : 0) << rt::ErrorText();
    }

    // WATCH before REGET watches the record read.
    rt::View view(catalog.declaration);
    OpenByArtist(view, "");
    view.Watch();
    view.Reget(keyPosition["05"]);
    EXPECT_NE(catalog.file().readFlags & tps::read_flag::kWatchValid, 0);
}

TEST_F(ViewTest, OpeningAndTheErrorsOfAView) {
    {
        rt::View view(catalog.declaration);
        view.Next();
        EXPECT_EQ(rt::ErrorCode(), 37) << "a view that is not open";
        EXPECT_EQ(rt::ErrorText(), "File Not Open");
        EXPECT_EQ(view.Position(), "");
        EXPECT_EQ(rt::ErrorCode(), 37);
        OpenByArtist(view, "");
        view.Open();
        EXPECT_EQ(rt::ErrorCode(), 52);
        EXPECT_TRUE(view.IsOpen());
        view.Close();
        EXPECT_FALSE(view.IsOpen());
        view.Set();
        EXPECT_EQ(rt::ErrorCode(), 37);
        OpenByArtist(view, "");  // a closed view opens again
        view.Next();
        EXPECT_EQ(Got(catalog), "01");
    }
    for (const char* filter : {"CBX:MEDIA =", "NOSUCHNAME = 1", "(CBX:MEDIA = 'LP'", "'LP'"}) {
        SCOPED_TRACE(filter);
        rt::View view(catalog.declaration);
        f::Set(catalog.key(kByArtist));
        view.SetFilter(filter);
        view.Open();
        EXPECT_EQ(rt::ErrorCode(), rt::kViewFilterError);
        EXPECT_EQ(rt::ErrorText(), rt::kViewFilterErrorText);
        EXPECT_FALSE(view.IsOpen());
        // A good filter set afterwards opens it.
        view.SetFilter("CBX:MEDIA = 'Other'");
        view.Open();
        ASSERT_EQ(rt::ErrorCode(), 0);
        view.Next();
        EXPECT_EQ(Got(catalog), "06");
    }
    {
        // A filter set on an open view counts from its next read.
        rt::View view(catalog.declaration);
        OpenByArtist(view, "");
        view.Next();
        EXPECT_EQ(Got(catalog), "01");
        view.SetFilter("CBX:MEDIA = 'CD'");
        view.Next();
        EXPECT_EQ(Got(catalog), "02");
        view.SetFilter("CBX:MEDIA = ");
        view.Next();
        EXPECT_EQ(rt::ErrorCode(), rt::kViewFilterError);
        EXPECT_EQ(Got(catalog), "02");
    }
    {
        // The names of the filter go while the view is open.
        rt::View view(catalog.declaration);
        {
            rt::BindScope inner;
            ASSERT_TRUE(rt::BindText("SHORTMEDIA",
                                     reinterpret_cast<const char*>(catalog.buffer.data() + 60), 2));
            OpenByArtist(view, "SHORTMEDIA = 'CD'");
            view.Next();
            EXPECT_EQ(Got(catalog), "02");
        }
        view.Next();
        EXPECT_EQ(rt::ErrorCode(), rt::kViewFilterError);
        view.Previous();
        EXPECT_EQ(rt::ErrorCode(), rt::kViewFilterError);
    }
    // A file that is not open: the engine's 37.
    f::Close(catalog.declaration);
    rt::View view(catalog.declaration);
    view.Open();
    EXPECT_EQ(rt::ErrorCode(), 37);
    EXPECT_FALSE(view.IsOpen());
}

}  // namespace
