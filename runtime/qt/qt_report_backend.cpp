// Each operation hands on to the piece that does it.
#include "runtime/qt/qt_report_backend.h"

#include "runtime/qt/page_image.h"
#include "runtime/qt/report_layout_reader.h"
#include "runtime/qt/report_printing.h"

namespace rt::qt {

// Forwards the runtime's report calls, one function for each: reading a layout, the current page
// set-up, writing a page image and printing. Results and error texts come back unchanged, and the
// class holds no state between calls.
bool QtReportBackend::LoadLayout(const std::string& structure, ReportLayout& layout,
                                 std::string& error) {
    return ReadReportLayout(structure, layout, error);
}

PageSetup QtReportBackend::CurrentPageSetup() {
    return ChosenPageSetup();
}

bool QtReportBackend::WritePage(const std::string& file, const PageSetup& setup,
                                const std::vector<PageText>& texts, std::string& error) {
    return WritePageImage(file, setup, texts, error);
}

PrintOutcome QtReportBackend::Print(const PrintJob& job) {
    return PrintPageImages(job);
}

}  // namespace rt::qt
