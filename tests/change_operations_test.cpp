// Changes over the whole catalog: accented text through OEM storage, an ADD past the file's reach,
// a bulk of adds and the deletion of every song in random order, each leaving a sound file.
#include <array>
#include <gtest/gtest.h>

#include "tests/support/change_catalog.h"

namespace tps::change_catalog {
namespace {

TEST_F(ChangeTest, AccentedTextRoundTripsThroughOemStorage) {
    addSongs();
    // Windows-1252: É, è, ç, à, ü.
    const std::string artist =
        "\xC9"
        "tang Vert";
    const std::string title = "La rue de pav\xE8";
    // The literals are split because a hex escape takes in all the hex digits that follow it:
    // "\xE7" joined to "aise" would read the letter a as part of the number.
    const std::string notes =
        "Fran\xE7"
        "aise \xE0 Paris, M\xFC"
        "nchen";
    Song s{artist,
           title,
           "Gr\xE9"
           "atest",
           "CD",
           "F50",
           0,
           notes};
    const uint32_t n = Add(cat_, s);
    // The program's buffers are not converted.
    EXPECT_EQ(cat_.buffer, RecordOf(s));
    EXPECT_EQ(MemoText(cat_), notes);

    std::vector<uint8_t> oem = RecordOf(s);
    // The first 90 bytes are text and are converted one by one. The four bytes of the date are
    // binary and must stay as they are, or the stored value would change.
    for (size_t i = 0; i < 90; ++i) oem[i] = rt::AnsiToOem(oem[i]);
    // Makes sure that the conversion changes something. Otherwise the comparison with the stored
    // bytes would pass without any conversion taking place.
    ASSERT_NE(oem, RecordOf(s));
    EXPECT_EQ(StoredData(cat_, n), oem);
    Recs memo = MemoRecords(cat_, n);
    ASSERT_EQ(memo.size(), 1u);
    const std::string storedNotes = rt::AnsiToOem(notes);
    EXPECT_EQ(memo[0].data, std::vector<uint8_t>(storedNotes.begin(), storedNotes.end()));

    Fill(cat_, Song{});
    Get(cat_, n);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(cat_.buffer, RecordOf(s));
    EXPECT_EQ(MemoText(cat_), notes);
    Fill(cat_, s);
    // The artist in the buffer is in the program's set, while the entries are built from OEM text,
    // so the lookup succeeds only if the search value is converted too.
    Call(cat_, op::kGetKey, {K(cat_.key(kByArtist))});
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(Read(cat_), "F50");

    // Unchanged text compares equal with the converted-back stored copy: nothing is written.
    f::Stream(cat_.declaration);
    f::Put(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(cat_.physical().dirtyCount(), 0u);
    // A change is stored converted, and DELETE finds the entries built from the stored form.
    PutText(cat_.buffer, 40, 20, "Caf\xE9");
    f::Put(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(rt::OemToAnsi(TextAt(StoredData(cat_, n), 40, 20)), "Caf\xE9");
    f::Flush(cat_.declaration);
    f::Delete(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    // Six entries are those of the original songs. An entry key built from unconverted text would
    // not match the stored one, and a seventh entry would remain.
    for (int k = 0; k < kCatalogKeys; ++k) EXPECT_EQ(Entries(cat_, k).size(), 6u);
}

// ---- The format's reach ----------------------------------------------------------------

// A catalog whose page area already ends at the last page address the format's 32-bit offsets
// reach (its pages raised above a hole of the sparse file): an ADD needs room that is not there
// and is refused as on a full disk, with nothing written; the catalog stays as it was.
TEST_F(ChangeTest, AddPastTheFilesReachIsRefusedAsADiskFullAndWritesNothing) {
    addSongs();
    const std::string path = f::Name(cat_.declaration);
    f::Close(cat_.declaration);
    const std::string base = path + ".base";
    ASSERT_EQ(std::rename(path.c_str(), base.c_str()), 0);
    int64_t end = 0;
    {
        std::ifstream in(base, std::ios::binary);
        FileHeader h;
        std::array<uint8_t, kHeaderSize> raw{};
        in.read(reinterpret_cast<char*>(raw.data()), kHeaderSize);
        h.assign(raw);
        end = h.pageAreaEnd();
    }
    const auto units = static_cast<int32_t>((PageOffset(kMaxPageAddress) - end) / kUnit);
    ASSERT_TRUE(testing_support::WriteRaised(base, path, units));
    auto header = [&] {
        std::vector<uint8_t> bytes(kHeaderSize);
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), kHeaderSize);
        return bytes;
    };
    const std::vector<uint8_t> before = header();

    f::Open(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    Song extra{"Nemo", "Past the End", "Overflow", "CD", "F99", 0, std::string(900, 'x')};
    Fill(cat_, extra);
    {
        FaultRecorder recorder(faults_);
        f::Add(cat_.declaration);
        EXPECT_EQ(rt::ErrorCode(), 112) << rt::ErrorText();
        EXPECT_TRUE(recorder.writes().empty());
    }
    EXPECT_EQ(header(), before);
    EXPECT_EQ(f::Records(cat_.declaration), uint32_t{kSongCount});
    f::Close(cat_.declaration);
    f::Open(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    EXPECT_EQ(f::Records(cat_.declaration), uint32_t{kSongCount});
    std::vector<std::string> read = ReadByKey(cat_, kByArtist);
    EXPECT_EQ(read.size(), size_t{kSongCount});
    EXPECT_EQ(std::count(read.begin(), read.end(), "F99"), 0);
}

// ---- Bulk --------------------------------------------------------------------------------

TEST_F(ChangeTest, BulkOfAddsStaysSound) {
    constexpr int kCount = 5000;
    const std::string path = f::Name(cat_.declaration);
    f::Stream(cat_.declaration);
    std::vector<uint32_t> numbers;
    numbers.reserve(kCount);
    for (int i = 0; i < kCount; ++i) {
        char fileNumber[16];
        // Padded with zeros to six digits, so text order equals number order. The check of the
        // media key at the end depends on that.
        std::snprintf(fileNumber, sizeof fileNumber, "%06d", i);
        Song s{"Artist " + std::to_string(i % 97),
               "Title " + std::to_string(i % 89),
               "Album " + std::to_string(i % 31),
               i % 2 ? "CD" : "LP",
               fileNumber,
               i,
               i % 10 == 0 ? std::string(260 + i % 50, 'm') : std::string()};
        numbers.push_back(Add(cat_, s));
        // Stops at the first failed ADD, since Add reports without ending the test and the loop
        // would go on to thousands more failures.
        if (HasFailure()) return;
    }
    f::Flush(cat_.declaration);
    f::Close(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    ASSERT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));

    PhysicalFile* physical = nullptr;
    ASSERT_EQ(PhysicalFile::Open(path, f::kReadOnlyDenyNone, "", physical), 0);
    VerifyReport report = VerifyFile(*physical);
    physical->release();
    std::string problems;
    for (const std::string& p : report.problems) problems += p + "\n";
    EXPECT_TRUE(report.sound()) << problems;
    EXPECT_GT(report.height, 1);

    f::Open(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(f::Records(cat_.declaration), uint32_t{kCount});
    for (int k = 0; k < kCatalogKeys; ++k) EXPECT_EQ(f::Records(cat_.key(k)), uint32_t{kCount});
    Call(cat_, op::kSetFile);
    for (int i = 0; i < kCount; ++i) {
        Call(cat_, op::kNext);
        ASSERT_EQ(rt::ErrorCode(), 0) << i;
        // SET (file) and NEXT must give the records in the order they were added, with i as the
        // date. The memo length follows from the same i: 260 for 0, 270 for 10, and nothing for
        // 11.
        ASSERT_EQ(f::Pointer(cat_.declaration), numbers[i]);
        ASSERT_EQ(static_cast<int>(GetU32LE(cat_.buffer.data() + 90)), i);
        ASSERT_EQ(MemoText(cat_).size(), i % 10 == 0 ? size_t(260 + i % 50) : 0u);
    }
    Call(cat_, op::kNext);
    EXPECT_EQ(rt::ErrorCode(), 33);
    for (int i : {0, 1, 2499, 4999}) {
        Get(cat_, numbers[i]);
        ASSERT_EQ(rt::ErrorCode(), 0);
        EXPECT_EQ(static_cast<int>(GetU32LE(cat_.buffer.data() + 90)), i);
    }
    // The media key reads every record, in file number order within each media.
    std::vector<std::string> byMedia = ReadByKey(cat_, kByMedia);
    ASSERT_EQ(byMedia.size(), size_t{kCount});
    // "CD" sorts before "LP" and the songs alternate, so the first 2500 results are the odd file
    // numbers and the other 2500 the even ones. Both halves rise by themselves, but the whole list
    // does not: "004999" is followed by "000000".
    EXPECT_TRUE(std::is_sorted(byMedia.begin(), byMedia.begin() + kCount / 2));
    EXPECT_TRUE(std::is_sorted(byMedia.begin() + kCount / 2, byMedia.end()));
}

// A catalog of three index levels and more, whose records mix key parts of very different
// lengths (data records, memo blocks, the four keys' entries), loses every song in random order,
// each DELETE in a transaction of its own as the update form does it. The file stays sound at
// every thousandth delete and ends as an empty catalog.
TEST_F(ChangeTest, DeletingEverySongInRandomOrderLeavesASoundEmptyCatalog) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kCount = 6000;  // the sanitizer build deletes fewer songs
#else
    constexpr int kCount = 20000;
#endif
    // No power is cut here, so the commits' flushes are left out: tens of thousands of them
    // would take minutes and show nothing more.
    faults_.setTransferHook([](const Transfer& t) {
        return t.kind == TransferKind::kFlush ? FaultVerdict::Drop() : FaultVerdict::Proceed();
    });
    std::mt19937 random(2026);
    auto word = [&](const char* stem) {
        static const char* const kSyllables[] = {"ka", "lo", "mir", "van", "te", "zu", "ost", "re"};
        std::string w = stem;
        for (unsigned n = 1 + random() % 4; n > 0; --n) w += kSyllables[random() % 8];
        return w;
    };
    f::Stream(cat_.declaration);
    std::vector<uint32_t> numbers;
    for (int i = 0; i < kCount; ++i) {
        char fileNumber[16];
        std::snprintf(fileNumber, sizeof fileNumber, "%06d", i);
        const size_t notes = random() % 3 == 0 ? random() % (kNotesSize + 1) : 0;
        Song s{word("A"),
               word("T"),
               word("L"),
               random() % 2 ? "CD" : "LP",
               fileNumber,
               i,
               std::string(notes, static_cast<char>('a' + i % 26))};
        numbers.push_back(Add(cat_, s));
        if (HasFailure()) return;
    }
    f::Flush(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    ASSERT_EQ(f::Records(cat_.declaration), uint32_t{kCount});
    auto verify = [&](int deleted) {
        VerifyReport report = VerifyFile(cat_.physical());
        std::string problems;
        for (const std::string& p : report.problems) problems += p + "\n";
        EXPECT_TRUE(report.sound()) << "after " << deleted << " deletes\n" << problems;
        return report;
    };
    EXPECT_GE(verify(0).height, 3);

    std::shuffle(numbers.begin(), numbers.end(), random);
    int deleted = 0;
    for (uint32_t number : numbers) {
        Call(cat_, op::kWatch);
        Get(cat_, number);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText() << " reading " << number;
        f::Logout(2, {&cat_.declaration});
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        f::Delete(cat_.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText() << " deleting " << number;
        f::Commit();
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        if (++deleted % 1000 == 0 && !verify(deleted).sound()) return;
    }

    EXPECT_EQ(f::Records(cat_.declaration), 0u);
    for (int k = 0; k < kCatalogKeys; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(f::Records(cat_.key(k)), 0u);
        EXPECT_TRUE(Entries(cat_, k).empty());
    }
    EXPECT_TRUE(DataRecords(cat_).empty());
    EXPECT_TRUE(Walk(cat_.physical(), Prefix(cat_, kTypeMemo)).empty());
    Call(cat_, op::kSetFile);
    Call(cat_, op::kNext);
    EXPECT_EQ(rt::ErrorCode(), 33);
    f::Close(cat_.declaration);
    f::Open(cat_.declaration);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    verify(deleted);
    EXPECT_EQ(f::Records(cat_.declaration), 0u);
}

}  // namespace
}  // namespace tps::change_catalog
