// Test support: a report backend without a window system. It hands out the layout the test
// gives it, a page of 8.5 × 11 inches at 1000 dots per inch (so device units are thousandths),
// keeps the texts of every page written (and writes a small file for it), and answers prints
// with the outcome the test chose.
#pragma once

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "runtime/report_backend.h"
#include "runtime/run_token.h"

namespace testing_support {

class FakeReportBackend : public rt::ReportBackend {
  public:
    std::map<std::string, rt::ReportLayout> layouts;
    rt::PageSetup setup{1000, 8500, 11000};
    std::vector<std::string> files;                // written, in order
    std::vector<std::vector<rt::PageText>> pages;  // their texts
    bool failWrites = false;
    std::vector<rt::PrintJob> jobs;
    rt::PrintOutcome outcome;
    bool tokenHeldWhilePrinting = false;

    bool LoadLayout(const std::string& structure, rt::ReportLayout& layout,
                    std::string& error) override {
        auto found = layouts.find(structure);
        if (found == layouts.end()) {
            error = "report layout " + structure + ": no layout file";
            return false;
        }
        layout = found->second;
        layout.name = structure;
        return true;
    }
    rt::PageSetup CurrentPageSetup() override { return setup; }
    bool WritePage(const std::string& file, const rt::PageSetup&,
                   const std::vector<rt::PageText>& texts, std::string& error) override {
        if (failWrites) {
            error = "the disk is full";
            return false;
        }
        std::ofstream(file) << texts.size() << "\n";
        files.push_back(file);
        pages.push_back(texts);
        return true;
    }
    rt::PrintOutcome Print(const rt::PrintJob& job) override {
        jobs.push_back(job);
        tokenHeldWhilePrinting = rt::HoldsRunToken();
        return outcome;
    }
};

// Installs the backend for its lifetime.
class FakeReportBackendScope {
  public:
    FakeReportBackendScope() { rt::SetReportBackend(&backend_); }
    ~FakeReportBackendScope() { rt::SetReportBackend(nullptr); }
    FakeReportBackend& backend() { return backend_; }

  private:
    FakeReportBackend backend_;
};

// A layout like the catalog's: header at 1000, 1000 (1000 high) with a title, a detail area
// at 1000, 2000 of 6000 × 7000, a field band of two text fields and a date, a notes band of
// 31 with a tall text box, and an empty footer at 1000, 9000 with a mark.
inline rt::ReportLayout CatalogLikeLayout() {
    rt::ReportLayout l;
    l.title = "Songs By Artist";
    l.detail_x = 1000;
    l.detail_y = 2000;
    l.detail_width = 6000;
    l.detail_height = 7000;
    rt::ReportBand header{rt::ReportBandKind::kHeader, 1000, 1000, 6000, 1000, {}};
    rt::ReportControl title;
    title.text = "Songs By Artist";
    title.x = 104;
    title.y = 104;
    title.width = 5729;
    title.height = 208;
    title.align = rt::ReportAlign::kCenter;
    title.font.weight = 700;
    header.controls.push_back(title);
    rt::ReportBand fields{rt::ReportBandKind::kDetail, {}, {}, {}, {}, {}};
    for (auto [x, y, picture] : {std::tuple{104, 104, "@s20"}, std::tuple{1667, 313, "@s10"},
                                 std::tuple{4792, 104, "@d2"}}) {
        rt::ReportControl c;
        c.kind = rt::ReportControlKind::kField;
        c.x = x;
        c.y = y;
        c.picture = picture;
        c.binds = true;
        fields.controls.push_back(c);
    }
    rt::ReportBand notes{rt::ReportBandKind::kDetail, {}, {}, 6000, 31, {}};
    rt::ReportControl box;
    box.kind = rt::ReportControlKind::kText;
    box.x = 15;
    box.y = 15;
    box.width = 5750;
    box.height = 4000;
    box.text = "never shown whole";
    notes.controls.push_back(box);
    rt::ReportBand footer{rt::ReportBandKind::kFooter, 1000, 9000, 6000, 1000, {}};
    rt::ReportControl mark;
    mark.text = "end of page";
    footer.controls.push_back(mark);
    l.bands = {header, fields, notes, footer};
    return l;
}

}  // namespace testing_support
