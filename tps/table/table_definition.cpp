// Table definitions: the definition stream writer and reader, the comparison with a
// declaration, table-name records and the deletion of a table's records.
#include "tps/table/table_definition.h"

#include <algorithm>

#include "runtime/char_tables.h"
#include "tps/base/errors.h"
#include "tps/page/physical_file.h"
#include "tps/table/statistics.h"
#include "tps/tree/record_tree.h"

namespace tps {

namespace {

// Second byte of a text that starts with a zero byte.
constexpr std::uint8_t kEmptyText = 0x00;
constexpr std::uint8_t kAbsentText = 0x01;

// Also applied to the declared side of the comparison: 70000 is stored as 4464 (70000 - 65536), so
// comparing it uncut would make a definition that was just written look changed.
constexpr std::uint16_t Low16(std::uint32_t v) noexcept {
    return static_cast<std::uint16_t>(v);
}

bool HasBlob(const TableDescriptors& table) noexcept {
    return std::any_of(table.memos.begin(), table.memos.end(),
                       [](const MemoDescriptor& m) { return m.IsBlob(); });
}

class StreamWriter {
  public:
    void Byte(std::uint8_t b) { out_.push_back(b); }
    void Word(std::uint32_t v) {
        out_.push_back(static_cast<std::uint8_t>(v));
        out_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    // Absent becomes 00 01, present but empty 00 00, and "AB" 41 42 00. The second byte is what
    // keeps an absent text apart from an empty one when it is read back.
    void Text(const std::optional<std::string>& text) {
        if (!text) {
            Byte(0);
            Byte(kAbsentText);
        } else if (text->empty()) {
            Byte(0);
            Byte(kEmptyText);
        } else {
            // A text ends at its first zero byte, so that the stream stays readable.
            for (char c : *text) {
                if (c == '\0') break;
                Byte(static_cast<std::uint8_t>(c));
            }
            Byte(0);
        }
    }
    std::vector<std::uint8_t> Take() { return std::move(out_); }

  private:
    std::vector<std::uint8_t> out_;
};

// Reads the stream from the definition records block by block. A missing block reads as 512
// zero bytes; reading beyond a block that is shorter (the stream's end) fails, as does a block
// longer than a block can be.
class StreamReader {
  public:
    StreamReader(PhysicalFile& file, const TableNumber& table) : file_(file), table_(table) {}

    // pos_ counts from the start of the stream, so position 512 is byte 0 of block 1. It advances
    // only on success, which means that a read at the stream's end keeps failing.
    bool Byte(std::uint8_t& b) {
        const std::size_t block = pos_ / kTableDefinitionBlockMax;
        const std::size_t at = pos_ % kTableDefinitionBlockMax;
        if (block != loaded_ && !Load(block)) return false;
        if (damaged_ || at >= bytes_.size()) return false;
        b = bytes_[at];
        ++pos_;
        return true;
    }
    bool Word(std::uint16_t& w) {
        std::uint8_t lo = 0, hi = 0;
        if (!Byte(lo) || !Byte(hi)) return false;
        w = static_cast<std::uint16_t>(lo | (hi << 8));
        return true;
    }
    // Reverses StreamWriter::Text. `text` is assigned only once the whole text has been read, so a
    // stream that ends inside it leaves the caller's value as it was.
    bool Text(std::optional<std::string>& text) {
        std::uint8_t b = 0;
        if (!Byte(b)) return false;
        if (b == 0) {
            if (!Byte(b)) return false;
            if (b == kEmptyText) {
                text.emplace();
                return true;
            }
            if (b == kAbsentText) {
                text.reset();
                return true;
            }
            return false;  // not a text the writer makes
        }
        std::string t;
        do {
            t.push_back(static_cast<char>(b));
            if (!Byte(b)) return false;
        } while (b != 0);
        text = std::move(t);
        return true;
    }

  private:
    // Fetches one block by its key and copies its bytes, so the reader holds no tree position
    // between reads.
    bool Load(std::size_t block) {
        // Block numbers have 16 bits; without this test the cast below would turn block 65536 into
        // block 0 and read the start of the stream again.
        if (block > 0xFFFF) return false;
        loaded_ = block;
        damaged_ = false;
        const StoredRecord key =
            MakeTableDefinitionBlock(table_, static_cast<std::uint16_t>(block));
        const TreePosition at = tree::find(file_, key.Key());
        if (!at) {
            bytes_.assign(kTableDefinitionBlockMax, 0);
            return true;
        }
        const auto data = at.record().DataPart();
        // An oversized block is remembered as loaded and damaged, so every Byte in it fails
        // without another search of the tree.
        damaged_ = data.size() > kTableDefinitionBlockMax;
        bytes_.assign(data.begin(), data.end());
        return true;
    }

    PhysicalFile& file_;
    TableNumber table_;
    std::size_t pos_ = 0;
    // No block has this number, so the first Byte loads block 0.
    std::size_t loaded_ = static_cast<std::size_t>(-1);
    bool damaged_ = false;
    std::vector<std::uint8_t> bytes_;
};

// The comparison: a structural difference or a failed read ends it; descriptive differences
// are noted and it goes on.
class Comparison {
  public:
    Comparison(PhysicalFile& file, const TableNumber& table) : in_(file, table) {}

    bool descriptive() const { return descriptive_; }

    bool Byte(std::uint8_t declared) {
        std::uint8_t b = 0;
        return in_.Byte(b) && b == declared;
    }
    bool Word(std::uint32_t declared) {
        std::uint16_t w = 0;
        return in_.Word(w) && w == Low16(declared);
    }
    // A declared 0x10 takes that bit out of both sides: declared 0x11 matches a stored 0x01 or
    // 0x11. The reverse is strict: declared 0x01 against a stored 0x11 is a structural difference.
    bool KeyFlags(std::uint8_t declared) {
        std::uint8_t b = 0;
        if (!in_.Byte(b)) return false;
        const std::uint8_t mask = (declared & key_flag::kKept10)
                                      ? static_cast<std::uint8_t>(~key_flag::kKept10)
                                      : std::uint8_t{0xFF};
        return (b & mask) == (declared & mask);
    }
    // The Note methods return false only when the item can't be read, which makes the result
    // structural even for a descriptive item; a mere difference sets the flag and lets the
    // comparison go on.
    bool NoteByte(std::uint8_t declared) {
        std::uint8_t b = 0;
        if (!in_.Byte(b)) return false;
        if (b != declared) descriptive_ = true;
        return true;
    }
    bool NoteWord(std::uint32_t declared) {
        std::uint16_t w = 0;
        if (!in_.Word(w)) return false;
        if (w != Low16(declared)) descriptive_ = true;
        return true;
    }
    bool NoteText(const std::optional<std::string>& declared) {
        std::optional<std::string> t;
        if (!in_.Text(t)) return false;
        if (!SameName(t, declared)) descriptive_ = true;
        return true;
    }

  private:
    StreamReader in_;
    bool descriptive_ = false;
};

// Decides for both the writer and the comparison whether a text size and a picture follow a field,
// so the two can't disagree about the layout.
bool IsTextType(std::uint8_t type) {
    return type == field_type::kString || type == field_type::kCString ||
           type == field_type::kPString;
}

// Compares item by item in the order of writing; false at the first structural difference.
bool CompareItems(Comparison& c, const TableDescriptors& t) {
    // The counts are matched before any item, so the loops over the declaration also cover the
    // stored items one for one.
    if (!c.Word(DefinitionVersion(t)) || !c.Word(t.recordLength) ||
        !c.Word(static_cast<std::uint32_t>(t.fields.size())) ||
        !c.Word(static_cast<std::uint32_t>(t.memos.size())) ||
        !c.Word(static_cast<std::uint32_t>(t.keys.size())))
        return false;
    for (const FieldDescriptor& f : t.fields) {
        // The type comes first because it determines which items end the field; once it matches,
        // the declared type can safely steer the reading below.
        if (!c.Byte(f.type) || !c.Word(f.offset) || !c.NoteText(f.name) ||
            !c.Word(f.elementCount) || !c.Word(f.totalSize) || !c.Word(f.overlay ? 1 : 0) ||
            !c.Word(f.fieldNumber))
            return false;
        if (f.type == field_type::kDecimal &&
            (!c.NoteByte(f.decimalPlaces) || !c.NoteByte(f.decimalSize)))
            return false;
        if (IsTextType(f.type) && (!c.NoteWord(f.textSize) || !c.NoteText(f.picture))) return false;
    }
    for (const MemoDescriptor& m : t.memos) {
        if (!c.NoteText(m.externalName) || !c.NoteText(m.label) || !c.NoteWord(m.size) ||
            !c.NoteWord(m.flags))
            return false;
    }
    for (const KeyDescriptor& k : t.keys) {
        if (!c.NoteText(k.externalName) || !c.NoteText(k.label) || !c.KeyFlags(k.flags) ||
            !c.Word(static_cast<std::uint32_t>(k.components.size())))
            return false;
        for (const KeyComponent& component : k.components) {
            // Components are identified by field number, so renaming a field counts as descriptive
            // and not as a change of the key.
            if (!c.Word(component.field->fieldNumber) || !c.Word(component.descending ? 1 : 0))
                return false;
        }
    }
    return true;
}

std::string UpperCased(std::string_view text) {
    std::string upper(text);
    // The cast keeps characters from 0x80 up from reaching ToUpper as negative values where char
    // is signed.
    for (char& ch : upper) ch = static_cast<char>(rt::ToUpper(static_cast<std::uint8_t>(ch)));
    return upper;
}

// A table-name record's key of this name must leave room for the 4-byte table number.
bool NameFitsRecord(std::string_view name) {
    return 1 + name.size() + kNumberLength < kRecordLengthLimit;
}

// Deletes every record whose key begins with `prefix`.
void DeleteRecordsWithPrefix(PhysicalFile& file, std::span<const std::uint8_t> prefix) {
    std::vector<std::uint8_t> key(prefix.begin(), prefix.end());
    // tree::next answers only keys strictly above the given one, so a record whose key is exactly
    // the prefix has to go here.
    if (tree::find(file, key)) tree::remove(file, key);
    for (;;) {
        // Searched afresh from the root each time, because a removal can free or split pages and
        // leave an earlier position invalid. The key just removed still serves as the starting
        // point.
        const TreePosition at = tree::next(file, key);
        if (!at) return;
        const auto next = at.record().Key();
        // The length is tested first, since std::equal would otherwise read past the end of a key
        // shorter than the prefix.
        if (next.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), next.begin()))
            return;
        // Copied before the removal, because the record takes its own key bytes with it.
        key.assign(next.begin(), next.end());
        tree::remove(file, key);
    }
}

}  // namespace

// The comparison treats the version as structural, so declaring a table's first blob memo changes
// the table's structure, although the memo items themselves are only noted.
std::uint16_t DefinitionVersion(const TableDescriptors& table) noexcept {
    return HasBlob(table) ? 2 : 1;
}

// With no fields, memos or keys the stream is 10 bytes, five words. One string field named "A"
// without a picture adds 17: 13 for the common items, 2 for the text size and 2 for the absent
// picture.
std::vector<std::uint8_t> DefinitionStream(const TableDescriptors& t) {
    StreamWriter out;
    out.Word(DefinitionVersion(t));
    out.Word(t.recordLength);
    out.Word(static_cast<std::uint32_t>(t.fields.size()));
    out.Word(static_cast<std::uint32_t>(t.memos.size()));
    out.Word(static_cast<std::uint32_t>(t.keys.size()));
    for (const FieldDescriptor& f : t.fields) {
        out.Byte(f.type);
        out.Word(f.offset);
        out.Text(f.name);
        out.Word(f.elementCount);
        out.Word(f.totalSize);
        out.Word(f.overlay ? 1 : 0);
        out.Word(f.fieldNumber);
        if (f.type == field_type::kDecimal) {
            out.Byte(f.decimalPlaces);
            out.Byte(f.decimalSize);
        } else if (IsTextType(f.type)) {
            out.Word(f.textSize);
            out.Text(f.picture);
        }
    }
    for (const MemoDescriptor& m : t.memos) {
        out.Text(m.externalName);
        out.Text(m.label);
        out.Word(m.size);
        out.Word(m.flags);
    }
    for (const KeyDescriptor& k : t.keys) {
        out.Text(k.externalName);
        out.Text(k.label);
        out.Byte(k.flags);
        out.Word(static_cast<std::uint32_t>(k.components.size()));
        for (const KeyComponent& c : k.components) {
            out.Word(c.field->fieldNumber);
            out.Word(c.descending ? 1 : 0);
        }
    }
    return out.Take();
}

int WriteDefinitionBlocks(PhysicalFile& file, const TableNumber& table,
                          const TableDescriptors& descriptors) {
    const std::vector<std::uint8_t> stream = DefinitionStream(descriptors);
    // Tested before anything is deleted, so a refused definition leaves the stored one in place.
    if (stream.size() > kMaxDefinitionLength) return kInvalidRecordDeclaration;

    const StoredRecord prefix = TypePrefix(table, kTypeTableDefinition);
    // The old definition may have had more blocks than the new one; its higher blocks would
    // otherwise remain behind the new end.
    DeleteRecordsWithPrefix(file, prefix.Key());

    // 1000 bytes give blocks of 512 and 488; 1024 give 512, 512 and 0. The empty block marks the
    // end: if it were missing, the reader would take it for 512 zero bytes and read on.
    const std::size_t blocks = stream.size() / kTableDefinitionBlockMax + 1;
    for (std::size_t block = 0; block < blocks; ++block) {
        const std::size_t from = block * kTableDefinitionBlockMax;
        const std::size_t length = std::min(kTableDefinitionBlockMax, stream.size() - from);
        StoredRecord r = MakeTableDefinitionBlock(table, static_cast<std::uint16_t>(block), length);
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(from), length,
                    r.DataPart().begin());
        tree::insert(file, std::move(r));
    }
    return kNoError;
}

int WriteDefinition(PhysicalFile& file, const TableNumber& table,
                    const TableDescriptors& descriptors) {
    if (int e = WriteDefinitionBlocks(file, table, descriptors); e != kNoError) return e;
    CreateStatisticsRecords(file, table, descriptors.keys.size());
    return kNoError;
}

int CompareDefinition(PhysicalFile& file, const TableNumber& table,
                      const TableDescriptors& descriptors) {
    Comparison c(file, table);
    // A table without any definition records ends here at the first item: the missing block 0
    // reads as version 0, while a declaration has 1 or 2.
    if (!CompareItems(c, descriptors)) return kDefinitionStructural;
    return c.descriptive() ? kDefinitionDescriptive : kDefinitionEqual;
}

// Two absent texts are equal, and "Name" equals "NAME". The sizes are compared first because
// std::equal takes its length from `a` alone.
bool SameName(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->size() == b->size() &&
           std::equal(a->begin(), a->end(), b->begin(), [](char x, char y) {
               return rt::ToUpper(static_cast<std::uint8_t>(x)) ==
                      rt::ToUpper(static_cast<std::uint8_t>(y));
           });
}

// ---- Table names and numbers ---------------------------------------------------------------

std::optional<TableNumber> LookUpTable(PhysicalFile& file, std::string_view tableName) {
    const std::string name = UpperCased(tableName);
    // WriteTableName refuses such a name, so there can be no record to find.
    if (!NameFitsRecord(name)) return std::nullopt;
    const StoredRecord key = TableNameKey(name);
    const TreePosition at = tree::find(file, key.Key());
    if (!at) return std::nullopt;
    return TableNameTable(at.record());
}

int WriteTableName(PhysicalFile& file, std::string_view tableName, const TableNumber& table) {
    const std::string name = UpperCased(tableName);
    if (!NameFitsRecord(name)) return kInvalidFilename;
    StoredRecord record = MakeTableNameRecord(name, table);
    // The table number is not part of the key, so a record of this name is found whatever table it
    // points to. The test is needed because tree::remove raises an internal error for a missing
    // key.
    if (tree::find(file, record.Key())) tree::remove(file, record.Key());
    tree::insert(file, std::move(record));
    return kNoError;
}

// Removes only the name; the table's own records stay until DeleteTableRecords is called with its
// number.
bool DeleteTableName(PhysicalFile& file, std::string_view tableName) {
    const std::string name = UpperCased(tableName);
    if (!NameFitsRecord(name)) return false;
    const StoredRecord key = TableNameKey(name);
    if (!tree::find(file, key.Key())) return false;
    tree::remove(file, key.Key());
    return true;
}

// The name record is keyed by name and not by table number, so it survives this call; the caller
// replaces or deletes it separately.
void DeleteTableRecords(PhysicalFile& file, const TableNumber& table) {
    const StoredRecord prefix = TablePrefix(table);
    DeleteRecordsWithPrefix(file, prefix.Key());
}

TableNumber IssueTableNumber(PhysicalFile& file) {
    return file.issueNumber();
}

}  // namespace tps
