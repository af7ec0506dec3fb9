// Reports for procedures: a report made from its stored layout with its use variables, opened,
// laid out band by band into pages that are kept as page image files (listed in the program's
// queue for the preview), sent to the printer, and closed, which deletes the page images.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/queue.h"
#include "runtime/window.h"

namespace rt {

// One entry of a page image list: the file name of one page, blank padded.
inline constexpr std::size_t kPageImageNameSize = 80;
struct PageImageEntry {
    char name[kPageImageNameSize];
};
using PageImageQueue = QueueOf<PageImageEntry>;

// The file name an entry holds, without its padding.
std::string PageImageName(const PageImageEntry& entry);

struct ReportState;

class Report {
  public:
    // Creates the report from the layout of `structure` ("PRINTCBX:SONGSBYARTIST$REPORT"); its
    // controls that show a variable take `uses` in their creation order. A layout that is
    // missing or does not match the uses is a fatal report.
    Report(std::string_view structure, std::vector<UseVariable> uses);
    // Closes the report when it is still open.
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // Opens the report on the page of the printer chosen now, with a temporary folder of its own
    // for the page images.
    void Open();
    bool IsOpen() const;

    // Every page finished from now on has its page image's name added to `pages`.
    void SetPreview(PageImageQueue& pages);

    // Prints band `band` (0-based, in the layout's order) with the use variables' values now.
    // A detail band goes below the last one in the detail area; one that no longer fits there
    // ends the page and starts the next. Every page carries the page header and footer.
    void PrintBand(int band);

    // Finishes the current page (its footer, its page image); nothing when no page is begun.
    void EndPage();

    // Pages finished so far.
    std::size_t Pages() const;

    // Sends the finished pages to the chosen printer (or, where none is installed, into a PDF
    // file that a message box names), giving the run token up while they print. False when
    // printing failed (a message box said why).
    bool PrintStoredPages();

    // Deletes the page images and their folder; the report can be opened again.
    void Close();

    const std::string& Title() const;

  private:
    std::unique_ptr<ReportState> state_;
};

}  // namespace rt
