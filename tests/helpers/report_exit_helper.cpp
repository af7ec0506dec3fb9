// Helper for the report tests: opens a report (with the test report backend), lays out pages,
// prints the folder of its page images, and then ends the program before the report is closed:
// through the exit procedures ("exit") or a fatal report ("fatal").
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/fatal.h"
#include "runtime/report.h"
#include "tests/support/fake_report_backend.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "exit";
    testing_support::FakeReportBackendScope scope;
    scope.backend().layouts["TEST$REPORT"] = testing_support::CatalogLikeLayout();
    char artist[20], number[10];
    std::memset(artist, 'A', sizeof artist);
    std::memset(number, '1', sizeof number);
    std::int32_t date = 72687;
    static rt::Report* report =
        new rt::Report("TEST$REPORT", {rt::UseText(artist, sizeof artist),
                                       rt::UseText(number, sizeof number), rt::UseLong(&date)});
    report->Open();
    for (int i = 0; i < 30; ++i) report->PrintBand(1);
    report->EndPage();
    if (scope.backend().files.empty()) return 3;
    std::printf("%s\n", std::filesystem::path(scope.backend().files[0]).parent_path().c_str());
    std::fflush(stdout);
    if (mode == "fatal") rt::FatalError("the program ends at once");
    rt::ExitProgram(0);
}
