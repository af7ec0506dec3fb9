// The report runtime without a window system: bands placed in the detail area, a page ended by
// the band that no longer fits, header and footer on every page, clipping of bands with a
// declared height, values by their pictures, page images in a folder of the report's own that
// closing removes, the page list's 80-character entries, and printing's outcomes.
#include "runtime/report.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/wait.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "runtime/message_box.h"
#include "runtime/run_token.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/fake_report_backend.h"
#include "tests/support/fatal_trap.h"
#include "tests/support/scripted_message_boxes.h"

namespace {

using testing_support::CatalogLikeLayout;

// SetUp files the fake layout under this name and the tests build their reports with it. The fatal
// messages checked in MisuseIsAFatalReport quote it too.
constexpr const char* kName = "TEST$REPORT";

// Gives the tests a fake backend with one layout, scripted message boxes, a private temporary
// folder and the variables the layout's controls show. A test normally sets or lets PrintSongs set
// the variables, prints bands, and then reads back what the backend recorded or what the preview
// queue lists. Reports are locals of the test bodies, so they are gone before TearDown restores
// TMPDIR and before these members are destroyed.
class ReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may not survive a change to the environment.
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) savedTmp_ = old;
        ::setenv("TMPDIR", tmp_.path().c_str(), 1);
        fake().layouts[kName] = CatalogLikeLayout();
        // The text variables are fixed-width and blank padded, with no terminator, so they start
        // as all blanks.
        std::memset(artist_, ' ', sizeof artist_);
        std::memset(number_, ' ', sizeof number_);
    }
    void TearDown() override {
        // An empty savedTmp_ stands for a TMPDIR that was not set, and the variable is then
        // removed instead of being set to an empty string.
        if (savedTmp_.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", savedTmp_.c_str(), 1);
    }

    testing_support::FakeReportBackend& fake() { return scope_.backend(); }

    // Binds the layout's three variable controls to the fixture's buffers, one use per control; a
    // different number is a fatal report. The uses refer to the variables themselves, so a value
    // assigned after the report is constructed still shows up in the next band printed.
    std::vector<rt::UseVariable> Uses() {
        return {rt::UseText(artist_, sizeof artist_), rt::UseText(number_, sizeof number_),
                rt::UseLong(&date_)};
    }

    // Prints `songs` songs (field band, notes band) and ends the page.
    void PrintSongs(rt::Report& report, int songs) {
        // The buffers are refilled before the two bands are printed, since a band takes the values
        // of that moment. Blanking first removes the tail of a longer earlier name. The longest
        // name used here, "Artist99", has 8 characters and fits the 20 bytes.
        for (int i = 0; i < songs; ++i) {
            const std::string artist = "Artist" + std::to_string(i);
            std::memset(artist_, ' ', sizeof artist_);
            std::memcpy(artist_, artist.data(), artist.size());
            date_ = 72687 + i;
            report.PrintBand(1);
            report.PrintBand(2);
        }
        report.EndPage();
    }

    // Reads the preview queue back as file names. Records are numbered from 1, and Get copies one
    // into pages_.entry, so that buffer holds the last record afterwards; a test that wants
    // another must Get it again.
    std::vector<std::string> Entries() {
        std::vector<std::string> names;
        for (std::size_t i = 1; i <= pages_.Records(); ++i) {
            pages_.Get(i);
            names.push_back(rt::PageImageName(pages_.entry));
        }
        return names;
    }

    // Returns the first text on the page that matches exactly, or null. The pointer leads into the
    // caller's vector and is good just as long as that page is left unchanged.
    static const rt::PageText* Find(const std::vector<rt::PageText>& texts,
                                    const std::string& text) {
        for (const rt::PageText& t : texts)
            if (t.text == text) return &t;
        return nullptr;
    }

    testing_support::TempDir tmp_;
    std::string savedTmp_;
    testing_support::FakeReportBackendScope scope_;
    testing_support::ScriptedMessageBoxScope boxes_;
    char artist_[20];
    char number_[10];
    std::int32_t date_ = 0;
    rt::PageImageQueue pages_;
};

TEST_F(ReportTest, ABandThatNoLongerFitsEndsThePage) {
    // 521 + 31 thousandths a song in 7000: twelve songs fill a page.
    const struct {
        // Twelve songs take 12 * 552 = 6624, and the thirteenth's field band would end at 6624 +
        // 521 = 7145, past 7000, so it opens page two. A hundred songs are eight pages of 12 and a
        // ninth with 4.
        int songs;
        std::size_t pages;
    } cases[] = {{1, 1}, {12, 1}, {13, 2}, {24, 2}, {25, 3}, {100, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.songs);
        rt::Report report(kName, Uses());
        report.Open();
        report.SetPreview(pages_);
        // The queue and the fake backend belong to the fixture and outlive the report of one case,
        // so both are emptied before the next count is compared.
        pages_.Free();
        fake().pages.clear();
        PrintSongs(report, c.songs);
        EXPECT_EQ(report.Pages(), c.pages);
        EXPECT_EQ(pages_.Records(), c.pages);
        EXPECT_EQ(fake().pages.size(), c.pages);
    }
}

TEST_F(ReportTest, EveryPageCarriesHeaderAndFooterAndItsBandsOneBelowTheOther) {
    rt::Report report(kName, Uses());
    report.Open();
    // Thirteen songs are the fewest that reach a second page, so header and footer can be checked
    // on a full page and on a nearly empty one.
    PrintSongs(report, 13);
    ASSERT_EQ(fake().pages.size(), 2u);
    for (const auto& page : fake().pages) {
        EXPECT_EQ(std::count_if(page.begin(), page.end(),
                                [](const rt::PageText& t) { return t.text == "Songs By Artist"; }),
                  1);
        const rt::PageText* title = Find(page, "Songs By Artist");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(std::tie(title->x, title->y, title->width, title->height),
                  std::make_tuple(1104, 1104, 5729, 208));
        EXPECT_EQ(title->align, rt::ReportAlign::kCenter);
        EXPECT_EQ(title->weight, 700);
        const rt::PageText* mark = Find(page, "end of page");
        ASSERT_NE(mark, nullptr);
        // The footer starts where the detail area ends: 2000 + 7000 = 9000.
        EXPECT_EQ(std::tie(mark->x, mark->y), std::make_tuple(1000, 9000));
    }
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        // Songs 0 to 11 are on the first page and song 12 is on the second, where the offset
        // starts over.
        const auto& page = fake().pages[i < 12 ? 0 : 1];
        const rt::PageText* artist = Find(page, "Artist" + std::to_string(i));
        ASSERT_NE(artist, nullptr);
        EXPECT_EQ(artist->x, 1104);
        // Detail top, plus 552 for each song above on the same page, plus the control's own offset
        // of 104. Song 5 gives 2000 + 2760 + 104 = 4864, and song 12 is back at 2104.
        EXPECT_EQ(artist->y, 2000 + (i % 12) * 552 + 104);
        EXPECT_EQ(artist->font, "Arial");
        EXPECT_EQ(artist->points, 10);
        EXPECT_EQ(artist->weight, 400);
        EXPECT_FALSE(artist->clip);  // its band has no height of its own
    }
}

TEST_F(ReportTest, ABandWithADeclaredHeightClipsItsControlsToIt) {
    rt::Report report(kName, Uses());
    report.Open();
    PrintSongs(report, 2);
    const auto& page = fake().pages.at(0);
    std::vector<const rt::PageText*> boxes;
    for (const rt::PageText& t : page)
        if (t.text == "never shown whole") boxes.push_back(&t);
    ASSERT_EQ(boxes.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const rt::PageText& box = *boxes[static_cast<std::size_t>(i)];
        EXPECT_TRUE(box.clip);
        EXPECT_TRUE(box.wrap);
        // The clip rectangle is the notes band itself, just under the song's 521-high field band:
        // it starts at 2521 for the first song and at 3073 for the second, and is 31 high.
        EXPECT_EQ(std::tie(box.clip_x, box.clip_y, box.clip_width, box.clip_height),
                  std::make_tuple(1000, 2000 + i * 552 + 521, 6000, 31));
        // The control keeps its own height; the clip rectangle alone limits what is seen of it.
        EXPECT_EQ(box.height, 4000);
    }
    // The header's declared 1000 clips its texts too.
    EXPECT_TRUE(Find(page, "Songs By Artist")->clip);
}

TEST_F(ReportTest, ValuesAreShownByTheirPictures) {
    rt::Report report(kName, Uses());
    report.Open();
    std::memcpy(artist_, "Abba", 4);
    std::memcpy(number_, "0012", 4);
    date_ = 72687;
    report.PrintBand(1);
    date_ = 0;  // no date: nothing printed for it
    // "Zappa" is longer than "Abba", so it covers the old name completely without blanking the
    // buffer first. Finding both names on the page shows that values are taken when a band is
    // printed, not when the page ends.
    std::memcpy(artist_, "Zappa", 5);
    report.PrintBand(1);
    report.EndPage();
    const auto& page = fake().pages.at(0);
    EXPECT_NE(Find(page, "Abba"), nullptr);
    EXPECT_NE(Find(page, "0012"), nullptr);
    ASSERT_NE(Find(page, "1/01/2000"), nullptr);
    // The first band's date lies at 2000 + 104, which ties the text found to that band and not to
    // the second.
    EXPECT_EQ(Find(page, "1/01/2000")->y, 2104);
    // The second band's date is absent, its artist there.
    ASSERT_NE(Find(page, "Zappa"), nullptr);
    int dates = 0;
    // Adds 1 for a text containing the year, so a date printed for the zero value in that form
    // would raise the count to 2.
    for (const rt::PageText& t : page) dates += t.text.find("/2000") != std::string::npos;
    EXPECT_EQ(dates, 1);
}

TEST_F(ReportTest, PagesAreListedInEightyCharacterEntriesAndClosingRemovesThem) {
    {
        rt::Report report(kName, Uses());
        report.Open();
        report.SetPreview(pages_);
        // Thirty songs make pages of 12, 12 and 6.
        PrintSongs(report, 30);
        const std::vector<std::string> names = Entries();
        ASSERT_EQ(names.size(), 3u);
        EXPECT_EQ(names, fake().files);
        // Entries left the last record in the entry buffer, so the first is fetched again before
        // its padding is examined.
        pages_.Get(1);
        EXPECT_EQ(pages_.entry.name[79], ' ');  // blank padded, no terminator
        // The folder is remembered before closing, so that its removal can be checked as well as
        // that of the images.
        const std::filesystem::path folder = std::filesystem::path(names[0]).parent_path();
        EXPECT_EQ(folder.parent_path(), std::filesystem::path(tmp_.path()));
        for (const std::string& name : names) EXPECT_TRUE(std::filesystem::exists(name));
        report.Close();
        EXPECT_FALSE(std::filesystem::exists(folder));
        EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));
        // It opens again with a folder of its own.
        report.Open();
        PrintSongs(report, 1);
        // The page count starts again at 1 after reopening, rather than going on from the three
        // pages before.
        EXPECT_EQ(report.Pages(), 1u);
    }
    // The report that goes without closing takes its folder along.
    EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));
}

TEST_F(ReportTest, ATemporaryFolderTooDeepForTheListGoesUnderTmp) {
    // The slash and 70 letters make 71 characters, and "/cbx-report-" adds 12. That is 83 before
    // the temporary path and the image's own name are counted, too long for an 80-character entry.
    const std::string deep = tmp_.path() + "/" + std::string(70, 'd');
    std::filesystem::create_directories(deep);
    ::setenv("TMPDIR", deep.c_str(), 1);
    rt::Report report(kName, Uses());
    report.Open();
    report.SetPreview(pages_);
    PrintSongs(report, 1);
    const std::vector<std::string> names = Entries();
    ASSERT_EQ(names.size(), 1u);
    // rfind with position 0 tests for a prefix: it yields 0 if the name begins with the text and
    // npos otherwise.
    EXPECT_EQ(names[0].rfind("/tmp/cbx-report-", 0), 0u) << names[0];
    EXPECT_LE(names[0].size(), rt::kPageImageNameSize);
    EXPECT_TRUE(std::filesystem::exists(names[0]));
    report.Close();
    EXPECT_FALSE(std::filesystem::exists(names[0]));
}

TEST_F(ReportTest, PrintingGivesTheRunTokenUpAndSaysWhereAPdfWent) {
    struct Case {
        rt::PrintOutcome outcome;
        bool printed;
        std::string message;  // empty: no box
    };
    const Case cases[] = {
        {{rt::PrintOutcome::Kind::kPrinted, {}, {}}, true, ""},
        {{rt::PrintOutcome::Kind::kSavedAsPdf, "/home/u/Documents/Songs By Artist.pdf", {}},
         true,
         "The report was saved as a PDF file:\n/home/u/Documents/Songs By Artist.pdf"},
        {{rt::PrintOutcome::Kind::kFailed, {}, "the printer is out of paper"},
         false,
         "The report could not be printed.\nthe printer is out of paper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Boxes, jobs and the outcome live in the fixture, so they are reset here for the case at
        // hand.
        boxes_.boxes().Forget();
        fake().outcome = c.outcome;
        fake().jobs.clear();
        rt::Report report(kName, Uses());
        report.Open();
        PrintSongs(report, 13);
        // The token is taken here as a running program would hold it. PrintStoredPages has to give
        // it up while the backend prints and hold it again on return.
        rt::AcquireRunToken();
        EXPECT_EQ(report.PrintStoredPages(), c.printed);
        // Read before the release below, which would change the answer. Releasing ahead of the
        // checks means a failed ASSERT cannot leave the token held for later tests.
        const bool heldAfter = rt::HoldsRunToken();
        rt::ReleaseRunToken();
        EXPECT_FALSE(fake().tokenHeldWhilePrinting);
        EXPECT_TRUE(heldAfter);
        ASSERT_EQ(fake().jobs.size(), 1u);
        EXPECT_EQ(fake().jobs[0].title, "Songs By Artist");
        // The job must carry both page images in the order they were written, which is why the
        // list of files is emptied at the end of each case.
        EXPECT_EQ(fake().jobs[0].pages, fake().files);
        const auto shown = boxes_.boxes().shown();
        if (c.message.empty()) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, c.message);
            EXPECT_EQ(shown[0].caption, "Songs By Artist");
        }
        fake().files.clear();
    }
}

TEST_F(ReportTest, PagesThatCannotBeWrittenAreReportedOnceAndStillCounted) {
    fake().failWrites = true;
    rt::Report report(kName, Uses());
    report.Open();
    report.SetPreview(pages_);
    PrintSongs(report, 30);
    // The three pages all fail to be written, yet they are counted and listed, and one box stands
    // for all three failures.
    EXPECT_EQ(report.Pages(), 3u);
    EXPECT_EQ(pages_.Records(), 3u);
    const auto shown = boxes_.boxes().shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "The report's pages cannot be kept for the preview.\nthe disk is full");
}

TEST_F(ReportTest, ABandTallerThanTheDetailAreaTakesAPageOfItsOwn) {
    rt::ReportLayout layout = CatalogLikeLayout();
    // 8000 exceeds the 7000 of the detail area, so this band cannot fit even on an empty page. It
    // must still be placed there, and the next song's fields then need a new page: two pages a
    // song, six for three songs.
    layout.bands[2].height = 8000;
    fake().layouts[kName] = layout;
    rt::Report report(kName, Uses());
    report.Open();
    PrintSongs(report, 3);
    // Song 1's fields, then its tall notes band alone, and so on.
    EXPECT_EQ(report.Pages(), 6u);
}

TEST_F(ReportTest, EndingAPageThatIsNotBegunMakesNoPage) {
    rt::Report report(kName, Uses());
    report.Open();
    // No band has been printed yet, so there is no page to end. The later EndPage is the same
    // case, because PrintSongs has already ended its page.
    report.EndPage();
    PrintSongs(report, 12);
    report.EndPage();
    EXPECT_EQ(report.Pages(), 1u);
}

TEST_F(ReportTest, MisuseIsAFatalReport) {
    // While the trap exists, a fatal report arrives as a FatalReported exception, which lets the
    // loop check its text and go on to the next case.
    testing_support::FatalTrap trap;
    const struct {
        const char* what;
        // Construction is put off into a function because the first three cases fail in the
        // constructor itself, which has to happen inside the try block.
        std::function<void()> run;
        std::string text;
    } cases[] = {
        {"missing layout", [&] { rt::Report("NONE$REPORT", Uses()); },
         "report layout NONE$REPORT: no layout file"},
        {"too few uses", [&] { rt::Report(kName, {rt::UseLong(&date_)}); },
         "report layout TEST$REPORT: more controls show variables than the 1 given"},
        {"too many uses",
         [&] {
             auto uses = Uses();
             uses.push_back(rt::UseLong(&date_));
             rt::Report(kName, uses);
         },
         "report layout TEST$REPORT: 3 controls show variables, 4 given"},
        {"band before open", [&] { rt::Report(kName, Uses()).PrintBand(1); },
         "report TEST$REPORT: PrintBand before it was opened"},
        {"no such band",
         [&] {
             rt::Report report(kName, Uses());
             // Opened first, so that the band number is the one thing wrong.
             report.Open();
             report.PrintBand(4);
         },
         "report TEST$REPORT has no band 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.run();
            ADD_FAILURE() << "no fatal report";
        } catch (const testing_support::FatalReported& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

}  // namespace

namespace {

// The page images' folder of a report that the program did not close, after the program ended
// through `mode`; empty when the helper did not say.
std::string FolderLeftBy(const std::string& tmp, const std::string& mode, int& status) {
    // The output file lies in the folder under test, so it is removed before returning; otherwise
    // the caller's check that the folder is empty would fail.
    const std::string out = tmp + "/out.txt";
    // TMPDIR is set for the helper alone and leaves this process's environment as it was. The
    // helper's first output line is taken as the folder's name.
    const std::string command = "TMPDIR='" + tmp + "' " + CANTABOX_HELPER_DIR +
                                "/report_exit_helper " + mode + " > '" + out + "' 2>/dev/null";
    status = std::system(command.c_str());
    std::ifstream in(out);
    std::string folder;
    std::getline(in, folder);
    std::filesystem::remove(out);
    return folder;
}

TEST(ReportExitTest, TheProgramsEndRemovesThePageImagesOfReportsLeftOpen) {
    for (const char* mode : {"exit", "fatal"}) {
        SCOPED_TRACE(mode);
        testing_support::TempDir tmp;
        int status = 0;
        const std::string folder = FolderLeftBy(tmp.path(), mode, status);
        // std::system returns a wait status, from which WEXITSTATUS takes the exit code: 2 after a
        // fatal report, 0 after a normal exit.
        EXPECT_EQ(WEXITSTATUS(status), std::string(mode) == "fatal" ? 2 : 0);
        // Without this check a helper that printed nothing would pass the existence test below,
        // since an empty path does not exist.
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.rfind(tmp.path() + "/cbx-report-", 0), 0u) << folder;
        EXPECT_FALSE(std::filesystem::exists(folder));
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    }
}

}  // namespace
