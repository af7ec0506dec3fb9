// OpenFile: the engine's state for one declaration (one instance of a file in one thread): the
// expanded descriptors, the state and read flags, the cursor and positions, the hold and watch
// state, and the physical file with the table's handles.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tps/record/record_keys.h"
#include "tps/record/stored_record.h"
#include "tps/table/declaration.h"
#include "tps/table/table_keys.h"
#include "tps/tree/tree_cursor.h"

namespace tps {

struct FileDeclaration;
class PhysicalFile;

// `ReadFlags`.
namespace read_flag {
constexpr uint8_t kPhysicallyOpen = 0x01;
constexpr uint8_t kHoldArmed = 0x02;
constexpr uint8_t kRecordHeld = 0x04;
constexpr uint8_t kWatchArmed = 0x08;
constexpr uint8_t kWatchValid = 0x10;
constexpr uint8_t kNoMemoArmed = 0x20;
constexpr uint8_t kMemoSkipped = 0x40;
constexpr uint8_t kArmed = kHoldArmed | kWatchArmed | kNoMemoArmed;
}  // namespace read_flag

// `SetMode`: how the next NEXT or PREVIOUS finds its record.
enum class SetMode : uint32_t {
    kRecordOrderAt = 0,
    kKeyOrderAt = 1,
    kFileStart = 2,
    kFilePointer = 3,
    kFileFromKey = 4,
    kKeyStart = 5,
    kKeyValuePointer = 6,
    kKeyValue = 7,
    kKeyPointer = 8,
};

class OpenFile {
public:
    explicit OpenFile(FileDeclaration& declared) : declaration(&declared) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool oem() const { return descriptors.IsOem(); }
    bool isOpen() const { return (readFlags & read_flag::kPhysicallyOpen) != 0; }
    uint8_t* recordBuffer() const;
    uint32_t recordLength() const { return descriptors.recordLength; }
    // The descriptor of one of this file's key declarations, or null.
    const KeyDescriptor* keyFor(const void* keyDeclaration) const;

    std::string fileName;  // the declared name; the full path once open
    TableDescriptors descriptors;
    uint32_t accessMode = 0;
    uint32_t stateFlags = 0;
    uint32_t postFlags = 0;
    FileDeclaration* declaration;
    const KeyDescriptor* currentKey = nullptr;
    uint8_t readFlags = 0;
    TableNumber table{};
    SetMode setMode = SetMode::kFileStart;
    const KeyDescriptor* cursorKey = nullptr;
    std::vector<uint8_t> cursor;  // key part of the entry last visited
    RecordNumber currentRecord{};  // 0 = none
    std::string positionText;
    int32_t holdTimeout = -1;
    std::vector<uint8_t> snapshot;
    std::vector<uint8_t> storedCopy;
    uint32_t holdStart = 0;
    PhysicalFile* physical = nullptr;
    std::unique_ptr<TreeCursor> dataSet;
    std::unique_ptr<TreeCursor> insertSet;
    std::unique_ptr<TableKeys> keys;
};

}  // namespace tps
