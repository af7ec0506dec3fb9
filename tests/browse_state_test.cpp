// Tests of the browse's page logic over a real catalog file, with a window that records what
// the browse does to it: the first page, every scroll event at the page's edges and the file's,
// a change of order, type-ahead, the thumb drag and the thumb, rebuilds after a delete, and a
// read that fails.
#include "app/browse_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/call_parameters.h"
#include "app/catalog_use.h"
#include "runtime/bindings.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/catalog_songs.h"
#include "tests/support/scripted_message_boxes.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/transaction_statements.h"

namespace {

using namespace cantabox;
using rt::EventKind;
using testing_support::MakeSong;
using testing_support::Song;
using testing_support::SpreadArtists;

// The window as the page logic leaves it.
class RecordingPort : public BrowsePort {
  public:
    // The page logic asks for this through VisibleRows, so a test that wants another page size
    // sets it before the first Refresh.
    int rows = 5;
    int shownSelected = -1;
    bool scrollBar = false;
    int thumb = -1;
    int changeDeleteEnabled = -1;  // -1: never set
    // Goes up for each switch on and down for each switch off, so 0 after a call means that every
    // wait cursor shown was taken away again. The counter below only goes up and tells whether
    // there was one at all.
    int waitCursorDepth = 0;
    int waitCursorShown = 0;
    // Events are kept here in the order they were posted and are not delivered. A test that needs
    // one handled has to call the matching method of the state itself.
    std::vector<std::pair<EventKind, int>> posted;

    int VisibleRows() override { return rows; }
    void ShowPage(int selected) override { shownSelected = selected; }
    void SetScrollBar(bool shown, int t) override {
        scrollBar = shown;
        thumb = t;
    }
    void EnableChangeDelete(bool enabled) override { changeDeleteEnabled = enabled ? 1 : 0; }
    void SetWaitCursor(bool on) override {
        waitCursorDepth += on ? 1 : -1;
        if (on) ++waitCursorShown;
    }
    void Post(EventKind kind, int field) override { posted.emplace_back(kind, field); }

    int Count(EventKind kind) const {
        return static_cast<int>(std::count_if(posted.begin(), posted.end(),
                                              [&](const auto& p) { return p.first == kind; }));
    }
};

// Each test gets its own catalog file in a temporary directory and a BrowseState that talks to a
// RecordingPort. A test adds songs, calls Refresh with a tab number to build the first page, then
// calls the scroll, locate or rebuild methods and compares the page, the highlighted row and what
// the port recorded. Rows count from 1, and a selected row of 0 means an empty page.
class BrowseStateTest : public ::testing::Test {
  protected:
    // The directory is changed before the catalog is opened so that its file is made in the
    // temporary one. The bind scope is opened before the catalog and closed after it in TearDown.
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        char cwd[PATH_MAX];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        oldDirectory_ = cwd;
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        rt::OpenBindScope();
        OpenCatalogForProcedure();
    }
    void TearDown() override {
        // A test that closes the file itself sets the count to 0, and this check then keeps the
        // catalog from being closed a second time.
        if (CatalogUseCount > 0) CloseCatalogForProcedure();
        CatalogUseCount = 0;
        rt::CloseBindScope();
        ASSERT_EQ(::chdir(oldDirectory_.c_str()), 0);
    }

    // Adds the songs through the thread's catalog in one transaction.
    static void Add(const std::vector<Song>& songs) {
        tps::FileDeclaration& file = Catalog().file();
        tps::files::Logout(2, {&file});
        ASSERT_EQ(rt::ErrorCode(), 0);
        for (const Song& s : songs) {
            CatalogRecord record(Catalog().record());
            // The text fields are numbered from 1 while the song's texts count from 0. The release
            // date is not a text and is set on its own below.
            for (int f = 0; f < 5; ++f)
                record.SetText(static_cast<CatalogField>(f + 1), s.texts[f]);
            record.SetReleaseDate(s.date);
            tps::files::Add(file);
            ASSERT_EQ(rt::ErrorCode(), 0);
        }
        tps::files::Commit();
        ASSERT_EQ(rt::ErrorCode(), 0);
    }

    // Songs "Artist 01" to "Artist NN", added in a scrambled order.
    void AddNumbered(int count) {
        std::vector<Song> songs;
        for (int i = count; i >= 1; --i)
            songs.push_back(MakeSong(Numbered(i), "Song", "", "CD", "", 0));
        std::rotate(songs.begin(), songs.begin() + count / 3, songs.end());
        Add(songs);
    }
    // The leading zero makes text order agree with number order, which holds up to 99.
    static std::string Numbered(int i) {
        return std::string("Artist ") + (i < 10 ? "0" : "") + std::to_string(i);
    }

    // The number of the song on row `row` ("Artist 07" is 7).
    int NumberOn(int row) {
        const std::string artist = Trim(state_.page().Row(row).Field(kArtist));
        // "Artist " is seven characters long, so the number starts at index 7. This only works on
        // rows that hold a numbered song.
        return std::stoi(artist.substr(7));
    }
    static int NumberOnOf(BrowseState& state, int row) {
        const std::string artist = Trim(state.page().Row(row).Field(kArtist));
        return std::stoi(artist.substr(7));
    }
    std::string FieldOn(int row, CatalogField field) {
        return Trim(state_.page().Row(row).Field(field));
    }
    // Needs a page with at least one song, because an empty page has no highlighted row to read.
    std::string Highlighted(CatalogField field) { return FieldOn(state_.selectedRow(), field); }
    static std::string Trim(std::string s) {
        // For a text of blanks alone find_last_not_of gives npos, and adding 1 makes that 0, so
        // the whole text is erased.
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }

    testing_support::TempDir dir_;
    std::string oldDirectory_;
    RecordingPort port_;
    // Built from port_, so port_ has to be declared before it.
    BrowseState state_{port_};
};

TEST_F(BrowseStateTest, AnEmptyFileGivesAnEmptyPageWithChangeAndDeleteDisabled) {
    // Before the first page nothing scrolls or locates.
    state_.ScrollDrag(50);
    state_.TypeAhead('m');
    // No order is active until the first Refresh, so a drag or a typed letter that comes earlier
    // has no key to work on and must post nothing.
    EXPECT_EQ(state_.activeOrder(), kNoOrder);
    EXPECT_TRUE(port_.posted.empty());
    port_.posted.clear();
    state_.Refresh(1);
    EXPECT_EQ(state_.activeOrder(), kOrderByArtist);
    EXPECT_TRUE(state_.page().Empty());
    EXPECT_EQ(state_.selectedRow(), 0);
    EXPECT_EQ(port_.changeDeleteEnabled, 0);
    EXPECT_FALSE(port_.scrollBar);
    // Even an empty page announces a new selection, so that whatever depends on the highlighted
    // song is brought up to date.
    EXPECT_EQ(port_.Count(EventKind::NewSelection), 1);
    EXPECT_FALSE(state_.samples(kOrderByArtist).made);
    EXPECT_EQ(port_.waitCursorDepth, 0);
    // Scrolling, type-ahead and the thumb have nothing to move; the buffer stays cleared.
    state_.ScrollDown();
    state_.PageDown();
    state_.ScrollBottom();
    state_.TypeAhead('m');
    // Row 1 doesn't exist here, so the selection has to stay at 0.
    state_.SelectRow(1);
    EXPECT_TRUE(state_.page().Empty());
    EXPECT_EQ(state_.selectedRow(), 0);
    EXPECT_EQ(CatalogRecord(Catalog().record()).Artist(), "");
    EXPECT_FALSE(port_.scrollBar);
}

TEST_F(BrowseStateTest, TheFirstPageHoldsTheFirstSongsInArtistOrder) {
    AddNumbered(12);
    state_.Refresh(1);
    ASSERT_EQ(state_.page().Count(), 5);
    for (int row = 1; row <= 5; ++row) EXPECT_EQ(NumberOn(row), row);
    EXPECT_EQ(state_.selectedRow(), 1);
    EXPECT_EQ(port_.shownSelected, 1);
    EXPECT_EQ(port_.changeDeleteEnabled, 1);
    EXPECT_EQ(port_.waitCursorDepth, 0);
    // How often the wait cursor is shown is left open. It only has to appear at least once and, by
    // the check above, to be gone at the end.
    EXPECT_GE(port_.waitCursorShown, 1);
    // The samples describe the whole file, not the page: their last value is song 12 although the
    // page ends at song 5.
    const KeySamples& samples = state_.samples(kOrderByArtist);
    ASSERT_TRUE(samples.made);
    EXPECT_EQ(Trim(samples.first), "Artist 01");
    EXPECT_EQ(Trim(samples.last), "Artist 12");
    // The positions find the rows' songs again.
    for (int row = 1; row <= 5; ++row) {
        const std::string position = state_.page().Row(row).Position();
        // WatchReget gives 0 on success and leaves the record in the catalog's buffer, which is
        // where the next line reads it.
        EXPECT_EQ(state_.view().WatchReget(position), 0);
        EXPECT_EQ(CatalogRecord(Catalog().record()).Artist(), Numbered(row));
    }
}

// The two select steps stand for a click on a row and only bring a case to its starting point.
enum class Op { kUp, kDown, kPageUp, kPageDown, kTop, kBottom, kSelect3, kSelect5 };

TEST_F(BrowseStateTest, ScrollEventsMoveTheHighlightOrReadOnAtThePagesEdge) {
    AddNumbered(12);  // five rows of twelve songs
    struct Case {
        const char* name;
        std::vector<Op> ops;
        // With 12 songs and 5 rows the last page starts at 12 - 5 + 1 = 8. A second page down from
        // songs 6 to 10 finds only 11 and 12, three short of a page, so the page becomes 8 to 12
        // and the highlight goes three rows down, from 1 to 4. Page up mirrors this: from 3 to 7
        // only 2 and 1 are left, and the highlight goes from row 5 to 2.
        int firstSong, selected;
    } cases[] = {
        {"down inside the page", {Op::kDown}, 1, 2},
        {"down on the last row drops the first", {Op::kSelect5, Op::kDown}, 2, 5},
        {"down on the file's last row moves nothing", {Op::kBottom, Op::kDown}, 8, 5},
        {"up on the file's first row moves nothing", {Op::kUp}, 1, 1},
        {"up on row 1 reads one before", {Op::kPageDown, Op::kUp}, 5, 1},
        {"up inside the page", {Op::kSelect3, Op::kUp}, 1, 2},
        {"page down", {Op::kPageDown}, 6, 1},
        {"page down short of the end moves the highlight down",
         {Op::kPageDown, Op::kPageDown},
         8,
         4},
        {"page down at the end moves the highlight to the last row",
         {Op::kBottom, Op::kUp, Op::kUp, Op::kPageDown},
         8,
         5},
        {"page up at the start moves the highlight to row 1", {Op::kSelect3, Op::kPageUp}, 1, 1},
        {"page up", {Op::kBottom, Op::kPageUp}, 3, 5},
        {"page up short of the start", {Op::kBottom, Op::kPageUp, Op::kPageUp}, 1, 2},
        {"bottom", {Op::kBottom}, 8, 5},
        {"top", {Op::kBottom, Op::kTop}, 1, 1},
        {"up past the page's top",
         {Op::kBottom, Op::kUp, Op::kUp, Op::kUp, Op::kUp, Op::kUp},
         7,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with its own port and state on the first page, so the cases don't
        // depend on their order. They share only the file, which none of them changes.
        RecordingPort port;
        BrowseState state(port);
        state.Refresh(1);
        // Takes the part of the window's event loop: the selection posted by Refresh counts as
        // handled before the first step.
        state.NewSelectionTaken();
        for (Op op : c.ops) {
            // Cleared for each step, so the size checked below counts this step's events alone.
            port.posted.clear();
            switch (op) {
                case Op::kUp:
                    state.ScrollUp();
                    break;
                case Op::kDown:
                    state.ScrollDown();
                    break;
                case Op::kPageUp:
                    state.PageUp();
                    break;
                case Op::kPageDown:
                    state.PageDown();
                    break;
                case Op::kTop:
                    state.ScrollTop();
                    break;
                case Op::kBottom:
                    state.ScrollBottom();
                    break;
                case Op::kSelect3:
                    state.SelectRow(3);
                    break;
                case Op::kSelect5:
                    state.SelectRow(5);
                    break;
            }
            if (op != Op::kSelect3 && op != Op::kSelect5) {
                // Exactly one new selection is posted even when nothing moves, as with up on the
                // file's first row.
                ASSERT_EQ(port.posted.size(), 1u);
                EXPECT_EQ(port.posted[0],
                          std::make_pair(EventKind::NewSelection, int{kBrowseList}));
                state.NewSelectionTaken();
            }
        }
        ASSERT_EQ(state.page().Count(), 5);
        const std::string first = Trim(state.page().Row(1).Field(kArtist));
        EXPECT_EQ(first, Numbered(c.firstSong));
        // The rows must follow on without a gap or a repeat, which shows that songs read in at one
        // edge push out the same number at the other.
        for (int row = 2; row <= 5; ++row)
            EXPECT_EQ(Trim(state.page().Row(row).Field(kArtist)), Numbered(c.firstSong + row - 1));
        EXPECT_EQ(state.selectedRow(), c.selected);
        EXPECT_EQ(port.shownSelected, c.selected);
    }
}

TEST_F(BrowseStateTest, WithFewerSongsThanRowsPageDownGoesToTheLastRowAndNoScrollBar) {
    AddNumbered(3);
    state_.Refresh(1);
    ASSERT_EQ(state_.page().Count(), 3);
    state_.SelectRow(1);
    EXPECT_FALSE(port_.scrollBar);
    // All three songs are already on the page, so nothing is read and only the highlight moves, to
    // the last row that holds a song and not to row 5 of the list.
    state_.PageDown();
    EXPECT_EQ(state_.selectedRow(), 3);
    state_.ScrollDown();
    EXPECT_EQ(state_.selectedRow(), 3);
    state_.PageUp();
    EXPECT_EQ(state_.selectedRow(), 1);
    ASSERT_EQ(state_.page().Count(), 3);
    EXPECT_EQ(NumberOn(1), 1);
}

TEST_F(BrowseStateTest, ChangingTheTabKeepsTheHighlightedSongHighlighted) {
    std::vector<Song> songs;
    const char* artists[] = {"Kinks", "Abba",    "Queen", "Madness",
                             "Blur",  "Genesis", "Yes",   "Cream"};
    const char* titles[] = {"Lola",     "Waterloo", "Innuendo", "Baggy",
                            "Parklife", "Mama",     "Owner",    "Crossroads"};
    const char* albums[] = {"Lola",     "Arrival", "Innuendo", "One Step",
                            "Parklife", "Genesis", "90125",    "Wheels"};
    const char* media[] = {"LP", "CD", "CD", "Other", "Cassette (DBX)", "LP", "CD", "Other"};
    for (int i = 0; i < 8; ++i)
        songs.push_back(MakeSong(artists[i], titles[i], albums[i], media[i], std::to_string(i), 0));
    Add(songs);
    // Only half of the songs fit on a page, so the highlighted one may lie beyond the first page
    // of the next order. Refresh has to look it up and not just keep the row number.
    port_.rows = 4;
    state_.Refresh(1);
    state_.SelectRow(3);  // Cream
    ASSERT_EQ(Highlighted(kArtist), "Cream");
    // The steps build on each other: each starts from the song picked in the one before. Tab 7 has
    // no order of its own and falls back to the artist order.
    struct Step {
        int tab;
        BrowseOrder order;
        int pick;  // the row highlighted before the next step, 0: keep
    } steps[] = {{2, kOrderByTitle, 2},
                 {3, kOrderByAlbum, 4},
                 {4, kOrderByMedia, 1},
                 {1, kOrderByArtist, 0},
                 {7, kOrderByArtist, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tab);
        // Artist and title are noted before Refresh, because the row numbers mean other songs
        // afterwards.
        const std::string artist = Highlighted(kArtist);
        const std::string title = Highlighted(kTitle);
        state_.Refresh(s.tab);
        EXPECT_EQ(state_.activeOrder(), s.order);
        EXPECT_EQ(Highlighted(kArtist), artist);
        EXPECT_EQ(Highlighted(kTitle), title);
        EXPECT_TRUE(state_.samples(s.order).made);
        if (s.pick != 0) state_.SelectRow(s.pick);
    }
    // Forced, on the same tab: the same song again, read afresh.
    const std::string artist = Highlighted(kArtist);
    // The tab is the one already active, so the flag is what asks for a fresh read. Refresh has to
    // clear it, or later calls would be forced too.
    state_.setForce();
    state_.Refresh(1);
    EXPECT_FALSE(state_.force());
    EXPECT_EQ(Highlighted(kArtist), artist);
}

TEST_F(BrowseStateTest, TypeAheadGoesToTheFirstSongStartingWithTheLetterOrAfterIt) {
    std::vector<Song> songs;
    const char* media[] = {"CD",    "cassette (dolby b)", "LP", "Minidisc", "mp3",
                           "Other", "7\" Single",         "CD"};
    for (int i = 0; i < 8; ++i)
        songs.push_back(MakeSong("Artist", "Title " + std::to_string(i), "", media[i], "", 0));
    Add(songs);
    // With three rows the last page is Minidisc, mp3, Other. Whenever the song found is Other the
    // page can't start with it, so it is filled from before and the highlight lands on row 3.
    port_.rows = 3;
    state_.Refresh(4);  // media order: 7" Single, cassette, CD, CD, LP, Minidisc, mp3, Other
    ASSERT_EQ(state_.activeOrder(), kOrderByMedia);
    // The order ignores case, so 'm' and 'M' find the same song and "cassette" sorts before "CD".
    // No medium starts with 'd', so the next one after it comes up, LP. After 'z' nothing follows
    // and the last song is taken.
    struct Case {
        char typed;
        std::string media;  // highlighted afterwards
        int selected;
    } cases[] = {
        {'m', "Minidisc", 1},
        {'M', "Minidisc", 1},
        {'n', "Other", 3},  // Other is the last: the page ends
        {'c', "cassette (dolby b)", 1},
        {'d', "LP", 1},
        {'z', "Other", 3},
        {'7', "7\" Single", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.typed));
        port_.posted.clear();
        // The selection posted by the previous case is marked as handled, so that each letter is
        // seen to post one of its own.
        state_.NewSelectionTaken();
        state_.TypeAhead(c.typed);
        EXPECT_EQ(Highlighted(kMedia), c.media);
        EXPECT_EQ(state_.selectedRow(), c.selected);
        EXPECT_EQ(state_.page().Count(), 3);
        EXPECT_EQ(port_.Count(EventKind::NewSelection), 1);
    }
    // A blank moves nothing.
    const std::string before = Highlighted(kMedia);
    state_.TypeAhead(' ');
    EXPECT_EQ(Highlighted(kMedia), before);
}

TEST_F(BrowseStateTest, TypeAheadBlanksTheOrdersOtherKeyFields) {
    // Equal first fields: the other components decide, and type-ahead blanks them, so the first
    // song of the letter comes up whatever the record buffer held.
    Add({MakeSong("Zed", "Alpha", "", "CD", "", 0), MakeSong("Abe", "Alpha", "", "CD", "", 0),
         MakeSong("Kim", "Alpha", "", "CD", "", 0)});
    // Two rows for three songs: the bottom page shows Kim and Zed, so Abe is off the page and has
    // to be read from the file.
    port_.rows = 2;
    state_.Refresh(2);  // title order: Alpha/Abe, Alpha/Kim, Alpha/Zed
    state_.ScrollBottom();
    ASSERT_EQ(Highlighted(kArtist), "Zed");
    // If the artist "Zed" stayed in the key, the search would start at Alpha/Zed and skip the
    // other two. A blank artist sorts before them all, so it starts at Abe.
    state_.TypeAhead('a');
    EXPECT_EQ(Highlighted(kArtist), "Abe");
    EXPECT_EQ(state_.selectedRow(), 1);
}

TEST_F(BrowseStateTest, DraggingTheThumbToFiftyPutsTheSongAtSampleFiftyOnTopNearM) {
    Add(SpreadArtists());
    port_.rows = 10;
    state_.Refresh(1);
    const KeySamples& samples = state_.samples(kOrderByArtist);
    ASSERT_TRUE(samples.made);
    state_.ScrollDrag(50);
    ASSERT_EQ(state_.page().Count(), 10);
    std::string top = state_.page().Row(1).Field(kArtist);
    // The samples are held in upper case, so the artist is converted before the comparison. The
    // cast to unsigned char is needed because toupper is not defined for negative values.
    for (char& ch : top) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Thumb positions count from 1 and the samples from 0, so thumb 50 belongs to index 49.
    EXPECT_GE(top, samples.samples[49]);
    EXPECT_TRUE(top[0] == 'M' || top[0] == 'N') << top;
    EXPECT_EQ(state_.selectedRow(), 1);
    // The song before the top one sorts below the sample.
    state_.ScrollUp();
    std::string before = state_.page().Row(1).Field(kArtist);
    for (char& ch : before) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_LT(before, samples.samples[49]);

    // The ends of the track post ScrollTop and ScrollBottom instead.
    struct End {
        int thumb;
        EventKind posted;
    } ends[] = {
        {0, EventKind::ScrollTop}, {1, EventKind::ScrollTop}, {100, EventKind::ScrollBottom}};
    for (const End& e : ends) {
        port_.posted.clear();
        state_.ScrollDrag(e.thumb);
        ASSERT_EQ(port_.posted.size(), 1u) << e.thumb;
        EXPECT_EQ(port_.posted[0], std::make_pair(e.posted, int{kBrowseList}));
    }
}

TEST_F(BrowseStateTest, TheThumbFollowsTheHighlightedSong) {
    Add(SpreadArtists());
    port_.rows = 10;
    state_.Refresh(1);
    state_.SelectRow(1);
    EXPECT_TRUE(port_.scrollBar);
    EXPECT_LE(port_.thumb, 2);
    state_.ScrollDrag(50);
    // Selecting the row again makes the state work out the thumb from the highlighted song and
    // pass it to the port.
    state_.SelectRow(1);
    // A small range is allowed because the song found at the sample need not have exactly the
    // sample's value.
    EXPECT_GE(port_.thumb, 49);
    EXPECT_LE(port_.thumb, 52);
    const int middle = port_.thumb;
    state_.SelectRow(10);
    // Ten rows further down the thumb may stay where it is, since neighbouring songs can fall
    // between the same two samples, but it must not go back.
    EXPECT_GE(port_.thumb, middle);
    state_.ScrollBottom();
    state_.SelectRow(state_.selectedRow());
    EXPECT_GE(port_.thumb, 97);
    EXPECT_EQ(port_.thumb, state_.thumb());
    // The thumb is where the samples put the highlighted song.
    EXPECT_EQ(port_.thumb, ThumbForValue(state_.samples(kOrderByArtist), Highlighted(kArtist)));
}

TEST_F(BrowseStateTest, AfterADeleteTheHighlightFallsOnTheSongThatFollowed) {
    AddNumbered(12);
    state_.Refresh(1);
    struct Case {
        int select;       // the row whose song is deleted
        int deleted;      // its song
        int highlighted;  // the song highlighted afterwards
    } cases[] = {
        {3, 3, 4},  // page 1 2 3 4 5
        {1, 1, 2},  // page 1 2 4 5 6
        {5, 7, 6},  // page 2 4 5 6 7: the follower is off the page, the last row stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        // Each case begins at the first song still in the file, so the row numbers above can be
        // worked out from the songs left.
        state_.ScrollTop();
        state_.SelectRow(c.select);
        ASSERT_EQ(NumberOn(c.select), c.deleted);
        // The order of these calls matters. WatchHighlighted fetches the highlighted song so that
        // Delete acts on it, RemoveHighlighted then takes its row off the page, and only after
        // that is the page rebuilt from what is left.
        state_.WatchHighlighted();
        tps::files::Delete(Catalog().file());
        ASSERT_EQ(rt::ErrorCode(), 0);
        state_.RemoveHighlighted();
        state_.RebuildPage(RebuildMode::kNormal);
        EXPECT_EQ(state_.page().Count(), 5);
        EXPECT_EQ(NumberOn(state_.selectedRow()), c.highlighted);
        for (int row = 1; row <= 5; ++row) EXPECT_NE(NumberOn(row), c.deleted);
    }
}

TEST_F(BrowseStateTest, LocateFromRecordHighlightsTheSongOrFallsToTheEnd) {
    AddNumbered(12);
    state_.Refresh(1);
    struct Case {
        std::string artist;
        int highlighted;  // song number
        int selected;
    } cases[] = {{"Artist 07", 7, 1},
                 {"Artist 065", 7, 1},
                 {"Artist 11", 11, 4},
                 {"Zzz", 12, 5},
                 {"", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.artist);
        CatalogRecord record(Catalog().record());
        record.SetArtist(c.artist);
        // The title is also part of the key. Blank, it sorts before the songs' "Song", so the
        // search can't step past the artist asked for.
        record.SetTitle("");
        state_.LocateFromRecord();
        EXPECT_EQ(NumberOn(state_.selectedRow()), c.highlighted);
        EXPECT_EQ(state_.selectedRow(), c.selected);
        EXPECT_EQ(state_.page().Count(), 5);
    }
}

TEST_F(BrowseStateTest, ARecordThatCannotBeReadShowsWarning35AndClosesTheWindow) {
    testing_support::ScriptedMessageBoxScope boxes;
    AddNumbered(12);
    state_.Refresh(1);
    // The last row is highlighted so that the next step down can't be answered from the page and
    // has to read the file.
    state_.SelectRow(5);
    // The thread's instance of the file goes away under the browse: the next read fails.
    tps::files::Close(Catalog().file());
    // The file is already closed, so TearDown must not close it again.
    CatalogUseCount = 0;
    port_.posted.clear();
    // The failed read has to give one message, ask for the window to be closed and mark the state
    // as failed.
    state_.ScrollDown();
    const auto shown = boxes.boxes().shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Record Retrieval Error");
    EXPECT_EQ(shown[0].text,
              "Error: (File Not Open (37)) attempting to access a record from the Cantabox file.  "
              "Returning to previous window.");
    EXPECT_EQ(port_.Count(EventKind::CloseWindow), 1);
    EXPECT_TRUE(state_.failed());
    // Nothing more is read or warned about while the window closes.
    state_.PageDown();
    state_.ComputeKeySamples();
    // Still one message and one close event: a failed state ignores further calls and doesn't warn
    // again for each.
    EXPECT_EQ(boxes.boxes().shown().size(), 1u);
    EXPECT_EQ(port_.Count(EventKind::CloseWindow), 1);
}

TEST_F(BrowseStateTest, CalledToSelectTheFirstPageStartsAtTheSongInTheBuffer) {
    AddNumbered(12);
    CatalogRecord record(Catalog().record());
    record.SetArtist(Numbered(9));
    record.SetTitle("Song");
    // The request has to be set before the first Refresh, which is the one that looks at it.
    state_.setRequest(RequestSelect);
    state_.Refresh(1);
    EXPECT_EQ(NumberOn(state_.selectedRow()), 9);
    // Only four songs run from 9 to 12, so the page also has to be filled with one from before.
    EXPECT_EQ(state_.page().Count(), 5);
    // Any other request starts at the first song.
    RecordingPort port;
    BrowseState plain(port);
    plain.setRequest(RequestChange);
    // The Refresh above read records through the same buffer, so the artist is set again. Song 9
    // is then really on offer, and the second browse still starts at song 1.
    record.SetArtist(Numbered(9));
    plain.Refresh(1);
    EXPECT_EQ(Trim(plain.page().Row(plain.selectedRow()).Field(kArtist)), Numbered(1));
}

TEST_F(BrowseStateTest, KeySamplesOfAnOrderThatBecameEmptyStayAsTheyWere) {
    AddNumbered(6);
    state_.Refresh(1);
    const KeySamples before = state_.samples(kOrderByArtist);
    ASSERT_TRUE(before.made);
    // Starts at the beginning of the key. The loop then reads and deletes song after song until
    // Next reports an error at the end.
    tps::files::Set(Catalog().key(kSongsByArtist));
    for (;;) {
        tps::files::Next(Catalog().file());
        if (rt::ErrorCode() != 0) break;
        tps::files::Delete(Catalog().file());
        ASSERT_EQ(rt::ErrorCode(), 0);
    }
    // With no record left to sample, the old samples are kept whole, and the empty file doesn't
    // count as a failed read.
    state_.ComputeKeySamples();
    EXPECT_EQ(state_.samples(kOrderByArtist).samples, before.samples);
    EXPECT_EQ(state_.samples(kOrderByArtist).first, before.first);
    EXPECT_FALSE(state_.failed());
    // The page built again is empty, with Change and Delete off.
    state_.RebuildPage(RebuildMode::kNormal);
    EXPECT_TRUE(state_.page().Empty());
    EXPECT_EQ(state_.selectedRow(), 0);
    EXPECT_EQ(port_.changeDeleteEnabled, 0);
}

}  // namespace

// A port that counts what a filtered view passes over and gives up after a number of records.
class PassCountingPort : public RecordingPort {
  public:
    // Counts the calls, one for each record that the filter refuses. The number passed in by the
    // view is not used.
    std::uint64_t passed = 0;
    std::uint64_t giveUpAfter = 0;  // 0: never
    bool PassingOver(std::uint64_t) override {
        ++passed;
        // False tells the view to stop looking. With giveUpAfter at 5, the first four refused
        // records give true and the fifth gives false.
        return giveUpAfter == 0 || passed < giveUpAfter;
    }
};

TEST_F(BrowseStateTest, AFilteredBrowseReadsOnlyWhatItsPageAndThumbNeed) {
    AddNumbered(40);
    // Keeps the name bound while the filters that use it are open, and releases it when the test
    // ends.
    rt::BindScope names;
    char wanted[10];
    // Nine characters are copied, without the terminator, and the same length is bound. The blank
    // at the end is padding, as "Artist 20" has to match.
    std::memcpy(wanted, "Artist 2 ", 9);  // Artist 20 to 29
    ASSERT_TRUE(rt::BindText("T:WANTED", wanted, 9));
    // The counts are exact, so a fill that reads the file once more than needed fails here even
    // though its page would be right.
    const struct {
        const char* filter;
        int rows;            // on the first page of 5
        std::uint64_t read;  // records passed over by the first page and its samples
    } cases[] = {
        // Ten match: the page of 5 is full (past 01 to 19), its samples read from each end to
        // the first match (past 40 to 30, then 01 to 19 again).
        {"CBX:ARTIST CONTAINS T:WANTED", 5, 19 + 11 + 19},
        // One matches: the page is not full, so no samples: one pass over the file.
        {"CBX:ARTIST = 'Artist 33'", 1, 39},
        // None: one pass over the file, and nothing more.
        {"CBX:ARTIST = 'Nobody'", 0, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        PassCountingPort port;
        BrowseState state(port);
        // The filter is set before the first Refresh, because that call already reads through it.
        state.view().SetFilter(c.filter);
        state.Refresh(1);
        EXPECT_FALSE(state.failed());
        EXPECT_EQ(state.page().Count(), c.rows);
        EXPECT_EQ(port.passed, c.read);
        // The bar depends on a full page: with one match or none there are no samples to place a
        // thumb by.
        EXPECT_EQ(port.scrollBar, c.rows == 5);
        state.view().Close();
    }
}

TEST_F(BrowseStateTest, AFilteredFillGivenUpKeepsWhatItFound) {
    AddNumbered(40);
    PassCountingPort port;
    // Song 07 is the fifth one refused and ends the search, so song 40 is never reached although
    // it matches.
    port.giveUpAfter = 5;  // Artist 01 and 02 match, 03 to 07 are refused
    BrowseState state(port);
    state.view().SetFilter("CBX:ARTIST <= 'Artist 02' OR CBX:ARTIST = 'Artist 40'");
    state.Refresh(1);
    // Giving up is not a read error: the two songs found stay on the page, and the browse can go
    // on.
    EXPECT_FALSE(state.failed());
    ASSERT_EQ(state.page().Count(), 2);
    EXPECT_EQ(NumberOnOf(state, 1), 1);
    EXPECT_EQ(NumberOnOf(state, 2), 2);
    state.view().Close();
}
