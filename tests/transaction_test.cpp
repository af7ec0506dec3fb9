// Transactions: LOGOUT, COMMIT and ROLLBACK over the engine entry, the transaction list, the
// commit of several files through the control file, its failures, and the recovery at open of
// files left by a process that died in the middle of such a commit.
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
#include "tps/control_file_name.h"
#include "tps/driver_entry.h"
#include "tps/fault_injection.h"
#include "tps/file_header.h"
#include "tps/file_statements.h"
#include "tps/open_file.h"
#include "tps/open_files.h"
#include "tps/operation_table.h"
#include "tps/physical_file.h"
#include "tps/record_tree.h"
#include "tps/statistics.h"
#include "tps/transaction_list.h"
#include "tps/transaction_recovery.h"
#include "tps/transaction_statements.h"

namespace tps {
namespace {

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
void AddRecord(Table& t) {
    OpenFile& file = t.file();
    StoredRecord record =
        MakeDataRecord(file.table, t.physical().issueNumber(), file.recordLength());
    std::memcpy(record.Data() + kDataKeyLength, t.buffer.data(), kRecordLength);
    tree::insert(t.physical(), std::move(record));
    AddToCount(*file.keys, kStatisticsOfData, 1);
}

// The data records of the table, counted in the tree.
uint32_t DataRecords(Table& t) {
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
void RemoveRecords(Table& t, uint32_t count) {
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
std::optional<Marker> MarkerOf(PhysicalFile& file) {
    const uint8_t key[1] = {0xFF};
    TreePosition at = tree::find(file, key);
    if (!at) return std::nullopt;
    std::optional<TransactionMarker> m = ParseTransactionMarker(at.record());
    if (!m) return std::nullopt;
    return Marker{m->transaction, std::string(m->controlFileName)};
}

// True when the control file holds the record of `number` (key: 4 bytes little-endian).
bool ControlHolds(const std::string& path, uint32_t number) {
    PhysicalFile* control = nullptr;
    if (PhysicalFile::Open(path, 0x40, "", control) != 0) return false;
    const uint8_t key[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                            static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
    bool held = control->header().changeCount() != 0 && tree::find(*control, key);
    control->release();
    return held;
}

FileHeader HeaderOf(const Bytes& raw) {
    FileHeader h;
    if (raw.size() >= kHeaderSize) std::memcpy(h.bytes().data(), raw.data(), kHeaderSize);
    return h;
}

// The header at offset 0 without the number counter (0x14..0x17), which a commit that was undone
// may leave moved on: numbers issued meanwhile are not handed out again.
Bytes OldStateHeader(const Bytes& raw) {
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
        RemoveFaultHook();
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

    TempDir dir_;
    std::string control_;
    char saved_[4096];
};

TEST_F(TransactionTest, OneFileIsWrittenAtCommitWithoutAControlFile) {
    Table t("CAT");
    Make(t);
    const Bytes before = Raw(t);

    f::Logout(2, {&t.declaration});
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    EXPECT_TRUE(f::TransactionActive());
    EXPECT_TRUE(t.flags() & state::kInTransaction);
    EXPECT_TRUE(t.flags() & state::kFileLocked);
    EXPECT_TRUE(InTransactionMark(&t.file()));
    EXPECT_EQ(TransactionList(), std::vector<PhysicalFile*>{&t.physical()});

    for (int i = 0; i < 3; ++i) AddRecord(t);
    EXPECT_EQ(f::Records(t.declaration), 3u);  // operations inside see the changes
    EXPECT_TRUE(Raw(t) == before) << "a byte changed before COMMIT";

    f::Commit();
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    EXPECT_FALSE(f::TransactionActive());
    EXPECT_FALSE(t.flags() & (state::kInTransaction | state::kFileLocked));
    EXPECT_FALSE(InTransactionMark(&t.file()));
    EXPECT_TRUE(TransactionList().empty());
    EXPECT_FALSE(Raw(t) == before);
    EXPECT_FALSE(t.physical().headerLockHeld());
    EXPECT_FALSE(std::filesystem::exists(dir_.file("tcf")));  // no control file, no directory
    EXPECT_FALSE(MarkerOf(t.physical()).has_value());

    f::Close(t.declaration);
    f::Open(t.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(f::Records(t.declaration), 3u);
    f::Close(t.declaration);
}

// Another thread's instance of a file in a transaction: its ADD waits for the transaction to
// end (as another process would wait for the update lock), so a ROLLBACK cannot drop it; the
// transaction's own thread is refused with 56 instead of waiting for itself.
TEST_F(TransactionTest, ChangesThroughAnotherInstanceWaitForTheTransaction) {
    Table mine("CAT"), other("CAT");
    Make(mine);
    f::Open(other.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    f::Logout(2, {&mine.declaration});
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();

    f::Add(other.declaration);  // this thread runs the transaction: refused, not hung
    EXPECT_EQ(rt::ErrorCode(), 56);

    std::atomic<bool> done{false};
    int workerError = -1;
    std::thread worker([&] {
        rt::AcquireRunToken();
        other.setText("FROM THE OTHER THREAD");
        f::Add(other.declaration);
        workerError = rt::ErrorCode();
        done = true;
        rt::ReleaseRunToken();
    });
    {
        rt::RunTokenReleaser waiting;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_FALSE(done) << "the ADD did not wait for the transaction";
    AddRecord(mine);
    f::Rollback();
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    {
        rt::RunTokenReleaser waiting;
        worker.join();
    }
    EXPECT_EQ(workerError, 0);
    EXPECT_EQ(f::Records(mine.declaration), 1u);  // the other thread's record, not the rolled back
    f::Close(other.declaration);
    f::Close(mine.declaration);
}

// The texts of the table's records in record order, read through the engine entry.
std::vector<std::string> Texts(Table& t) {
    std::vector<std::string> texts;
    f::Set(t.declaration);
    for (f::Next(t.declaration); rt::ErrorCode() == 0; f::Next(t.declaration)) {
        std::string text = t.text();
        texts.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    }
    return texts;
}

// A procedure thread that ends inside its transaction has it rolled back as it ends: its ADD is
// not written, its files leave the transaction list, its locks are given up and its instance of
// the file is closed. Another thread's ADD then goes ahead at once and its LOGOUT succeeds.
TEST_F(TransactionTest, AThreadThatEndsInsideItsTransactionHasItRolledBack) {
    Table mine("CAT");
    Make(mine);
    auto theirs = std::make_unique<Table>("CAT");
    theirs->declaration.attributes |= file_attribute::kPerThread;
    std::atomic<int> logoutError{-1}, addError{-1};
    ASSERT_NE(rt::Start([&] {
                  f::Open(theirs->declaration);
                  f::Logout(2, {&theirs->declaration});
                  logoutError = rt::ErrorCode();
                  theirs->setText("LEFT UNCOMMITTED");
                  f::Add(theirs->declaration);
                  addError = rt::ErrorCode();
              }),
              0);
    rt::WaitForAllThreads();
    EXPECT_EQ(logoutError, 0);
    EXPECT_EQ(addError, 0);
    EXPECT_EQ(theirs->declaration.engine, nullptr) << "the thread's instance outlived the thread";
    EXPECT_FALSE(f::TransactionActive());

    struct Seen {
        int add = -1, logout = -1, commit = -1;
        std::vector<std::string> texts;
    };
    std::future<Seen> other = std::async(std::launch::async, [&] {
        Seen seen;
        rt::AcquireRunToken();
        mine.setText("ADDED BY THE OTHER");
        f::Add(mine.declaration);
        seen.add = rt::ErrorCode();
        seen.texts = Texts(mine);
        f::Logout(2, {&mine.declaration});
        seen.logout = rt::ErrorCode();
        f::Commit();
        seen.commit = rt::ErrorCode();
        rt::ReleaseRunToken();
        return seen;
    });
    bool ended = false;
    {
        rt::RunTokenReleaser waiting;
        ended = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }
    if (!ended) {
        ADD_FAILURE()
            << "the other thread's ADD waits for a transaction that ended with its thread";
        std::fflush(stdout);
        std::_Exit(1);
    }
    const Seen seen = other.get();
    EXPECT_EQ(seen.add, 0);
    EXPECT_EQ(seen.texts, std::vector<std::string>{"ADDED BY THE OTHER"});
    EXPECT_EQ(seen.logout, 0);
    EXPECT_EQ(seen.commit, 0);
    f::Close(mine.declaration);

    Table reopened("CAT");
    f::Open(reopened.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    EXPECT_EQ(Texts(reopened), std::vector<std::string>{"ADDED BY THE OTHER"});
    f::Close(reopened.declaration);
}

// An instance discarded inside its transaction takes the transaction with it: its change is
// dropped, the file leaves the transaction list (so the thread's other instance is not refused
// with 56) and the table lock of its LOGOUT is given up.
TEST_F(TransactionTest, AnInstanceDiscardedInsideItsTransactionTakesItsTransactionAlong) {
    Table other("CAT");
    auto mine = std::make_unique<Table>("CAT");
    Make(*mine);
    f::Open(other.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    f::Logout(2, {&mine->declaration});
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    mine->setText("DROPPED WITH ITS FILE");
    f::Add(mine->declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    mine.reset();

    f::Lock(other.declaration, 0);
    EXPECT_EQ(rt::ErrorCode(), 0) << "the table lock of the LOGOUT is still held";
    f::Unlock(other.declaration);
    other.setText("ADDED AFTERWARDS");
    f::Add(other.declaration);
    EXPECT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    EXPECT_EQ(Texts(other), std::vector<std::string>{"ADDED AFTERWARDS"});
    f::Rollback();  // the statement's own end: nothing is left of the transaction to undo
    EXPECT_EQ(Texts(other), std::vector<std::string>{"ADDED AFTERWARDS"});
    f::Close(other.declaration);
}

TEST_F(TransactionTest, RollbackLeavesTheFileAsItWasAndTheBufferAsItIs) {
    Table t("CAT");
    Make(t);
    Fill(t, 1);
    const Bytes before = Raw(t);

    f::Logout(2, {&t.declaration});
    ASSERT_EQ(rt::ErrorCode(), 0);
    t.setText("NEW VALUE");
    AddRecord(t);
    AddRecord(t);
    EXPECT_EQ(f::Records(t.declaration), 3u);
    f::Rollback();
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    EXPECT_FALSE(f::TransactionActive());
    EXPECT_FALSE(t.flags() & (state::kInTransaction | state::kFileLocked));
    EXPECT_EQ(t.text(), "NEW VALUE           ");
    EXPECT_EQ(f::Records(t.declaration), 1u);  // the cache no longer has the changes
    EXPECT_TRUE(Raw(t) == before);

    // The file goes on as usual: another transaction commits.
    Fill(t, 1);
    EXPECT_EQ(f::Records(t.declaration), 2u);
    f::Close(t.declaration);
    EXPECT_EQ(rt::ErrorCode(), 0);
}

TEST_F(TransactionTest, SecondLogoutAndCloseInsideATransactionAnswer56) {
    Table t("CAT");
    Make(t);
    const Bytes before = Raw(t);
    f::Logout(2, {&t.declaration});
    ASSERT_EQ(rt::ErrorCode(), 0);
    AddRecord(t);

    f::Logout(2, {&t.declaration});
    EXPECT_EQ(rt::ErrorCode(), 56);
    EXPECT_EQ(rt::ErrorText(), "LOGOUT Already Active");
    DriverEntry(op::kLogout, t.declaration, nullptr);  // the engine's own refusal
    EXPECT_EQ(rt::ErrorCode(), 56);
    EXPECT_TRUE(f::TransactionActive());  // the refusals end nothing

    // A refused CLOSE leaves the file open in its transaction and writes nothing.
    f::Close(t.declaration);
    EXPECT_EQ(rt::ErrorCode(), 56);
    ASSERT_NE(t.declaration.engine, nullptr);
    EXPECT_TRUE(t.flags() & state::kFileOpen);
    EXPECT_TRUE(t.flags() & state::kInTransaction);
    EXPECT_TRUE(Raw(t) == before) << "the refused CLOSE wrote the transaction's changes";

    f::Rollback();
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_TRUE(Raw(t) == before);
    EXPECT_EQ(f::Records(t.declaration), 0u);
    // Without a transaction, COMMIT and ROLLBACK do nothing and report nothing.
    f::Commit();
    EXPECT_EQ(rt::ErrorCode(), 0);
    DriverEntry(op::kCommit, t.declaration, nullptr);
    EXPECT_EQ(rt::ErrorCode(), 0);
    f::Close(t.declaration);
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(t.declaration.engine, nullptr);
}

TEST_F(TransactionTest, FilesWithoutStateAreSkippedAndUnregisteredOnesRefused) {
    Table open("A"), never("B"), closed("C");
    Make(open);
    f::Logout(2, {&never.declaration, &open.declaration});
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    EXPECT_TRUE(open.flags() & state::kInTransaction);
    EXPECT_EQ(never.declaration.engine, nullptr);
    f::Commit();
    ASSERT_EQ(rt::ErrorCode(), 0);

    // C has engine state (NAME made it) but is not open: not in the open-file list.
    EXPECT_EQ(f::Name(closed.declaration), "C");
    ASSERT_NE(closed.declaration.engine, nullptr);
    f::Logout(2, {&open.declaration, &closed.declaration});
    EXPECT_EQ(rt::ErrorCode(), 48);
    EXPECT_EQ(rt::ErrorText(), "Unable To Log Transaction");
    EXPECT_FALSE(f::TransactionActive());
    EXPECT_FALSE(open.flags() & (state::kInTransaction | state::kFileLocked));
    EXPECT_FALSE(InTransactionMark(&open.file()));
    EXPECT_TRUE(TransactionList().empty());
    f::Close(open.declaration);
    EXPECT_EQ(rt::ErrorCode(), 0);
}

TEST_F(TransactionTest, LogoutOfAFileLockedElsewhereAnswers48AndLeavesNothingLocked) {
    Table a("A"), b("B");
    Make(a);
    Make(b);
    Station station;
    ASSERT_TRUE(station.running());
    ASSERT_EQ(station.ask("open 0 A"), "0");
    ASSERT_EQ(station.ask("open 1 B"), "0");
    ASSERT_EQ(station.ask("lock 1"), "0");

    // A is locked and logged out first, then B's lock is refused for longer than a second.
    f::Logout(1, {&a.declaration, &b.declaration});
    EXPECT_EQ(rt::ErrorCode(), 48);
    EXPECT_EQ(rt::ErrorText(), "Unable To Log Transaction");
    EXPECT_FALSE(f::TransactionActive());
    for (Table* t : {&a, &b}) {
        EXPECT_FALSE(t->flags() & (state::kInTransaction | state::kFileLocked)) << t->name;
        EXPECT_FALSE(InTransactionMark(&t->file())) << t->name;
        EXPECT_FALSE(t->physical().headerLockHeld()) << t->name;
    }
    EXPECT_TRUE(TransactionList().empty());

    // Nothing of ours is locked: the station reads A (the update lock is free) and locks it.
    EXPECT_EQ(station.ask("records 0"), "0");
    EXPECT_EQ(station.ask("lockfor 0 1"), "0");
    EXPECT_EQ(station.ask("unlock 0"), "0");
    EXPECT_EQ(station.ask("unlock 1"), "0");
    EXPECT_EQ(station.ask("lock 1"), "0");
    EXPECT_EQ(station.ask("unlock 1"), "0");
    // And this process can lock B once the station has let go.
    f::Lock(b.declaration, 1);
    EXPECT_EQ(rt::ErrorCode(), 0);
    f::Unlock(b.declaration);
    f::Close(a.declaration);
    f::Close(b.declaration);
    EXPECT_EQ(rt::ErrorCode(), 0);
}

// What the commit stage hook saw in this process.
struct Seen {
    std::vector<std::string> stages;
    std::optional<Marker> markerA, markerB;
    bool heldBeforeCommitPoint = false;
    bool heldAfterCommitPoint = true;
};
Seen seen;
Table* seenA = nullptr;
Table* seenB = nullptr;

void Observe(const char* stage) {
    seen.stages.push_back(stage);
    if (std::string(stage) == "before commit point") {
        seen.markerA = MarkerOf(seenA->physical());
        seen.markerB = MarkerOf(seenB->physical());
        if (seen.markerA) {
            seen.heldBeforeCommitPoint =
                ControlHolds(seen.markerA->controlFile, seen.markerA->number);
        }
    } else if (std::string(stage) == "after commit point" && seen.markerA) {
        seen.heldAfterCommitPoint = ControlHolds(seen.markerA->controlFile, seen.markerA->number);
    }
}

TEST_F(TransactionTest, TwoFilesCommitThroughTheControlFile) {
    Table a("A"), b("B");
    Make(a);
    Make(b);
    f::Logout(2, {&a.declaration, &b.declaration});
    ASSERT_EQ(rt::ErrorCode(), 0);
    AddRecord(a);
    AddRecord(a);
    AddRecord(b);
    const Bytes beforeA = Raw(a), beforeB = Raw(b);

    seen = Seen{};
    seenA = &a;
    seenB = &b;
    SetCommitStageHook(Observe);
    const uint32_t earliest = LocalTimeSeconds();
    f::Commit();
    SetCommitStageHook(nullptr);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    EXPECT_FALSE(f::TransactionActive());

    EXPECT_EQ(seen.stages, (std::vector<std::string>{"control record written", "first phase done",
                                                     "first phase done", "before commit point",
                                                     "after commit point", "second phase done",
                                                     "second phase done"}));
    ASSERT_TRUE(seen.markerA.has_value());
    ASSERT_TRUE(seen.markerB.has_value());
    const std::string control = PhysicalFile::CanonicalPath(control_);
    EXPECT_EQ(seen.markerA->controlFile, control);
    EXPECT_EQ(seen.markerB->controlFile, control);
    EXPECT_EQ(seen.markerA->number, seen.markerB->number);
    EXPECT_GE(seen.markerA->number, earliest);
    EXPECT_LE(seen.markerA->number, LocalTimeSeconds());
    EXPECT_TRUE(seen.heldBeforeCommitPoint);
    EXPECT_FALSE(seen.heldAfterCommitPoint);

    // The number's record is gone; the control file stays; each file keeps its marker.
    EXPECT_TRUE(std::filesystem::exists(control_));
    EXPECT_FALSE(ControlHolds(control_, seen.markerA->number));
    EXPECT_FALSE(Raw(a) == beforeA);
    EXPECT_FALSE(Raw(b) == beforeB);
    for (Table* t : {&a, &b}) {
        f::Close(t->declaration);
        f::Open(t->declaration);
        ASSERT_EQ(rt::ErrorCode(), 0);
        std::optional<Marker> m = MarkerOf(t->physical());
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->number, seen.markerA->number);
        FileHeader h = HeaderOf(Raw(*t));
        EXPECT_EQ(h.committedEnd(), h.shadowEnd());
    }
    EXPECT_EQ(f::Records(a.declaration), 2u);
    EXPECT_EQ(f::Records(b.declaration), 1u);

    // A file without changes takes no part: one changed file is committed alone.
    const Bytes controlBefore = ReadRaw(control_);
    f::Logout(2, {&a.declaration, &b.declaration});
    ASSERT_EQ(rt::ErrorCode(), 0);
    AddRecord(b);
    SetCommitStageHook(Observe);
    seen = Seen{};
    f::Commit();
    SetCommitStageHook(nullptr);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_TRUE(seen.stages.empty());
    EXPECT_TRUE(ReadRaw(control_) == controlBefore);
    EXPECT_EQ(f::Records(b.declaration), 2u);
    f::Close(a.declaration);
    f::Close(b.declaration);
}

TEST_F(TransactionTest, TransactionNumbersSkipThoseInUse) {
    // The control file already lists every number from a little before now to well after.
    const uint32_t now = LocalTimeSeconds();
    const uint32_t first = now - 2, last = now + 300;
    {
        std::filesystem::create_directories(dir_.file("tcf"));
        PhysicalFile* control = nullptr;
        ASSERT_EQ(PhysicalFile::Open(control_, 0x142, "", control), 0);
        for (uint32_t n = first; n <= last; ++n) {
            std::array<uint8_t, 4> key = ControlRecordKey(n);
            tree::insert(*control, StoredRecord::FromParts(key, {}));
        }
        ASSERT_EQ(control->commit(), 0);
        control->release();
    }
    Table a("A"), b("B");
    Make(a);
    Make(b);
    f::Logout(2, {&a.declaration, &b.declaration});
    AddRecord(a);
    AddRecord(b);
    f::Commit();
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    std::optional<Marker> m = MarkerOf(a.physical());
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->number, last + 1);
    EXPECT_FALSE(ControlHolds(control_, last + 1));
    EXPECT_TRUE(ControlHolds(control_, first));
    EXPECT_TRUE(ControlHolds(control_, last));
    f::Close(a.declaration);
    f::Close(b.declaration);
}

// A commit over two files that fails: the error is reported, no file is changed, and the
// transaction is over, rolled back.
struct FailureCase {
    const char* name;
    // Prepares the failure; answers the error code the commit must report (0: any error).
    int (*prepare)(const std::string& dir);
};

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Every write of a file whose path ends so fails with 112 (disk full).
void FailWritesOf(std::string pathEnd) {
    InstallFaultHook([pathEnd](const Transfer& t) {
        if (t.kind == TransferKind::kWrite && EndsWith(t.path, pathEnd)) {
            return FaultVerdict::Fail(112);
        }
        return FaultVerdict::Proceed();
    });
}

void FailControlFileAtCommitPoint(const char* stage) {
    if (std::string(stage) == "before commit point") FailWritesOf("/tcf/tps.tcf");
}

class CommitFailure : public TransactionTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CommitFailure, EndsRolledBackWithTheError) {
    Table a("A"), b("B");
    Make(a);
    Make(b);
    Fill(a, 500);
    Fill(b, 1);
    const Bytes beforeA = Raw(a), beforeB = Raw(b);
    f::Logout(2, {&a.declaration, &b.declaration});
    ASSERT_EQ(rt::ErrorCode(), 0);
    // A loses pages (deletes free them at once), B gains records.
    RemoveRecords(a, 300);
    AddRecord(b);
    AddRecord(b);

    const int expected = GetParam().prepare(dir_.path());
    f::Commit();
    const int error = rt::ErrorCode();
    RemoveFaultHook();
    SetCommitStageHook(nullptr);
    if (expected != 0) {
        EXPECT_EQ(error, expected) << rt::ErrorText();
    } else {
        EXPECT_NE(error, 0);
    }
    EXPECT_FALSE(f::TransactionActive());
    EXPECT_TRUE(TransactionList().empty());
    for (Table* t : {&a, &b}) {
        EXPECT_FALSE(t->flags() & (state::kInTransaction | state::kFileLocked)) << t->name;
        EXPECT_FALSE(t->physical().headerLockHeld()) << t->name;
    }
    // The headers at offset 0 are the old ones again; the content is the old content.
    EXPECT_TRUE(OldStateHeader(Raw(a)) == OldStateHeader(beforeA));
    EXPECT_TRUE(OldStateHeader(Raw(b)) == OldStateHeader(beforeB));
    EXPECT_EQ(f::Records(a.declaration), 500u);
    EXPECT_EQ(f::Records(b.declaration), 1u);
    for (Table* t : {&a, &b}) f::Close(t->declaration);
    for (auto [t, want] : {std::pair{&a, 500u}, std::pair{&b, 1u}}) {
        f::Open(t->declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        EXPECT_EQ(f::Records(t->declaration), want) << t->name;
        EXPECT_EQ(DataRecords(*t), want) << t->name;
        f::Close(t->declaration);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommitFailure,
    ::testing::Values(FailureCase{"ControlFileCannotBeOpened",
                                  [](const std::string& dir) {
                                      // Its directory would have to be made in a plain file.
                                      testing_support::WriteRaw(dir + "/plain", {1, 2, 3});
                                      SetControlFileName(dir + "/plain/tps.tcf");
                                      return 0;
                                  }},
                      FailureCase{"SecondFileFailsInItsFirstPhase",
                                  [](const std::string&) {
                                      FailWritesOf("/B.TPS");
                                      return 112;
                                  }},
                      FailureCase{"ControlFileFailsAtTheCommitPoint",
                                  [](const std::string&) {
                                      SetCommitStageHook(FailControlFileAtCommitPoint);
                                      return 112;
                                  }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A station runs a commit of two files (A: 1 record + 400, B: 1 record + 600, so that pages
// split and the shadow areas hold many pages) and dies at a step.
struct CrashCase {
    const char* name;
    const char* stage;
    int occurrence;
    bool completed;    // the files hold the new records after recovery (else the old ones)
    bool aUnfinished;  // A's header shows new pages not yet made current
    bool bUnfinished;
    bool controlFileRemoved = false;  // the control file is deleted after the crash
};

class CommitCrash : public TransactionTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CommitCrash, NextOpenRollsBackBeforeTheCommitPointAndCompletesAfterIt) {
    const CrashCase& c = GetParam();
    Table a("A"), b("B");
    Make(a);
    Make(b);
    Fill(a, 1);
    Fill(b, 1);
    f::Close(a.declaration);
    f::Close(b.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);

    {
        Station station;
        ASSERT_TRUE(station.running());
        ASSERT_EQ(station.ask("tcf " + control_), "0");
        ASSERT_EQ(station.ask("open 0 A"), "0");
        ASSERT_EQ(station.ask("open 1 B"), "0");
        ASSERT_EQ(station.ask("logout 2 0 1"), "0");
        ASSERT_EQ(station.ask("add 0 400"), "0");
        ASSERT_EQ(station.ask("add 1 600"), "0");
        ASSERT_EQ(station.ask("dieat " + std::to_string(c.occurrence) + " " + c.stage), "0");
        EXPECT_EQ(station.ask("commit"), "<eof>");
        EXPECT_EQ(station.exitStatus(), 3);
    }
    if (c.controlFileRemoved) {
        ASSERT_TRUE(std::filesystem::remove(control_));
    }

    const FileHeader ha = HeaderOf(Raw(a)), hb = HeaderOf(Raw(b));
    EXPECT_EQ(ha.committedEnd() != ha.shadowEnd(), c.aUnfinished);
    EXPECT_EQ(hb.committedEnd() != hb.shadowEnd(), c.bUnfinished);
    const uint32_t wantA = c.completed ? 401 : 1, wantB = c.completed ? 601 : 1;

    // A reader sees the outcome without repairing anything.
    for (auto [t, want] : {std::pair{&a, wantA}, std::pair{&b, wantB}}) {
        const Bytes crashed = Raw(*t);
        f::Open(t->declaration, f::kReadOnlyDenyNone);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        EXPECT_EQ(f::Records(t->declaration), want) << t->name << " read only";
        f::Close(t->declaration);
        EXPECT_TRUE(Raw(*t) == crashed) << t->name << ": the reader changed the file";
    }
    // Opening for writing repairs each file to the same outcome.
    for (auto [t, want] : {std::pair{&a, wantA}, std::pair{&b, wantB}}) {
        f::Open(t->declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        EXPECT_EQ(f::Records(t->declaration), want) << t->name;
        EXPECT_EQ(DataRecords(*t), want) << t->name;
        const FileHeader h = HeaderOf(Raw(*t));
        EXPECT_EQ(h.committedEnd(), h.shadowEnd()) << t->name;
        f::Close(t->declaration);
        f::Open(t->declaration);
        EXPECT_EQ(f::Records(t->declaration), want) << t->name << " reopened";
        f::Close(t->declaration);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, CommitCrash,
    ::testing::Values(
        CrashCase{"AfterTheControlRecord", "control record written", 1, false, false, false},
        CrashCase{"AfterTheFirstFilesFirstPhase", "first phase done", 1, false, true, false},
        CrashCase{"BeforeTheCommitPoint", "before commit point", 1, false, true, true},
        CrashCase{"AfterTheCommitPoint", "after commit point", 1, true, true, true},
        CrashCase{"AfterTheFirstFilesSecondPhase", "second phase done", 1, true, false, true},
        // Without its control file the number counts as gone: the commit is completed.
        CrashCase{"BeforeTheCommitPointControlFileGone", "before commit point", 1, true, true, true,
                  true}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tps
