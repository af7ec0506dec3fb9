// The transaction tests' fixture: a table without keys on files of a temporary folder, its
// records read and changed through the engine's pieces, the transaction marker and the control
// file as stored, and the second process (tests/helpers/transaction_station).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/error_state.h"
#include "runtime/run_token.h"
#include "runtime/threads.h"
#include "tests/helpers/child_process.h"
#include "tests/helpers/temp_dir.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/open_files.h"
#include "tps/entry/operation_table.h"
#include "tps/entry/transaction_list.h"
#include "tps/entry/transaction_recovery.h"
#include "tps/entry/transaction_statements.h"
#include "tps/os/control_file_name.h"
#include "tps/os/fault_file_system.h"
#include "tps/page/file_header.h"
#include "tps/page/physical_file.h"
#include "tps/table/open_file.h"
#include "tps/table/statistics.h"
#include "tps/tree/record_tree.h"

namespace tps::transaction_fixture {

namespace f = tps::files;
using testing_support::ReadRaw;
using testing_support::TempDir;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kNameSize = 20;
constexpr uint32_t kRecordLength = kNameSize + 4;

// A table without keys: NAME STRING(20), COUNT LONG (declared alike in the station).
struct Table {
    explicit Table(std::string fileName) : name(std::move(fileName)) {
        fieldTable = FieldTableBuilder()
                         .Text(0, "T:NAME", field_type::kString, kNameSize, "@s20")
                         .Field(kNameSize, "T:COUNT", field_type::kLong)
                         .Build();
        buffer.assign(kRecordLength, ' ');
        declaration.name = name;
        declaration.attributes = file_attribute::kCreate;
        declaration.recordLength = kRecordLength;
        declaration.fieldTable = fieldTable;
        declaration.recordBuffer = buffer;
    }
    ~Table() { DiscardOpenFile(declaration); }

    OpenFile& file() { return *declaration.engine; }
    PhysicalFile& physical() { return *declaration.engine->physical; }
    uint32_t flags() const {
        return declaration.engine != nullptr ? declaration.engine->stateFlags : 0;
    }
    std::string text() const { return std::string(buffer.begin(), buffer.begin() + kNameSize); }
    void setText(const std::string& text) {
        std::fill(buffer.begin(), buffer.begin() + kNameSize, ' ');
        std::memcpy(buffer.data(), text.data(), std::min<size_t>(text.size(), kNameSize));
    }

    std::string name;
    std::vector<uint8_t> fieldTable;
    std::vector<uint8_t> buffer;
    FileDeclaration declaration;
};

// A data record made from the record buffer, as ADD would store it (without index entries),
// through the engine's pieces; the file must be in a transaction (writer mode, lock held).
inline void AddRecord(Table& t) {
    OpenFile& file = t.file();
    StoredRecord record =
        MakeDataRecord(file.table, t.physical().issueNumber(), file.recordLength());
    std::memcpy(record.Data() + kDataKeyLength, t.buffer.data(), kRecordLength);
    tree::insert(t.physical(), std::move(record));
    AddToCount(*file.keys, kStatisticsOfData, 1);
}

// The data records of the table, counted in the tree.
inline uint32_t DataRecords(Table& t) {
    StoredRecord prefix = TypePrefix(t.file().table, kTypeData);
    std::vector<uint8_t> key(prefix.Key().begin(), prefix.Key().end());
    uint32_t n = 0;
    for (TreePosition at = tree::next(t.physical(), key);
         at && KindOf(at.record()) == RecordKind::kData &&
         TableNumberOf(at.record()) == t.file().table;
         at = tree::next(t.physical(), key)) {
        key.assign(at.record().Key().begin(), at.record().Key().end());
        ++n;
    }
    return n;
}

// Deletes the table's first `count` data records (emptied pages are freed at once).
inline void RemoveRecords(Table& t, uint32_t count) {
    StoredRecord prefix = TypePrefix(t.file().table, kTypeData);
    std::vector<uint8_t> key(prefix.Key().begin(), prefix.Key().end());
    for (uint32_t i = 0; i < count; ++i) {
        TreePosition at = tree::next(t.physical(), key);
        ASSERT_TRUE(at && KindOf(at.record()) == RecordKind::kData);
        std::vector<uint8_t> found(at.record().Key().begin(), at.record().Key().end());
        tree::remove(t.physical(), found);
    }
    AddToCount(*t.file().keys, kStatisticsOfData, -static_cast<int32_t>(count));
}

struct Marker {
    uint32_t number;
    std::string controlFile;
};

// The file's transaction marker, read through its physical file.
inline std::optional<Marker> MarkerOf(PhysicalFile& file) {
    const uint8_t key[1] = {0xFF};
    TreePosition at = tree::find(file, key);
    if (!at) return std::nullopt;
    std::optional<TransactionMarker> m = ParseTransactionMarker(at.record());
    if (!m) return std::nullopt;
    return Marker{m->transaction, std::string(m->controlFileName)};
}

// True when the control file holds the record of `number` (key: 4 bytes little-endian).
inline bool ControlHolds(const std::string& path, uint32_t number) {
    PhysicalFile* control = nullptr;
    if (PhysicalFile::Open(path, 0x40, "", control) != 0) return false;
    const uint8_t key[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                            static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
    bool held = control->header().changeCount() != 0 && tree::find(*control, key);
    control->release();
    return held;
}

inline FileHeader HeaderOf(const Bytes& raw) {
    FileHeader h;
    if (raw.size() >= kHeaderSize) h.assign(raw.data());
    return h;
}

// The header at offset 0 without the number counter (0x14..0x17), which a commit that was undone
// may leave moved on: numbers issued meanwhile are not handed out again.
inline Bytes OldStateHeader(const Bytes& raw) {
    Bytes h(raw.begin(), raw.begin() + std::min<size_t>(raw.size(), kHeaderSize));
    for (size_t i = 0x14; i < 0x18 && i < h.size(); ++i) h[i] = 0;
    return h;
}

// The second process: tests/helpers/transaction_station, one command a line.
class Station {
  public:
    Station() : process_("transaction_station") {}

    bool running() const { return process_.running(); }

    std::string ask(const std::string& command) {
        if (!process_.send(command)) ADD_FAILURE() << "station does not take \"" << command << "\"";
        return line();
    }

    // The station's exit code once it has ended (-1 when it did not end normally).
    int exitStatus() { return process_.wait(); }

    // The next line; "<eof>" once the station has ended, "<timeout>" when it hangs.
    std::string line(int timeoutMs = 60000) { return process_.line(timeoutMs); }

  private:
    testing_support::HelperProcess process_;
};

// The fault file system of these tests; the fixture makes it current, so that every file of a
// test (the control file among them) is opened through it.
inline FaultFileSystem& Faults() {
    static FaultFileSystem faults;
    return faults;
}

class TransactionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::getcwd(saved_, sizeof saved_), saved_);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        // In a directory that does not exist yet: a commit over several files makes it.
        control_ = dir_.file("tcf/tps.tcf");
        SetControlFileName(control_);
        rt::ClearErrorState();
    }
    void TearDown() override {
        SetCommitStageHook(nullptr);
        Faults().setTransferHook(nullptr);
        if (f::TransactionActive()) f::Rollback();
        ASSERT_EQ(::chdir(saved_), 0);
    }

    // Creates and opens a table.
    void Make(Table& t) {
        f::Create(t.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Open(t.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
    // Commits `count` records into the table in a transaction of its own.
    void Fill(Table& t, int count) {
        f::Logout(1, {&t.declaration});
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        for (int i = 0; i < count; ++i) AddRecord(t);
        f::Commit();
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
    Bytes Raw(const Table& t) const { return ReadRaw(dir_.file(t.name + ".TPS")); }

    ScopedFileSystem useFaults_{Faults()};
    TempDir dir_;
    std::string control_;
    char saved_[4096];
};

}  // namespace tps::transaction_fixture
