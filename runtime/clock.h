// The runtime's clock: hundredths of a second since the program started.
#pragma once

#include <cstdint>

namespace rt {

// Hundredths of a second since the first use of the clock in this process (program start).
uint32_t Clock();

}  // namespace rt
