// tpsdump: shows the header, the sections and the tree of a TPS file and verifies it.
// Usage: tpsdump [FILE]   (default CANTABOX.TPS in the current directory)
// Exit codes: 0 sound, 1 problems found, 2 usage, 3 the file cannot be opened.
#include <cstddef>
#include <cstdio>
#include <string>

#include "tps/base/errors.h"
#include "tps/entry/inspection.h"

namespace {

void PrintHeader(const tps::InspectedHeader& h) {
    const tps::IssuedNumber& n = h.lastNumber;
    std::printf("change count        %d\n", h.changeCount);
    std::printf("root address        %d\n", h.rootAddress);
    std::printf("committed end       0x%X\n", h.committedEnd);
    std::printf("shadow end          0x%X\n", h.shadowEnd);
    std::printf("last issued number  %02X %02X %02X %02X\n", n[0], n[1], n[2], n[3]);
    std::printf("sections (size class: pages at addresses)\n");
    bool any = false;
    for (int k = 1; k <= tps::kMaxSizeClass; ++k) {
        // In 64 bits: the tables of a damaged file may hold any two addresses.
        const int64_t s = h.sectionStart[static_cast<std::size_t>(k)];
        const int64_t e = h.sectionEnd[static_cast<std::size_t>(k)];
        if (s == e) continue;
        any = true;
        std::printf("  %2d x 256 bytes: %lld pages at %lld..%lld\n", k,
                    static_cast<long long>((e - s) / k), static_cast<long long>(s),
                    static_cast<long long>(e - 1));
    }
    if (!any) std::printf("  (none)\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "--help" || argv[1][0] == '-'))) {
        std::fprintf(stderr, "usage: tpsdump [FILE]   (default CANTABOX.TPS)\n");
        return 2;
    }
    std::string path = argc == 2 ? argv[1] : "CANTABOX.TPS";
    // Read only, others may read and write: never changes the file.
    tps::FileInspection file;
    const int error = file.Open(path, "");
    if (error != 0) {
        std::fprintf(stderr, "%s: %s (%d)\n", path.c_str(), tps::ErrorTextFor(error).c_str(),
                     error);
        return 3;
    }
    std::printf("%s\n", tps::FileInspection::CanonicalPath(path).c_str());
    const tps::VerifyReport report = file.verify();
    // After the verifier, as the header stands once the tree has been read.
    PrintHeader(file.header());
    std::printf("tree                %d levels, %llu pages, %llu records (lead record included)\n",
                report.height, static_cast<unsigned long long>(report.pages),
                static_cast<unsigned long long>(report.records));
    for (const std::string& problem : report.problems)
        std::printf("problem: %s\n", problem.c_str());
    std::printf("%s\n", report.sound() ? "sound" : "problems found");
    return report.sound() ? 0 : 1;
}
