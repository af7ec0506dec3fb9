// Test support: puts a value into a fixed-size text field the way a record buffer holds it,
// cut to the field's size and padded with spaces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace testing_support {

inline void PutPadded(char* field, std::size_t size, const std::string& value) {
    std::memset(field, ' ', size);
    std::memcpy(field, value.data(), std::min(size, value.size()));
}

}  // namespace testing_support
