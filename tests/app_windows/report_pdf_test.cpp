// Each of the four reports printed into a PDF from a catalog of invented songs: the words of the
// PDF with their boxes (pdftotext -bbox) show the title centred on every page, the captions and
// every song's fields at their layout places within a point, the songs in the key's order, no
// notes, and the second print of a report in a file of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include <QPageLayout>
#include <QPrinter>

#include "app/catalog_reports.h"
#include "runtime/qt/printer_choice.h"
#include "tests/app_windows/support/report_fixture.h"

namespace {

using testing_support::AddCatalogSongs;
using testing_support::CatalogSong;

struct Word {
    double x_min, y_min, x_max, y_max;
    std::string text;
};
using Page = std::vector<Word>;

// The pages of a PDF with their words, read by pdftotext; empty when it cannot be read.
std::vector<Page> ReadWords(const std::string& pdf, const std::string& html) {
    const std::string command = "pdftotext -bbox '" + pdf + "' '" + html + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(html);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    std::vector<Page> pages;
    const std::regex token(
        R"re(<page [^>]*>|<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (std::sregex_iterator it(all.begin(), all.end(), token), end; it != end; ++it) {
        const std::smatch& m = *it;
        if (m.str(0).rfind("<page", 0) == 0) {
            pages.emplace_back();
            continue;
        }
        if (pages.empty()) continue;
        pages.back().push_back({std::stod(m.str(1)), std::stod(m.str(2)), std::stod(m.str(3)),
                                std::stod(m.str(4)), m.str(5)});
    }
    return pages;
}

// Thousandths of an inch as points.
double Points(int thousandths) {
    return thousandths * 72.0 / 1000.0;
}

const Word* Find(const Page& page, const std::string& text) {
    for (const Word& w : page)
        if (w.text == text) return &w;
    return nullptr;
}

struct Place {
    std::string text;  // a caption's first word
    int x, y;          // in its band
};

// Where a report puts what: its captions in the page header, and each field in the song's band.
struct ReportCase {
    const char* name;
    void (*procedure)();
    std::string title;
    std::vector<Place> captions;
    std::array<std::pair<int, int>, 6> fields;  // Artist, Title, Album, Media, FileNumber, Date
    int key;                                    // the field whose value gives the order
};

const ReportCase kCases[] = {
    {"Artist",
     cantabox::PrintSongsByArtist,
     "Songs By Artist",
     {{"Artist", 115, 479},
      {"Title", 1677, 479},
      {"Album", 3240, 479},
      {"Release", 4802, 479},
      {"Media", 3240, 688},
      {"File", 4802, 688}},
     {{{104, 104}, {1667, 104}, {3229, 104}, {3229, 313}, {4792, 313}, {4792, 104}}},
     0},
    {"Title",
     cantabox::PrintSongsByTitle,
     "Songs By Title",
     {{"Title", 104, 521},
      {"Artist", 1667, 521},
      {"Album", 3240, 479},
      {"Release", 4802, 479},
      {"Media", 3240, 688},
      {"File", 4802, 688}},
     {{{1667, 104}, {104, 104}, {3229, 104}, {3229, 313}, {4792, 313}, {4792, 104}}},
     1},
    {"Album",
     cantabox::PrintSongsByAlbum,
     "Songs By Album",
     {{"Album", 104, 521},
      {"Artist", 1667, 521},
      {"Title", 3229, 521},
      {"Release", 4802, 479},
      {"Media", 3240, 688},
      {"File", 4802, 688}},
     {{{1667, 104}, {3229, 104}, {104, 104}, {3229, 313}, {4792, 313}, {4792, 104}}},
     2},
    {"Media",
     cantabox::PrintSongsByMedia,
     "Songs By Media",
     {{"Media", 104, 521},
      {"File", 1667, 521},
      {"Artist", 104, 729},
      {"Title", 1667, 729},
      {"Album", 3229, 729},
      {"Release", 4792, 729}},
     {{{104, 313}, {1667, 313}, {3229, 313}, {104, 104}, {1667, 104}, {4792, 313}}},
     3},
};

constexpr int kSongs = 30;
constexpr int kSongsPerPage = 12;
constexpr int kSongHeight = 552;  // the field band's 521 and the notes band's 31
constexpr double kTolerance = 1.0;

// Songs whose fields are single words, each field in an order of its own, so that every key
// gives another order than the insertion's.
std::vector<CatalogSong> InventedSongs() {
    std::vector<CatalogSong> songs;
    for (int i = 0; i < kSongs; ++i) {
        auto code = [i](const char* prefix, int step) {
            char text[16];
            std::snprintf(text, sizeof text, "%s%02d", prefix, (i * step + 7) % kSongs);
            return std::string(text);
        };
        songs.push_back({code("Art", 7), code("Tit", 11), code("Alb", 13), code("Med", 17),
                         code("F", 19), 72687 + i, "Secretnote" + std::to_string(i)});
    }
    return songs;
}

std::string FieldText(const CatalogSong& s, int field) {
    switch (field) {
        case 0:
            return s.artist;
        case 1:
            return s.title;
        case 2:
            return s.album;
        case 3:
            return s.media;
        case 4:
            return s.fileNumber;
        default: {
            // m/dd/yyyy of the day number: the songs' days lie in January 2000.
            char text[32];
            std::snprintf(text, sizeof text, "1/%02d/2000", s.date - 72687 + 1);
            return text;
        }
    }
}

class ReportPdfTest : public testing_support::ReportFixture,
                      public ::testing::WithParamInterface<ReportCase> {
  protected:
    // Runs the report, chooses Print in its preview and answers the PDF's name.
    std::string PrintReport(const ReportCase& c) {
        const int thread = rt::Start(c.procedure, 50000);
        EXPECT_TRUE(WaitForPreview(thread));
        Choose(thread, "Print");
        EXPECT_TRUE(WaitForAllEnded());
        const auto shown = boxes().shown();
        if (shown.empty()) return {};
        return shown.back().text;
    }
};

TEST_P(ReportPdfTest, FieldsStandAtTheirLayoutPlacesOnEveryPageInKeyOrder) {
    const ReportCase& c = GetParam();
    std::vector<CatalogSong> songs = InventedSongs();
    ASSERT_EQ(AddCatalogSongs(songs), 0);
    const std::string message = PrintReport(c);
    const std::string pdf = Documents() + "/" + c.title + ".pdf";
    EXPECT_EQ(message, "The report was saved as a PDF file:\n" + pdf);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const std::vector<Page> pages = ReadWords(pdf, dir_->file("words.html"));
    ASSERT_EQ(pages.size(), 3u);

    std::sort(songs.begin(), songs.end(), [&](const CatalogSong& a, const CatalogSong& b) {
        return FieldText(a, c.key) < FieldText(b, c.key);
    });
    std::istringstream title_words(c.title);
    std::vector<std::string> title(std::istream_iterator<std::string>(title_words), {});
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const Page& page = pages[p];
        // The title, bold, centred in its box at 104, 104 (5729 wide) of the header at 1000, 1000.
        const Word* first = Find(page, title.front());
        const Word* last = Find(page, title.back());
        ASSERT_NE(first, nullptr);
        ASSERT_NE(last, nullptr);
        EXPECT_NEAR((first->x_min + last->x_max) / 2, Points(1000 + 104 + 5729 / 2), kTolerance);
        EXPECT_NEAR(first->y_min, Points(1000 + 104), kTolerance);
        for (const Place& caption : c.captions) {
            SCOPED_TRACE(caption.text);
            // Captions that share a first word with the title are found below it.
            const Word* w = nullptr;
            for (const Word& candidate : page)
                if (candidate.text == caption.text && candidate.y_min > Points(1000 + 300))
                    w = &candidate;
            ASSERT_NE(w, nullptr);
            EXPECT_NEAR(w->x_min, Points(1000 + caption.x), kTolerance);
            EXPECT_NEAR(w->y_min, Points(1000 + caption.y), kTolerance);
        }
        const std::size_t from = p * kSongsPerPage;
        const std::size_t to = std::min(songs.size(), from + kSongsPerPage);
        for (std::size_t s = from; s < to; ++s) {
            const int band_y = 2000 + static_cast<int>(s - from) * kSongHeight;
            for (int f = 0; f < 6; ++f) {
                const std::string text = FieldText(songs[s], f);
                SCOPED_TRACE(text);
                const Word* w = Find(page, text);
                ASSERT_NE(w, nullptr);
                EXPECT_NEAR(w->x_min, Points(1000 + c.fields[f].first), kTolerance);
                EXPECT_NEAR(w->y_min, Points(band_y + c.fields[f].second), kTolerance);
            }
        }
        for (const Word& w : page) EXPECT_EQ(w.text.find("Secretnote"), std::string::npos);
    }
    // Printing the same report again makes a file of its own beside the first.
    const std::string again = PrintReport(c);
    EXPECT_EQ(again,
              "The report was saved as a PDF file:\n" + Documents() + "/" + c.title + " (2).pdf");
    EXPECT_TRUE(FilesIn("tmp").empty());
}

INSTANTIATE_TEST_SUITE_P(FourReports, ReportPdfTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// What Print Setup chose: a PDF file of the user's choice and the paper, which the report both
// lays out on and prints on; no box, since the user named the file.
class ReportPrintSetupTest : public testing_support::ReportFixture {
  protected:
    void TearDown() override {
        QPrinter& printer = rt::qt::ChosenPrinter();
        printer.setOutputFileName(saved_file_);
        printer.setPageLayout(saved_page_);
        ReportFixture::TearDown();
    }
    QString saved_file_ = rt::qt::ChosenPrinter().outputFileName();
    QPageLayout saved_page_ = rt::qt::ChosenPrinter().pageLayout();
};

TEST_F(ReportPrintSetupTest, ThePdfAndPaperChosenInPrintSetupAreUsed) {
    ASSERT_EQ(AddCatalogSongs(InventedSongs()), 0);
    Set("CANTABOX_PRINT_TO_PDF", "0");
    const std::string chosen = dir_->file("chosen.pdf");
    for (const auto& [size, width, height] :
         {std::tuple{QPageSize::A4, 595, 842}, std::tuple{QPageSize::Letter, 612, 792}}) {
        SCOPED_TRACE(width);
        QPrinter& printer = rt::qt::ChosenPrinter();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(chosen));
        printer.setPageSize(QPageSize(size));
        boxes().Forget();
        const int thread = rt::Start(cantabox::PrintSongsByTitle, 50000);
        ASSERT_TRUE(WaitForPreview(thread));
        Choose(thread, "Print");
        ASSERT_TRUE(WaitForAllEnded());
        EXPECT_TRUE(boxes().shown().empty());
        EXPECT_FALSE(std::filesystem::exists(Documents()));
        const std::vector<Page> pages = ReadWords(chosen, dir_->file("words.html"));
        ASSERT_EQ(pages.size(), 3u);
        std::ifstream html(dir_->file("words.html"));
        std::stringstream text;
        text << html.rdbuf();
        char page[64];
        std::snprintf(page, sizeof page, "<page width=\"%d.000000\" height=\"%d.000000\">", width,
                      height);
        EXPECT_NE(text.str().find(page), std::string::npos);
        // Placed from the sheet's edge whatever the paper: the title's top at 1.104 inches.
        const Word* title = Find(pages[0], "Songs");
        ASSERT_NE(title, nullptr);
        EXPECT_NEAR(title->y_min, Points(1104), kTolerance);
        std::filesystem::remove(chosen);
    }
}

}  // namespace
