// The operation table of the engine entry and its condition check.
#include "tps/entry/operation_table.h"

#include <array>

#include "tps/base/errors.h"
#include "tps/entry/operations.h"

namespace tps {
namespace {

using namespace state;
// Maps an operation code to its row and tests the row's conditions against a file's state flags.
// The rows are spread at compile time into an array indexed by code, so their order in the list
// does not matter and a lookup needs no search. The row from OperationFor goes to CheckConditions,
// and its handler expects that check to have passed. Nothing here changes a flag: the columns of
// flags to set and clear are only data for the caller.
constexpr uint8_t O = kFileOpen, R = kRecordCurrent, T = kInTransaction, S = kStreaming,
                  L = kFileLocked, Q = kSequenceReady, W = kWriteAccess, X = kNoOtherWriters;
// These two are post bits for the last flag column and must not be mixed with the state bits of
// the other columns. Each flag column is one byte wide, and a constant that does not fit fails to
// compile inside the braces.
constexpr uint8_t C = post::kClearError, D = post::kDiscard;
constexpr Answer N = Answer::kNumber, Text = Answer::kText, B = Answer::kNumberOneOnError;

// Code, texts, answer, needs, refuses, success +, success -, failure -, after, handler.
constexpr OperationRow kRows[] = {
    {op::kAdd, 0, N, O | W, 0, R, 0, 0, C, run::Add},
    {op::kBof, 0, B, O | Q, 0, 0, 0, 0, 0, run::Bof},
    {op::kBuildFile, 0, N, W | X, T, 0, 0, 0, C, run::BuildFile},
    {op::kAppend, 0, N, O | W, 0, 0, 0, 0, C, run::Append},
    {op::kBuildIndex, 1, N, O, T, 0, 0, 0, C, run::BuildIndex},
    {op::kBuildKey, 0, N, W | X, T, 0, 0, 0, C, run::BuildKey},
    {op::kClose, 0, N, O, T, 0, O, 0, C | D, run::Close},
    {op::kCommit, 0, N, O | T, 0, 0, T, 0, C, run::Commit},
    {op::kCopy, 1, N, 0, O, 0, 0, 0, C | D, run::Copy},
    {op::kCreate, 0, N, 0, O, 0, 0, 0, C | D, run::Create},
    {op::kDelete, 0, N, O | R | W, 0, 0, R, 0, C, run::Delete},
    {op::kDuplicateFile, 0, N, O | W, 0, 0, 0, 0, C, run::DuplicateFile},
    {op::kEmpty, 0, N, O | W | X, T, 0, 0, 0, C, run::Empty},
    {op::kEof, 0, B, O | Q, 0, 0, 0, 0, 0, run::Eof},
    {op::kGetKey, 0, N, O, 0, R, 0, R, C, run::GetKey},
    {op::kGetPointer, 0, N, O, 0, R, 0, R, C, run::GetPointer},
    {op::kGetKeyPointer, 0, N, O, 0, R, 0, R, C, run::GetKeyPointer},
    {op::kHold, 0, N, O, 0, 0, 0, 0, C, run::Hold},
    {op::kHoldSeconds, 0, N, O, 0, 0, 0, 0, C, run::HoldSeconds},
    {op::kLock, 0, N, O, L, L | X, 0, 0, C, run::Lock},
    {op::kLockSeconds, 0, N, O, L, L | X, 0, 0, C, run::LockSeconds},
    {op::kLogout, 0, N, O, T, T, 0, 0, C, run::Logout},
    {op::kName, 0, Text, 0, 0, 0, 0, 0, 0, run::Name},
    {op::kNext, 0, N, O | Q, 0, R, 0, R, C, run::Next},
    {op::kOpen, 0, N, 0, O, O, 0, 0, C, run::Open},
    {op::kPack, 0, N, W | X, T, 0, R | Q, R | Q, C, run::Pack},
    {op::kPointerFile, 0, N, O | R, 0, 0, 0, 0, 0, run::Pointer},
    {op::kPointerKey, 0, N, O | R, 0, 0, 0, 0, 0, run::Pointer},
    {op::kFlush, 0, N, O | S, 0, 0, S, 0, C, run::Flush},
    {op::kPut, 0, N, O | R | W, 0, 0, 0, 0, C, run::Put},
    {op::kPrevious, 0, N, O | Q, 0, R, 0, R, C, run::Previous},
    {op::kRecordsFile, 0, N, O, 0, 0, 0, 0, 0, run::RecordsFile},
    {op::kRecordsKey, 0, N, O, 0, 0, 0, 0, 0, run::RecordsKey},
    {op::kBuildIndexFilter, 2, N, O, T, 0, 0, 0, C, run::BuildIndexFilter},
    {op::kRelease, 0, N, O, 0, 0, 0, 0, C, run::Release},
    {op::kRemove, 0, N, 0, O, 0, 0, 0, C | D, run::Remove},
    {op::kRename, 1, N, 0, O, 0, 0, 0, C | D, run::Rename},
    {op::kRollback, 0, N, O | T, 0, 0, T, 0, C, run::Rollback},
    {op::kSetFile, 0, N, O, 0, Q, 0, Q, C, run::SetFile},
    {op::kSetFileKey, 0, N, O, 0, Q, 0, Q, C, run::SetFileKey},
    {op::kSetFilePointer, 0, N, O, 0, Q, 0, Q, C, run::SetFilePointer},
    {op::kSetKey, 0, N, O, 0, Q, 0, Q, C, run::SetKey},
    {op::kSetKeyKey, 0, N, O, 0, Q, 0, Q, C, run::SetKeyKey},
    {op::kSetKeyPointer, 0, N, O, 0, Q, 0, Q, C, run::SetKeyPointer},
    {op::kSetKeyKeyPointer, 0, N, O, 0, Q, 0, Q, C, run::SetKeyKeyPointer},
    {op::kShare, 0, N, 0, O, O, 0, 0, C, run::Open},
    {op::kSkip, 0, N, O | Q, 0, 0, R, R, C, run::Skip},
    {op::kUnlock, 0, N, O | L, T, 0, L, 0, C, run::Unlock},
    {op::kBytes, 0, N, O, 0, 0, 0, 0, C, run::Bytes},
    {op::kPutPointer, 0, N, O | W, 0, 0, 0, R, C, run::PutPointer},
    {op::kStream, 0, N, O, S, S, 0, 0, C, run::Stream},
    {op::kDuplicateKey, 0, N, O, 0, 0, 0, 0, C, run::DuplicateKey},
    {op::kWatch, 0, N, O, 0, 0, 0, 0, C, run::Watch},
    {op::kSend, 1, Text, 0, 0, 0, 0, 0, C, run::Send},
    {op::kPositionFile, 0, Text, O | R, 0, 0, 0, 0, C, run::PositionFile},
    {op::kPositionKey, 0, Text, O | R, 0, 0, 0, 0, C, run::PositionKey},
    {op::kResetFile, 1, N, O, 0, Q, 0, Q, C, run::ResetFile},
    {op::kResetKey, 1, N, O, 0, Q, 0, Q, C, run::ResetKey},
    {op::kNoMemo, 0, N, O, 0, 0, 0, 0, 0, run::NoMemo},
    {op::kRegetFile, 1, N, O, 0, R, 0, 0, C, run::RegetFile},
    {op::kRegetKey, 1, N, O, 0, R, 0, 0, C, run::RegetKey},
    {op::kViewOrder, 0, N, O, 0, 0, 0, 0, 0, run::ViewOrder},
    {op::kViewSupport, 0, N, 0, 0, 0, 0, 0, 0, run::ViewSupport},
    {op::kBlobRead, 0, Text, O, 0, 0, 0, 0, C, run::BlobRead},
    {op::kBlobWrite, 1, N, O, 0, 0, 0, 0, C, run::BlobWrite},
    {op::kBlobSize, 0, N, O, 0, 0, 0, 0, 0, run::BlobSize},
    {op::kBlobSetProperty, 2, N, O, 0, 0, 0, 0, C, run::BlobSetProperty},
    {op::kBlobGetProperty, 1, Text, O, 0, 0, 0, 0, C, run::BlobGetProperty},
    // Checked, then refused with 80: no handler.
    {35, 0, N, 0, 0, 0, 0, 0, 0, nullptr},
    {39, 0, N, 0, 0, 0, 0, 0, 0, nullptr},
    {51, 0, N, 0, 0, 0, 0, 0, 0, nullptr},
    {53, 0, N, O, 0, 0, 0, 0, 0, nullptr},
    {55, 0, N, O | W, 0, 0, 0, 0, 0, nullptr},
    {59, 0, N, O | W, 0, 0, 0, 0, 0, nullptr},
    {68, 0, N, 0, 0, 0, 0, 0, 0, nullptr},
    {69, 0, N, 0, 0, 0, 0, 0, 0, nullptr},
    {70, 0, N, 0, 0, 0, 0, 0, 0, nullptr},
    {71, 0, N, 0, 0, 0, 0, 0, 0, nullptr},
    {72, 0, N, 0, 0, 0, 0, 0, 0, nullptr},
};

using Table = std::array<OperationRow, op::kHighestCode + 1>;

constexpr Table BuildTable() {
    Table table{};
    // A code without a row, such as 0 or 80, keeps the default row, whose code of 0 makes known()
    // false. A second row with the same code would replace the first without notice, which is why
    // RowsAreDistinct is asserted.
    for (const OperationRow& row : kRows) table[row.code] = row;
    return table;
}

constexpr Table kTable = BuildTable();

// Every row has a code of its own inside the table.
constexpr bool RowsAreDistinct() {
    for (size_t i = 0; i < std::size(kRows); ++i) {
        if (kRows[i].code == 0 || kRows[i].code > op::kHighestCode) return false;
        // Comparing with the earlier rows alone still covers each pair once: row 2 is held against
        // rows 0 and 1.
        for (size_t j = 0; j < i; ++j) {
            if (kRows[i].code == kRows[j].code) return false;
        }
    }
    return true;
}
// This also stops the build for a row whose code is 0.
static_assert(RowsAreDistinct(), "two rows of the operation table share a code");

}  // namespace

const OperationRow& OperationFor(uint32_t code) {
    static constexpr OperationRow kUnknown{};
    // The bound is tested before indexing: code 80 reads the last element, 81 gets kUnknown. Both
    // objects are static, so the returned reference stays valid.
    return code <= op::kHighestCode ? kTable[code] : kUnknown;
}

// Needs are judged before refusals, and the first condition that fails decides the result, so the
// order of the tests fixes which error a caller sees.
ConditionResult CheckConditions(const OperationRow& row, uint32_t flags) {
    ConditionResult result;
    // The bits the row needs that are not set: needs of O | R | W against flags of O | W leave R.
    const uint32_t missing = row.needs & ~flags;
    const bool open = (flags & kFileOpen) != 0;
    if (missing & kFileOpen) {
        result.error = kFileNotOpen;
        return result;
    }
    if (missing != 0 && open) {
        // With several flags missing the earliest test wins. DELETE on an open file with neither a
        // current record nor write access reports kRecordNotAvailable, and BUILD without W and X
        // reports kExclusiveAccessRequired rather than kAccessDenied.
        if (missing & (kRecordCurrent | kSequenceReady)) {
            result.error = kRecordNotAvailable;
        } else if (missing & kNoOtherWriters) {
            result.error = kExclusiveAccessRequired;
        } else if (missing & kWriteAccess) {
            result.error = kAccessDenied;
        } else {
            // What is left is a missing transaction, stream or table lock: COMMIT or ROLLBACK
            // outside a transaction, FLUSH without STREAM and UNLOCK without LOCK are skipped with
            // no error.
            result.skipped = true;
        }
        return result;
    }
    // Flags can be missing here only when the file is closed and the row does not ask for O. The
    // empty result lets the operation run, and the refusals below are not tested for it.
    if (missing != 0) return result;  // closed file: BUILD and PACK open it themselves
    const uint32_t refused = row.refuses & flags;
    if (refused & kFileOpen) {
        result.error = kFileAlreadyOpen;
    } else if (refused & kInTransaction) {
        // CLOSE inside a transaction ends here, as does a second LOGOUT.
        result.error = kLogoutAlreadyActive;
    } else if (refused != 0) {
        // The remaining refusals are L and S: a LOCK on a table already locked or a STREAM while
        // streaming is skipped instead of reported.
        result.skipped = true;
    }
    return result;
}

}  // namespace tps
