// The runtime's clock, counted from a steady time point taken at program start.
#include "runtime/clock.h"

#include <chrono>

namespace rt {
namespace {
const std::chrono::steady_clock::time_point kStart = std::chrono::steady_clock::now();
}

uint32_t Clock() {
    auto elapsed = std::chrono::steady_clock::now() - kStart;
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 10);
}

}  // namespace rt
