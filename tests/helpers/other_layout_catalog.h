// Test support: writes a catalog file that the program cannot use because its record has
// another layout (a song record without media), for the tests of how the program ends then.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/error_state.h"
#include "runtime/run_token.h"
#include "tests/support/test_table.h"
#include "tps/entry/file_statements.h"

namespace testing_support {

inline void WriteOtherLayoutCatalog(const std::string& path) {
    rt::RunTokenHolder token;  // as a procedure thread holds it
    TableShape shape;
    shape.fieldTable = SongFields();
    shape.recordLength = 74;
    TestTable other(path, shape);
    tps::files::Create(other.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
}

}  // namespace testing_support
