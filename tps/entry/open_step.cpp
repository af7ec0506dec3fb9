// Opening and closing a table: the open-file state of a declaration, the open step shared by
// OPEN, SHARE and CREATE, and the close step.
#include <memory>

#include "tps/base/errors.h"
#include "tps/entry/open_files.h"
#include "tps/entry/operations.h"
#include "tps/entry/state_flags.h"
#include "tps/entry/thread_end.h"
#include "tps/entry/transaction_list.h"
#include "tps/os/file_naming.h"
#include "tps/page/physical_file.h"
#include "tps/table/declaration.h"
#include "tps/table/dynamic_index.h"
#include "tps/table/file_declaration.h"
#include "tps/table/open_file.h"
#include "tps/table/statistics.h"
#include "tps/table/table_definition.h"

namespace tps {
namespace {

constexpr uint32_t kCreateAccess = 0x142;  // create, read/write, others may read and write

}  // namespace

// Opens the table named by the declaration: the physical file, the handles, the table number
// (made anew when creating, which replaces a table of that name), the definition check.
int OpenStep(OpenFile& file, uint32_t accessMode, bool create) {
    SplitFileName split = SplitTableName(file.descriptors.name);
    std::string fullPath;
    if (int error = CompleteFileName(split.file, fullPath)) return error;

    file.readFlags |= read_flag::kPhysicallyOpen;
    if (create) accessMode |= access::kCreate;
    if (int error =
            PhysicalFile::Open(fullPath, accessMode, file.descriptors.owner, file.physical)) {
        file.readFlags &= ~read_flag::kPhysicallyOpen;
        file.physical = nullptr;
        return error;
    }
    PhysicalFile& physical = *file.physical;
    file.snapshot.assign(file.recordLength(), 0);
    file.storedCopy.assign(file.recordLength(), 0);
    file.dataSet = std::make_unique<TreeCursor>(&physical);
    file.insertSet = std::make_unique<TreeCursor>(&physical);
    for (MemoDescriptor& memo : file.descriptors.memos) {
        memo.handle = std::make_unique<TreeCursor>(&physical);
        memo.blobSize = 0;
        memo.blobData.clear();
    }

    std::optional<TableNumber> table = LookUpTable(physical, split.table);
    if (create) {
        physical.toWriterMode();
        if (table) {
            DeleteTableName(physical, split.table);
            DeleteTableRecords(physical, *table);
        }
        table = IssueTableNumber(physical);
        if (int error = WriteTableName(physical, split.table, *table)) return error;
        if (int error = WriteDefinition(physical, *table, file.descriptors)) return error;
    } else {
        if (!table) return kFileNotFound;
        // The definition is compared first: a table that is not this declaration's must not
        // gain statistics records for keys it does not have.
        if (CompareDefinition(physical, *table, file.descriptors) == kDefinitionStructural) {
            return kInvalidRecordDeclaration;
        }
        // Statistics records that went missing are made again when the file may be written.
        if ((accessMode & 0x03) != 0) {
            physical.toWriterMode();
            CreateStatisticsRecords(physical, *table, file.descriptors.keys.size());
        }
    }
    file.table = *table;
    file.keys = std::make_unique<TableKeys>(physical, *table, file.descriptors.keys, file.oem());
    file.fileName = fullPath;
    return 0;
}

uint8_t* OpenFile::recordBuffer() const {
    return declaration->recordBuffer.empty() ? nullptr : declaration->recordBuffer.data();
}

const KeyDescriptor* OpenFile::keyFor(const void* keyDeclaration) const {
    for (const KeyDescriptor& key : descriptors.keys) {
        if (key.declaration == keyDeclaration) return &key;
    }
    return nullptr;
}

OpenFile::~OpenFile() {
    // The state goes without a caller to tell; a program that wants the close step's error
    // closes the file with CLOSE first.
    static_cast<void>(CloseStep(*this));
    UnregisterOpenFile(this);
    ForgetThreadInstance(*this);
}

int MakeOpenFile(FileDeclaration& declaration, OpenFile*& file) {
    auto made = std::make_unique<OpenFile>(declaration);
    if (int error = ExpandDeclaration(declaration, made->descriptors)) return error;
    made->fileName = made->descriptors.name;
    file = made.release();
    declaration.engine = file;
    if (declaration.attributes & file_attribute::kPerThread) NoteThreadInstance(*file);
    return 0;
}

int CloseStep(OpenFile& file) {
    DropDynamicIndexes(file);
    if (!file.isOpen() || file.physical == nullptr) return 0;
    file.readFlags &= ~read_flag::kPhysicallyOpen;
    file.cursor.clear();
    file.snapshot.clear();
    file.storedCopy.clear();
    file.positionText.clear();
    PhysicalFile* physical = file.physical;
    int result = 0;
    if (file.stateFlags & state::kInTransaction) {
        // An instance that goes inside its transaction (CLOSE itself is refused there) takes
        // the transaction with it: its changes are dropped, its files leave the list, and its
        // update lock and table lock are given up.
        RollbackTransactionList();
        file.stateFlags &= ~state::kInTransaction;
        // What the list did not hold of the file (it was emptied meanwhile) is written first;
        // its failure is the close step's.
        result = physical->commit();
        physical->toReaderMode();
        ReleaseTableLock(file);
    }
    if (!InTransactionList(*physical)) {
        const int written = physical->commit();
        if (result == 0) result = written;
        physical->truncate();
    }
    file.keys.reset();
    file.dataSet.reset();
    file.insertSet.reset();
    for (MemoDescriptor& memo : file.descriptors.memos) {
        memo.handle.reset();
        memo.blobSize = 0;
        memo.blobData.clear();
    }
    file.physical = nullptr;
    physical->release();
    return result;
}

namespace run {

int Open(OpenFile& file, OperationCall& call) {
    uint32_t accessMode = static_cast<uint32_t>(call.number(0));
    int error =
        file.descriptors.name.empty() ? kInvalidFilename : OpenStep(file, accessMode, false);
    if (error != 0) {
        // The open step's error is the result; closing what it opened can add nothing to it.
        static_cast<void>(CloseStep(file));
        file.postFlags |= post::kDiscard;
        return error;
    }
    file.accessMode = accessMode;
    uint32_t sharing = accessMode & 0x70;
    if (sharing == access::kDenyWrite || sharing == access::kDenyAll) {
        file.stateFlags |= state::kNoOtherWriters;
    } else {
        file.stateFlags &= ~state::kNoOtherWriters;
    }
    if (accessMode % 4 != 0) {
        file.stateFlags |= state::kWriteAccess;
    } else {
        file.stateFlags &= ~state::kWriteAccess;
    }
    RegisterOpenFile(&file);
    return 0;
}

int Create(OpenFile& file, OperationCall&) {
    if (!file.descriptors.CreateAllowed()) return kNoCreateAttribute;
    int error =
        file.descriptors.name.empty() ? kInvalidFilename : OpenStep(file, kCreateAccess, true);
    // A table half made is not kept.
    if (error != 0 && file.physical != nullptr) file.physical->abandon();
    int closed = CloseStep(file);
    return error != 0 ? error : closed;
}

int Close(OpenFile& file, OperationCall&) {
    int result = CloseStep(file);
    UnregisterOpenFile(&file);
    return result;
}

}  // namespace run

}  // namespace tps
