// The engine entry on whole files: OPEN, SHARE, CREATE, CLOSE, NAME, RECORDS, SEND, LOCK, the
// condition check with its errors and discards, and several tables in one file.
#include "tps/entry/driver_entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>

#include "runtime/error_state.h"
#include "runtime/run_token.h"
#include "runtime/value_stack.h"
#include "tests/helpers/temp_dir.h"
#include "tps/base/errors.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/operation_table.h"
#include "tps/os/control_file_name.h"
#include "tps/table/open_file.h"

namespace tps {
namespace {

namespace f = tps::files;
using Bytes = std::vector<uint8_t>;

// A small table: NAME (STRING 20), COUNT (LONG), one key on NAME with duplicates.
struct Table {
    // With the default size NAME fills bytes 0 to 19 and COUNT, a four-byte LONG, starts at 20, so
    // the record is 24 bytes. The other defaults matter to two tests: attributes 0x00 instead of
    // 0x04 makes CREATE fail, and another nameSize no longer matches a stored table.
    explicit Table(std::string fileName, uint32_t nameSize = 20, std::string fieldName = "T:NAME",
                   uint8_t attributes = 0x04) {
        name = std::move(fileName);
        fieldTable = FieldTableBuilder()
                         .Text(0, fieldName, field_type::kString, nameSize, "@s20")
                         .Field(nameSize, "T:COUNT", field_type::kLong)
                         .Build();
        key.externalName = "T:BYNAME";
        key.attributes = 0x05;
        key.components = components;
        // The key points back at the declaration and keyList points at the key, both inside this
        // object. A copied or moved Table would still point into the old one, so each test keeps
        // its tables where they were built.
        key.file = &declaration;
        keyList[0] = &key;
        // The record is all blanks, so COUNT holds four space bytes and not zero until something
        // fills the buffer.
        buffer.assign(nameSize + 4, ' ');
        declaration.name = name;
        declaration.attributes = attributes;
        declaration.recordLength = nameSize + 4;
        declaration.fieldTable = fieldTable;
        declaration.keys = keyList;
        declaration.recordBuffer = buffer;
    }
    // The engine state goes while the names, key and buffer it was opened with still exist, since
    // members are destroyed after this body. It also covers a test that stops at a failed ASSERT
    // before its CLOSE.
    ~Table() { DiscardOpenFile(declaration); }

    std::string name;
    std::vector<uint8_t> fieldTable;
    // Components count fields from one: 1 is NAME, the first field built.
    int32_t components[1] = {1};
    KeyDeclaration key;
    KeyDeclaration* keyList[1];
    std::vector<uint8_t> buffer;
    FileDeclaration declaration;
};

// Each test runs with a fresh temporary directory as the working directory, so a bare name such as
// "CAT" becomes CAT.TPS in there and tests don't see each other's files.
class DriverEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // On success getcwd returns the very buffer it was given, so comparing the pointers is the
        // whole check.
        ASSERT_EQ(::getcwd(saved_, sizeof saved_), saved_);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    }
    // Must run before dir_ is destroyed, so that the process is no longer inside the temporary
    // directory by then.
    void TearDown() override { ASSERT_EQ(::chdir(saved_), 0); }

    testing_support::TempDir dir_;
    char saved_[4096];
};

// The entry checks that its caller holds the run token: a thread that gave it up, and a thread
// that never took it, end the program with a fatal report before the engine does anything.
TEST(DriverEntryDeathTest, EnteringWithoutTheRunTokenIsFatal) {
#ifdef NDEBUG
    GTEST_SKIP() << "the run-token check is made in debug builds (the sanitizer build runs it)";
#endif
    // The threadsafe style runs the test binary again for each death check instead of going on
    // from a bare fork, which matters here because one of the callers starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::function<void(Table&)> callers[] = {
        [](Table& t) {
            // This happens in the child process of EXPECT_EXIT. The parent still holds its token,
            // which the calls after the loop rely on.
            rt::ReleaseRunToken();
            DriverEntry(op::kName, t.declaration, nullptr);
        },
        [](Table& t) {
            // The main thread holds the token throughout, so this shows that the check is about
            // the calling thread and not about the process.
            std::thread other([&] { DriverEntry(op::kRecordsFile, t.declaration, nullptr); });
            other.join();
        },
    };
    for (const auto& call : callers) {
        Table t("CAT");
        EXPECT_EXIT(call(t), ::testing::ExitedWithCode(2),
                    "the engine was entered without the run token");
    }
    // With the token the same call goes through.
    Table t("CAT");
    // The control case: the entry returns and reports an ordinary error, because the table was not
    // opened.
    EXPECT_EQ(DriverEntry(op::kRecordsFile, t.declaration, nullptr), 0u);
    EXPECT_EQ(rt::ErrorCode(), kFileNotOpen);
}

// Follows one table through its life. The engine pointer tells whether the declaration has open
// state, and it is checked after each step that could create or discard it.
TEST_F(DriverEntryTest, CreateOpenNameRecordsClose) {
    Table t("CAT");
    f::Open(t.declaration);
    EXPECT_EQ(rt::ErrorCode(), 2);
    EXPECT_EQ(rt::ErrorText(), "File Not Found");
    EXPECT_EQ(t.declaration.engine, nullptr);  // a failed OPEN discards the state

    f::Create(t.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(t.declaration.engine, nullptr);  // CREATE leaves the file closed
    EXPECT_EQ(f::Name(t.declaration), "CAT");  // declared name while not open

    f::Open(t.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    EXPECT_EQ(f::Name(t.declaration), dir_.path() + "/CAT.TPS");
    EXPECT_EQ(f::Records(t.declaration), 0u);
    EXPECT_EQ(f::Records(t.key), 0u);
    EXPECT_EQ(f::Bytes(t.declaration), 0u);
    // Unlike the failed first OPEN, an OPEN of a file that is already open reports 52 and leaves
    // the existing state alone.
    f::Open(t.declaration);
    EXPECT_EQ(rt::ErrorCode(), 52);
    EXPECT_NE(t.declaration.engine, nullptr);  // still open
    f::Close(t.declaration);
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(t.declaration.engine, nullptr);
}

// The order of the steps matters: each error is left standing so that the next operation shows
// whether it replaces, keeps or clears it.
TEST_F(DriverEntryTest, ConditionErrorsAndDiscards) {
    Table t("CAT");
    f::Create(t.declaration);
    // 37 on a closed file discards the state; EOF answers 1 with the error.
    EXPECT_EQ(DriverEntry(op::kNext, t.declaration, nullptr), 0u);
    EXPECT_EQ(rt::ErrorCode(), 37);
    EXPECT_EQ(t.declaration.engine, nullptr);
    EXPECT_EQ(DriverEntry(op::kEof, t.declaration, nullptr), 1u);
    EXPECT_EQ(rt::ErrorCode(), 37);

    f::Open(t.declaration, 0x40);  // read only
    ASSERT_EQ(rt::ErrorCode(), 0);
    DriverEntry(op::kAdd, t.declaration, nullptr);
    EXPECT_EQ(rt::ErrorCode(), 5);
    // NEXT gave 37 on the closed file; open but without records it gives 33, and the file stays
    // open for the steps below.
    DriverEntry(op::kNext, t.declaration, nullptr);
    EXPECT_EQ(rt::ErrorCode(), 33);
    // EMPTY breaks two conditions on this shared, read-only open. ADD was refused with 5 just
    // above, so 63 here shows which of the two is tested first.
    DriverEntry(op::kEmpty, t.declaration, nullptr);
    EXPECT_EQ(rt::ErrorCode(), 63);  // X is judged before W
    DriverEntry(op::kCreate, t.declaration, nullptr);
    EXPECT_EQ(rt::ErrorCode(), 52);
    EXPECT_NE(t.declaration.engine, nullptr);  // 52 never discards

    // A silent skip reports nothing; as a C operation it clears the error state.
    f::Unlock(t.declaration);
    EXPECT_EQ(rt::ErrorCode(), 0);
    // Sets a known error again, so that the next two calls can be told apart: RECORDS must leave
    // the 5 and the skipped COMMIT must clear it.
    DriverEntry(op::kAdd, t.declaration, nullptr);
    ASSERT_EQ(rt::ErrorCode(), 5);
    EXPECT_EQ(f::Records(t.declaration), 0u);  // RECORDS has no C: the error stays
    EXPECT_EQ(rt::ErrorCode(), 5);
    DriverEntry(op::kCommit, t.declaration, nullptr);  // skipped: COMMIT without LOGOUT
    EXPECT_EQ(rt::ErrorCode(), 0);

    // Numbers without an operation behind them, one of them lying between valid ones or past them,
    // are answered with 80, Unsupported File Driver Function.
    DriverEntry(81, t.declaration, nullptr);
    EXPECT_EQ(rt::ErrorCode(), 80);
    DriverEntry(35, t.declaration, nullptr);
    EXPECT_EQ(rt::ErrorCode(), 80);
    EXPECT_EQ(DriverEntry(op::kViewSupport, t.declaration, nullptr), 0u);
    f::Close(t.declaration);
}

// Every kind of silent skip: nothing is done, no error is reported, and the error state that
// an earlier operation left is cleared, as after any operation marked C.
TEST_F(DriverEntryTest, SilentSkipsClearAnEarlierErrorAndChangeNothing) {
    Table t("CAT");
    f::Create(t.declaration);
    f::Open(t.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    // One row: arrange brings the file into the state in which the operation has nothing to do,
    // and undo takes it back to plainly open for the next row.
    struct Case {
        const char* name;
        std::function<void()> arrange, undo;
        uint32_t code;
        DriverArgument argument;
    };
    auto nothing = [] {};
    const Case cases[] = {
        {"COMMIT without LOGOUT", nothing, nothing, op::kCommit, 0},
        {"ROLLBACK without LOGOUT", nothing, nothing, op::kRollback, 0},
        {"FLUSH without STREAM", nothing, nothing, op::kFlush, 0},
        {"UNLOCK without LOCK", nothing, nothing, op::kUnlock, 0},
        {"a second STREAM", [&] { f::Stream(t.declaration); }, [&] { f::Flush(t.declaration); },
         op::kStream, 0},
        {"a second LOCK", [&] { f::Lock(t.declaration); }, [&] { f::Unlock(t.declaration); },
         op::kLock, 0},
        {"a second LOCK with seconds", [&] { f::Lock(t.declaration); },
         [&] { f::Unlock(t.declaration); }, op::kLockSeconds, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        // Plants an error for the skip to clear. It has to be one that keeps the file open, as the
        // next two checks confirm; 37, for example, would discard the state.
        f::Get(t.declaration, 999);  // no such record
        ASSERT_EQ(rt::ErrorCode(), 35);
        ASSERT_NE(t.declaration.engine, nullptr);
        // Taken after arrange and GET, so that any difference found below comes from the skipped
        // operation alone.
        const uint32_t flags = t.declaration.engine->stateFlags;
        // The argument is passed in every row; it carries a meaning for LOCK with seconds, where 1
        // is the wait.
        const DriverArgument args[] = {c.argument};
        DriverEntry(c.code, t.declaration, args);
        EXPECT_EQ(rt::ErrorCode(), 0);
        EXPECT_EQ(rt::ErrorText(), "");
        EXPECT_EQ(rt::ErrorFile(), "");
        ASSERT_NE(t.declaration.engine, nullptr);
        EXPECT_EQ(t.declaration.engine->stateFlags, flags);
        c.undo();
        EXPECT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
    f::Close(t.declaration);
}

// The table differs from the default one just in its attributes, so 54 comes from the missing
// attribute, and no file may be left behind.
TEST_F(DriverEntryTest, CreateNeedsTheCreateAttribute) {
    Table t("CAT", 20, "T:NAME", 0x00);
    f::Create(t.declaration);
    EXPECT_EQ(rt::ErrorCode(), 54);
    EXPECT_EQ(rt::ErrorText(), "No Create Attribute");
    EXPECT_NE(::access("CAT.TPS", F_OK), 0);
}

// Three declarations of the same file in turn, each in its own block so that the former one is
// discarded before the next opens. Size is compared with the stored definition, field names are
// not.
TEST_F(DriverEntryTest, StoredDefinitionIsCheckedAtOpen) {
    {
        Table t("CAT");
        f::Create(t.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0);
    }
    {
        const Bytes before = testing_support::ReadRaw(dir_.file("CAT.TPS"));
        // NAME of 21 makes the record 25 bytes against the 24 stored, which OPEN refuses with 47.
        Table resized("CAT", 21);
        f::Open(resized.declaration);
        EXPECT_EQ(rt::ErrorCode(), 47);
        EXPECT_EQ(resized.declaration.engine, nullptr);
        EXPECT_TRUE(testing_support::ReadRaw(dir_.file("CAT.TPS")) == before)
            << "a refused OPEN changed the file";
    }
    {
        Table renamed("CAT", 20, "T:SURNAME");
        f::Open(renamed.declaration);
        EXPECT_EQ(rt::ErrorCode(), 0);
        f::Close(renamed.declaration);
    }
}

TEST_F(DriverEntryTest, TablesInOneFile) {
    // The part before the backslash and exclamation mark names the file, the part after it the
    // table. The second is in lower case on purpose: it is listed as TWO below.
    Table one("A\\!ONE"), two("A\\!two");
    f::Create(one.declaration);
    f::Create(two.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    f::Open(one.declaration);
    f::Open(two.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(f::Name(one.declaration), dir_.path() + "/A.TPS");
    EXPECT_EQ(f::Name(two.declaration), dir_.path() + "/A.TPS");

    // "PNM=" lists every table: feed each answer back.
    std::vector<std::string> names;
    // An empty name asks for the first table, and a name asks for the one after it: "PNM=" gives
    // ONE, "PNM=ONE" gives TWO, "PNM=TWO" gives an empty answer, which ends the loop.
    for (std::string n = f::Send(one.declaration, "PNM="); !n.empty();
         n = f::Send(one.declaration, "PNM=" + n)) {
        names.push_back(n);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ONE", "TWO"}));
    f::Close(one.declaration);
    f::Close(two.declaration);

    // CREATE of an existing table replaces it; the other stays.
    Table again("A\\!ONE");
    f::Create(again.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    f::Open(two.declaration);
    EXPECT_EQ(rt::ErrorCode(), 0);
    f::Open(again.declaration);
    EXPECT_EQ(rt::ErrorCode(), 0);
    // A.TPS exists but has no such table, and that is reported with the same code as a missing
    // file.
    Table missing("A\\!THREE");
    f::Open(missing.declaration);
    EXPECT_EQ(rt::ErrorCode(), 2);
    f::Close(two.declaration);
    f::Close(again.declaration);
}

TEST_F(DriverEntryTest, SendCommands) {
    Table t("CAT");
    EXPECT_EQ(f::Send(t.declaration, "QUICKSCAN=on"), "SEND arg not recognised");
    // The name is not part of the table's declaration and would outlast this test, so it is saved
    // here and put back below.
    std::string before = ControlFileName();
    EXPECT_EQ(f::Send(t.declaration, "TCF=/tmp/other.tcf"), "");
    EXPECT_EQ(ControlFileName(), "/tmp/other.tcf");
    SetControlFileName(before);
    EXPECT_FALSE(f::Send(t.declaration, "register").empty());
    EXPECT_EQ(t.declaration.engine, nullptr);       // REGISTER on a closed file discards
    EXPECT_EQ(f::Send(t.declaration, "PNM="), "");  // not open: nothing
}

// Two declarations of one file have separate engine state, so a lock taken through one must keep
// the other out even within one process and thread.
TEST_F(DriverEntryTest, LockFromTwoInstancesOfOneProcess) {
    Table a("CAT"), b("CAT");
    f::Create(a.declaration);
    f::Open(a.declaration);
    f::Open(b.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    f::Lock(a.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    f::Lock(b.declaration, 1);
    EXPECT_EQ(rt::ErrorCode(), 32);
    EXPECT_EQ(rt::ErrorText(), "File Is Already Locked");
    // The same LOCK that just failed succeeds after this, which shows that the refusal came from
    // a's lock.
    f::Unlock(a.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    f::Lock(b.declaration, 1);
    EXPECT_EQ(rt::ErrorCode(), 0);
    f::Unlock(b.declaration);
    f::Close(a.declaration);
    f::Close(b.declaration);
}

TEST_F(DriverEntryTest, BadNamesAreInvalid) {
    Table empty("");
    f::Open(empty.declaration);
    EXPECT_EQ(rt::ErrorCode(), 45);
    // A name can be too long as well as empty: 150 characters are refused with the same 45.
    Table longName(std::string(150, 'N'));
    f::Open(longName.declaration);
    EXPECT_EQ(rt::ErrorCode(), 45);
    EXPECT_EQ(rt::ErrorText(), "Invalid Filename");
}

}  // namespace
}  // namespace tps
