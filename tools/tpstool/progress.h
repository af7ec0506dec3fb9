// A progress bar on standard error for long runs, drawn only when standard error is a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace tpstool {

// The bar's line: label, bar of `width` cells, percentage and counts, e.g.
// "import [########            ]  40%  4000/10000".
std::string ProgressLine(const std::string& label, std::uint64_t done, std::uint64_t total,
                         int width);

class Progress {
  public:
    // Runs below this many steps are not long enough for a bar.
    static constexpr std::uint64_t kMinimumSteps = 1000;

    Progress(std::string label, std::uint64_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Step(std::uint64_t n = 1);
    // Clears the bar's line (also done when destroyed).
    void Finish();

  private:
    void Draw();

    std::string label_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    int shownPercent_ = -1;
    bool enabled_ = false;
};

}  // namespace tpstool
