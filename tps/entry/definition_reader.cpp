// Reading stored table definitions back into declarations: the definition records, the stream
// parser, the field table rebuilt from flat descriptors, and the owning declaration.
#include "tps/entry/definition_reader.h"

#include <algorithm>
#include <set>

#include "tps/base/errors.h"
#include "tps/entry/driver_entry.h"
#include "tps/page/physical_file.h"
#include "tps/table/declaration.h"
#include "tps/table/table_definition.h"
#include "tps/tree/record_tree.h"

namespace tps {

namespace {

// These values count only as the second byte of a text whose first byte is 0. A text with
// characters starts with a nonzero byte, so the leading 0 is free to announce one of the two
// special cases.
constexpr std::uint8_t kEmptyText = 0x00;
constexpr std::uint8_t kAbsentText = 0x01;

// The stream stores its numbers as 16-bit words while the descriptors use wider fields, so both
// sides are cut to 16 bits before they are compared: 0x10005 and 5 count as equal.
constexpr std::uint16_t Low16(std::uint32_t v) noexcept {
    return static_cast<std::uint16_t>(v);
}

// These three types carry a text size and a picture, both in the stream and in the field table.
bool IsTextType(std::uint8_t type) {
    return type == field_type::kString || type == field_type::kCString ||
           type == field_type::kPString;
}

// Field asks this before it reads on, because the type code decides which items follow the common
// ones.
bool IsKnownType(std::uint8_t type) {
    switch (type) {
        case field_type::kByte:
        case field_type::kShort:
        case field_type::kUShort:
        case field_type::kDate:
        case field_type::kTime:
        case field_type::kLong:
        case field_type::kULong:
        case field_type::kSReal:
        case field_type::kReal:
        case field_type::kDecimal:
        case field_type::kPDecimal:
        case field_type::kBasicSingle:
        case field_type::kBasicDouble:
        case field_type::kString:
        case field_type::kCString:
        case field_type::kPString:
        case field_type::kGroup:
            return true;
        default:
            return false;
    }
}

// Shows the low byte of the value, high digit first: 31 gives "0x1F".
std::string Hex2(std::uint32_t v) {
    static const char* digits = "0123456789ABCDEF";
    std::string s = "0x";
    s += digits[(v >> 4) & 15];
    s += digits[v & 15];
    return s;
}

// Reads the items of a stream; every read says whether the stream still held the item.
class ItemReader {
  public:
    // The reader keeps a view and no copy, so the bytes must outlive it.
    explicit ItemReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool Byte(std::uint8_t& b) {
        if (pos_ >= bytes_.size()) return false;
        b = bytes_[pos_++];
        return true;
    }
    bool Word(std::uint32_t& w) {
        // The subtraction cannot wrap, because pos_ does not pass the end. A single byte left over
        // is not consumed, and the position stays in front of it.
        if (bytes_.size() - pos_ < 2) return false;
        // Low byte first: 0x34 0x12 reads as 0x1234.
        w = static_cast<std::uint32_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    // 1 read, 0 the stream ended, -1 not a text the engine writes.
    [[nodiscard]] int Text(std::optional<std::string>& text) {
        // The bytes 41 42 00 give "AB", 00 00 an empty text, 00 01 an absent one, and 00 02 is
        // refused with -1. The caller's text changes only when the answer is 1.
        std::uint8_t b = 0;
        if (!Byte(b)) return 0;
        if (b == 0) {
            if (!Byte(b)) return 0;
            if (b == kEmptyText) {
                text.emplace();
                return 1;
            }
            if (b == kAbsentText) {
                text.reset();
                return 1;
            }
            return -1;
        }
        std::string t;
        do {
            t.push_back(static_cast<char>(b));
            // A text that has no closing 0 before the end of the stream counts as a stream that
            // ended, not as a shorter text.
            if (!Byte(b)) return 0;
        } while (b != 0);
        text = std::move(t);
        return 1;
    }
    std::size_t position() const { return pos_; }
    std::size_t rest() const { return bytes_.size() - pos_; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// The parse of one stream, with the place and reason of the first failure.
class Parser {
  public:
    Parser(std::span<const std::uint8_t> stream, StoredDefinition& out, std::string& problem)
        : in_(stream), out_(out), problem_(problem) {}

    // Reads five header words, then the fields, memos and keys in that order. The keys must come
    // last, since Key checks its components against the fields already read. Whatever fails has
    // already set the problem text, so the callers here just pass the error on.
    [[nodiscard]] int Run() {
        std::uint32_t version = 0, length = 0, fields = 0, memos = 0, keys = 0;
        if (!Word(version, "the version")) return kInvalidRecordDeclaration;
        if (version != 1 && version != 2) return Fail("version " + std::to_string(version));
        if (!Word(length, "the record length") || !Word(fields, "the number of fields") ||
            !Word(memos, "the number of memos") || !Word(keys, "the number of keys"))
            return kInvalidRecordDeclaration;
        out_.version = static_cast<std::uint16_t>(version);
        out_.recordLength = length;
        for (std::uint32_t i = 0; i < fields; ++i)
            if (!Field(i)) return kInvalidRecordDeclaration;
        for (std::uint32_t i = 0; i < memos; ++i)
            if (!Memo(i)) return kInvalidRecordDeclaration;
        for (std::uint32_t i = 0; i < keys; ++i)
            if (!Key(i)) return kInvalidRecordDeclaration;
        // Leftover bytes mean that the counts and the content disagree, so the stream is refused
        // even though each item could be read.
        if (in_.rest() != 0)
            return Fail(std::to_string(in_.rest()) + (in_.rest() == 1 ? " byte" : " bytes") +
                        " after the last item");
        return kNoError;
    }

  private:
    // The position is the one after the last item read, not the start of the bad one: a wrong
    // version is reported at byte 2. The answer is a fixed error code, which Run returns directly
    // and the bool readers ignore.
    int Fail(const std::string& what) {
        problem_ = "definition: " + what + " (at byte " + std::to_string(in_.position()) + ")";
        return kInvalidRecordDeclaration;
    }
    bool Word(std::uint32_t& w, const std::string& what) {
        if (in_.Word(w)) return true;
        Fail("ends inside " + what);
        return false;
    }
    bool Byte(std::uint8_t& b, const std::string& what) {
        if (in_.Byte(b)) return true;
        Fail("ends inside " + what);
        return false;
    }
    bool Text(std::optional<std::string>& t, const std::string& what) {
        // Turns the three answers of the reader into two, keeping the difference between a cut-off
        // stream and a malformed text in the message.
        const int r = in_.Text(t);
        if (r == 1) return true;
        Fail(r == 0 ? "ends inside " + what : what + " is not a text");
        return false;
    }

    // Items come in a fixed order: type, offset, name, element count, total size, overlay mark,
    // field number, then the extras of decimal and text types. The field joins the definition only
    // once it is complete.
    bool Field(std::uint32_t i) {
        const std::string what = "field " + std::to_string(i + 1);
        FieldDescriptor f;
        std::uint32_t offset = 0, count = 0, total = 0, overlay = 0, number = 0;
        std::optional<std::string> name;
        if (!Byte(f.type, what)) return false;
        if (!IsKnownType(f.type)) {
            Fail(what + " has the type code " + Hex2(f.type) + ", which no field has");
            return false;
        }
        if (!Word(offset, what) || !Text(name, what + "'s name") || !Word(count, what) ||
            !Word(total, what) || !Word(overlay, what) || !Word(number, what))
            return false;
        if (overlay > 1) {
            Fail(what + " has the overlay mark " + std::to_string(overlay));
            return false;
        }
        // The stored number must equal the field's position, counted from 0. Key components name
        // fields by this number, and Key tests it against the size of the field list.
        if (number != i) {
            Fail(what + " carries the field number " + std::to_string(number));
            return false;
        }
        f.offset = offset;
        // An absent name and an empty one become the same here, unlike the names of memos and
        // keys, which stay optional.
        f.name = name.value_or(std::string());
        f.elementCount = count;
        f.totalSize = total;
        f.overlay = overlay == 1;
        f.fieldNumber = number;
        if (f.type == field_type::kDecimal) {
            // The places come before the size here; the field table takes them the other way
            // round. A kPDecimal field has no such bytes in the stream, and RebuildFieldTable
            // works out its size.
            if (!Byte(f.decimalPlaces, what) || !Byte(f.decimalSize, what)) return false;
        } else if (IsTextType(f.type)) {
            std::uint32_t size = 0;
            std::optional<std::string> picture;
            if (!Word(size, what) || !Text(picture, what + "'s picture")) return false;
            f.textSize = size;
            f.picture = picture.value_or(std::string());
        }
        out_.fields.push_back(std::move(f));
        return true;
    }

    // Size and flags are taken as full words without a check. Make later tests whether a
    // declaration can reproduce them.
    bool Memo(std::uint32_t i) {
        const std::string what = "memo " + std::to_string(i + 1);
        StoredMemo m;
        if (!Text(m.externalName, what + "'s external name") || !Text(m.label, what + "'s label") ||
            !Word(m.size, what) || !Word(m.flags, what))
            return false;
        out_.memos.push_back(std::move(m));
        return true;
    }

    bool Key(std::uint32_t i) {
        const std::string what = "key " + std::to_string(i + 1);
        StoredKey k;
        std::uint32_t count = 0;
        if (!Text(k.externalName, what + "'s external name") || !Text(k.label, what + "'s label") ||
            !Byte(k.flags, what) || !Word(count, what))
            return false;
        for (std::uint32_t c = 0; c < count; ++c) {
            std::uint32_t field = 0, descending = 0;
            if (!Word(field, what) || !Word(descending, what)) return false;
            // Field numbers start at 0, so a table with 3 fields accepts 0 to 2. This also keeps
            // the later conversion to signed component numbers within range.
            if (field >= out_.fields.size()) {
                Fail(what + " names field number " + std::to_string(field) + ", which the " +
                     "table does not have");
                return false;
            }
            if (descending > 1) {
                Fail(what + " has the direction mark " + std::to_string(descending));
                return false;
            }
            k.components.push_back({field, descending == 1});
        }
        out_.keys.push_back(std::move(k));
        return true;
    }

    ItemReader in_;
    StoredDefinition& out_;
    std::string& problem_;
};

// Builds the byte form of a field table. The constructor opens the group that stands for the whole
// record, so the user of the class must write one closing mark more than the groups it opens
// itself.
class TableWriter {
  public:
    TableWriter() { bytes_.push_back(field_table::kGroup); }
    void Byte(std::uint8_t b) { bytes_.push_back(b); }
    void U32(std::uint32_t v) {
        // Low byte first: 0x12345678 is written as 78 56 34 12.
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void Zstring(const std::string& text) {
        for (char c : text) {
            // A zero inside the text would look like its terminator to a reader, so the text ends
            // there.
            if (c == '\0') break;
            bytes_.push_back(static_cast<std::uint8_t>(c));
        }
        bytes_.push_back(0);
    }
    // Moves the bytes out, the opening group mark included, so it has to be the last call on a
    // writer.
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

bool SameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // A declaration gives an empty text only as an absent one.
    const bool aNone = !a || a->empty();
    const bool bNone = !b || b->empty();
    // Reached with at least one side empty or absent: they match when both are. Past this line
    // both hold characters and can be dereferenced.
    if (aNone || bNone) return aNone == bNone;
    return *a == *b;
}

std::string FieldLabel(const FieldDescriptor& f) {
    // Messages count fields from 1: number 0 named ID gives "field 1 (ID)".
    return "field " + std::to_string(f.fieldNumber + 1) + " (" + f.name + ")";
}

// Compares the descriptors that a field table expanded into with the stored ones, in the
// stream's 16-bit form.
bool SameField(const FieldDescriptor& stored, const FieldDescriptor& made, std::string& what) {
    // The first difference found names the reason, and the caller's text stays untouched when the
    // fields match. Decimal and text details are compared just for the types that have them.
    if (stored.type != made.type) {
        what = "its type";
    } else if (Low16(stored.offset) != Low16(made.offset)) {
        what = "its offset";
    } else if (Low16(stored.elementCount) != Low16(made.elementCount)) {
        what = "its element count";
    } else if (Low16(stored.totalSize) != Low16(made.totalSize)) {
        what = "its size";
    } else if (stored.overlay != made.overlay) {
        what = "its overlay mark";
    } else if (stored.fieldNumber != made.fieldNumber) {
        what = "its number";
    } else if (stored.name != made.name) {
        what = "its name";
    } else if (stored.type == field_type::kDecimal && (stored.decimalPlaces != made.decimalPlaces ||
                                                       stored.decimalSize != made.decimalSize)) {
        what = "its decimal size";
    } else if (IsTextType(stored.type) &&
               (Low16(stored.textSize) != Low16(made.textSize) || stored.picture != made.picture)) {
        what = "its text size or picture";
    } else {
        return true;
    }
    return false;
}

}  // namespace

// ---- Definition records --------------------------------------------------------------------

DefinitionBlocks ReadDefinitionBlocks(PhysicalFile& file, const TableNumber& table) {
    // Works in two passes. The first walks the keys that start with the table's definition prefix
    // and collects the block numbers; the second fetches the blocks by number from 0 and joins
    // their data. Comparing the two shows blocks that the joined stream does not reach. Problems
    // are collected rather than ending in an error code, and the stream keeps what was read before
    // one.
    DefinitionBlocks out;
    // Every definition record of the table, whatever its block number.
    const StoredRecord prefix = TypePrefix(table, kTypeTableDefinition);
    const auto p = prefix.Key();
    std::set<std::uint32_t> numbers;
    // The search key is a copy of its own, which lets the walk continue from the last key found
    // without holding on to the record.
    std::vector<std::uint8_t> key(p.begin(), p.end());
    for (;;) {
        const TreePosition at = tree::next(file, key);
        if (!at) break;
        const auto k = at.record().Key();
        // The length is tested first, so that the comparison cannot run past a short key. The
        // first key without the prefix ends the walk.
        if (k.size() < p.size() || !std::equal(p.begin(), p.end(), k.begin())) break;
        key.assign(k.begin(), k.end());
        // Counts records with an unexpected key too, so this can exceed the number of distinct
        // block numbers.
        ++out.blocks;
        if (KindOfKey(k) == RecordKind::kTableDefinition)
            numbers.insert(TableDefinitionBlockNumber(at.record()));
        else
            out.problems.push_back("a definition record with a key of " + std::to_string(k.size()) +
                                   " bytes");
    }
    if (numbers.empty()) {
        out.problems.push_back("no definition records");
        return out;
    }
    std::size_t read = 0;
    // The counter is wider than the 16-bit block number: a 16-bit one would wrap from 0xFFFF to 0
    // and the loop would not end.
    for (std::uint32_t block = 0; block <= 0xFFFF; ++block) {
        // Made for its key alone, which the search below needs.
        const StoredRecord search =
            MakeTableDefinitionBlock(table, static_cast<std::uint16_t>(block));
        const TreePosition at = tree::find(file, search.Key());
        if (!at) {
            out.problems.push_back(block == 0 ? "definition block 0 is missing"
                                              : "definition block " + std::to_string(block) +
                                                    " is missing after a full block");
            break;
        }
        ++read;
        const auto data = at.record().DataPart();
        // An oversized block ends the reading, and none of its bytes enter the stream.
        if (data.size() > kTableDefinitionBlockMax) {
            out.problems.push_back("definition block " + std::to_string(block) + " holds " +
                                   std::to_string(data.size()) + " bytes, more than 512");
            break;
        }
        out.stream.insert(out.stream.end(), data.begin(), data.end());
        // A block that is not full is the last one. A stream of 1124 bytes takes two blocks of 512
        // and one of 100. A stream of exactly 512 bytes needs an empty block 1 after it, or block
        // 1 is reported missing.
        if (data.size() < kTableDefinitionBlockMax) break;
    }
    // With blocks 0, 1 and 5 stored and block 1 not full, two are read out of three numbers, and
    // one is reported as beyond the end.
    if (read < numbers.size())
        out.problems.push_back(std::to_string(numbers.size() - read) +
                               " definition blocks beyond the last one");
    return out;
}

int ParseDefinition(std::span<const std::uint8_t> stream, StoredDefinition& out,
                    std::string& problem) {
    // Parses into a local definition, so the caller's one is replaced on success and otherwise
    // left as it was.
    StoredDefinition parsed;
    problem.clear();
    const int result = Parser(stream, parsed, problem).Run();
    if (result == kNoError) out = std::move(parsed);
    return result;
}

// ---- Field table ---------------------------------------------------------------------------

int RebuildFieldTable(const std::vector<FieldDescriptor>& fields, std::vector<std::uint8_t>& table,
                      std::vector<int>& parents, std::string& problem) {
    // A group that is still open while the flat list is walked. Offsets are absolute, counted from
    // the start of the record, and end is the first byte past the element.
    struct Open {
        int index;
        std::uint64_t base;
        std::uint64_t end;  // of the group's first element
    };
    TableWriter out;
    std::vector<Open> groups;
    std::vector<int> parentOf;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldDescriptor& f = fields[i];
        const std::uint64_t at = f.offset;
        // The flat list has no end marks, so nesting is worked out from the offsets. A group at 10
        // with a 4-byte element holds a field at 12; a field at 14, or one at 8, closes it.
        // Several groups may close at once, and a group of size 0 closes at the next field.
        while (!groups.empty() && !(at >= groups.back().base && at < groups.back().end)) {
            out.Byte(field_table::kEnd);
            groups.pop_back();
        }
        const std::uint64_t base = groups.empty() ? 0 : groups.back().base;
        // One entry per field: the index of the enclosing group in the same list, or -1 at the top
        // level.
        parentOf.push_back(groups.empty() ? -1 : groups.back().index);
        out.Byte(field_table::kEntry);
        // The table counts offsets from the enclosing group: a field at 12 inside a group at 10 is
        // written as 2.
        out.U32(static_cast<std::uint32_t>(at - base));
        out.Zstring(f.name);
        // A count of 1 is expressed by leaving the dimension out. A count of 0 is written, and it
        // is also why the division below is guarded.
        if (f.elementCount != 1) {
            out.Byte(field_table::kDimension);
            out.U32(f.elementCount);
        }
        out.Byte(f.type);
        const std::uint32_t elementSize = f.elementCount == 0 ? 0 : f.totalSize / f.elementCount;
        switch (f.type) {
            case field_type::kGroup:
                // Members are described once, within the first element, so the range covers that
                // element and not the whole array. A group at 8 with 60 bytes in 3 elements covers
                // 8 to 27.
                groups.push_back({static_cast<int>(i), at, at + elementSize});
                break;
            case field_type::kDecimal:
                out.Byte(f.decimalSize);
                out.Byte(f.decimalPlaces);
                break;
            case field_type::kPDecimal:
                // The stream gives no separate size for this type, so the size comes from the
                // bytes of one element.
                out.Byte(static_cast<std::uint8_t>(elementSize));
                out.Byte(0);
                break;
            case field_type::kString:
            case field_type::kCString:
            case field_type::kPString:
                out.U32(f.textSize);
                out.Zstring(f.picture);
                break;
            default:
                break;
        }
    }
    // The loop runs once more than there are open groups; the extra mark closes the group the
    // writer's constructor opened. Two open groups give three marks.
    for (std::size_t i = 0; i <= groups.size(); ++i) out.Byte(field_table::kEnd);
    std::vector<std::uint8_t> made = out.Take();

    // The rebuilt table must expand into the stored descriptors again.
    std::vector<FieldDescriptor> expanded;
    // Nesting and sizes above were partly inferred, so the result is checked by expanding it and
    // comparing field by field. A layout that does not come back the same is refused instead of
    // being used with shifted fields.
    if (int e = ExpandFields(made, expanded); e != kNoError) {
        problem =
            "the fields cannot be declared: " + ErrorTextFor(e) + " (" + std::to_string(e) + ")";
        return kInvalidRecordDeclaration;
    }
    if (expanded.size() != fields.size()) {
        problem = "the fields cannot be declared: they expand into " +
                  std::to_string(expanded.size()) + " fields";
        return kInvalidRecordDeclaration;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string what;
        if (!SameField(fields[i], expanded[i], what)) {
            problem = FieldLabel(fields[i]) + " cannot be declared as stored: " + what +
                      " comes out differently";
            return kInvalidRecordDeclaration;
        }
    }
    // The outputs are set after the last check, so a failure leaves the caller's table and parents
    // as they were.
    table = std::move(made);
    parents = std::move(parentOf);
    return kNoError;
}

// ---- The declaration -----------------------------------------------------------------------

DefinitionDeclaration::~DefinitionDeclaration() {
    // The body runs before the members are destroyed, so the buffers, keys and memos that file_
    // refers to still exist during this call.
    DiscardOpenFile(file_);
}

int DefinitionDeclaration::Make(StoredDefinition definition, std::string name,
                                std::uint8_t attributes,
                                std::unique_ptr<DefinitionDeclaration>& out, std::string& problem) {
    problem.clear();
    std::unique_ptr<DefinitionDeclaration> d(new DefinitionDeclaration());
    d->definition_ = std::move(definition);
    // Refers to the copy inside the new object, which stays at its heap address when the owning
    // pointer is moved to the caller at the end.
    const StoredDefinition& def = d->definition_;
    if (int e = RebuildFieldTable(def.fields, d->fieldTable_, d->parents_, problem); e != kNoError)
        return e;

    // Texts are kept in one vector reserved for all of them, so the views stay valid.
    d->texts_.reserve(1 + 2 * (def.keys.size() + def.memos.size()));
    d->name_ = std::move(name);
    // Empty and absent texts give an empty view and use no slot. Each key and memo keeps at most
    // two texts, so 3 keys and 2 memos use up to 10 of 11 reserved slots. Growing past the reserve
    // would move the strings and could leave earlier views dangling.
    auto keep = [&](const std::optional<std::string>& text) -> std::string_view {
        if (!text || text->empty()) return {};
        d->texts_.push_back(*text);
        return d->texts_.back();
    };

    d->components_.reserve(def.keys.size());
    for (const StoredKey& k : def.keys) {
        // Allocated singly, so the pointers in keyList_ stay valid while keys_ grows.
        auto key = std::make_unique<KeyDeclaration>();
        key->externalName = keep(k.externalName);
        key->label = keep(k.label);
        // Carries over the listed bits; the index bit is translated separately below. A stored bit
        // outside these is dropped here, and the flag comparison at the end is there to notice the
        // loss.
        key->attributes = k.flags & (key_flag::kDuplicates | key_flag::kOptional |
                                     key_flag::kNoCase | key_flag::kKept08 | key_flag::kKept10);
        if (k.flags & key_flag::kIndex) key->attributes |= key_attribute::kIndex;
        std::vector<std::int32_t>& components = d->components_.emplace_back();
        for (const StoredKeyComponent& c : k.components) {
            // A declaration counts fields from 1 and marks a descending component by a negative
            // number, which 0 could not express. Stored field 0 descending becomes -1, stored
            // field 2 ascending becomes 3.
            const auto number = static_cast<std::int32_t>(c.field + 1);
            components.push_back(c.descending ? -number : number);
        }
        key->components = components;
        key->file = &d->file_;
        d->keyList_.push_back(key.get());
        d->keys_.push_back(std::move(key));
    }
    for (const StoredMemo& m : def.memos) {
        auto memo = std::make_unique<MemoDeclaration>();
        memo->externalName = keep(m.externalName);
        memo->label = keep(m.label);
        // Keeps the low 8 bits of the stored word: 0x0102 becomes 0x02. The comparison below uses
        // the full word.
        memo->flags = static_cast<std::uint8_t>(m.flags);
        memo->size = m.size;
        d->memoList_.push_back(memo.get());
        d->memos_.push_back(std::move(memo));
    }
    d->record_.assign(def.recordLength, 0);

    // Filled in after the lists and buffers have reached their final size, since growing them
    // later could move their storage.
    FileDeclaration& f = d->file_;
    f.name = d->name_;
    f.attributes = attributes;
    f.recordLength = def.recordLength;
    f.fieldTable = d->fieldTable_;
    f.keys = d->keyList_;
    f.memos = d->memoList_;
    f.recordBuffer = d->record_;

    // The declaration must give the stored definition back, item by item.
    {
        TableDescriptors expanded;
        if (int e = ExpandDeclaration(f, expanded); e != kNoError) {
            problem = "the definition cannot be declared: " + ErrorTextFor(e) + " (" +
                      std::to_string(e) + ")";
            return kInvalidRecordDeclaration;
        }
        StoredDefinition again;
        std::string unused;
        // The declaration is expanded, written as a stream and parsed again, so both sides are
        // compared in the same stored form. The fields are not compared here, as RebuildFieldTable
        // has already done that.
        if (ParseDefinition(DefinitionStream(expanded), again, unused) != kNoError) {
            problem = "the definition cannot be declared: " + unused;
            return kInvalidRecordDeclaration;
        }
        // A definition is also refused when its stream would now be written with another version
        // number than the stored one.
        if (again.version != def.version || again.recordLength != Low16(def.recordLength)) {
            problem = "the definition cannot be declared: version or record length differ";
            return kInvalidRecordDeclaration;
        }
        for (std::size_t i = 0; i < def.memos.size(); ++i) {
            const StoredMemo& a = def.memos[i];
            const StoredMemo& b = again.memos[i];
            if (!SameText(a.externalName, b.externalName) || !SameText(a.label, b.label) ||
                a.size != b.size || a.flags != b.flags) {
                problem = "memo " + std::to_string(i + 1) + " cannot be declared as stored";
                return kInvalidRecordDeclaration;
            }
        }
        for (std::size_t i = 0; i < def.keys.size(); ++i) {
            const StoredKey& a = def.keys[i];
            const StoredKey& b = again.keys[i];
            bool same = SameText(a.externalName, b.externalName) && SameText(a.label, b.label) &&
                        a.flags == b.flags && a.components.size() == b.components.size();
            // Runs only while the keys still match, and so with equal component counts, which
            // keeps the index valid for both lists.
            for (std::size_t c = 0; same && c < a.components.size(); ++c)
                same = a.components[c].field == b.components[c].field &&
                       a.components[c].descending == b.components[c].descending;
            if (!same) {
                problem = "key " + std::to_string(i + 1) + " cannot be declared as stored";
                return kInvalidRecordDeclaration;
            }
        }
    }
    // The earlier returns leave out unchanged and destroy the half-built object, whose destructor
    // then runs.
    out = std::move(d);
    return kNoError;
}

}  // namespace tps
