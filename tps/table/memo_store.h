// Memo storage: the memos and blobs of a record live in memo records next to its data record,
// cut into blocks of up to 256 bytes.
#pragma once

#include "tps/record/record_keys.h"

namespace tps {

class OpenFile;

// Inserts the memo records of every memo of the record buffer's record (ADD, APPEND).
void WriteMemos(OpenFile& file, const RecordNumber& record);
// Reads the record's memos into the memo buffers and blobs (every read without NOMEMO).
void ReadMemos(OpenFile& file, const RecordNumber& record);
// Rewrites the record's memos, writing only the blocks that changed (PUT).
void RewriteMemos(OpenFile& file, const RecordNumber& record);
// Deletes every memo record of the record (DELETE).
void DeleteMemos(OpenFile& file, const RecordNumber& record);

}  // namespace tps
