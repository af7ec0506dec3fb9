// The progress of a report's layout: the percentage of the counted records read so far, in
// exact decimal arithmetic, and the text the progress window shows for it.
#pragma once

#include <cstdint>
#include <string>

namespace cantabox {

// The whole part of read / total × 100, at most 100. With nothing counted (records added by
// another program after the count) every record read is past the count: 100.
std::uint8_t ProgressPercent(std::int32_t read, std::int32_t total);

// The percentage by the three-digit number picture, then "% Completed": "33% Completed".
std::string ProgressText(std::uint8_t percent);

}  // namespace cantabox
