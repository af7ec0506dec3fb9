// The engine entry's condition check: which state flags each operation needs and refuses.
#include "tps/entry/operation_table.h"

#include <gtest/gtest.h>

namespace tps {
namespace {

using namespace state;

TEST(OperationTable, ConditionCheck) {
    struct Case {
        const char* what;
        uint32_t code;
        uint32_t flags;
        int error;
        bool skipped;
    };
    const Case cases[] = {
        {"NEXT on a closed file", op::kNext, 0, 37, false},
        {"NEXT without SET", op::kNext, kFileOpen, 33, false},
        {"PUT without a current record", op::kPut, kFileOpen | kWriteAccess, 33, false},
        {"EMPTY shared with writers", op::kEmpty, kFileOpen | kWriteAccess, 63, false},
        {"ADD without write access", op::kAdd, kFileOpen, 5, false},
        {"OPEN of an open file", op::kOpen, kFileOpen, 52, false},
        {"LOGOUT twice", op::kLogout, kFileOpen | kInTransaction, 56, false},
        {"CLOSE inside a transaction", op::kClose, kFileOpen | kInTransaction, 56, false},
        {"UNLOCK without LOCK", op::kUnlock, kFileOpen, 0, true},
        {"COMMIT without LOGOUT", op::kCommit, kFileOpen, 0, true},
        {"second STREAM", op::kStream, kFileOpen | kStreaming, 0, true},
        {"second LOCK", op::kLock, kFileOpen | kFileLocked, 0, true},
        {"FLUSH without STREAM", op::kFlush, kFileOpen, 0, true},
        {"BUILD on a closed file opens it itself", op::kBuildFile, 0, 0, false},
        {"PACK on a closed file opens it itself", op::kPack, 0, 0, false},
        {"BUILD open for shared writing", op::kBuildFile, kFileOpen | kWriteAccess, 63, false},
        {"ADD open for writing", op::kAdd, kFileOpen | kWriteAccess, 0, false},
        {"NAME of a closed file", op::kName, 0, 0, false},
        {"SEND of a closed file", op::kSend, 0, 0, false},
        {"CREATE of a closed file", op::kCreate, 0, 0, false},
        {"code 53 needs an open file", 53, 0, 37, false},
        {"code 55 needs write access", 55, kFileOpen, 5, false},
    };
    for (const Case& c : cases) {
        ConditionResult r = CheckConditions(OperationFor(c.code), c.flags);
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.skipped, c.skipped) << c.what;
    }
}

TEST(OperationTable, CodesWithoutARowAreUnknownAndTheReservedOnesAreNotCarriedOut) {
    for (uint32_t code : {0u, 81u, 1000u, 0xFFFFFFFFu}) EXPECT_FALSE(OperationFor(code).known);
    for (uint32_t code : {35u, 39u, 51u, 53u, 55u, 59u, 68u, 72u}) {
        EXPECT_TRUE(OperationFor(code).known) << code;
        EXPECT_FALSE(OperationFor(code).carriedOut) << code;
    }
    EXPECT_FALSE(OperationFor(80).known);
    EXPECT_TRUE(OperationFor(op::kClose).discard);
    EXPECT_TRUE(OperationFor(op::kCreate).discard);
    EXPECT_FALSE(OperationFor(op::kName).clearError);
    EXPECT_TRUE(OperationFor(op::kOpen).clearError);
}

}  // namespace
}  // namespace tps
