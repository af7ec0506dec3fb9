// The engine entry's condition check: which state flags each operation needs and refuses.
#include "tps/entry/operation_table.h"

#include <gtest/gtest.h>

#include <set>

#include "tps/base/errors.h"

namespace tps {
namespace {

using namespace state;

// Two results are compared for each row, because they tell three outcomes apart: a nonzero error
// refuses the operation, error 0 with skipped set passes over it quietly, and error 0 without
// skipped lets it go ahead.
TEST(OperationTable, ConditionCheck) {
    struct Case {
        const char* what;
        uint32_t code;
        uint32_t flags;
        int error;
        bool skipped;
    };
    // Where several conditions fail at once, the row fixes which one is reported: NEXT with flags
    // 0 lacks both the open file and the SET, and must answer kFileNotOpen. BUILD appears twice
    // because its answer turns on the flags: it goes ahead on a closed file, but is refused on one
    // open for shared writing.
    const Case cases[] = {
        {"NEXT on a closed file", op::kNext, 0, kFileNotOpen, false},
        {"NEXT without SET", op::kNext, kFileOpen, kRecordNotAvailable, false},
        {"PUT without a current record", op::kPut, kFileOpen | kWriteAccess, kRecordNotAvailable, false},
        {"EMPTY shared with writers", op::kEmpty, kFileOpen | kWriteAccess, kExclusiveAccessRequired, false},
        {"ADD without write access", op::kAdd, kFileOpen, kAccessDenied, false},
        {"OPEN of an open file", op::kOpen, kFileOpen, kFileAlreadyOpen, false},
        {"LOGOUT twice", op::kLogout, kFileOpen | kInTransaction, kLogoutAlreadyActive, false},
        {"CLOSE inside a transaction", op::kClose, kFileOpen | kInTransaction, kLogoutAlreadyActive, false},
        {"UNLOCK without LOCK", op::kUnlock, kFileOpen, 0, true},
        {"COMMIT without LOGOUT", op::kCommit, kFileOpen, 0, true},
        {"second STREAM", op::kStream, kFileOpen | kStreaming, 0, true},
        {"second LOCK", op::kLock, kFileOpen | kFileLocked, 0, true},
        {"FLUSH without STREAM", op::kFlush, kFileOpen, 0, true},
        {"BUILD on a closed file opens it itself", op::kBuildFile, 0, 0, false},
        {"PACK on a closed file opens it itself", op::kPack, 0, 0, false},
        {"BUILD open for shared writing", op::kBuildFile, kFileOpen | kWriteAccess, kExclusiveAccessRequired, false},
        {"ADD open for writing", op::kAdd, kFileOpen | kWriteAccess, 0, false},
        {"NAME of a closed file", op::kName, 0, 0, false},
        {"SEND of a closed file", op::kSend, 0, 0, false},
        {"CREATE of a closed file", op::kCreate, 0, 0, false},
        {"code 53 needs an open file", 53, 0, kFileNotOpen, false},
        {"code 55 needs write access", 55, kFileOpen, kAccessDenied, false},
    };
    for (const Case& c : cases) {
        ConditionResult r = CheckConditions(OperationFor(c.code), c.flags);
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.skipped, c.skipped) << c.what;
    }
}

TEST(OperationTable, CodesWithoutARowAreUnknownAndTheReservedOnesAreNotCarriedOut) {
    // The lookup has to take any 32-bit value, up to 0xFFFFFFFF, and still return a row that can
    // be asked known().
    for (uint32_t code : {0u, 81u, 1000u, 0xFFFFFFFFu}) EXPECT_FALSE(OperationFor(code).known());
    // Known and carried out are separate properties: these codes have rows, and so conditions (53
    // and 55 are checked for theirs above), but no handler.
    for (uint32_t code : {35u, 39u, 51u, 53u, 55u, 59u, 68u, 72u}) {
        EXPECT_TRUE(OperationFor(code).known()) << code;
        EXPECT_FALSE(OperationFor(code).carriedOut()) << code;
    }
    EXPECT_FALSE(OperationFor(80).known());
    EXPECT_TRUE(OperationFor(op::kClose).discard());
    EXPECT_TRUE(OperationFor(op::kCreate).discard());
    EXPECT_FALSE(OperationFor(op::kName).clearError());
    EXPECT_TRUE(OperationFor(op::kOpen).clearError());
}

TEST(OperationTable, RowsCarryTheirTextsAndAnswers) {
    struct Case {
        uint32_t code;
        int texts;
        Answer answer;
    };
    // The number of texts does not settle the kind of answer: SEND and COPY both take one text,
    // yet one answers with text and the other with a number.
    const Case cases[] = {
        {op::kAdd, 0, Answer::kNumber},
        {op::kName, 0, Answer::kText},
        {op::kSend, 1, Answer::kText},
        {op::kCopy, 1, Answer::kNumber},
        {op::kRename, 1, Answer::kNumber},
        {op::kResetKey, 1, Answer::kNumber},
        {op::kRegetFile, 1, Answer::kNumber},
        {op::kBuildIndex, 1, Answer::kNumber},
        {op::kBuildIndexFilter, 2, Answer::kNumber},
        {op::kPositionKey, 0, Answer::kText},
        {op::kBlobRead, 0, Answer::kText},
        {op::kBlobWrite, 1, Answer::kNumber},
        {op::kBlobSetProperty, 2, Answer::kNumber},
        {op::kBlobGetProperty, 1, Answer::kText},
        {op::kEof, 0, Answer::kNumberOneOnError},
        {op::kBof, 0, Answer::kNumberOneOnError},
    };
    for (const Case& c : cases) {
        const OperationRow& row = OperationFor(c.code);
        // Proves that the row belongs to the code asked for; many rows share the same texts and
        // answer, so a neighbour's row could pass the other two checks.
        EXPECT_EQ(row.code, c.code);
        EXPECT_EQ(row.texts, c.texts) << c.code;
        EXPECT_EQ(row.answer, c.answer) << c.code;
    }
}

TEST(OperationTable, EveryRowOutsideTheReservedCodesHasAHandler) {
    const std::set<uint32_t> reserved = {35, 39, 51, 53, 55, 59, 68, 69, 70, 71, 72};
    // Codes without a row are skipped in the loop, so a row that went missing shows up only in
    // this count. A new operation raises the expected total, for example 69 + 11 = 80.
    int rows = 0;
    for (uint32_t code = 1; code <= op::kHighestCode; ++code) {
        const OperationRow& row = OperationFor(code);
        if (!row.known()) continue;
        ++rows;
        EXPECT_EQ(row.code, code);
        // The comparison works both ways: an ordinary row without a handler fails, and so does a
        // reserved code that has gained one but is still in the set.
        EXPECT_EQ(row.carriedOut(), reserved.count(code) == 0) << code;
    }
    // 68 operations and the 11 reserved codes.
    EXPECT_EQ(rows, 79);
}

}  // namespace
}  // namespace tps
