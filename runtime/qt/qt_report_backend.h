// The Qt implementation of the report backend: layouts from the resources, pages recorded as
// QPicture files, printing through Qt's print support.
#pragma once

#include "runtime/report_backend.h"

namespace rt::qt {

class QtReportBackend : public ReportBackend {
  public:
    bool LoadLayout(const std::string& structure, ReportLayout& layout,
                    std::string& error) override;
    PageSetup CurrentPageSetup() override;
    bool WritePage(const std::string& file, const PageSetup& setup,
                   const std::vector<PageText>& texts, std::string& error) override;
    PrintOutcome Print(const PrintJob& job) override;
};

}  // namespace rt::qt
