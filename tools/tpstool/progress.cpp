// The progress bar.
#include "tools/tpstool/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tpstool {

// Keeps one line on standard error up to date by drawing it again over itself after a carriage
// return. The constructor decides once whether to draw at all; after that Step adds to the count
// and calls Draw when the whole percentage has changed, and Finish blanks the line. With the bar
// off, Step and Finish return at once.
std::string ProgressLine(const std::string& label, std::uint64_t done, std::uint64_t total,
                         int width) {
    if (total == 0) total = 1;
    done = std::min(done, total);
    const int percent = static_cast<int>(done * 100 / total);
    // Rounded down like the percentage: 4000 of 10000 at width 20 fills 8 cells. The cap on done
    // keeps width - filled from going negative.
    const int filled = static_cast<int>(done * static_cast<std::uint64_t>(width) / total);
    std::string line = label + " [";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(width - filled), ' ');
    char tail[64];
    std::snprintf(tail, sizeof tail, "] %3d%%  %llu/%llu", percent,
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
    return line + tail;
}

Progress::Progress(std::string label, std::uint64_t total)
    : label_(std::move(label)), total_(total) {
    // The minimum also keeps total_ above zero, which Step and Draw divide by.
    enabled_ = total_ >= kMinimumSteps && ::isatty(STDERR_FILENO) == 1;
    if (enabled_) Draw();
}

Progress::~Progress() {
    Finish();
}

void Progress::Step(std::uint64_t n) {
    if (!enabled_) return;
    done_ += n;
    const int percent = static_cast<int>(std::min(done_, total_) * 100 / total_);
    if (percent != shownPercent_) Draw();
}

void Progress::Draw() {
    shownPercent_ = static_cast<int>(std::min(done_, total_) * 100 / total_);
    std::fprintf(stderr, "\r%s", ProgressLine(label_, done_, total_, 30).c_str());
    std::fflush(stderr);
}

void Progress::Finish() {
    if (!enabled_) return;
    // Cleared first, so the destructor's call after an explicit Finish does nothing.
    enabled_ = false;
    // Blank the line and return to its start, so that later messages begin clean.
    const std::string blank = ProgressLine(label_, total_, total_, 30);
    std::fprintf(stderr, "\r%s\r", std::string(blank.size(), ' ').c_str());
    std::fflush(stderr);
}

}  // namespace tpstool
