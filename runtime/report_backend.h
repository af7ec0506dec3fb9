// The seam between the report runtime and the system that reads report layouts, records page
// images and prints them. Its methods run on the report's thread; a backend reaches its window
// system's thread itself where it needs it.
#pragma once

#include <string>
#include <vector>

#include "runtime/report_layout.h"

namespace rt {

// The printer's page as the report lays it out: its resolution and the whole sheet, edge to
// edge, in device units.
struct PageSetup {
    int dpi = 0;
    int width = 0;
    int height = 0;
};

// One text of a page, in device units. A box without width or height takes the text's own.
struct PageText {
    int x = 0, y = 0, width = 0, height = 0;
    bool clip = false;  // drawn only inside the clip box
    int clip_x = 0, clip_y = 0, clip_width = 0, clip_height = 0;
    std::string text;  // UTF-8
    std::string font;
    int points = 10;
    int weight = 400;
    ReportAlign align = ReportAlign::kLeft;
    bool wrap = false;  // a multi-line box breaks its text into lines
};

struct PrintJob {
    std::string title;               // the report's title: the job's name
    std::vector<std::string> pages;  // page image files, in page order
};

struct PrintOutcome {
    enum class Kind { kPrinted, kSavedAsPdf, kFailed };
    Kind kind = Kind::kPrinted;
    std::string file;   // kSavedAsPdf: the PDF file's full name (UTF-8)
    std::string error;  // kFailed: what went wrong (UTF-8)
};

class ReportBackend {
  public:
    virtual ~ReportBackend() = default;

    // The layout of `structure`; false, with `error` naming it, for a missing or malformed one.
    virtual bool LoadLayout(const std::string& structure, ReportLayout& layout,
                            std::string& error) = 0;
    // The page of the printer chosen now (Print Setup's, else the default printer).
    virtual PageSetup CurrentPageSetup() = 0;
    // Records one finished page into `file`; false, with `error`, when it cannot be written.
    virtual bool WritePage(const std::string& file, const PageSetup& setup,
                           const std::vector<PageText>& texts, std::string& error) = 0;
    // Replays the page images on the chosen printer (or into a PDF file where there is none);
    // the caller has given the run token up.
    virtual PrintOutcome Print(const PrintJob& job) = 0;
};

// Installs the backend (null: none). Only the program's main and test start-up call it.
void SetReportBackend(ReportBackend* backend);
ReportBackend* TheReportBackend();

}  // namespace rt
