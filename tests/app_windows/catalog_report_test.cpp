// The catalog reports on the real Qt backend: how many records each timer event lays out, the
// percentage shown, and every way a report ends (preview, Cancel, an empty catalog, records
// added after the count), each leaving no temporary file behind.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <mutex>

#include "app/catalog_reports.h"
#include "runtime/run_token.h"
#include "runtime/window.h"
#include "tests/app_windows/support/report_fixture.h"

namespace {

using testing_support::AddCatalogSongs;
using testing_support::NumberedSongs;

constexpr std::size_t kReportStack = 50000;

class CatalogReportTest : public testing_support::ReportFixture {
  protected:
    void SetUp() override {
        ReportFixture::SetUp();
        cantabox::SetReportTickObserver([this](int laidOut) {
            std::lock_guard<std::mutex> lock(mutex_);
            ticks_.push_back(laidOut);
            if (on_tick_) on_tick_(static_cast<int>(ticks_.size()));
        });
    }
    void TearDown() override {
        cantabox::SetReportTickObserver({});
        ReportFixture::TearDown();
    }

    std::vector<int> Ticks() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ticks_;
    }

    std::string Zone(int thread, int zone) {
        return inner_->StatusZone(rt::CurrentWindowOf(thread), zone);
    }

    // What a finished run leaves: no temporary file, no box unless asked for.
    void ExpectNothingLeft() {
        EXPECT_TRUE(FilesIn("tmp").empty()) << FilesIn("tmp").front();
        EXPECT_FALSE(std::filesystem::exists(Documents()));
    }

    std::mutex mutex_;
    std::vector<int> ticks_;
    std::function<void(int)> on_tick_;
};

TEST_F(CatalogReportTest, OneRecordIsLaidOutByTheFirstTimerEventOnOnePage) {
    ASSERT_EQ(AddCatalogSongs(NumberedSongs(1)), 0);
    const int thread = rt::Start(cantabox::PrintSongsByArtist, kReportStack);
    ASSERT_TRUE(WaitForPreview(thread));
    EXPECT_EQ(Ticks(), std::vector<int>{1});
    EXPECT_EQ(Zone(thread, 4), "Page 1 of 1");
    // The progress window stays open behind the preview, its timer paused.
    EXPECT_TRUE(spy().MadeWindow("PRINTCBX:SONGSBYARTIST$PROGRESSWINDOW"));
    EXPECT_EQ(FilesIn("tmp").size(), 2u);  // the report's folder and its one page
    Choose(thread, "Cancel");
    ASSERT_TRUE(WaitForAllEnded());
    EXPECT_EQ(Ticks(), std::vector<int>{1});
    EXPECT_TRUE(boxes().shown().empty());
    ExpectNothingLeft();
}

TEST_F(CatalogReportTest, TwoHundredFiftyRecordsTakeTenTimerEventsOfTwentyFive) {
    ASSERT_EQ(AddCatalogSongs(NumberedSongs(250)), 0);
    const int thread = rt::Start(cantabox::PrintSongsByTitle, kReportStack);
    ASSERT_TRUE(WaitForPreview(thread));
    EXPECT_EQ(Ticks(), std::vector<int>(10, 25));
    // A dozen songs a page: the notes band takes its own 31 thousandths, not its text box's.
    EXPECT_EQ(Zone(thread, 4), "Page 1 of 21");
    Choose(thread, "Cancel");
    ASSERT_TRUE(WaitForAllEnded());
    ExpectNothingLeft();
}

TEST_F(CatalogReportTest, ThreeRecordsShowZeroThenThirtyThreeSixtySixAndOneHundredPercent) {
    ASSERT_EQ(AddCatalogSongs(NumberedSongs(3)), 0);
    const int thread = rt::Start(cantabox::PrintSongsByAlbum, kReportStack);
    ASSERT_TRUE(WaitForPreview(thread));
    const std::vector<std::string> expected = {"0% Completed", "33% Completed", "66% Completed",
                                               "100% Completed"};
    EXPECT_EQ(spy().Texts(3), expected);
    EXPECT_EQ(spy().Texts(0), std::vector<std::string>{"Generating Report"});
    EXPECT_EQ(spy().Texts(2), std::vector<std::string>{""});
    Choose(thread, "Cancel");
    ASSERT_TRUE(WaitForAllEnded());
    ExpectNothingLeft();
}

TEST_F(CatalogReportTest, CancelDuringTheLayoutShowsNoPreviewAndClosesTheFile) {
    ASSERT_EQ(AddCatalogSongs(NumberedSongs(2000)), 0);
    const int thread = rt::Start(cantabox::PrintSongsByMedia, kReportStack);
    ASSERT_TRUE(WaitFor([this] { return Ticks().size() >= 2; }));
    auto* cancel =
        qobject_cast<QPushButton*>(rt::qt::ControlWidget(rt::CurrentWindowOf(thread), 4));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(WaitForAllEnded());
    EXPECT_LT(Ticks().size(), 80u);
    EXPECT_FALSE(spy().MadeWindow("REPORTPREVIEW$PREVIEWWINDOW"));
    EXPECT_TRUE(boxes().shown().empty());
    ExpectNothingLeft();
    // No instance of the catalog is left open: it opens denying all others.
    rt::RunTokenHolder token;  // the test's own engine calls, on the GUI thread
    cantabox::CatalogDeclaration alone;
    tps::files::Open(alone.file(), 0x12);
    EXPECT_EQ(rt::ErrorCode(), 0);
    tps::files::Close(alone.file());
}

TEST_F(CatalogReportTest, ClosingTheProgressWindowEndsLikeCancel) {
    ASSERT_EQ(AddCatalogSongs(NumberedSongs(2000)), 0);
    const int thread = rt::Start(cantabox::PrintSongsByArtist, kReportStack);
    ASSERT_TRUE(WaitFor([this] { return Ticks().size() >= 1; }));
    QWidget* progress = rt::qt::WindowWidget(rt::CurrentWindowOf(thread));
    ASSERT_NE(progress, nullptr);
    progress->close();
    ASSERT_TRUE(WaitForAllEnded());
    EXPECT_FALSE(spy().MadeWindow("REPORTPREVIEW$PREVIEWWINDOW"));
    ExpectNothingLeft();
}

TEST_F(CatalogReportTest, AnEmptyCatalogEndsWithNoPreviewAndNoMessage) {
    const int thread = rt::Start(cantabox::PrintSongsByArtist, kReportStack);
    ASSERT_NE(thread, 0);
    ASSERT_TRUE(WaitForAllEnded());
    EXPECT_TRUE(Ticks().empty());
    EXPECT_FALSE(spy().MadeWindow("REPORTPREVIEW$PREVIEWWINDOW"));
    EXPECT_TRUE(boxes().shown().empty());
    EXPECT_TRUE(std::filesystem::exists("CANTABOX.TPS"));  // made on first use, as always
    ExpectNothingLeft();
}

TEST_F(CatalogReportTest, RecordsAddedAfterTheCountKeepThePercentageAtOneHundred) {
    ASSERT_EQ(AddCatalogSongs(NumberedSongs(30, "Early")), 0);
    on_tick_ = [](int tick) {
        // Another instance of the file adds songs that sort after all the others.
        if (tick == 1) {
            EXPECT_EQ(AddCatalogSongs(NumberedSongs(40, "Late")), 0);
        }
    };
    const int thread = rt::Start(cantabox::PrintSongsByArtist, kReportStack);
    ASSERT_TRUE(WaitForPreview(thread));
    const std::vector<std::string> texts = spy().Texts(3);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "100% Completed");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "100% Completed"), 1);
    int laidOut = 0;
    for (int n : Ticks()) laidOut += n;
    EXPECT_EQ(laidOut, 70);
    EXPECT_EQ(Zone(thread, 4), "Page 1 of 6");
    Choose(thread, "Cancel");
    ASSERT_TRUE(WaitForAllEnded());
    ExpectNothingLeft();
}

}  // namespace
