// The blob operations through the engine entry (codes 75 to 79): size, slices read and written,
// growing, the size and memory properties, and the refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "runtime/value_stack.h"
#include "tests/helpers/temp_dir.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/operation_table.h"
#include "tps/page/physical_file.h"
#include "tps/table/memo_store.h"
#include "tps/table/open_file.h"

namespace tps {
namespace {

namespace f = tps::files;

// The tests drive the blob operations the way a program does: numbers go in an argument array,
// texts go on the value stack before the call, and a text answer is popped from the stack after
// it. The fixture opens a fresh table in a temporary directory for each test, and its helpers wrap
// one operation each. Results are checked through the error code and, where the bytes matter,
// against the engine's own state of the blob. Since the stack is shared by all calls, each test
// has to leave it empty, which the teardown checks.
constexpr int kRefused = 80;

// A table with a memo (number 1) and two blobs (numbers 2 and 3).
struct BlobTable {
    // The declaration is wired to this object's own members, and memoList points into memos, so
    // the object has to stay where it was built. The single field fills bytes 0 to 9, which is why
    // the record length and the buffer are both 10.
    explicit BlobTable(std::string fileName) : name(std::move(fileName)) {
        fieldTable = FieldTableBuilder().Text(0, "B:NAME", field_type::kString, 10).Build();
        memos[0].label = "B:NOTE";
        memos[0].size = 50;
        memos[1].label = "B:PICTURE";
        memos[1].flags = memo_flag::kBlob;
        memos[1].size = 4;
        memos[2].label = "B:SOUND";
        memos[2].flags = memo_flag::kBlob | memo_flag::kBinary;
        memos[2].size = 4;
        for (int i = 0; i < 3; ++i) memoList[i] = &memos[i];
        buffer.assign(10, ' ');
        declaration.name = name;
        declaration.attributes = file_attribute::kCreate | file_attribute::kOem;
        declaration.recordLength = 10;
        declaration.fieldTable = fieldTable;
        declaration.memos = memoList;
        declaration.recordBuffer = buffer;
    }
    // Runs before the members are destroyed, so the engine lets go of the declaration while its
    // name, memos and buffer still exist.
    ~BlobTable() { DiscardOpenFile(declaration); }

    std::string name;
    std::vector<uint8_t> fieldTable;
    MemoDeclaration memos[3];
    MemoDeclaration* memoList[3];
    std::vector<uint8_t> buffer;
    FileDeclaration declaration;
};

class BlobOperationsTest : public ::testing::Test {
  protected:
    // The directory is changed before Create because the table's name has no path and is resolved
    // against the current one. The stack is cleared first so that the depth check in TearDown
    // measures this test alone.
    void SetUp() override {
        ASSERT_EQ(::getcwd(saved_, sizeof saved_), saved_);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        rt::ClearValueStack();
        f::Create(t_.declaration);
        f::Open(t_.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
    void TearDown() override {
        EXPECT_EQ(rt::ValueStackDepth(), 0u);  // every text argument taken, every answer read
        ASSERT_EQ(::chdir(saved_), 0);
    }

    // The size is the call's direct result, unlike the text answers, which come back on the value
    // stack. A refused call also gives 0, so the error code has to be read to tell it from an
    // empty blob.
    uint32_t Size(int64_t blob) {
        DriverArgument args[] = {static_cast<DriverArgument>(blob)};
        return DriverEntry(op::kBlobSize, t_.declaration, args);
    }
    std::string Read(int64_t blob, int64_t first, int64_t last) {
        DriverArgument args[] = {static_cast<DriverArgument>(blob),
                                 static_cast<DriverArgument>(first),
                                 static_cast<DriverArgument>(last)};
        DriverEntry(op::kBlobRead, t_.declaration, args);
        return rt::PopText();
    }
    // The slice includes both ends, so 0 to 4 is five bytes. The value has to be on the stack
    // before the call, and the engine has to take it even when it refuses, or TearDown finds it
    // left over.
    void Write(int64_t blob, int64_t first, int64_t last, const std::string& value) {
        DriverArgument args[] = {static_cast<DriverArgument>(blob),
                                 static_cast<DriverArgument>(first),
                                 static_cast<DriverArgument>(last)};
        rt::PushText(value);
        DriverEntry(op::kBlobWrite, t_.declaration, args);
    }
    std::string Property(int64_t blob, const std::string& property) {
        DriverArgument args[] = {static_cast<DriverArgument>(blob)};
        rt::PushText(property);
        DriverEntry(op::kBlobGetProperty, t_.declaration, args);
        return rt::PopText();
    }
    // The push order is part of the call: the property goes first, so the value lies on top.
    void SetProperty(int64_t blob, const std::string& property, const std::string& value) {
        DriverArgument args[] = {static_cast<DriverArgument>(blob)};
        rt::PushText(property);
        rt::PushText(value);
        DriverEntry(op::kBlobSetProperty, t_.declaration, args);
    }
    // The whole blob, straight from the engine's state.
    std::string Contents(int blob) {
        // Blob numbers count from 1 and the descriptors from 0. The engine state is only there to
        // look at while the file is open.
        const MemoDescriptor& memo = t_.declaration.engine->descriptors.memos[blob - 1];
        EXPECT_EQ(memo.blobSize, memo.blobData.size());
        return std::string(memo.blobData.begin(), memo.blobData.end());
    }

    testing_support::TempDir dir_;
    char saved_[4096];
    BlobTable t_{"BLOBS"};
};

TEST_F(BlobOperationsTest, WritingSlicesGrowsTheBlob) {
    EXPECT_EQ(Size(2), 0u);
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Property(2, "31894"), "0");  // no memory yet

    Write(2, 0, 4, "hello");
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Size(2), 5u);
    EXPECT_EQ(Contents(2), "hello");

    // Beyond the end: the blob is made first plus length bytes, the gap spaces, the value padded.
    Write(2, 8, 11, "ab");
    // 8 plus a length of 4 gives 12: "hello" keeps bytes 0 to 4, bytes 5 to 7 become the gap, and
    // "ab" gets two spaces to fill 8 to 11.
    EXPECT_EQ(Size(2), 12u);
    EXPECT_EQ(Contents(2), "hello   ab  ");

    // Inside: cut to the slice's length, the size unchanged.
    Write(2, 1, 2, "EYE");
    // The slice 1 to 2 takes two bytes, so only "EY" of "EYE" is stored, over the "el".
    EXPECT_EQ(Contents(2), "hEYlo   ab  ");
    // last below first writes nothing.
    Write(2, 3, 2, "zz");
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Contents(2), "hEYlo   ab  ");
    EXPECT_EQ(Size(3), 0u);  // the other blob untouched
}

TEST_F(BlobOperationsTest, ReadingSlices) {
    Write(2, 0, 9, "0123456789");
    struct Case {
        int64_t first, last;
        const char* answer;
    };
    // A last position beyond the end is cut to the end, so 7 to 100 gives the three bytes 7 to 9.
    // A first position at or past the size gives an empty text and is no error, unlike a negative
    // one.
    const Case cases[] = {
        {0, 9, "0123456789"}, {3, 5, "345"}, {9, 9, "9"},  {7, 100, "789"},
        {5, 4, ""},           {10, 12, ""},  {10, 10, ""}, {0, 0, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        EXPECT_EQ(Read(2, c.first, c.last), c.answer);
        EXPECT_EQ(rt::ErrorCode(), 0);
    }
    // Bytes of any value travel unchanged.
    Write(3, 0, 3, std::string("\0\xFF\x80 ", 4));
    // The length 4 is given because the text starts with a zero byte, which would end it
    // otherwise. The closing space shows that a read doesn't trim.
    EXPECT_EQ(Read(3, 0, 3), std::string("\0\xFF\x80 ", 4));
}

TEST_F(BlobOperationsTest, Properties) {
    Write(2, 0, 2, "abc");
    EXPECT_EQ(Property(2, "31929"), "3");
    EXPECT_EQ(Property(2, " 31929"), "3");
    EXPECT_EQ(Property(2, "12345"), "0");
    EXPECT_EQ(Property(2, "x31929"), "0");  // a property's number is the text's decimal value
    // This refers to the descriptor, not to its bytes, so it can still be used below after the
    // blob has grown, shrunk and been freed.
    const MemoDescriptor& blob = t_.declaration.engine->descriptors.memos[1];
    EXPECT_EQ(Property(2, "31894"),
              std::to_string(reinterpret_cast<uintptr_t>(blob.blobData.data())));

    // The size property makes the blob that size; the value's other characters are skipped.
    SetProperty(2, "31929", "size 1,000");
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Size(2), 1000u);
    // The three old bytes stay and 997 spaces fill up to 1000.
    EXPECT_EQ(Contents(2), "abc" + std::string(997, ' '));
    SetProperty(2, "31929", "2");
    EXPECT_EQ(Contents(2), "ab");
    SetProperty(2, "777", "5");  // other properties do nothing
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Contents(2), "ab");

    // The memory property: 0 frees the blob.
    SetProperty(2, "31894", "0");
    EXPECT_EQ(Size(2), 0u);
    EXPECT_TRUE(blob.blobData.empty());
    EXPECT_EQ(Property(2, "31894"), "0");
    SetProperty(2, "31929", "0");
    EXPECT_EQ(Size(2), 0u);
}

TEST_F(BlobOperationsTest, MemoryHandleOfAnotherBlobCopiesIt) {
    Write(3, 0, 5, "source");
    // The handle is the decimal text of the address where blob 3's bytes lie. It is compared again
    // after the copy, to show that the bytes were neither moved nor handed over.
    std::string handle = Property(3, "31894");
    SetProperty(2, "31894", handle);
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Contents(2), "source");
    EXPECT_EQ(Contents(3), "source");  // the source keeps its memory
    EXPECT_EQ(Property(3, "31894"), handle);

    // Any other number is not taken as an address.
    SetProperty(2, "31894", "123456");
    EXPECT_EQ(rt::ErrorCode(), kRefused);
    EXPECT_EQ(Contents(2), "source");
}

TEST_F(BlobOperationsTest, RefusedCalls) {
    struct Case {
        const char* what;
        int64_t blob;
    };
    // The table declares three memos, so 4 is the first number past them. Number 1 is in range but
    // lacks the blob flag, so being in range is not enough.
    const Case cases[] = {
        {"blob 0", 0}, {"beyond the memo count", 4}, {"a memo", 1}, {"negative", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Size(c.blob), 0u);
        EXPECT_EQ(rt::ErrorCode(), kRefused);
        EXPECT_EQ(Read(c.blob, 0, 3), "");
        EXPECT_EQ(rt::ErrorCode(), kRefused);
        Write(c.blob, 0, 3, "abcd");
        EXPECT_EQ(rt::ErrorCode(), kRefused);
        EXPECT_EQ(Property(c.blob, "31929"), "");
        EXPECT_EQ(rt::ErrorCode(), kRefused);
        SetProperty(c.blob, "31929", "5");
        EXPECT_EQ(rt::ErrorCode(), kRefused);
    }
    // The refused writes and size changes must have left both the blob and the memo as they were.
    EXPECT_EQ(Contents(2), "");
    EXPECT_EQ(t_.declaration.engine->descriptors.memos[0].blobSize, 0u);

    // Negative positions.
    Write(2, -1, 3, "abcd");
    EXPECT_EQ(rt::ErrorCode(), kRefused);
    EXPECT_EQ(Read(2, -5, 3), "");
    EXPECT_EQ(rt::ErrorCode(), kRefused);

    // Beyond what a blob's records can hold (65536 blocks of 256 bytes): 8.
    SetProperty(2, "31929", "16777217");
    EXPECT_EQ(rt::ErrorCode(), 8);
    // One byte at position 16777216 needs a size of 16777217, so the limit applies to the end of
    // the slice and not to the length of the value.
    Write(2, 16777216, 16777216, "x");
    EXPECT_EQ(rt::ErrorCode(), 8);
    // This number doesn't fit in 64 bits. It has to count as too large, not wrap round to a small
    // size that would be accepted.
    SetProperty(2, "31929", "99999999999999999999999");
    EXPECT_EQ(rt::ErrorCode(), 8);
    EXPECT_EQ(Size(2), 0u);
}

TEST_F(BlobOperationsTest, ClosedFileGives37) {
    f::Close(t_.declaration);
    EXPECT_EQ(Size(2), 0u);
    EXPECT_EQ(rt::ErrorCode(), 37);
    EXPECT_EQ(Read(2, 0, 1), "");
    EXPECT_EQ(rt::ErrorCode(), 37);
}

TEST_F(BlobOperationsTest, CloseFreesBlobs) {
    Write(2, 0, 2, "abc");
    f::Close(t_.declaration);
    f::Open(t_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    // The blob was never stored with a record, so closing the file drops its only copy.
    EXPECT_EQ(Size(2), 0u);
}

// A blob made with the slice operations is stored and read back with its record.
TEST_F(BlobOperationsTest, BlobRoundTripThroughItsRecord) {
    std::string bytes;
    // 700 bytes need more than two blocks of 256. The pattern repeats every 251 bytes, so it
    // doesn't line up with the blocks, and blocks stored in the wrong order would show.
    for (int i = 0; i < 700; ++i) bytes += static_cast<char>(i % 251);
    Write(3, 0, 699, bytes);
    Write(2, 0, 2, "pic");
    OpenFile& file = *t_.declaration.engine;
    const RecordNumber record = NumberFromValue(7);
    // The memos are written between the switch to writer mode and the commit, and the file goes
    // back to reader mode before they are read.
    file.physical->toWriterMode();
    WriteMemos(file, record);
    ASSERT_EQ(file.physical->commit(), 0);
    file.physical->toReaderMode();

    // Both blobs are changed in memory first, one freed and one partly overwritten, so the checks
    // below can only pass if ReadMemos brings the stored bytes back.
    SetProperty(2, "31894", "0");
    Write(3, 0, 3, "gone");
    ReadMemos(file, record);
    EXPECT_EQ(Size(3), 700u);
    EXPECT_EQ(Read(3, 0, 699), bytes);
    EXPECT_EQ(Read(2, 0, 10), "pic");
}

}  // namespace
}  // namespace tps
