// tpstool check finds damage: dropped and orphaned entries, wrong counts, removed memo blocks,
// changed records, appended records until a build, flipped bytes; info on damaged files.
#include <gtest/gtest.h>

#include "tests/support/tpstool_fixture.h"

namespace tpstool_fixture {
namespace {

// ---- Check finds damage ----------------------------------------------------------------------

class CheckDamageTest : public TpsToolTest {
  protected:
    // Each test starts from a catalog of 300 songs, so the counts in the expected messages (299
    // after one removal, 301 for a raised counter) all follow from this number.
    void SetUp() override { songs_ = MakeCatalog("CAT", 300, 77); }
    std::string Catalog() const { return Path("CAT.TPS"); }
    // Runs the tool by the bare name CAT, while the messages carry the full path with its
    // extension; expectations therefore build their prefix from Catalog().
    Outcome Check() { return Do({"check", "CAT"}); }
    std::vector<Song> songs_;
};

TEST_F(CheckDamageTest, SoundCatalogPasses) {
    const Outcome r = Check();
    EXPECT_EQ(r.exit, 0) << r.out;
    // rfind with start position 0 can match only at the beginning, so this is a starts-with test.
    // The text after the bracket is left open.
    EXPECT_EQ(r.out.rfind(Catalog() + ": sound (", 0), 0u) << r.out;
}

TEST_F(CheckDamageTest, DroppedIndexEntry) {
    std::uint32_t number = 0;
    // An ASSERT inside this lambda leaves only the lambda, not the test. The checks after
    // ChangeFile still run, and number would then still be 0.
    ChangeFile(Catalog(), [&](tps::PhysicalFile& f, const tps::TableNumber& t) {
        // Type 1 selects the entries of the title key, as the messages below show, and there is
        // one entry for each of the 300 songs.
        const auto entries = RecordsWithPrefix(f, tps::TypePrefix(t, 1));
        ASSERT_EQ(entries.size(), 300u);
        const tps::StoredRecord& victim = entries[123];
        number = tps::NumberValue(*tps::IndexRecordNumber(victim));
        // Only the entry goes; the key's stored counter still says 300. One removal therefore
        // gives two problems: a count that is off by one and a record without an entry.
        tps::tree::remove(f, victim.Key());
    });
    const Outcome r = Check();
    EXPECT_EQ(r.exit, 1);
    // The whole output is compared, so an additional or repeated problem line fails the test as
    // well as a missing one.
    const std::vector<std::string> wanted = {
        "table UNNAMED: key CBX:SONGSBYTITLE: the entry count says 300, the key holds 299 entries",
        "table UNNAMED: key CBX:SONGSBYTITLE: record " + std::to_string(number) + " has no entry"};
    EXPECT_EQ(r.outLines(), wanted);
}

TEST_F(CheckDamageTest, ChangedCounts) {
    ChangeFile(Catalog(), [&](tps::PhysicalFile& f, const tps::TableNumber& t) {
        // Damages two counters in one pass: the count of data records and the entry count of key
        // 3, the media key. The records and entries themselves stay as they were, so check has to
        // count them to see the difference.
        for (std::uint8_t which : {tps::kStatisticsOfData, std::uint8_t{3}}) {
            const tps::StoredRecord key = tps::MakeStatisticsRecord(t, which);
            const tps::TreePosition at = tps::tree::find(f, key.Key());
            ASSERT_TRUE(at);
            // The stored record is copied, changed and written back under the same key, so the
            // tree keeps its shape and just the counter differs.
            tps::StoredRecord changed = tps::CopyRecord(at.record());
            // 301 is one too many and 7 is far too few, so the test covers counters that are wrong
            // in either direction.
            tps::SetStatisticsCounter(changed, 0, which == 3 ? 7 : 301);
            Replace(f, std::move(changed));
        }
    });
    const Outcome r = Check();
    EXPECT_EQ(r.exit, 1);
    const std::vector<std::string> wanted = {
        "table UNNAMED: the record count says 301, the table holds 300 data records",
        "table UNNAMED: key CBX:SONGSBYMEDIA: the entry count says 7, the key holds 300 entries"};
    EXPECT_EQ(r.outLines(), wanted);
}

TEST_F(CheckDamageTest, RemovedMemoBlocks) {
    struct Case {
        int block;  // removed
        std::string problem;
    };
    // Blocks are numbered from 0. Without block 1 a memo runs 0, 2 and has a gap; without block 0
    // it starts at 1.
    const Case cases[] = {{1, "block 2 follows block 0"},
                          {0, "block 1 comes first, block 0 is missing"}};
    for (const Case& c : cases) {
        // Each case imports its own table, M1 or M0, so the damage of the first case can't show up
        // in the second.
        ASSERT_EQ(Do({"import", "M" + std::to_string(c.block), "--csv", "CAT.csv"}).exit, 0);
        std::uint32_t number = 0;
        ChangeFile(Path("M" + std::to_string(c.block) + ".TPS"),
                   [&](tps::PhysicalFile& f, const tps::TableNumber& t) {
                       const auto blocks = RecordsWithPrefix(f, tps::TypePrefix(t, tps::kTypeMemo));
                       // The first memo of three blocks or more.
                       for (const tps::StoredRecord& b : blocks) {
                           // A block numbered 2 proves that the memo has at least three blocks.
                           // With just two, removing block 1 would leave block 0 alone, with no
                           // later block to reveal the gap.
                           if (tps::MemoBlockNumber(b) != 2) continue;
                           number = tps::NumberValue(tps::MemoRecordNumber(b));
                           break;
                       }
                       ASSERT_NE(number, 0u);
                       // This block is built for its key alone, which names the table, the record,
                       // the memo and the block number. The find below proves that such a block is
                       // stored before it is removed.
                       const tps::StoredRecord victim = tps::MakeMemoBlock(
                           t, tps::NumberFromValue(number), 0, static_cast<std::uint16_t>(c.block));
                       ASSERT_TRUE(tps::tree::find(f, victim.Key()));
                       tps::tree::remove(f, victim.Key());
                   });
        const Outcome r = Do({"check", "M" + std::to_string(c.block)});
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.outLines(),
                  std::vector<std::string>{"table UNNAMED: memo CBX:NOTES of record " +
                                           std::to_string(number) + ": " + c.problem});
    }
}

TEST_F(CheckDamageTest, EntriesWithoutTheirRecord) {
    std::uint32_t number = 0;
    bool hasNotes = false;
    ChangeFile(Catalog(), [&](tps::PhysicalFile& f, const tps::TableNumber& t) {
        const auto data = RecordsWithPrefix(f, tps::TypePrefix(t, tps::kTypeData));
        const auto memos = RecordsWithPrefix(f, tps::TypePrefix(t, tps::kTypeMemo));
        // Looks for the first data record that has a memo, so that removing it orphans a memo as
        // well as the key entries.
        for (const tps::StoredRecord& d : data) {
            number = tps::NumberValue(tps::DataRecordNumber(d));
            // The lambda reads number by reference, so it compares with the record of the current
            // round; number has to be set before this search.
            hasNotes = std::any_of(memos.begin(), memos.end(), [&](const tps::StoredRecord& m) {
                return tps::NumberValue(tps::MemoRecordNumber(m)) == number;
            });
            if (hasNotes) {
                // Leaving the loop right after the removal keeps number at the removed record,
                // which the messages below must name.
                tps::tree::remove(f, d.Key());
                break;
            }
        }
    });
    ASSERT_TRUE(hasNotes);
    const Outcome r = Check();
    EXPECT_EQ(r.exit, 1);
    const std::string n = std::to_string(number);
    std::vector<std::string> wanted = {
        "table UNNAMED: the record count says 300, the table holds 299 data records"};
    // One removed record gives six lines in a fixed order: the count, one line for each of the
    // four keys, then the memo.
    for (const char* key :
         {"CBX:SONGSBYARTIST", "CBX:SONGSBYTITLE", "CBX:SONGSBYALBUM", "CBX:SONGSBYMEDIA"})
        wanted.push_back(std::string("table UNNAMED: key ") + key + ": an entry for record " + n +
                         ", which has no data record");
    wanted.push_back("table UNNAMED: memo CBX:NOTES of record " + n + " belongs to no data record");
    EXPECT_EQ(r.outLines(), wanted);
}

TEST_F(CheckDamageTest, RecordChangedWithoutItsEntries) {
    std::uint32_t number = 0;
    ChangeFile(Catalog(), [&](tps::PhysicalFile& f, const tps::TableNumber& t) {
        const auto data = RecordsWithPrefix(f, tps::TypePrefix(t, tps::kTypeData));
        // Works on a copy and replaces the stored record under its old key. The record number
        // stays the same, so the existing entries still point to it.
        tps::StoredRecord changed = tps::CopyRecord(data[42]);
        number = tps::NumberValue(tps::DataRecordNumber(changed));
        // A new album: the album key's entry no longer fits the record.
        std::memcpy(changed.DataPart().data() + 40, "Zz changed album    ", 20);
        Replace(f, std::move(changed));
    });
    const Outcome r = Check();
    EXPECT_EQ(r.exit, 1);
    const std::string n = std::to_string(number);
    const std::vector<std::string> wanted = {
        "table UNNAMED: key CBX:SONGSBYALBUM: record " + n + " has no entry",
        "table UNNAMED: key CBX:SONGSBYALBUM: the entry for record " + n +
            " does not match the record"};
    // The order of the two problems is not part of the test. Sorting puts "record" before "the
    // entry", which is the order of the wanted list.
    std::vector<std::string> lines = r.outLines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, wanted);
}

TEST_F(CheckDamageTest, AppendedRecordsAreToleratedUntilBuildThenComplete) {
    // Records appended without entries lower every key's build mark; check accepts what the
    // mark excuses, and build completes the keys.
    {
        // Static, so the string outlives this block, as does the shared declaration that is given
        // the name. Unqualified Catalog() is the fixture's path here, while cantabox::Catalog()
        // below is the compiled catalog.
        static std::string path = Catalog();
        tps::FileDeclaration& file = cantabox::Catalog().file();
        file.name = path;
        tps::files::Open(file);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        for (int i = 0; i < 3; ++i) {
            cantabox::CatalogRecord record(cantabox::Catalog().record());
            record.Clear();
            record.SetArtist("Appended " + std::to_string(i));
            tps::files::Append(file);
            ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        }
        // The file is closed and its open state discarded before the tool is run on the same path.
        tps::files::Close(file);
        tps::DiscardOpenFile(file);
    }
    Outcome r = Check();
    EXPECT_EQ(r.exit, 0) << r.out;
    r = Do({"info", "CAT"});
    // Still 300 entries although the table now holds 303 records: Append added none to the key.
    // The nonzero mark shows that the key is waiting for a build.
    EXPECT_NE(r.out.find("CBX:SONGSBYARTIST    300 entries; build mark 302"), std::string::npos)
        << r.out;
    r = Do({"build", "CAT"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, Catalog() + ": table UNNAMED: keys built\n");
    r = Do({"info", "CAT"});
    // 300 old entries plus 3 appended records make 303, and the mark is back at 0, so the next
    // check has nothing left to excuse.
    EXPECT_NE(r.out.find("CBX:SONGSBYARTIST    303 entries; build mark 0"), std::string::npos)
        << r.out;
    EXPECT_EQ(Check().exit, 0);
    r = Do({"pack", "CAT"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(Check().exit, 0);
}

// Flipped bytes in the first page: each is found, by the verifier or the logical checks.
TEST_F(CheckDamageTest, FlippedBytesInAPageAreFound) {
    const std::vector<std::uint8_t> sound = ReadRaw(Catalog());
    const std::size_t page = 512;  // the first page
    struct Case {
        const char* what;
        std::size_t at;
    };
    const Case cases[] = {
        {"home offset", 1},
        {"stored size", 5},
        {"uncompressed size", 7},
        {"size bound", 9},
        {"record count", 10},
        {"level", 12},
        {"first record's framing", 13},
        {"first record's key", 16},
    };
    for (const Case& c : cases) {
        // Every case starts again from the sound bytes, so one flip at a time is tested.
        std::vector<std::uint8_t> bytes = sound;
        // XOR with a nonzero value always changes the byte. The offsets count from the start of
        // the page: the first record's key, at 16, is byte 528 of the file.
        bytes[page + c.at] ^= 0x5A;
        WriteRaw(Catalog(), bytes);
        const Outcome r = Check();
        EXPECT_EQ(r.exit, 1) << c.what << "\n" << r.out << r.err;
        EXPECT_FALSE(r.outLines().empty()) << c.what;
    }
    // With the sound bytes back, check passes again, which ties the failures above to the flips.
    WriteRaw(Catalog(), sound);
    EXPECT_EQ(Check().exit, 0);
}

// Any byte of the page area flipped: check reports or passes, info and export work or stop
// with a file error; none of them crashes.
TEST_F(CheckDamageTest, RandomFlipsNeverCrash) {
    const std::vector<std::uint8_t> sound = ReadRaw(Catalog());
    // The fixed seed gives the same flips on every run, so a byte named in a failure message can
    // be reproduced.
    std::mt19937 random(4242);
    int found = 0;
    for (int i = 0; i < kRandomFlips; ++i) {
        std::vector<std::uint8_t> bytes = sound;
        // The position runs from 512 to the last byte of the file, so the header is never hit. The
        // mask below lies between 1 and 255, never 0, so each round really changes a byte.
        const std::size_t at = 512 + random() % (bytes.size() - 512);
        bytes[at] ^= static_cast<std::uint8_t>(1 + random() % 255);
        WriteRaw(Catalog(), bytes);
        const Outcome r = Check();
        // Passing is allowed, because a flip may land in a byte that check has no reason to
        // question. Exit 3 is not: with an intact header, check has to report page damage as a
        // finding.
        ASSERT_TRUE(r.exit == 0 || r.exit == 1) << "byte " << at << ": exit " << r.exit << "\n"
                                                << r.err;
        if (r.exit == 1) ++found;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"info", "CAT"},
              std::vector<std::string>{"export", "CAT", "--order", "title"}}) {
            const Outcome o = Do(args);
            ASSERT_TRUE(o.exit == 0 || o.exit == 3)
                << args[0] << ", byte " << at << ": exit " << o.exit << "\n"
                << o.err;
            if (o.exit == 3) {
                EXPECT_EQ(o.err.rfind("tpstool: " + Catalog() + ": ", 0), 0u) << o.err;
            }
        }
    }
    // Guards against a loop that proves nothing: at least one flip must have been noticed.
    EXPECT_GT(found, 0);
}

// Section tables of a damaged header hold any 32-bit addresses: info names each section as it
// stands, counted without overflow, and calls one that runs backwards or is no whole number of
// pages damaged.
TEST_F(CheckDamageTest, InfoShowsDamagedSectionTablesAsTheyStand) {
    struct Case {
        int k;
        std::uint32_t start, end;
        std::string line;
    };
    // The addresses are shown as signed numbers, and the last page address is end minus 1. From
    // -2147483648, 2 pages of 58 end before -2147483532, so the line says -2147483533. In the
    // second case the distance is 4294967295, too large for a signed 32-bit number and 50 more
    // than a multiple of 59.
    const Case cases[] = {
        {58, 1, 0x80000000u, "  58 x 256 bytes: damaged, from 1 to -2147483648"},
        {59, 0x80000000u, 0x7FFFFFFFu, "  59 x 256 bytes: damaged, from -2147483648 to 2147483647"},
        {59, 0, 0x7FFFFFFFu, "  59 x 256 bytes: damaged, from 0 to 2147483647"},
        {58, 0x80000000u, 0x80000000u + 58 * 2,
         "  58 x 256 bytes: 2 pages at -2147483648..-2147483533"},
        {59, 0x7FFFFFFFu - 59, 0x7FFFFFFFu, "  59 x 256 bytes: 1 page at 2147483588..2147483646"},
    };
    const std::vector<std::uint8_t> sound = ReadRaw(Catalog());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::uint8_t> bytes = sound;
        for (int i = 0; i < 4; ++i) {
            // Both tables hold 60 addresses of four bytes, low byte first: the starts from 0x20 to
            // 0x110, the ends from 0x110 to 0x200, where the first page begins. Section 59 has its
            // start at 0x10C and its end at 0x1FC.
            bytes[0x20 + 4 * c.k + i] = static_cast<std::uint8_t>(c.start >> (8 * i));
            bytes[0x110 + 4 * c.k + i] = static_cast<std::uint8_t>(c.end >> (8 * i));
        }
        WriteRaw(Catalog(), bytes);
        const Outcome r = Do({"info", "CAT"});
        // Info may still stop with a file error later on, but the section line must have been
        // printed by then.
        EXPECT_TRUE(r.exit == 0 || r.exit == 3) << r.exit << "\n" << r.err;
        std::vector<std::string> lines;
        std::istringstream out(r.out);
        for (std::string line; std::getline(out, line);) lines.push_back(line);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1) << r.out;
    }
}

TEST_F(CheckDamageTest, DamagedHeaderIsAFileError) {
    std::vector<std::uint8_t> bytes = ReadRaw(Catalog());
    // Damage here ends in exit 3 with a message on the error stream, unlike page damage, which
    // check reports as a finding with exit 1.
    bytes[0x0E] ^= 0xFF;  // the signature
    WriteRaw(Catalog(), bytes);
    const Outcome r = Check();
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.err, "tpstool: " + Catalog() + ": Invalid Data File (36)\n");
}

}  // namespace
}  // namespace tpstool_fixture
