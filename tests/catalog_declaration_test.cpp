// Tests of the catalog's declaration: its expansion, its stored definition byte for byte, one
// instance per thread, and the typed record view.
#include "app/catalog_declaration.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/tree_fixture.h"
#include "tps/base/errors.h"
#include "tps/entry/operations.h"
#include "tps/record/key_value.h"
#include "tps/table/declaration.h"
#include "tps/table/table_definition.h"
#include "tps/tree/record_tree.h"

namespace {

using namespace cantabox;
using testing_support::Bytes;
using testing_support::ReadAll;

// The expected definition, written item by item.
class Expected {
  public:
    // Each writer appends at the end and returns the object, so a chain of calls reads in the
    // order of the stored bytes.
    Expected& Byte(std::uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    // Low byte first, whatever the byte order of the machine: 1000 is 0x03E8 and becomes E8 03.
    Expected& Word(std::uint16_t w) {
        bytes.push_back(static_cast<std::uint8_t>(w));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
        return *this;
    }
    // A text is its characters and a closing zero. An empty text takes two zero bytes, not one, so
    // Text("") adds 00 00 while Text("CBX:NOTES") adds ten bytes.
    Expected& Text(const std::string& t) {
        bytes.insert(bytes.end(), t.begin(), t.end());
        bytes.push_back(0);
        if (t.empty()) bytes.push_back(0);
        return *this;
    }
    // The pair 00 01 stands where a name could be, and differs from the 00 00 of an empty text. It
    // precedes the memo and each key below.
    Expected& Absent() { return Byte(0).Byte(1); }
    Bytes bytes;
};

// Builds the definition without calling the library, so the tests compare two independent results.
// The parts are 10 bytes of header, 131 for the five strings, 27 for the date, 16 for the memo and
// 129 for the four keys, 313 in all.
Bytes CatalogDefinition() {
    Expected e;
    e.Word(1).Word(94).Word(6).Word(1).Word(4);
    struct F {
        const char* name;
        // The offsets follow one another without gaps: the last string starts at 80 and takes 10,
        // so the date lies at 90 and its 4 bytes end the record at 94.
        std::uint16_t offset, size;
    } strings[] = {{"CBX:ARTIST", 0, 20},
                   {"CBX:TITLE", 20, 20},
                   {"CBX:ALBUM", 40, 20},
                   {"CBX:MEDIA", 60, 20},
                   {"CBX:FILENUMBER", 80, 10}};
    // Counts the strings 0 to 4; the date after the loop carries the next number, 5, as a literal.
    std::uint16_t number = 0;
    for (const F& f : strings) {
        e.Byte(0x12).Word(f.offset).Text(f.name).Word(1).Word(f.size).Word(0).Word(number++);
        // Strings repeat their size and add an empty text here. The date has no such tail, which
        // is why its item ends after its number.
        e.Word(f.size).Text("");
    }
    e.Byte(0x06).Word(90).Text("CBX:RELEASEDATE").Word(1).Word(4).Word(0).Word(5);
    e.Absent().Text("CBX:NOTES").Word(1000).Word(1);
    struct K {
        const char* name;
        std::vector<std::uint16_t> fields;
    } keys[] = {{"CBX:SONGSBYARTIST", {0, 1}},
                {"CBX:SONGSBYTITLE", {1, 0}},
                {"CBX:SONGSBYALBUM", {2, 0, 1}},
                {"CBX:SONGSBYMEDIA", {3, 4, 1}}};
    for (const K& k : keys) {
        // The component count comes from the list itself, so a key with three fields is four bytes
        // longer than one with two.
        e.Absent().Text(k.name).Byte(0x05).Word(static_cast<std::uint16_t>(k.fields.size()));
        for (std::uint16_t f : k.fields) e.Word(f).Word(0);
    }
    return e.bytes;
}

// Key components point into the result's own fields, and the catalog's notes buffer views its memo
// buffer, so a caller keeps the result in a variable for as long as it looks at either.
tps::TableDescriptors ExpandCatalog() {
    tps::TableDescriptors t;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_EQ(tps::ExpandDeclaration(Catalog().file(), t), tps::kNoError);
    return t;
}

TEST(CatalogDeclaration, DeclaresTheCatalogFile) {
    CatalogDeclaration& c = Catalog();
    const tps::FileDeclaration& f = c.file();
    EXPECT_EQ(f.name, "CANTABOX");
    EXPECT_TRUE(f.owner.empty());
    EXPECT_EQ(f.attributes, 0x3C);
    EXPECT_EQ(f.recordLength, 94u);
    EXPECT_EQ(f.keyCount(), 4u);
    EXPECT_EQ(f.memoCount(), 1u);
    // The address is compared, not the contents: the declaration must view the very buffer that
    // record() gives out.
    EXPECT_EQ(f.recordBuffer.data(), c.record().data());
    EXPECT_EQ(f.recordBuffer.size(), 94u);
    // Tests on one thread share one catalog instance, so this also depends on earlier tests having
    // left no engine state attached.
    EXPECT_EQ(f.engine, nullptr);
    EXPECT_TRUE(f.memos[0]->externalName.empty());
    EXPECT_EQ(f.memos[0]->label, "CBX:NOTES");
    EXPECT_EQ(f.memos[0]->size, 1000u);
    EXPECT_EQ(f.memos[0]->flags, 1);
    for (int k = 0; k < kCatalogKeyCount; ++k) {
        EXPECT_EQ(f.keys[k], &c.key(static_cast<CatalogKey>(k)));
        EXPECT_EQ(f.keys[k]->file, &c.file());
    }
    // The field constants count from 1 and the table from 0, hence the subtraction.
    EXPECT_EQ(kCatalogFields[kMedia - 1].picture, "@s20");
    EXPECT_EQ(kCatalogFields[kFileNumber - 1].picture, "@s10");
    EXPECT_EQ(kCatalogFields[kReleaseDate - 1].picture, "@d2");
}

TEST(CatalogDeclaration, ExpandsToSixFieldsFourKeysAndTheNotesMemo) {
    const tps::TableDescriptors t = ExpandCatalog();
    EXPECT_EQ(t.name, "CANTABOX");
    EXPECT_EQ(t.attributes, tps::table_attribute::kCreate | tps::table_attribute::kKept04 |
                                tps::table_attribute::kOem);
    ASSERT_EQ(t.fields.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.fields[i].name, kCatalogFields[i].storedName);
        EXPECT_EQ(t.fields[i].type, kCatalogFields[i].type);
        EXPECT_EQ(t.fields[i].offset, kCatalogFields[i].offset);
        EXPECT_EQ(t.fields[i].totalSize, kCatalogFields[i].size);
        EXPECT_FALSE(t.fields[i].overlay);
    }
    ASSERT_EQ(t.keys.size(), 4u);
    // Field positions counted from 0, in key order: {3, 4, 1} is media, file number, title.
    const std::vector<std::vector<std::size_t>> components = {{0, 1}, {1, 0}, {2, 0, 1}, {3, 4, 1}};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(t.keys[k].label, kCatalogKeyNames[k]);
        EXPECT_EQ(t.keys[k].flags, 0x05);
        // Fatal, because the loop below indexes the components by the expected count.
        ASSERT_EQ(t.keys[k].components.size(), components[k].size());
        for (std::size_t c = 0; c < components[k].size(); ++c)
            EXPECT_EQ(t.keys[k].components[c].field, &t.fields[components[k][c]]);
    }
    ASSERT_EQ(t.memos.size(), 1u);
    // Same address, so what is written through the catalog's notes buffer lands in the
    // descriptors' memo. The buffer starts as 1000 spaces.
    EXPECT_EQ(Catalog().notesBuffer().data(), t.memos[0].buffer.data());
    EXPECT_EQ(Catalog().notesBuffer().size(), 1000u);
    EXPECT_EQ(Bytes(Catalog().notesBuffer().begin(), Catalog().notesBuffer().end()),
              Bytes(1000, ' '));
}

TEST(CatalogDeclaration, TheNotesBufferIsGoneWithTheDescriptors) {
    { const tps::TableDescriptors t = ExpandCatalog(); }
    // The inner block has already destroyed the descriptors. The catalog outlives them, so its
    // view must have been emptied rather than left pointing at freed memory.
    EXPECT_TRUE(Catalog().notesBuffer().empty());
    EXPECT_EQ(Catalog().key(kSongsByMedia).engine, nullptr);
}

TEST(CatalogDeclaration, TheDefinitionIs313BytesAsStored) {
    const tps::TableDescriptors t = ExpandCatalog();
    const Bytes stream = tps::DefinitionStream(t);
    // Both sizes are checked fatally before any slicing, since the ranges below would run past the
    // end of a shorter stream.
    ASSERT_EQ(stream.size(), 313u);
    const Bytes expected = CatalogDefinition();
    ASSERT_EQ(expected.size(), 313u);
    // The header, the first field, the memo and the keys, each on its own for clear messages.
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 10),
              Bytes(expected.begin(), expected.begin() + 10));
    // Literal bytes, so an error in Expected cannot hide here. One byte of type, 2 of offset, 11
    // of name, 8 for four words, 2 of repeated size and 2 of empty text make 26, which is the
    // range 10 to 36.
    const Bytes firstField = {0x12, 0, 0, 'C', 'B', 'X', ':', 'A', 'R', 'T', 'I', 'S', 'T',
                              0,    1, 0, 20,  0,   0,   0,   0,   0,   20,  0,   0,   0};
    EXPECT_EQ(Bytes(stream.begin() + 10, stream.begin() + 36), firstField);
    const Bytes memo = {0, 1, 'C', 'B', 'X', ':', 'N', 'O', 'T', 'E', 'S', 0, 0xE8, 0x03, 1, 0};
    // The fields end at 10 + 131 + 27 = 168, and the memo's 16 bytes lead to the first key at 184.
    EXPECT_EQ(Bytes(stream.begin() + 168, stream.begin() + 184), memo);
    EXPECT_EQ(Bytes(stream.begin() + 184, stream.end()),
              Bytes(expected.begin() + 184, expected.end()));
    EXPECT_EQ(stream, expected);
}

class CatalogFile : public testing_support::TreeFile {};

TEST_F(CatalogFile, IsStoredAsOneDefinitionRecordAndComparesEqual) {
    // This reference serves only until reopen(); the checks after it go through file_.
    tps::PhysicalFile& file = open();
    const tps::TableDescriptors t = ExpandCatalog();
    const tps::TableNumber table = tps::IssueTableNumber(file);
    ASSERT_EQ(tps::WriteTableName(file, "UNNAMED", table), tps::kNoError);
    ASSERT_EQ(tps::WriteDefinition(file, table, t), tps::kNoError);
    reopen();

    int definitions = 0, statistics = 0;
    for (const auto& [key, data] : ReadAll(*file_)) {
        if (tps::KindOfKey(key) == tps::RecordKind::kTableDefinition) {
            ++definitions;
            // The block number in the key is 0 and the record's data is the whole definition, so
            // nothing was split over further records.
            EXPECT_EQ(tps::GetU16LE(key.data() + tps::kTableDefinitionBlockOffset), 0);
            EXPECT_EQ(data, CatalogDefinition());
        }
        if (tps::KindOfKey(key) == tps::RecordKind::kStatistics) ++statistics;
    }
    EXPECT_EQ(definitions, 1);
    EXPECT_EQ(statistics, 5);
    EXPECT_EQ(tps::LookUpTable(*file_, "UNNAMED"), table);
    // The descriptors that were written are compared with what the reopened file holds.
    EXPECT_EQ(tps::CompareDefinition(*file_, table, t), tps::kDefinitionEqual);
}

TEST(CatalogDeclaration, EachThreadHasItsOwnInstance) {
    CatalogDeclaration* mine = &Catalog();
    EXPECT_EQ(&Catalog(), mine);
    CatalogDeclaration* theirs = nullptr;
    // The other instance can be examined only while its thread runs, so the results are carried
    // out in these flags.
    bool selfContained = false;
    bool engineState = false;
    std::thread other([&] {
        theirs = &Catalog();
        selfContained = theirs->file().recordBuffer.data() == theirs->record().data() &&
                        theirs->file().keys[0] == &theirs->key(kSongsByArtist) &&
                        theirs->file().memos[0] == &theirs->notes();
        // The engine's state of this instance is freed with it when the thread ends.
        tps::OpenFile* state = nullptr;
        // The operands run left to right: MakeOpenFile must succeed first, and the later ones then
        // see the engine pointer and the notes buffer it has set.
        engineState = tps::MakeOpenFile(theirs->file(), state) == tps::kNoError &&
                      theirs->file().engine == state && !theirs->notesBuffer().empty();
    });
    other.join();
    // Compares addresses only. The other instance ended with its thread, so nothing may be read
    // through this pointer after the join.
    EXPECT_NE(theirs, mine);
    EXPECT_TRUE(selfContained);
    EXPECT_TRUE(engineState);
    EXPECT_EQ(Catalog().file().engine, nullptr);  // this thread's instance is untouched
}

TEST(CatalogRecord, TextsArePaddedAndCutAndTheDateIsLittleEndian) {
    std::array<std::uint8_t, kCatalogRecordLength> bytes;
    // A filler that is neither a space nor zero, so a byte that Clear() misses shows up.
    bytes.fill(0xAA);
    CatalogRecord r(bytes);
    r.Clear();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 90), Bytes(90, ' '));
    EXPECT_EQ(r.ReleaseDate(), 0);

    r.SetArtist("Adda");
    // This text has 21 characters and the field 20, so the final "s" is dropped.
    r.SetTitle("Twenty-one characters");
    r.SetFileNumber("0012");
    r.SetMedia("7\" Single");
    r.SetReleaseDate(72687);  // 1 January 2000
    EXPECT_EQ(r.Artist(), "Adda");
    EXPECT_EQ(r.Title(), "Twenty-one character");
    // Never set since Clear(): twenty spaces read back as an empty text, because trailing blanks
    // are not part of the value.
    EXPECT_EQ(r.Album(), "");
    EXPECT_EQ(r.Media(), "7\" Single");
    EXPECT_EQ(r.FileNumber(), "0012");
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 20),
              Bytes({'A', 'd', 'd', 'a', ' ', ' ', ' ', ' ', ' ', ' ',
                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}));
    // 72687 is 0x00011BEF, stored from the low byte up as EF 1B 01 00.
    EXPECT_EQ(Bytes(bytes.begin() + 90, bytes.end()), Bytes({0xEF, 0x1B, 0x01, 0x00}));
    // The date is a signed number, so a negative value survives the round trip.
    r.SetReleaseDate(-5);
    EXPECT_EQ(r.ReleaseDate(), -5);
}

TEST(CatalogDeclaration, SongsByMediaSortsFileNumbersAsText) {
    const tps::TableDescriptors t = ExpandCatalog();
    const tps::KeyDescriptor& key = t.keys[kSongsByMedia];
    auto value = [&](const char* fileNumber, const char* title) {
        std::array<std::uint8_t, kCatalogRecordLength> bytes;
        CatalogRecord r(bytes);
        r.Clear();
        r.SetMedia("cd");
        r.SetFileNumber(fileNumber);
        r.SetTitle(title);
        Bytes v(tps::KeyValueLength(key));
        // Non-fatal, as the lambda returns a value.
        EXPECT_TRUE(tps::BuildKeyValue(key, bytes, true, v));
        return v;
    };
    // Media 20, file number 10 and title 20 bytes.
    EXPECT_EQ(tps::KeyValueLength(key), 50u);
    // The media are equal, so the file number decides: '9' is greater than '1' at its first
    // character, and the titles are never reached. As numbers the order would be the reverse.
    EXPECT_GT(value("9", "a"), value("10", "z"));
    EXPECT_EQ(value("9", "Song"), value("9", "SONG"));  // case ignored
}

}  // namespace
