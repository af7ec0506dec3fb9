// The report runtime on the procedure's side: the layout and its use variables, the pages laid
// out band by band, the page images kept on disk (only their names stay in memory), printing
// and the message that names a PDF written where no printer is installed.
#include "runtime/report.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "runtime/control_values.h"
#include "runtime/fatal.h"
#include "runtime/message_box.h"
#include "runtime/page_image_folder.h"
#include "runtime/report_backend.h"
#include "runtime/report_bands.h"
#include "runtime/run_token.h"

namespace rt {
namespace {

// Collects a report's bands into pages and hands each finished page to the backend for recording.
// The constructor pairs controls with use variables; between Open and Close, PrintBand positions
// bands in thousandths of an inch and ReportState gathers the texts of one page at a time.
// FinishPage writes that page's image, keeps its file name and passes the name to the preview
// queue, if one is set. PrintStoredPages works from the kept names, so a page still being laid out
// needs EndPage first. SetPreview, PrintBand, EndPage and PrintStoredPages treat a report that is
// not open as fatal.
std::atomic<ReportBackend*> gReportBackend{nullptr};

// Text that cannot be converted is shown as it came, so the message still carries its detail.
std::string Ansi(const std::string& utf8) {
    std::string ansi;
    return Utf8ToAnsiText(utf8, ansi) ? ansi : utf8;
}

}  // namespace

void SetReportBackend(ReportBackend* backend) {
    gReportBackend.store(backend);
}

ReportBackend* TheReportBackend() {
    return gReportBackend.load();
}

std::string PageImageName(const PageImageEntry& entry) {
    // A name that fills the field has no terminating zero, so the scan stops at the field's size.
    std::string name(entry.name, strnlen(entry.name, kPageImageNameSize));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

struct ReportState {
    ReportBackend* backend = nullptr;
    ReportLayout layout;
    std::vector<UseVariable> uses;
    std::vector<std::vector<std::size_t>> use_of;  // band -> control -> index into uses
    bool open = false;
    PageSetup setup;
    PageImageFolder folder;
    bool folder_failed = false;
    bool write_failed = false;
    PageImageQueue* preview = nullptr;
    std::vector<std::string> pages;  // finished page images
    bool page_begun = false;
    std::vector<PageText> texts;  // of the page begun
    int next_y = 0;               // thousandths: where the next detail band goes
    int details_on_page = 0;

    void Require(const char* operation) const {
        if (!open) FatalError("report " + layout.name + ": " + operation + " before it was opened");
    }

    // A field that takes no variable shows nothing; other unbound controls show their fixed text.
    // use_of is read only for a control that binds, since the entry of an unbound one is the index
    // meant for the next binding control.
    std::string ValueOf(std::size_t band, std::size_t control) const {
        const ReportControl& c = layout.bands[band].controls[control];
        if (!c.binds) return c.kind == ReportControlKind::kField ? std::string() : c.text;
        return FormatUseVariable(uses[use_of[band][control]], c.picture);
    }

    void Draw(std::size_t band, int x, int y) {
        const ReportBand& b = layout.bands[band];
        AppendBandTexts(
            layout, b, x, y, setup.dpi,
            [&](const ReportControl& c) {
                // The control's index comes from its address, so AppendBandTexts must hand over
                // the elements of b.controls themselves, not copies.
                return ValueOf(band, static_cast<std::size_t>(&c - b.controls.data()));
            },
            texts);
    }

    // Header and footer stand where the layout puts them; others at the detail area's left.
    void DrawFixed(ReportBandKind kind) {
        for (std::size_t b = 0; b < layout.bands.size(); ++b)
            if (layout.bands[b].kind == kind)
                Draw(b, layout.bands[b].x.value_or(layout.detail_x),
                     layout.bands[b].y.value_or(layout.detail_y));
    }

    void BeginPage() {
        // Cleared before the header is drawn, as DrawFixed adds the header's texts to this same
        // list.
        texts.clear();
        page_begun = true;
        next_y = layout.detail_y;
        details_on_page = 0;
        DrawFixed(ReportBandKind::kHeader);
    }

    void FinishPage() {
        if (!page_begun) return;
        // The footer goes in before the write, since WritePage receives the whole page at once.
        DrawFixed(ReportBandKind::kFooter);
        page_begun = false;
        // Page numbers start at 1: with two pages kept, the next file is asked for as 3. Without a
        // folder the name stays empty and nothing is written.
        const std::string file = folder_failed ? std::string() : folder.PageFile(pages.size() + 1);
        std::string error;
        // write_failed is tested last, so later pages are still written after a failure, but only
        // the first failure brings up the message.
        if (!folder_failed && !backend->WritePage(file, setup, texts, error) && !write_failed) {
            write_failed = true;
            Message("The report's pages cannot be kept for the preview.|" + Ansi(error),
                    layout.title, MessageIcon::kExclamation);
        }
        texts.clear();
        texts.shrink_to_fit();
        pages.push_back(file);
        if (preview != nullptr) {
            PageImageEntry& entry = preview->entry;
            // Blanks fill the field behind the name, which PageImageName strips again; a name
            // longer than the field is cut.
            std::memset(entry.name, ' ', sizeof entry.name);
            std::memcpy(entry.name, file.data(), std::min(file.size(), sizeof entry.name));
            preview->Add();
        }
    }
};

Report::Report(std::string_view structure, std::vector<UseVariable> uses)
    : state_(std::make_unique<ReportState>()) {
    ReportState& s = *state_;
    // Taken once and not owned: a later SetReportBackend does not reach this report, and the
    // backend must outlive the report's use of it.
    s.backend = gReportBackend.load();
    const std::string name(structure);
    if (s.backend == nullptr) FatalError("report " + name + " made without a report system");
    std::string error;
    if (!s.backend->LoadLayout(name, s.layout, error)) FatalError(error);
    std::size_t next = 0;
    for (const ReportBand& band : s.layout.bands) {
        std::vector<std::size_t> of;
        for (const ReportControl& control : band.controls) {
            // Unbound controls get an entry too, so that use_of can be indexed by control number.
            of.push_back(next);
            // Each binding control uses up one variable. With two given, a third such control
            // finds next at 2 and is fatal; too few controls show up in the comparison after the
            // loops.
            if (control.binds && next++ >= uses.size())
                FatalError("report layout " + name + ": more controls show variables than the " +
                           std::to_string(uses.size()) + " given");
        }
        s.use_of.push_back(std::move(of));
    }
    if (next != uses.size())
        FatalError("report layout " + name + ": " + std::to_string(next) +
                   " controls show variables, " + std::to_string(uses.size()) + " given");
    s.uses = std::move(uses);
}

Report::~Report() {
    Close();
}

void Report::Open() {
    ReportState& s = *state_;
    if (s.open) return;
    // Read once per opening, so all pages up to Close share one resolution even if another printer
    // is chosen meanwhile.
    s.setup = s.backend->CurrentPageSetup();
    std::string error;
    // Without a folder the report opens all the same: bands are laid out and pages counted, but no
    // images are written.
    s.folder_failed = !s.folder.Create(kPageImageNameSize, error);
    if (s.folder_failed)
        Message("The report's pages cannot be kept for the preview.|" + Ansi(error), s.layout.title,
                MessageIcon::kExclamation);
    s.open = true;
}

bool Report::IsOpen() const {
    return state_->open;
}

void Report::SetPreview(PageImageQueue& pages) {
    state_->Require("SetPreview");
    // Only the address is kept, so the queue must live until Close lets go of it.
    state_->preview = &pages;
}

void Report::PrintBand(int band) {
    ReportState& s = *state_;
    s.Require("PrintBand");
    if (band < 0 || band >= static_cast<int>(s.layout.bands.size()))
        FatalError("report " + s.layout.name + " has no band " + std::to_string(band));
    const auto b = static_cast<std::size_t>(band);
    const ReportBand& layout_band = s.layout.bands[b];
    if (!s.page_begun) s.BeginPage();
    if (layout_band.kind != ReportBandKind::kDetail) {
        // A header or footer printed by its number leaves next_y alone, so the detail bands do not
        // shift.
        s.Draw(b, layout_band.x.value_or(s.layout.detail_x),
               layout_band.y.value_or(s.layout.detail_y));
        return;
    }
    const int height = BandHeight(layout_band, s.layout);
    const int bottom = s.layout.detail_y + s.layout.detail_height;
    // With bottom at 10000 and a height of 208, a band at 9792 ends exactly on the edge and fits;
    // at 9800 it would reach 10008 and moves to a new page. A band taller than the whole area is
    // still printed when it is the page's first, as breaking there would only leave an empty page
    // behind.
    if (s.details_on_page > 0 && s.next_y + height > bottom) {
        s.FinishPage();
        s.BeginPage();
    }
    s.Draw(b, s.layout.detail_x, s.next_y);
    s.next_y += height;
    ++s.details_on_page;
}

void Report::EndPage() {
    state_->Require("EndPage");
    state_->FinishPage();
}

std::size_t Report::Pages() const {
    return state_->pages.size();
}

bool Report::PrintStoredPages() {
    ReportState& s = *state_;
    s.Require("PrintStoredPages");
    // Having nothing to print counts as success, and the backend is not called.
    if (s.pages.empty()) return true;
    PrintJob job{s.layout.title, s.pages};
    PrintOutcome outcome;
    {
        // The inner block takes the token back before any message is shown. The job holds its own
        // copies of the title and names while other threads run.
        RunTokenReleaser released;
        outcome = s.backend->Print(job);
    }
    switch (outcome.kind) {
        case PrintOutcome::Kind::kPrinted:
            return true;
        case PrintOutcome::Kind::kSavedAsPdf:
            Message("The report was saved as a PDF file:|" + Ansi(outcome.file), s.layout.title,
                    MessageIcon::kNone);
            return true;
        case PrintOutcome::Kind::kFailed:
            break;
    }
    Message("The report could not be printed.|" + Ansi(outcome.error), s.layout.title,
            MessageIcon::kExclamation);
    return false;
}

void Report::Close() {
    ReportState& s = *state_;
    // A page begun but not ended is dropped without footer or image. The layout and variables
    // stay, so Open can start over; a preview has to be set again, and entries already in its
    // queue are left there.
    s.folder.Remove();
    s.pages.clear();
    s.texts.clear();
    s.page_begun = false;
    s.preview = nullptr;
    s.open = false;
}

const std::string& Report::Title() const {
    return state_->layout.title;
}

}  // namespace rt
