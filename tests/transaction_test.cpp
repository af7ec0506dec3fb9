// Transactions of one file: LOGOUT, COMMIT and ROLLBACK over the engine entry, the transaction
// list, other threads and instances of the file inside and outside a transaction.
#include <gtest/gtest.h>

#include "tests/support/transaction_fixture.h"

namespace tps::transaction_fixture {
namespace {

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

}  // namespace
}  // namespace tps::transaction_fixture
