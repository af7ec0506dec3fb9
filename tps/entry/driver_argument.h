// One argument of an engine operation, as the caller lays them out for DriverEntry: a number,
// or the address of a key declaration.
#pragma once

#include <cstdint>

namespace tps {

using DriverArgument = intptr_t;

}  // namespace tps
