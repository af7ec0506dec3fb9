// tpstool on tables without a compiled declaration: info, check, export, build and pack read them
// from their stored definitions.
#include <gtest/gtest.h>

#include "tests/support/tpstool_fixture.h"

namespace tpstool_fixture {
namespace {

// ---- Tables without a compiled declaration -------------------------------------------------

// A table PARTS beside the catalog: a group, an array, numbers of several kinds, a field over
// another, a key without duplicates, a descending key and a memo.
class PartsTable {
  public:
    // The fields fill 49 bytes without gaps: 4 + 8 + 12 + 6 + 3 * 2 + 8 + 4 + 1. P:WHEN shares
    // offset 0 with P:NUM and adds no length.
    explicit PartsTable(const std::string& name) : name_(name) {
        fields_ = tps::FieldTableBuilder()
                      .Group(0, "P:ID")
                      .Field(0, "P:NUM", tps::field_type::kLong)
                      .Text(4, "P:CODE", tps::field_type::kString, 8, "@s8")
                      .End()
                      .Text(12, "P:NAME", tps::field_type::kCString, 12)
                      .Text(24, "P:TAG", tps::field_type::kPString, 6)
                      .Field(30, "P:SIZES", tps::field_type::kShort, {3})
                      .Field(36, "P:WEIGHT", tps::field_type::kReal)
                      .Decimal(44, "P:PRICE", 4, 2)
                      .Field(48, "P:FLAGS", tps::field_type::kByte)
                      .Field(0, "P:WHEN", tps::field_type::kDate)
                      .Build();
        keys_[0].label = "P:BYNUM";
        // Without the duplicates attribute the key is unique, so the P:NUM values added must all
        // differ.
        keys_[0].attributes = 0;
        keys_[0].components = kByNum;
        keys_[1].label = "P:BYNAME";
        keys_[1].attributes = tps::key_attribute::kDuplicates | tps::key_attribute::kNoCase;
        keys_[1].components = kByName;
        for (int i = 0; i < 2; ++i) {
            // The keys point to file_, and keyList_ points to the keys. A copied or moved object
            // would keep pointers into the old one, so a PartsTable has to stay where it was
            // built.
            keys_[i].file = &file_;
            keyList_[i] = &keys_[i];
        }
        memo_.label = "P:REMARK";
        memo_.size = 200;
        memoList_[0] = &memo_;
        // Sized before it is handed over as the record buffer. Add later fills it in place and
        // never resizes it.
        record_.assign(49, 0);
        file_.name = name_;
        file_.attributes = tps::file_attribute::kCreate;
        file_.recordLength = 49;
        file_.fieldTable = fields_;
        file_.keys = keyList_;
        file_.memos = memoList_;
        file_.recordBuffer = record_;
    }
    // The body runs before the members are destroyed, so the file is discarded while its keys,
    // memo and buffers still exist.
    ~PartsTable() { tps::DiscardOpenFile(file_); }

    tps::FileDeclaration& file() { return file_; }

    // Fills the record and memo buffers byte by byte, then adds the record with its key entries.
    // The caller must keep tag to 5 bytes, since its field of 6 starts with a length byte, and
    // remark to the 200 bytes of the memo.
    void Add(std::int32_t num, const std::string& code, const std::string& name,
             const std::string& tag, std::array<std::int16_t, 3> sizes, double weight,
             const std::array<std::uint8_t, 4>& price, std::uint8_t flags,
             const std::string& remark) {
        // Clearing first also ends P:NAME with a zero: at most 11 of its 12 bytes are copied
        // below.
        std::fill(record_.begin(), record_.end(), 0);
        std::memcpy(&record_[0], &num, 4);
        std::string c = code;
        // Pads with blanks or cuts to the field's 8 bytes, so "B" is stored as B and seven blanks.
        c.resize(8, ' ');
        std::memcpy(&record_[4], c.data(), 8);
        std::memcpy(&record_[12], name.data(), std::min<std::size_t>(name.size(), 11));
        record_[24] = static_cast<std::uint8_t>(tag.size());
        std::memcpy(&record_[25], tag.data(), tag.size());
        std::memcpy(&record_[30], sizes.data(), 6);
        std::memcpy(&record_[36], &weight, 8);
        // The price arrives as packed decimal digits, sign in the first half byte: 00 12 34 56
        // with two places is 1234.56, and 10 00 00 05 is -0.05.
        std::memcpy(&record_[44], price.data(), 4);
        record_[48] = flags;
        // Blanks over the full size remove the previous record's remark; an empty remark becomes
        // an all-blank memo.
        std::fill(memo_.buffer, memo_.buffer + memo_.size, ' ');
        std::memcpy(memo_.buffer, remark.data(), remark.size());
        tps::files::Add(file_);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }

  private:
    // Components are field numbers counted from 1, with the group P:ID as field 1. So 2 is P:NUM,
    // 4 is P:NAME and -7 is P:WEIGHT in descending order.
    static constexpr std::int32_t kByNum[] = {2};
    static constexpr std::int32_t kByName[] = {4, -7};
    std::string name_;
    std::vector<std::uint8_t> fields_;
    tps::KeyDeclaration keys_[2];
    tps::KeyDeclaration* keyList_[2];
    tps::MemoDeclaration memo_;
    tps::MemoDeclaration* memoList_[1];
    std::vector<std::uint8_t> record_;
    tps::FileDeclaration file_;
};

class ForeignTableTest : public TpsToolTest {
  protected:
    void SetUp() override {
        MakeCatalog("MIXED", 5, 8);
        // The suffix after the file name selects a table within the file, so PARTS is created
        // inside the MIXED.TPS that the catalog already occupies.
        PartsTable parts(Path("MIXED.TPS") + "\\!PARTS");
        tps::files::Create(parts.file());
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        tps::files::Open(parts.file());
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        parts.Add(7, "A-7", "widget", "new", {1, -2, 3}, 2.5, {0x00, 0x12, 0x34, 0x56}, 1,
                  "first remark");
        parts.Add(-3, "B", "Gadget", "", {0, 0, 0}, -0.125, {0x10, 0x00, 0x00, 0x05}, 255, "");
        // Holds the limits of a 16-bit number, a zero price, and a remark with quotes and a
        // single-byte ï, which the export has to write as UTF-8.
        parts.Add(12, "C-12", "widget", "old", {32767, -32768, 0}, 1e10, {0x00, 0x00, 0x00, 0x00},
                  0, "na\xEFve \"quoted\"");
        tps::files::Close(parts.file());
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
};

TEST_F(ForeignTableTest, InfoShowsBothTables) {
    const Outcome r = Do({"info", "MIXED"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("  UNNAMED: table number 1, 5 records, the catalog's definition\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  PARTS: table number "), std::string::npos) << r.out;
    // The ten fields include the group P:ID and the overlaid P:WHEN, although neither becomes an
    // export column.
    EXPECT_NE(r.out.find(", 3 records\n    record length 49, 10 fields, 1 memo, 2 keys"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("P:BYNUM              3 entries; build mark 0; P:NUM; unique"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("P:BYNAME             3 entries; build mark 0; P:NAME, -P:WEIGHT; "
                         "duplicates, case ignored"),
              std::string::npos)
        << r.out;
}

TEST_F(ForeignTableTest, CheckReadsItFromItsStoredDefinition) {
    const Outcome r = Do({"check", "MIXED"});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("sound ("), std::string::npos);
    // Five catalog records and three parts make eight.
    EXPECT_NE(r.out.find("2 tables, 8 data records"), std::string::npos) << r.out;
}

TEST_F(ForeignTableTest, ExportByItsStoredNamesInKeyOrder) {
    // The table is found in spite of the lower case, and the key without its P: prefix.
    Outcome r = Do({"export", "MIXED", "--table", "parts", "--order", "BYNAME"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::string header =
        "NUM,CODE,NAME,TAG,SIZES[1],SIZES[2],SIZES[3],WEIGHT,PRICE,FLAGS,REMARK\r\n";
    // Both widgets tie on the name, so the descending weight decides: 10000000000 comes before
    // 2.5. The quotes in the remark are doubled, as CSV requires.
    EXPECT_EQ(r.out, header +
                         "-3,B,Gadget,,0,0,0,-0.125,-0.05,255,\r\n"
                         "12,C-12,widget,old,32767,-32768,0,10000000000,0.00,0,"
                         "\"naïve \"\"quoted\"\"\"\r\n"
                         "7,A-7,widget,new,1,-2,3,2.5,1234.56,1,first remark\r\n");
    // Order 1 picks the first key, P:BYNUM, so the record with the lowest number, -3, leads the
    // list.
    r = Do({"export", "MIXED", "--table", "PARTS", "--order", "1", "--format", "json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    tpstool::JsonValue list;
    std::string error;
    std::size_t line = 0;
    ASSERT_TRUE(tpstool::ParseJson(r.out, list, error, line)) << error;
    ASSERT_EQ(list.items.size(), 3u);
    const auto& first = list.items[0].members;
    // The 11 CSV columns plus one member ahead of them, which is why NUM stands at index 1 and
    // PRICE at 9.
    ASSERT_EQ(first.size(), 12u);
    EXPECT_EQ(first[1].first, "NUM");
    EXPECT_EQ(first[1].second.kind, tpstool::JsonValue::Kind::kNumber);
    EXPECT_EQ(first[1].second.text, "-3");
    EXPECT_EQ(first[9].second.text, "-0.05");
    EXPECT_EQ(first[11].first, "REMARK");
    // The blank memo is exported as a string, not as null.
    EXPECT_EQ(first[11].second.kind, tpstool::JsonValue::Kind::kString);
    // Without --table: the catalog, UNNAMED.
    r = Do({"export", "MIXED"});
    EXPECT_EQ(r.out.rfind("artist,title,album,media,file_number,release_date,notes\r\n", 0), 0u);
}

TEST_F(ForeignTableTest, BuildAndPackEveryTable) {
    Outcome r = Do({"build", "MIXED"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // PARTS is reported before UNNAMED, although the catalog was created first.
    EXPECT_EQ(r.out, Path("MIXED.TPS") + ": table PARTS: keys built\n" + Path("MIXED.TPS") +
                         ": table UNNAMED: keys built\n");
    r = Do({"pack", "MIXED", "--table", "PARTS"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // Packing one table must leave the other intact as well, so the whole file is checked again.
    EXPECT_EQ(Do({"check", "MIXED"}).exit, 0);
}

TEST_F(ForeignTableTest, UnknownTableOrKey) {
    Outcome r = Do({"export", "MIXED", "--table", "NONE"});
    // An unknown name ends in exit 2, apart from 1 for problems found by check and 3 for file
    // errors.
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find("the file has no table NONE"), std::string::npos) << r.err;
    r = Do({"export", "MIXED", "--table", "PARTS", "--order", "artist"});
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find("the table has no key artist (its keys: P:BYNUM, P:BYNAME)"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace tpstool_fixture
