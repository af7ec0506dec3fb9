// The report preview's states on the real Qt backend, as a table: pages shown in single,
// facing and zoomed display, the status zones, the texts of the Zoom and Facing items and which
// items are enabled after each series of menu choices, keys, clicks on pages and jumps; and what
// the preview answers when it ends.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QSpinBox>
#include <QTest>
#include <atomic>
#include <map>
#include <set>
#include <sstream>

#include "app/call_parameters.h"
#include "app/report_preview.h"
#include "runtime/qt/page_image.h"
#include "tests/app_windows/support/report_fixture.h"

namespace {

// Fields of the preview window.
constexpr int kZoomItem = -3;
// These negative numbers are passed to Disabled() and, for Zoom and Facing, to Text(), just as the
// positive numbers of images and regions are.
constexpr int kPreviousItem = -4;
constexpr int kNextItem = -5;
constexpr int kFacingItem = -7;
// The values index kImageOf and kRegionOf, so the order here and in both arrays must change
// together.
enum Place { kLeft, kRight, kSingle, kZoom };
constexpr int kImageOf[] = {2, 5, 8, 10};
// The 0 for kZoom means that the place has no click region; the test skips the region check for
// it, and no step clicks there.
constexpr int kRegionOf[] = {3, 6, 9, 0};

// The cases fill this by position, so a new member in the middle shifts every row. With a non-zero
// response only that answer is checked, which is why those rows leave the texts, `disabled` and
// `shown` empty.
struct PreviewCase {
    const char* name;
    int pages;
    std::vector<std::string> steps;  // "Next Page", "Facing Pages", "click left", "key PageUp",
                                     // "jump 6", "jump cancel", "close box", "Print" ...
    std::string zone2, zone3, zone4;
    std::string zoomText, zoomStatus, facingText;
    // Checked both ways: an item missing from the set must be enabled. One page in facing display
    // lists Previous and Next, so Facing itself must still be usable there.
    std::set<int> disabled;      // of Previous, Next and Facing
    std::map<Place, int> shown;  // the places shown and their pages; the others hidden
    int response = 0;            // when it has ended: CallResponse; 0: still open
};

const char* const kZoomIn = "Zoom in on a page of this report";

// The facing cases fix the pairing: page 1 stands alone on the right, then even pages are left and
// odd ones right. So 4 of 10 shows 4 and 5, and 2 of 2 stands alone on the left. Going back to
// single display from the pair 6 and 7 shows 7, while a click on the left page of 4 and 5 zooms on
// 4.
const PreviewCase kCases[] = {
    {"OnePage",
     1,
     {},
     "",
     "Single Page",
     "Page 1 of 1",
     "&Zoom In",
     kZoomIn,
     "&Facing Pages",
     {kPreviousItem, kNextItem, kFacingItem},
     {{kSingle, 1}}},
    {"OnePageZoomed",
     1,
     {"Zoom In"},
     "ZOOM",
     "Single Page",
     "Page 1 of 1",
     "&Zoom Out",
     "Zoom out to full page mode",
     "&Facing Pages",
     {kPreviousItem, kNextItem, kFacingItem},
     {{kZoom, 1}}},
    {"OnePageZoomedOutThenFacing",
     1,
     {"Zoom In", "Zoom Out", "Facing Pages"},
     "",
     "Facing Pages",
     "Page 1 of 1",
     "&Zoom In",
     kZoomIn,
     "&Single Pages",
     {kPreviousItem, kNextItem},
     {{kRight, 1}}},
    {"TwoPagesFacing",
     2,
     {"Facing Pages"},
     "",
     "Facing Pages",
     "Page 1 of 2",
     "&Zoom In",
     kZoomIn,
     "&Single Pages",
     {kPreviousItem},
     {{kRight, 1}}},
    {"TwoPagesFacingNext",
     2,
     {"Facing Pages", "Next Page"},
     "",
     "Facing Pages",
     "Page 2 of 2",
     "&Zoom In",
     kZoomIn,
     "&Single Pages",
     {kNextItem},
     {{kLeft, 2}}},
    {"TenPagesFacingFromPageFour",
     10,
     {"Next Page", "Next Page", "Next Page", "Facing Pages"},
     "",
     "Facing Pages",
     "Pages 4 and 5 of 10",
     "&Zoom In",
     kZoomIn,
     "&Single Pages",
     {},
     {{kLeft, 4}, {kRight, 5}}},
    {"SevenPagesFacingOnPageSix",
     7,
     {"jump 6", "Facing Pages"},
     "",
     "Facing Pages",
     "Pages 6 and 7 of 7",
     "&Zoom In",
     kZoomIn,
     "&Single Pages",
     {kNextItem},
     {{kLeft, 6}, {kRight, 7}}},
    {"SevenPagesBackToSingleShowsPageSeven",
     7,
     {"jump 6", "Facing Pages", "Single Pages"},
     "",
     "Single Page",
     "Page 7 of 7",
     "&Zoom In",
     kZoomIn,
     "&Facing Pages",
     {kNextItem},
     {{kSingle, 7}}},
    {"ClickOnTheLeftPageZoomsOnIt",
     10,
     {"Next Page", "Next Page", "Next Page", "Facing Pages", "click left"},
     "ZOOM",
     "Single Page",
     "Page 4 of 10",
     "&Zoom Out",
     "Zoom out to facing page mode",
     "&Single Pages",
     {kFacingItem},
     {{kZoom, 4}}},
    {"ZoomOutReturnsToThePairThatHoldsIt",
     10,
     {"Next Page", "Next Page", "Next Page", "Facing Pages", "click left", "Zoom Out"},
     "",
     "Facing Pages",
     "Pages 4 and 5 of 10",
     "&Zoom In",
     kZoomIn,
     "&Single Pages",
     {},
     {{kLeft, 4}, {kRight, 5}}},
    {"ClickOnTheSinglePageZoomsOnIt",
     3,
     {"Next Page", "click single"},
     "ZOOM",
     "Single Page",
     "Page 2 of 3",
     "&Zoom Out",
     "Zoom out to full page mode",
     "&Facing Pages",
     {kFacingItem},
     {{kZoom, 2}}},
    {"PageUpOnPageOneDoesNothing",
     3,
     {"key PageUp"},
     "",
     "Single Page",
     "Page 1 of 3",
     "&Zoom In",
     kZoomIn,
     "&Facing Pages",
     {kPreviousItem},
     {{kSingle, 1}}},
    {"PageDownAndPageUpTurnPages",
     3,
     {"key PageDown", "key PageDown", "key PageUp"},
     "",
     "Single Page",
     "Page 2 of 3",
     "&Zoom In",
     kZoomIn,
     "&Facing Pages",
     {},
     {{kSingle, 2}}},
    {"PageDownInFacingPagesTurnsAPair",
     5,
     {"Facing Pages", "key PageDown", "key PageDown"},
     "",
     "Facing Pages",
     "Pages 4 and 5 of 5",
     "&Zoom In",
     kZoomIn,
     "&Single Pages",
     {kNextItem},
     {{kLeft, 4}, {kRight, 5}}},
    {"AJumpCancelledKeepsThePage",
     4,
     {"Next Page", "jump cancel"},
     "",
     "Single Page",
     "Page 2 of 4",
     "&Zoom In",
     kZoomIn,
     "&Facing Pages",
     {},
     {{kSingle, 2}}},
    {"JumpToTheLastPage",
     40000,
     {"jump 40000"},
     "",
     "Single Page",
     "Page 40000 of 40000",
     "&Zoom In",
     kZoomIn,
     "&Facing Pages",
     {kNextItem},
     {{kSingle, 40000}}},
    {"PrintAnswersCompleted", 2, {"Print"}, "", "", "", "", "", "", {}, {}, 1},
    {"CancelAnswersCancelled", 2, {"Cancel"}, "", "", "", "", "", "", {}, {}, 2},
    {"TheCloseBoxIsCancel", 2, {"close box"}, "", "", "", "", "", "", {}, {}, 2},
};

// A test calls MakePages, StartPreview and WaitForPreview in that order, then Step for each entry.
// The answer in response_ is read after WaitForAllEnded, when the started procedure has stored it.
class ReportPreviewTest : public testing_support::ReportFixture,
                          public ::testing::WithParamInterface<PreviewCase> {
  protected:
    // Page images of `count` pages; only the first few are real pictures (the preview reads a
    // page only when it shows it), the names of the others point at the last of them.
    void MakePages(int count) {
        names_.clear();
        for (int page = 1; page <= count; ++page) {
            const std::string file = dir_->file("page-" + std::to_string(page) + ".pic");
            // With 40000 pages this writes 13 files: 1 to 12 and 40000. Pages 13 to 39999 get a
            // name in the list but no picture, so the steps of a case should not stop on one of
            // them.
            if (page <= 12 || page == count) {
                rt::PageText text;
                text.x = 1200;
                text.y = 1200;
                text.height = 200;
                text.font = "Arial";
                text.text = "Page " + std::to_string(page);
                std::string error;
                ASSERT_TRUE(rt::qt::WritePageImage(file, {1200, 10200, 13200}, {text}, error));
            }
            // Every page is added, with or without a picture, so names_[i] belongs to page i + 1
            // and the list's size is the page count that the jump window must show.
            names_.push_back(file);
        }
    }

    int StartPreview() {
        // The procedure gets its own copy of the names; through `this` it touches only response_.
        // The fixture must therefore live until the procedure has ended.
        std::vector<std::string> names = names_;
        return rt::Start(
            [this, names] {
                cantabox::PreviewPageList pages;
                for (const std::string& name : names) {
                    // The name field has a fixed length and is filled up with blanks, without a
                    // closing null. Blanking it first leaves nothing of the previous entry behind
                    // the new name.
                    std::memset(pages.entry.name, ' ', sizeof pages.entry.name);
                    std::memcpy(pages.entry.name, name.data(), name.size());
                    pages.Add();
                }
                cantabox::ReportPreview(pages);
                // Stored after ReportPreview returns, so response_ stays 0 as long as the preview
                // is open.
                response_ = cantabox::CallResponse;
            },
            50000);
    }

    // Turns the image file a control shows back into its page number. The file names differ by
    // page number, so at most one matches; 0 is no page and fails any comparison with an expected
    // one.
    int PageOf(const std::string& file) const {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == file) return static_cast<int>(i + 1);
        return 0;
    }

    // Words with a known prefix are clicks, keys or jumps, and "close box" closes the window;
    // anything else is taken as the text of a menu item. Items that change their text are named as
    // they read at that moment: "Single Pages" comes after "Facing Pages".
    void Step(int thread, const std::string& step) {
        SCOPED_TRACE(step);
        // The window is looked up again for each step, so a step that ends the preview must be the
        // last of its case.
        QMainWindow* preview = WindowTitled(thread, "Print Preview");
        ASSERT_NE(preview, nullptr);
        const rt::WindowId id = rt::CurrentWindowOf(thread);
        if (step.rfind("click ", 0) == 0) {
            const Place place = step == "click left"    ? kLeft
                                : step == "click right" ? kRight
                                                        : kSingle;
            QWidget* region = rt::qt::ControlWidget(id, kRegionOf[place]);
            ASSERT_NE(region, nullptr);
            ASSERT_TRUE(region->isVisible());
            QTest::mouseClick(region, Qt::LeftButton);
        } else if (step.rfind("key ", 0) == 0) {
            // The focus may be nowhere or in another window; the key then goes to the preview
            // window itself.
            QWidget* target = QApplication::focusWidget();
            if (target == nullptr || target->window() != preview) target = preview;
            QTest::keyClick(target, step == "key PageUp" ? Qt::Key_PageUp : Qt::Key_PageDown);
        } else if (step.rfind("jump ", 0) == 0) {
            Choose(thread, "Jump");
            QMainWindow* jump = WindowTitled(thread, "Jump to a Report Page");
            ASSERT_NE(jump, nullptr);
            // Asked for again because the jump window is now the thread's current one; `id` still
            // names the preview.
            const rt::WindowId jump_id = rt::CurrentWindowOf(thread);
            auto* spin = qobject_cast<QSpinBox*>(rt::qt::ControlWidget(jump_id, 2));
            ASSERT_NE(spin, nullptr);
            // The spin box is bounded by the page count, and starts at the page shown.
            EXPECT_EQ(spin->maximum(), static_cast<int>(names_.size()));
            EXPECT_EQ(spin->minimum(), 1);
            // Must be tested before the number is read, since std::stoi would throw on "cancel".
            if (step == "jump cancel") {
                QTest::mouseClick(rt::qt::ControlWidget(jump_id, 4), Qt::LeftButton);
            } else {
                // Five characters are the length of "jump ", so "jump 6" gives 6. QSpinBox pulls a
                // value outside its range back to the nearest bound, so a case must name a page
                // that exists.
                spin->setValue(std::stoi(step.substr(5)));
                QTest::mouseClick(rt::qt::ControlWidget(jump_id, 3), Qt::LeftButton);
            }
        } else if (step == "close box") {
            preview->close();
        } else {
            QAction* item = MenuItem(preview, QString::fromStdString(step));
            ASSERT_NE(item, nullptr);
            // Triggering a disabled QAction does nothing, so without this check a wrongly disabled
            // item would show up only later, as a wrong state.
            ASSERT_TRUE(item->isEnabled());
            item->trigger();
        }
        // The input is handled by the program's own threads; waiting here lets the next step or
        // the final checks see the finished state.
        rt::qt::WaitUntilIdle();
        (void)id;
    }

    std::vector<std::string> names_;
    // Written by the procedure that rt::Start runs and read by the test, hence atomic. 0 means no
    // answer yet; the cases expect 1 for Print and 2 for Cancel or the close box.
    std::atomic<int> response_{0};
};

TEST_P(ReportPreviewTest, ShowsThePagesAndItemsOfItsState) {
    const PreviewCase& c = GetParam();
    MakePages(c.pages);
    const int thread = StartPreview();
    ASSERT_TRUE(WaitForPreview(thread));
    for (const std::string& step : c.steps) Step(thread, step);
    // These cases have already closed the preview, so there is no window left whose state could be
    // compared.
    if (c.response != 0) {
        ASSERT_TRUE(WaitForAllEnded());
        EXPECT_EQ(response_.load(), c.response);
        return;
    }
    ASSERT_NE(WindowTitled(thread, "Print Preview"), nullptr);
    const rt::WindowId id = rt::CurrentWindowOf(thread);
    rt::WindowBackend& b = *inner_;
    EXPECT_EQ(b.StatusZone(id, 2), c.zone2);
    EXPECT_EQ(b.StatusZone(id, 3), c.zone3);
    EXPECT_EQ(b.StatusZone(id, 4), c.zone4);
    EXPECT_EQ(b.Text(id, kZoomItem, rt::Prop::kText), c.zoomText);
    EXPECT_EQ(b.Text(id, kZoomItem, rt::Prop::kStatusText), c.zoomStatus);
    EXPECT_EQ(b.Text(id, kFacingItem, rt::Prop::kText), c.facingText);
    for (int item : {kPreviousItem, kNextItem, kFacingItem})
        EXPECT_EQ(b.Disabled(id, item), c.disabled.count(item) == 1) << "item " << item;
    for (Place place : {kLeft, kRight, kSingle, kZoom}) {
        SCOPED_TRACE("place " + std::to_string(place));
        auto shown = c.shown.find(place);
        const int image = kImageOf[place];
        // Hidden must be true exactly for the places missing from `shown`; facing pages 4 and 5
        // thus also prove that the single and zoomed images are gone.
        EXPECT_EQ(b.Hidden(id, image), shown == c.shown.end());
        if (kRegionOf[place] != 0) {
            EXPECT_EQ(b.Disabled(id, kRegionOf[place]), shown == c.shown.end());
        }
        if (shown != c.shown.end()) {
            EXPECT_EQ(PageOf(b.Text(id, image, rt::Prop::kImageFile)), shown->second);
        }
    }
    // Ends the preview of every case still open, so that its procedure is finished before the
    // fixture goes; the answer must be 2 from whatever state the steps reached.
    Choose(thread, "Cancel");
    ASSERT_TRUE(WaitForAllEnded());
    EXPECT_EQ(response_.load(), 2);
}

// The case name becomes part of the test's name, so it must be unique in kCases and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(States, ReportPreviewTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
