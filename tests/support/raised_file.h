// Test support for files of gigabytes without writing them: a copy of a committed TPS file whose
// pages all lie a number of units higher, the units below them left as a hole of the sparse file.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

// Writes a copy of the committed file `from` to `to` with every page `units` units higher:
// section 1 then begins with that many units that no page of the tree uses, never written (they
// read as zeros and take no room on disk). False when `from` holds no committed TPS file.
bool WriteRaised(const std::string& from, const std::string& to, int32_t units);

// Whether a verifier problem is only about the hole of `units` units that WriteRaised leaves:
// pages of section 1 below it that the tree does not reach.
bool AboutTheHole(const std::string& problem, int32_t units);

}  // namespace testing_support
