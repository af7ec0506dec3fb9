// Memo storage on a real table: the memo records that writing, rewriting and deleting leave in
// the tree, what reading puts in the memo buffers and blobs, and the OEM conversion.
#include "tps/table/memo_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/char_tables.h"
#include "runtime/error_state.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/tree_fixture.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/operations.h"
#include "tps/page/physical_file.h"
#include "tps/table/open_file.h"
#include "tps/tree/record_tree.h"

namespace tps {
namespace {

namespace f = tps::files;

// What a test says about one memo; the MemoTable constructor copies it into a MemoDeclaration. The
// position in the list becomes the memo number in the stored keys.
struct MemoSpec {
    const char* label;
    uint8_t flags;
    uint32_t size;
};

// A table with one text field and the given memos.
struct MemoTable {
    // The constructor only fills in the declaration. The table is created and opened later by
    // Opened, or by a direct call to Open.
    MemoTable(std::string fileName, uint8_t attributes, const std::vector<MemoSpec>& items)
        : name(std::move(fileName)), memos(items.size()) {
        fieldTable = FieldTableBuilder().Text(0, "T:NAME", field_type::kString, 20, "@s20").Build();
        for (size_t i = 0; i < items.size(); ++i) {
            memos[i].label = items[i].label;
            memos[i].flags = items[i].flags;
            memos[i].size = items[i].size;
            // The addresses stay valid because memos gets its full size in the initializer list
            // and is never resized. Growing it with push_back here could move the elements and
            // leave memoList dangling.
            memoList.push_back(&memos[i]);
        }
        buffer.assign(20, ' ');
        declaration.name = name;
        declaration.attributes = static_cast<uint8_t>(attributes | file_attribute::kCreate);
        // The record is just the one 20-byte string field, so this, the field table and the buffer
        // length have to change together.
        declaration.recordLength = 20;
        declaration.fieldTable = fieldTable;
        declaration.memos = memoList;
        declaration.recordBuffer = buffer;
    }
    // Runs before the members are destroyed, so the open file is dropped while the buffers and
    // memo declarations it was given still exist.
    ~MemoTable() { DiscardOpenFile(declaration); }
    // Not copyable: memoList points into this object's own memos, and a copy would point into the
    // original's.
    MemoTable(const MemoTable&) = delete;
    MemoTable& operator=(const MemoTable&) = delete;

    std::string name;
    std::vector<uint8_t> fieldTable;
    std::vector<MemoDeclaration> memos;
    std::vector<MemoDeclaration*> memoList;
    std::vector<uint8_t> buffer;
    FileDeclaration declaration;
};

// The memo most tests use. Its 1000 bytes allow at most four blocks: 256 + 256 + 256 + 232.
const MemoSpec kNotes{"T:NOTES", 0x01, 1000};

// One stored memo record.
struct Block {
    // The record number is left out on purpose, so the blocks of two different records can be
    // compared directly.
    int memo;
    int block;
    std::string bytes;
    bool operator==(const Block&) const = default;
};

// Used by the test framework when a comparison fails. It prints the length instead of the bytes,
// which can be hundreds long and not printable.
std::ostream& operator<<(std::ostream& out, const Block& b) {
    return out << "{memo " << b.memo << ", block " << b.block << ", " << b.bytes.size()
               << " bytes}";
}

// The record most tests work on. Numbers on both sides stay free for neighbours such as 99 and
// 101.
const RecordNumber kRecord = NumberFromValue(100);

class MemoStoreTest : public ::testing::Test {
  protected:
    // Tables are named without a directory, so the process moves into the temporary directory to
    // keep the files there. getcwd returns null when the path does not fit, which fails the first
    // check before anything has moved.
    void SetUp() override {
        ASSERT_EQ(::getcwd(saved_, sizeof saved_), saved_);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    }
    // Tables local to a test are already destroyed here, and dir_ is destroyed only afterwards, so
    // the process has left the directory by then.
    void TearDown() override { ASSERT_EQ(::chdir(saved_), 0); }

    // Creates and opens the table; its open-file state.
    static OpenFile& Opened(MemoTable& t) {
        f::Create(t.declaration);
        f::Open(t.declaration);
        if (rt::ErrorCode() != 0 || t.declaration.engine == nullptr) {
            ADD_FAILURE() << "open failed: " << rt::ErrorCode() << " " << rt::ErrorText();
            throw std::runtime_error("open failed");
        }
        return *t.declaration.engine;
    }

    // Runs a memo step the way an operation does: header lock taken, changes committed after.
    static void Change(OpenFile& file, void (*step)(OpenFile&, const RecordNumber&),
                       const RecordNumber& record = kRecord) {
        file.physical->toWriterMode();
        step(file, record);
        ASSERT_EQ(file.physical->commit(), 0);
        file.physical->toReaderMode();
    }

    // Every memo record of the record, in key order.
    static std::vector<Block> Stored(OpenFile& file, const RecordNumber& record = kRecord) {
        // The first nine bytes of a memo key: table number (4), record type (1), record number
        // (4). This prefix is shorter than a full memo key and so sorts before them, which lets
        // the first call to next land on the record's first block.
        std::vector<uint8_t> key(9);
        PutNumber(key.data(), file.table);
        key[4] = kTypeMemo;
        PutNumber(key.data() + 5, record);
        const std::vector<uint8_t> prefix = key;
        std::vector<Block> blocks;
        for (;;) {
            TreePosition at = tree::next(*file.physical, key);
            if (!at) break;
            const StoredRecord& r = at.record();
            // The length is tested first so that memcmp never reads past a shorter key. The first
            // key with another prefix ends the walk, since all keys sharing a prefix lie together.
            if (r.KeyLength() < 9 || std::memcmp(r.Data(), prefix.data(), 9) != 0) break;
            EXPECT_EQ(r.KeyLength(), kMemoKeyLength);
            std::span<const uint8_t> data = r.DataPart();
            blocks.push_back(
                {MemoNumber(r), MemoBlockNumber(r), std::string(data.begin(), data.end())});
            // The search goes on from the full key just seen; leaving the prefix in place would
            // find the same block forever.
            key.assign(r.Key().begin(), r.Key().end());
        }
        return blocks;
    }

    // The key part of a memo record.
    static std::vector<uint8_t> BlockKey(const OpenFile& file, const RecordNumber& record,
                                         uint8_t memo, uint16_t block) {
        std::vector<uint8_t> key(kMemoKeyLength);
        PutNumber(key.data(), file.table);
        key[kRecordTypeOffset] = kTypeMemo;
        PutNumber(key.data() + kMemoRecordNumberOffset, record);
        key[kMemoNumberOffset] = memo;
        // High byte first, so that byte order in the tree is block order: block 255 is 00 FF and
        // sorts before block 256, which is 01 00.
        PutU16BE(key.data() + kMemoBlockOffset, block);
        return key;
    }

    // Fills the whole buffer with spaces before copying, so nothing of an earlier, longer text
    // remains; an empty text gives a blank memo. MemoTable sets no buffer itself, so call this
    // after the table has been opened.
    static void SetText(MemoDeclaration& memo, const std::string& text) {
        ASSERT_NE(memo.buffer, nullptr);
        ASSERT_LE(text.size(), memo.size);
        std::memset(memo.buffer, ' ', memo.size);
        std::memcpy(memo.buffer, text.data(), text.size());
    }
    // The memo buffer as the program sees it through its declaration.
    static std::string Text(const MemoDeclaration& memo) {
        // Takes the full declared size, trailing spaces included, which is why expected values go
        // through Padded.
        return std::string(reinterpret_cast<const char*>(memo.buffer), memo.size);
    }
    // The text must not be longer than size: the subtraction is unsigned and would wrap to a huge
    // count.
    static std::string Padded(const std::string& text, size_t size) {
        return text + std::string(size - text.size(), ' ');
    }
    // A blob's contents live in the open file's descriptors, not in the declaration's buffer. Data
    // and size are set together, as Blob expects them to agree.
    static void SetBlob(OpenFile& file, size_t memo, const std::string& bytes) {
        MemoDescriptor& blob = file.descriptors.memos[memo];
        blob.blobData.assign(bytes.begin(), bytes.end());
        blob.blobSize = static_cast<uint32_t>(bytes.size());
    }
    static std::string Blob(const OpenFile& file, size_t memo) {
        const MemoDescriptor& blob = file.descriptors.memos[memo];
        EXPECT_EQ(blob.blobSize, blob.blobData.size());
        return std::string(blob.blobData.begin(), blob.blobData.end());
    }

    testing_support::TempDir dir_;
    char saved_[4096];
};

// Text of n characters without spaces, different in every position of a block.
std::string Pattern(size_t n, char base = 'a') {
    std::string s(n, ' ');
    // A step of 7 shares no factor with 26, so all 26 letters come before one repeats, and i / 256
    // shifts the sequence at each block. Blocks 0, 1 and 2 start with a, z and y, so swapped or
    // misplaced neighbouring blocks show up in a comparison.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(base + (i * 7 + i / 256) % 26);
    return s;
}

TEST_F(MemoStoreTest, MemoOfSpacesStoresNothingAndReadsAsSpaces) {
    MemoTable t("NOTES", 0, {kNotes});
    OpenFile& file = Opened(t);
    SetText(t.memos[0], "");
    Change(file, WriteMemos);
    EXPECT_TRUE(Stored(file).empty());

    // With no stored record there is nothing to copy over the buffer, so reading has to blank it
    // itself; otherwise this text would seem to belong to the record.
    SetText(t.memos[0], "left over from another record");
    ReadMemos(file, kRecord);
    EXPECT_EQ(Text(t.memos[0]), std::string(1000, ' '));
}

TEST_F(MemoStoreTest, TextIsCutIntoBlocksOf256) {
    struct Case {
        size_t length;
        std::vector<size_t> blocks;
    };
    const Case cases[] = {
        {1, {1}},        {255, {255}},      {256, {256}},
        {257, {256, 1}}, {512, {256, 256}}, {1000, {256, 256, 256, 232}},
    };
    MemoTable t("NOTES", 0, {kNotes});
    OpenFile& file = Opened(t);
    uint32_t number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Each case gets its own record, so no case has to clean up after another and the tree
        // check at the end covers them all.
        const RecordNumber record = NumberFromValue(number++);
        const std::string text = Pattern(c.length);
        SetText(t.memos[0], text);
        Change(file, WriteMemos, record);

        std::vector<Block> expected;
        // The order in the step matters: at advances by the length of the current block before k
        // moves on. For {256, 1} this cuts substr(0, 256) and then substr(256, 1).
        for (size_t k = 0, at = 0; k < c.blocks.size(); at += c.blocks[k], ++k) {
            expected.push_back({0, static_cast<int>(k), text.substr(at, c.blocks[k])});
        }
        EXPECT_EQ(Stored(file, record), expected);

        // Blanks the buffer so that the comparison below cannot pass on the text written above.
        SetText(t.memos[0], "");
        ReadMemos(file, record);
        EXPECT_EQ(Text(t.memos[0]), Padded(text, 1000));
    }
    EXPECT_EQ(testing_support::VerifyProblems(*file.physical), "");
}

TEST_F(MemoStoreTest, MemoKeyLayout) {
    MemoTable t("NOTES", 0, {kNotes});
    OpenFile& file = Opened(t);
    SetText(t.memos[0], Pattern(300));
    // Four different bytes, so a wrong byte order in the key would be noticed.
    const RecordNumber record = NumberFromValue(0x01020304);
    Change(file, WriteMemos, record);
    std::vector<uint8_t> key(kMemoKeyLength);
    PutNumber(key.data(), file.table);
    // Spelled out instead of built with BlockKey, so the layout on disk is pinned independently of
    // the offset constants: record type, record number high byte first, memo 0, block 1. The 300
    // characters leave 44 for that block.
    const uint8_t tail[] = {0xFC, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x01};
    std::memcpy(key.data() + 4, tail, sizeof tail);
    TreePosition at = tree::find(*file.physical, key);
    ASSERT_TRUE(at);
    EXPECT_EQ(at.record().DataLength(), 300 - 256);
}

TEST_F(MemoStoreTest, TrailingSpacesAreNotStoredLeadingAndInnerAre) {
    MemoTable t("NOTES", 0, {kNotes});
    OpenFile& file = Opened(t);
    const std::string text = "   two  words";
    SetText(t.memos[0], text + "      ");
    Change(file, WriteMemos);
    EXPECT_EQ(Stored(file), (std::vector<Block>{{0, 0, text}}));

    // Spaces across a block boundary: a block of spaces inside the text is stored whole.
    const std::string wide = "x" + std::string(600, ' ') + "y";
    // 602 characters: block 0 is x and 255 spaces, block 1 is all spaces, block 2 is 89 spaces and
    // y. Only the end of the whole text is trimmed, not the end of each block; dropping block 1
    // would lose the position of what follows.
    SetText(t.memos[0], wide);
    Change(file, RewriteMemos);
    EXPECT_EQ(Stored(file), (std::vector<Block>{{0, 0, wide.substr(0, 256)},
                                                {0, 1, std::string(256, ' ')},
                                                {0, 2, wide.substr(512)}}));
    SetText(t.memos[0], "");
    ReadMemos(file, kRecord);
    EXPECT_EQ(Text(t.memos[0]), Padded(wide, 1000));
}

TEST_F(MemoStoreTest, ReadingTakesOnlyThisRecordsMemosInOrder) {
    MemoTable t("MANY", 0, {{"T:A", 0, 300}, {"T:B", 0, 40}, {"T:C", 0, 600}});
    OpenFile& file = Opened(t);
    const RecordNumber before = NumberFromValue(99), after = NumberFromValue(101);
    SetText(t.memos[0], "before");
    SetText(t.memos[1], "before");
    SetText(t.memos[2], "before");
    Change(file, WriteMemos, before);
    Change(file, WriteMemos, after);
    SetText(t.memos[0], Pattern(280));
    SetText(t.memos[1], "");
    SetText(t.memos[2], Pattern(513, 'A'));
    Change(file, WriteMemos);

    std::vector<Block> stored = Stored(file);
    // 280 characters make two blocks of memo 0, the blank memo 1 makes none, and 513 make three
    // blocks of memo 2. Entries 1 and 2 therefore sit on either side of the skipped memo.
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored[1].memo, 0);
    EXPECT_EQ(stored[2].memo, 2);

    for (MemoDeclaration& m : t.memos) SetText(m, "junk");
    ReadMemos(file, kRecord);
    EXPECT_EQ(Text(t.memos[0]), Padded(Pattern(280), 300));
    EXPECT_EQ(Text(t.memos[1]), std::string(40, ' '));
    EXPECT_EQ(Text(t.memos[2]), Padded(Pattern(513, 'A'), 600));

    ReadMemos(file, NumberFromValue(102));  // no memo records at all
    EXPECT_EQ(Text(t.memos[2]), std::string(600, ' '));
    ReadMemos(file, after);
    EXPECT_EQ(Text(t.memos[1]), Padded("before", 40));
}

TEST_F(MemoStoreTest, StoredTextLongerThanTheDeclaredBufferIsCut) {
    const std::string text = Pattern(600);
    {
        MemoTable t("NOTES", 0, {kNotes});
        OpenFile& file = Opened(t);
        SetText(t.memos[0], text);
        Change(file, WriteMemos);
        // The file must be closed and this table gone before the same file is opened under the
        // other declaration.
        f::Close(t.declaration);
    }
    MemoTable smaller("NOTES", 0, {{"T:NOTES", 0x01, 300}});
    // Opened is not used here because it would create the table again; this test needs the file
    // written above. The stored blocks are 256, 256 and 88 bytes, and the 300-byte buffer takes
    // block 0 and 44 bytes of block 1.
    f::Open(smaller.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    ReadMemos(*smaller.declaration.engine, kRecord);
    EXPECT_EQ(Text(smaller.memos[0]), text.substr(0, 300));
}

TEST_F(MemoStoreTest, RewriteGivesWhatWritingWouldHave) {
    struct Case {
        const char* what;
        std::string before, after;
    };
    // Three blocks of 256, 256 and 188 bytes. The cases below change the number of blocks, only
    // the first block, every block, or only the length of the last one, such as 188 to 88.
    const std::string three = Pattern(700);
    std::string changedFirst = three;
    changedFirst[0] = 'Z';
    const Case cases[] = {
        {"unchanged", three, three},
        {"shortened to one block", three, three.substr(0, 200)},
        {"shortened to nothing", three, ""},
        {"grown from one block", three.substr(0, 100), three},
        {"grown from nothing", "", three},
        {"first byte changed", three, changedFirst},
        {"shifted by one", three, "Q" + three},
        {"last block shorter", three, three.substr(0, 600)},
        {"last block longer", three.substr(0, 600), three},
    };
    MemoTable t("NOTES", 0, {kNotes});
    OpenFile& file = Opened(t);
    // Receives the final text by a plain write, as the model for what the rewrite of kRecord must
    // leave behind.
    const RecordNumber fresh = NumberFromValue(5000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetText(t.memos[0], c.before);
        // Clears what the previous case left; in the first case there is nothing to delete, which
        // must also work.
        Change(file, DeleteMemos);
        Change(file, WriteMemos);
        SetText(t.memos[0], c.after);
        Change(file, RewriteMemos);
        Change(file, DeleteMemos, fresh);
        Change(file, WriteMemos, fresh);
        // Equal blocks mean that the rewrite left no stale block behind and missed none.
        EXPECT_EQ(Stored(file), Stored(file, fresh));
        SetText(t.memos[0], "junk");
        ReadMemos(file, kRecord);
        EXPECT_EQ(Text(t.memos[0]), Padded(c.after, 1000));
    }
    EXPECT_EQ(testing_support::VerifyProblems(*file.physical), "");
}

TEST_F(MemoStoreTest, ShorteningFromThreeBlocksToOneDeletesBlocksOneAndTwo) {
    MemoTable t("NOTES", 0, {kNotes});
    OpenFile& file = Opened(t);
    const std::string text = Pattern(700);
    SetText(t.memos[0], text);
    Change(file, WriteMemos);
    ASSERT_EQ(Stored(file).size(), 3u);
    SetText(t.memos[0], text.substr(0, 10));
    Change(file, RewriteMemos);
    EXPECT_EQ(Stored(file), (std::vector<Block>{{0, 0, text.substr(0, 10)}}));
}

// A memo long enough to span many leaf pages shows which blocks a rewrite touches: a changed
// block dirties only its own page, an unchanged memo none. Writing every block again would
// dirty every page of the memo.
TEST_F(MemoStoreTest, RewriteWritesOnlyTheChangedBlock) {
    MemoTable t("LONG", 0, {{"T:LONG", 0, 64000}});
    OpenFile& file = Opened(t);
    PhysicalFile& physical = *file.physical;
    std::string text = Pattern(64000);
    SetText(t.memos[0], text);
    Change(file, WriteMemos);
    const std::vector<Block> before = Stored(file);
    // 64000 is exactly 250 blocks of 256 bytes.
    ASSERT_EQ(before.size(), 250u);

    // The steps of Change are written out here because dirtyCount must be read before the commit.
    physical.toWriterMode();
    RewriteMemos(file, kRecord);
    EXPECT_EQ(physical.dirtyCount(), 0u);
    ASSERT_EQ(physical.commit(), 0);
    physical.toReaderMode();

    // A block in the middle of its page, so that no separator above it changes.
    size_t chosen = 0;
    // Zero means not found, which is unambiguous because the search starts at block 100. It stops
    // at the first block that is neither first nor last in its page.
    for (size_t k = 100; k < 250 && chosen == 0; ++k) {
        TreePosition at =
            tree::find(physical, BlockKey(file, kRecord, 0, static_cast<uint16_t>(k)));
        ASSERT_TRUE(at);
        if (at.handle != at.page->records.First() && at.handle != at.page->records.Last()) {
            chosen = k;
        }
    }
    ASSERT_NE(chosen, 0u);
    // Byte 17 of the chosen block. Pattern yields only letters, so # is sure to be a real change.
    text[chosen * 256 + 17] = '#';
    SetText(t.memos[0], text);
    physical.toWriterMode();
    RewriteMemos(file, kRecord);
    EXPECT_EQ(physical.dirtyCount(), 1u);
    ASSERT_EQ(physical.commit(), 0);
    physical.toReaderMode();

    std::vector<Block> expected = before;
    expected[chosen].bytes[17] = '#';
    EXPECT_EQ(Stored(file), expected);
    EXPECT_EQ(testing_support::VerifyProblems(physical), "");

    // Shortened to one block, then deleted: the emptied pages go and the tree stays sound.
    SetText(t.memos[0], text.substr(0, 300));
    Change(file, RewriteMemos);
    // 300 characters still need two blocks, the second with 44 bytes. before[0] is still right
    // because the changed block is number 100 or higher.
    EXPECT_EQ(Stored(file), (std::vector<Block>{before[0], {0, 1, text.substr(256, 44)}}));
    SetText(t.memos[0], text);
    Change(file, RewriteMemos);
    EXPECT_EQ(Stored(file), expected);
    Change(file, DeleteMemos);
    EXPECT_TRUE(Stored(file).empty());
    EXPECT_EQ(testing_support::VerifyProblems(physical), "");
}

// Among many three-block notes, one whose blocks 0 and 1 share a leaf page and block 2 begins
// the next: changing block 1 dirties only the first page. Writing block 2 again (or every
// block) would dirty the second page too.
TEST_F(MemoStoreTest, ChangingTheSecondOfThreeBlocksRewritesOnlyThatRecord) {
    MemoTable t("NOTES", 0, {kNotes});
    OpenFile& file = Opened(t);
    PhysicalFile& physical = *file.physical;
    std::string text = Pattern(700);
    SetText(t.memos[0], text);
    // All 150 notes are written under one writer period and committed once, giving 450 memo
    // records to spread over leaf pages.
    physical.toWriterMode();
    for (uint32_t n = 1; n <= 150; ++n) WriteMemos(file, NumberFromValue(n));
    ASSERT_EQ(physical.commit(), 0);
    physical.toReaderMode();

    auto pageOf = [&](const RecordNumber& record, uint16_t block) {
        TreePosition at = tree::find(physical, BlockKey(file, record, 0, block));
        EXPECT_TRUE(at);
        return at ? at.page->address : -1;
    };
    RecordNumber chosen{};
    // Record numbers start at 1, so a chosen value of 0 means that no note has been found yet.
    for (uint32_t n = 1; n <= 150 && NumberValue(chosen) == 0; ++n) {
        const RecordNumber record = NumberFromValue(n);
        int32_t first = pageOf(record, 0);
        if (pageOf(record, 1) == first && pageOf(record, 2) != first) chosen = record;
    }
    ASSERT_NE(NumberValue(chosen), 0u);
    const RecordNumber neighbour = NumberFromValue(NumberValue(chosen) + 1);
    const std::vector<Block> neighbourBefore = Stored(file, neighbour);

    // Position 300 is byte 44 of block 1; blocks 0 and 2 stay the same.
    text[300] = '!';
    SetText(t.memos[0], text);
    physical.toWriterMode();
    RewriteMemos(file, chosen);
    EXPECT_EQ(physical.dirtyCount(), 1u);
    ASSERT_EQ(physical.commit(), 0);
    physical.toReaderMode();
    EXPECT_EQ(Stored(file, chosen), (std::vector<Block>{{0, 0, text.substr(0, 256)},
                                                        {0, 1, text.substr(256, 256)},
                                                        {0, 2, text.substr(512)}}));
    EXPECT_EQ(Stored(file, neighbour), neighbourBefore);
    EXPECT_EQ(testing_support::VerifyProblems(physical), "");
}

TEST_F(MemoStoreTest, DeleteRemovesEveryMemoRecordOfTheRecordOnly) {
    MemoTable t("MANY", 0, {{"T:A", 0, 1000}, {"T:B", memo_flag::kBlob, 10}});
    OpenFile& file = Opened(t);
    SetText(t.memos[0], Pattern(900));
    SetBlob(file, 1, Pattern(1000));
    const RecordNumber neighbour = NumberFromValue(101);
    Change(file, WriteMemos);
    Change(file, WriteMemos, neighbour);
    // 900 characters give four text blocks, and the 1000-byte blob gives four more. The blob's
    // declared size of 10 does not limit what it can hold.
    ASSERT_EQ(Stored(file).size(), 8u);
    Change(file, DeleteMemos);
    EXPECT_TRUE(Stored(file).empty());
    EXPECT_EQ(Stored(file, neighbour).size(), 8u);
    EXPECT_EQ(testing_support::VerifyProblems(*file.physical), "");
}

TEST_F(MemoStoreTest, OemFileStoresAccentedTextInOemForm) {
    MemoTable t("OEM", file_attribute::kOem, {kNotes, {"T:RAW", memo_flag::kBinary, 100}});
    OpenFile& file = Opened(t);
    const std::string text = "caf\xE9 M\xFCller \x80 5";
    SetText(t.memos[0], text);
    SetText(t.memos[1], text);
    Change(file, WriteMemos);

    std::string oem = "caf\x82 M\x81ller ";
    // The OEM value of 0x80 is taken from the conversion table, while the accented letters are
    // written as fixed bytes: E9 becomes 82 and FC becomes 81.
    oem += static_cast<char>(rt::AnsiToOem(0x80));
    oem += " 5";
    // Makes sure the conversion changes something; if both texts were equal, the test could not
    // tell converted from raw.
    ASSERT_NE(oem, text);
    // The binary memo keeps its bytes even though the file has the OEM attribute.
    EXPECT_EQ(Stored(file), (std::vector<Block>{{0, 0, oem}, {1, 0, text}}));

    SetText(t.memos[0], "");
    SetText(t.memos[1], "");
    ReadMemos(file, kRecord);
    // Reading converts back, so the OEM value of 0x80 has to map to 0x80 again.
    EXPECT_EQ(Text(t.memos[0]), Padded(text, 1000));
    EXPECT_EQ(Text(t.memos[1]), Padded(text, 100));
}

TEST_F(MemoStoreTest, FileWithoutOemAttributeStoresTextUnchanged) {
    MemoTable t("ANSI", 0, {kNotes});
    OpenFile& file = Opened(t);
    const std::string text = "caf\xE9 \x80";
    SetText(t.memos[0], text);
    Change(file, WriteMemos);
    EXPECT_EQ(Stored(file), (std::vector<Block>{{0, 0, text}}));
}

// The four bytes that go before a blob's data in block 0, low byte first, unlike the numbers in
// the keys: 610 is 62 02 00 00.
std::string SizePrefix(uint32_t size) {
    std::string s(4, '\0');
    PutU32LE(reinterpret_cast<uint8_t*>(s.data()), size);
    return s;
}

TEST_F(MemoStoreTest, BlobIsStoredWithItsSizeAndReadBack) {
    MemoTable t("BLOB", 0, {{"T:BLOB", memo_flag::kBlob, 8}});
    OpenFile& file = Opened(t);
    std::string bytes = Pattern(600);
    bytes += std::string(10, ' ');  // a blob keeps trailing spaces
    // A zero byte inside the data shows that the length comes from the size and not from a
    // terminator.
    bytes[3] = '\0';
    SetBlob(file, 0, bytes);
    Change(file, WriteMemos);
    // The prefix comes on top of the 256 data bytes, so block 0 is 260 bytes long and block k
    // still starts at data byte k * 256. The last block holds 98 bytes.
    EXPECT_EQ(Stored(file), (std::vector<Block>{{0, 0, SizePrefix(610) + bytes.substr(0, 256)},
                                                {0, 1, bytes.substr(256, 256)},
                                                {0, 2, bytes.substr(512)}}));

    SetBlob(file, 0, "something else entirely, and longer than the stored blob........");
    ReadMemos(file, kRecord);
    EXPECT_EQ(Blob(file, 0), bytes);

    // Block 0 rewritten for a new size; the block after it kept as it is.
    bytes.resize(520);
    SetBlob(file, 0, bytes);
    Change(file, RewriteMemos);
    EXPECT_EQ(Stored(file), (std::vector<Block>{{0, 0, SizePrefix(520) + bytes.substr(0, 256)},
                                                {0, 1, bytes.substr(256, 256)},
                                                {0, 2, bytes.substr(512)}}));
    SetBlob(file, 0, "");
    ReadMemos(file, kRecord);
    EXPECT_EQ(Blob(file, 0), bytes);
}

TEST_F(MemoStoreTest, EmptyBlobStoresNothingAndReadsEmpty) {
    MemoTable t("BLOB", 0, {{"T:BLOB", memo_flag::kBlob, 8}});
    OpenFile& file = Opened(t);
    SetBlob(file, 0, "");
    Change(file, WriteMemos);
    EXPECT_TRUE(Stored(file).empty());
    // Another record's blob does not stay in place when this record is read.
    SetBlob(file, 0, "from the record read before");
    ReadMemos(file, kRecord);
    EXPECT_EQ(Blob(file, 0), "");
    EXPECT_TRUE(file.descriptors.memos[0].blobData.empty());
}

TEST_F(MemoStoreTest, BlobsOfAnOemFileAreConvertedUnlessBinary) {
    MemoTable t(
        "OEMBLOB", file_attribute::kOem,
        {{"T:TEXT", memo_flag::kBlob, 8}, {"T:RAW", memo_flag::kBlob | memo_flag::kBinary, 8}});
    OpenFile& file = Opened(t);
    const std::string text = "\xE9\xFC";
    SetBlob(file, 0, text);
    SetBlob(file, 1, text);
    Change(file, WriteMemos);
    // Both blobs have the same size prefix; only the data of the one without the binary flag is
    // converted.
    EXPECT_EQ(Stored(file), (std::vector<Block>{{0, 0, SizePrefix(2) + "\x82\x81"},
                                                {1, 0, SizePrefix(2) + text}}));
    SetBlob(file, 0, "");
    SetBlob(file, 1, "");
    ReadMemos(file, kRecord);
    EXPECT_EQ(Blob(file, 0), text);
    EXPECT_EQ(Blob(file, 1), text);
}

TEST_F(MemoStoreTest, StepsOnAClosedFileDoNothing) {
    MemoTable t("NOTES", 0, {kNotes});
    OpenFile& file = Opened(t);
    SetText(t.memos[0], "kept");
    // Closes through the engine's own step, so the test can still pass the same OpenFile to the
    // calls below. They are made directly because Change would go through file.physical.
    ASSERT_EQ(CloseStep(file), 0);
    WriteMemos(file, kRecord);
    ReadMemos(file, kRecord);
    RewriteMemos(file, kRecord);
    DeleteMemos(file, kRecord);
    // Reading must leave the buffer alone here, in contrast to an open table, where a record
    // without memos blanks it.
    EXPECT_EQ(Text(t.memos[0]), Padded("kept", 1000));
}

}  // namespace
}  // namespace tps
