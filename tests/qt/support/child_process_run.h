// Test support: runs the box answerer (a helper program with the Qt backend that answers every
// box with its default button) as a child process and collects its output and exit code.
#pragma once

#include <string>
#include <vector>

#include "tests/helpers/child_run.h"

namespace testing_support {

inline ChildOutcome RunBoxChild(const std::vector<std::string>& args) {
    return RunChild("box_answerer", args);
}

}  // namespace testing_support
