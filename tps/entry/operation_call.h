// One call of an operation as its handler sees it: the arguments, the popped texts, and the
// answers it leaves for the entry to return.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tps/entry/driver_argument.h"

namespace tps {

class OpenFile;
struct KeyDescriptor;

struct OperationCall {
    const DriverArgument* arguments = nullptr;
    std::vector<std::string> texts;  // in the order the caller pushed them
    uint32_t answer = 0;
    std::string answerText;

    int64_t number(int i) const { return arguments ? static_cast<int64_t>(arguments[i]) : 0; }
    // The key descriptor of a key argument, or null.
    const KeyDescriptor* key(const OpenFile& file, int i) const;
    // Text argument `i`, empty when the caller gave none.
    const std::string& text(size_t i) const;
};

}  // namespace tps
