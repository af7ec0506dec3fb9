// Expanding a file declaration: the field walk with groups, dimensions and overlays, the keys
// and their components, the memos and their buffers.
#include "tps/table/declaration.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "tps/base/errors.h"
#include "tps/record/key_value.h"
#include "tps/record/stored_record.h"

namespace tps {

namespace {

// Turns a program's file declaration into the engine's own descriptors and ties the two together.
// A bounds-checked reader feeds the field walk, which keeps a stack of open groups and appends one
// descriptor per field; keys are then resolved against that finished list, and memos get their
// buffers. Each step returns an error code and works on a local result, so the declaration's slots
// are bound and the caller's result replaced only once everything has succeeded. The fields must
// come before the keys, because key components hold pointers into the field list.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Reads a field table without ever leaving it.
class TableReader {
  public:
    explicit TableReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // At the end of the table it returns false and leaves both the position and the output as they
    // were.
    bool Byte(std::uint8_t& b) {
        if (pos_ >= bytes_.size()) return false;
        b = bytes_[pos_++];
        return true;
    }
    // Looks at the next byte without consuming it, so the field walk can test for another
    // dimension and still leave a type byte to be read.
    bool Peek(std::uint8_t& b) const {
        if (pos_ >= bytes_.size()) return false;
        b = bytes_[pos_];
        return true;
    }
    bool U32(std::uint32_t& v) {
        // The position never passes the end, so this subtraction cannot wrap; adding 4 to the
        // position is not needed for the test.
        if (bytes_.size() - pos_ < 4) return false;
        v = 0;
        // Low byte first whatever the host's byte order: the bytes 10 27 00 00 (hex) give 10000.
        for (int i = 0; i < 4; ++i) v |= std::uint32_t{bytes_[pos_ + i]} << (8 * i);
        pos_ += 4;
        return true;
    }
    // Reads text up to a zero byte and steps over that byte too. Without a zero in the rest of the
    // table it fails and the position stays put, so a cut-off table cannot cause a read past its
    // end.
    bool Zstring(std::string& text) {
        const auto rest = bytes_.subspan(pos_);
        const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
        if (end == rest.end()) return false;
        text.assign(rest.begin(), end);
        pos_ += text.size() + 1;
        return true;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// A group being walked: the record itself at the bottom of the stack, then nested groups.
struct GroupWalk {
    // Sums the offsets of the enclosing groups, since an entry's own offset is relative to its
    // group. Kept in 64 bits so that the sum cannot wrap before Complete checks it.
    std::uint64_t base = 0;       // absolute offset of the group
    std::uint64_t maxOffset = 0;  // largest absolute offset of its fields so far
    // Becomes the element size of the group field when the group ends.
    std::uint64_t held = 0;       // storage its fields hold (overlays excluded)
    bool forceOverlay = false;    // the group is an overlay: so are all its members
    // The group field's own entry (not used for the record).
    std::size_t slot = 0;
    // The group's own dimensions, kept here until its end because its total size is known only
    // after its members.
    std::uint64_t elementCount = 1;
    std::size_t dimensions = 0;
    // Overlay by position within the parent, as opposed to one inherited from an outer group; only
    // this kind is left out of the parent's storage.
    bool positionalOverlay = false;
    bool overlay = false;
};

// Element size of a type without type bytes; 0 for types outside the table.
std::uint32_t FixedElementSize(std::uint8_t type) {
    // The 0 doubles as the refusal: the field walk handles groups, decimals and texts before it
    // gets here, and reports any other type without a size as unsupported.
    switch (type) {
        case field_type::kByte:
            return 1;
        case field_type::kShort:
        case field_type::kUShort:
            return 2;
        case field_type::kDate:
        case field_type::kTime:
        case field_type::kLong:
        case field_type::kULong:
        case field_type::kSReal:
        case field_type::kBasicSingle:
            return 4;
        case field_type::kReal:
        case field_type::kBasicDouble:
            return 8;
        default:
            return 0;
    }
}

// Types that may only lie over storage that an earlier field holds.
bool OnlyAsOverlay(std::uint8_t type) {
    // The field walk refuses these types with the unsupported type error when the field is not an
    // overlay.
    return type == field_type::kDate || type == field_type::kTime ||
           type == field_type::kPDecimal || type == field_type::kBasicSingle ||
           type == field_type::kBasicDouble;
}

bool IsTextType(std::uint8_t type) {
    return type == field_type::kString || type == field_type::kCString ||
           type == field_type::kPString;
}

// The last steps of a field: the dimension limit, then the sizes. A size that does not fit 32
// bits is refused like any other field beyond the limits.
[[nodiscard]] int Complete(FieldDescriptor& f, std::uint64_t elementCount,
                           std::uint64_t elementSize, std::size_t dimensions,
                           std::uint64_t offset) {
    // An overlay may have more dimensions than the limit; a field with storage of its own may not.
    if (dimensions > kMaxDimensions && !f.overlay) return kInvalidRecordDeclaration;
    const std::uint64_t total = elementCount * elementSize;
    // The division detects a product that wrapped 64 bits, and the zero test keeps an empty group
    // from dividing by zero. After this check the three casts below lose nothing.
    if (offset > kU32Max || (elementSize != 0 && total / elementSize != elementCount) ||
        total > kU32Max)
        return kInvalidRecordDeclaration;
    f.offset = static_cast<std::uint32_t>(offset);
    f.elementCount = static_cast<std::uint32_t>(elementCount);
    f.totalSize = static_cast<std::uint32_t>(total);
    return kNoError;
}

std::string WithoutTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Only trailing blanks go; a text of nothing but blanks becomes empty.
    return text;
}

}  // namespace

std::uint8_t TableAttributes(std::uint8_t declared) noexcept {
    // Each bit is moved by name because the positions differ on the two sides: a declared 0x26
    // (0x02, 0x04 and 0x20) gives 0x13. Bits not named here are dropped.
    std::uint8_t a = 0;
    if (declared & file_attribute::kKept02) a |= table_attribute::kKept01;
    if (declared & file_attribute::kCreate) a |= table_attribute::kCreate;
    if (declared & file_attribute::kKept08) a |= table_attribute::kKept04;
    if (declared & file_attribute::kOem) a |= table_attribute::kOem;
    return a;
}

std::optional<std::string> CopyDeclaredText(std::string_view text) {
    // No text and an empty result are different answers: a text of blanks, or one that starts with
    // a zero byte, passes this test and yields an empty string instead of none.
    if (text.data() == nullptr || text.empty()) return std::nullopt;
    // Cutting comes before trimming, so blanks in front of the zero byte go as well: "AB", two
    // blanks, a zero and more characters give "AB". Without a zero byte the whole text is taken.
    return WithoutTrailingBlanks(std::string(text.substr(0, text.find('\0'))));
}

// ---- TableDescriptors ----------------------------------------------------------------------

TableDescriptors::TableDescriptors(TableDescriptors&& other) noexcept
    : name(std::move(other.name)),
      owner(std::move(other.owner)),
      text3(std::move(other.text3)),
      attributes(other.attributes),
      recordLength(other.recordLength),
      fields(std::move(other.fields)),
      keys(std::move(other.keys)),
      memos(std::move(other.memos)),
      declaration(std::exchange(other.declaration, nullptr)) {}

TableDescriptors& TableDescriptors::operator=(TableDescriptors&& other) noexcept {
    if (this != &other) {
        // Must run before the lists are replaced, because Unbind recognises its slots by the
        // addresses of the current keys and memos.
        Unbind();
        name = std::move(other.name);
        owner = std::move(other.owner);
        text3 = std::move(other.text3);
        attributes = other.attributes;
        recordLength = other.recordLength;
        fields = std::move(other.fields);
        keys = std::move(other.keys);
        memos = std::move(other.memos);
        // Clearing the source's pointer keeps its destructor from emptying slots that now belong
        // to this object. The slots themselves need no update, since moving a vector leaves its
        // elements at the same addresses.
        declaration = std::exchange(other.declaration, nullptr);
    }
    return *this;
}

void TableDescriptors::Bind(FileDeclaration& d) noexcept {
    // Releases an earlier declaration first, so that these descriptors are never bound to two at
    // once.
    Unbind();
    declaration = &d;
    // Pairs the lists by position, relying on keys and memos having been expanded in declaration
    // order. The second bound guards against a declaration whose lists have since become shorter.
    for (std::size_t i = 0; i < keys.size() && i < d.keys.size(); ++i)
        if (d.keys[i] != nullptr) d.keys[i]->engine = &keys[i];
    for (std::size_t i = 0; i < memos.size() && i < d.memos.size(); ++i) {
        if (d.memos[i] == nullptr) continue;
        d.memos[i]->engine = &memos[i];
        // The pointer stays good only while the memo's buffer is not resized or replaced.
        d.memos[i]->buffer = memos[i].buffer.data();
    }
}

void TableDescriptors::Unbind() noexcept {
    if (declaration == nullptr) return;
    FileDeclaration& d = *declaration;
    // A slot is emptied only if it still refers to this object. When a declaration is expanded
    // again, its slots already point at the new descriptors by the time the old ones are unbound,
    // and they must survive that.
    for (std::size_t i = 0; i < keys.size() && i < d.keys.size(); ++i)
        if (d.keys[i] != nullptr && d.keys[i]->engine == &keys[i]) d.keys[i]->engine = nullptr;
    for (std::size_t i = 0; i < memos.size() && i < d.memos.size(); ++i) {
        MemoDeclaration* m = d.memos[i];
        if (m == nullptr) continue;
        if (m->engine == &memos[i]) m->engine = nullptr;
        // The buffer is tested separately from the engine slot, so a buffer pointer that the
        // program has set to something else is left alone.
        if (m->buffer != nullptr && m->buffer == memos[i].buffer.data()) m->buffer = nullptr;
    }
    declaration = nullptr;
}

// ---- Fields --------------------------------------------------------------------------------

int ExpandFields(std::span<const std::uint8_t> fieldTable, std::vector<FieldDescriptor>& fields) {
    try {
        TableReader in(fieldTable);
        std::uint8_t b = 0;
        // The table must open with the record's own group mark; an empty table fails here too.
        if (!in.Byte(b) || b != field_table::kGroup) return kInvalidFieldTypeDescriptor;

        std::vector<GroupWalk> groups(1);  // the record at absolute offset 0
        for (;;) {
            if (!in.Byte(b)) return kInvalidFieldTypeDescriptor;
            if (b == field_table::kEnd) {
                // With only the record left on the stack this end mark closes the whole table, and
                // bytes after it are not looked at.
                if (groups.size() == 1) return kNoError;  // the record's end
                // A group field's descriptor is filled after its members.
                const GroupWalk done = groups.back();
                // The finished group was copied because this pop destroys its entry; the parent is
                // then the new top.
                groups.pop_back();
                GroupWalk& parent = groups.back();
                FieldDescriptor& f = fields[done.slot];
                // The storage held by the members is the size of one element. A group of a 4-byte
                // and a 1-byte field with 3 elements has a total size of 15, and that total counts
                // towards the parent.
                if (int e = Complete(f, done.elementCount, done.held, done.dimensions, done.base);
                    e != kNoError)
                    return e;
                if (!done.positionalOverlay) parent.held += f.totalSize;
                continue;
            }
            if (b != field_table::kEntry) return kInvalidFieldTypeDescriptor;

            FieldDescriptor f;
            std::uint32_t offset = 0;
            if (!in.U32(offset) || !in.Zstring(f.name)) return kInvalidFieldTypeDescriptor;
            GroupWalk& group = groups.back();
            // For members of a group with dimensions this is the place in the first element.
            const std::uint64_t absolute = group.base + offset;

            std::uint64_t elementCount = 1;
            std::size_t dimensions = 0;
            // Each dimension multiplies the element count: 3 and then 4 give 12 elements. A field
            // without dimensions counts as one element.
            while (in.Peek(b) && b == field_table::kDimension) {
                in.Byte(b);
                std::uint32_t count = 0;
                if (!in.U32(count)) return kInvalidFieldTypeDescriptor;
                // Kept below 2^33 so that the product cannot wrap; Complete refuses it.
                elementCount = std::min<std::uint64_t>(elementCount * count, kU32Max + 1);
                ++dimensions;
            }

            // Only starting offsets are compared. With a 4-byte field at 0, a field at 4 is beyond
            // the largest offset and holds storage, while a second field at 4 is an overlay. The
            // test for held storage keeps the first field, at offset 0, from counting as an
            // overlay of nothing.
            const bool positionalOverlay = group.held > 0 && absolute <= group.maxOffset;
            group.maxOffset = std::max(group.maxOffset, absolute);
            f.overlay = positionalOverlay || group.forceOverlay;
            // Numbers start at 0 and equal the index in the list, provided the list was empty at
            // the start; key components count from 1.
            f.fieldNumber = static_cast<std::uint32_t>(fields.size());

            if (!in.Byte(f.type)) return kInvalidFieldTypeDescriptor;
            if (OnlyAsOverlay(f.type) && !f.overlay) return kUnsupportedDataTypeInFile;

            std::uint64_t elementSize = 0;
            if (f.type == field_type::kGroup) {
                GroupWalk member;
                member.base = absolute;
                member.forceOverlay = f.overlay;
                // An index and not a pointer, because the list may reallocate while the members
                // are appended.
                member.slot = fields.size();
                member.elementCount = elementCount;
                member.dimensions = dimensions;
                member.positionalOverlay = positionalOverlay;
                member.overlay = f.overlay;
                // The group's entry goes in ahead of its members so that field numbers follow the
                // order of the table; its offset and sizes are still unset until the end mark.
                fields.push_back(std::move(f));
                groups.push_back(member);  // `group` is not used after this
                continue;
            } else if (f.type == field_type::kDecimal || f.type == field_type::kPDecimal) {
                std::uint8_t size = 0, second = 0;
                // Both decimal types carry two bytes after the type, so both must be read to stay
                // in step, though only one type keeps them in its descriptor.
                if (!in.Byte(size) || !in.Byte(second)) return kInvalidFieldTypeDescriptor;
                if (f.type == field_type::kDecimal) {
                    f.decimalSize = size;
                    f.decimalPlaces = second;
                }
                elementSize = size;
            } else if (IsTextType(f.type)) {
                std::uint32_t size = 0;
                if (!in.U32(size) || !in.Zstring(f.picture)) return kInvalidFieldTypeDescriptor;
                // The limit applies to a single element, and overlays are exempt because they add
                // no storage.
                if (!f.overlay && size > kMaxTextSize) return kInvalidRecordDeclaration;
                f.textSize = size;
                elementSize = size;
            } else {
                elementSize = FixedElementSize(f.type);
                if (elementSize == 0) return kUnsupportedDataTypeInFile;
            }

            if (int e = Complete(f, elementCount, elementSize, dimensions, absolute); e != kNoError)
                return e;
            // Tests the overlay by position, not the descriptor's flag: members of an overlaid
            // group all carry the flag, yet their sizes must still add up to the size of that
            // group.
            if (!positionalOverlay) group.held += f.totalSize;
            fields.push_back(std::move(f));
        }
    } catch (const std::bad_alloc&) {
        return kInsufficientMemory;
    }
}

// ---- Keys ----------------------------------------------------------------------------------

int ExpandKeys(const FileDeclaration& declaration, const std::vector<FieldDescriptor>& fields,
               std::vector<KeyDescriptor>& keys) {
    try {
        if (declaration.keys.size() > kMaxKeys) return kInvalidRecordDeclaration;
        for (std::size_t i = 0; i < declaration.keys.size(); ++i) {
            const KeyDeclaration* k = declaration.keys[i];
            if (k == nullptr) return kInvalidRecordDeclaration;
            KeyDescriptor key;
            // The key limit checked above keeps every number within a byte.
            key.number = static_cast<std::uint8_t>(i);
            key.externalName = CopyDeclaredText(k->externalName);
            key.label = CopyDeclaredText(k->label);
            key.declaration = k;
            // Keeps the listed attributes in their declared positions and drops the others; the
            // two flags below are added by the engine.
            key.flags = static_cast<std::uint8_t>(
                k->attributes &
                (key_attribute::kDuplicates | key_attribute::kOptional | key_attribute::kNoCase |
                 key_attribute::kKept08 | key_attribute::kKept10));
            if (k->attributes & key_attribute::kIndex) {
                key.flags |= key_flag::kIndex;
                // An index declared without components is what makes a key dynamic, its components
                // not being fixed by the declaration.
                if (k->components.empty()) key.flags |= key_flag::kDynamic;
            }

            int error = kNoError;
            for (std::int32_t number : k->components) {
                // Widened before negating, as the most negative 32-bit number has no positive
                // counterpart in 32 bits.
                const std::int64_t n = number;
                const std::uint64_t which = static_cast<std::uint64_t>(n < 0 ? -n : n);
                // The sign is separate from the field number: -2 means the second field with the
                // component's second member set to true. Zero names no field and is refused.
                if (which == 0 || which > fields.size()) {
                    // No such field: the component cannot be filled.
                    error = kInvalidRecordDeclaration;
                    break;
                }
                const FieldDescriptor& field = fields[which - 1];
                // Stores the address of the list's element, so the field list must not grow or be
                // reallocated while the keys are in use.
                key.components.push_back(KeyComponent{&field, n < 0});
                // The loop goes on after an array so that the remaining components are still
                // filled; a later number without a field replaces this error with the record
                // declaration error.
                if (field.elementCount > 1 && error == kNoError)
                    error = kInvalidFieldTypeDescriptor;
            }
            keys.push_back(std::move(key));
            if (error != kNoError) return error;

            // Key building reads every component from the record buffer, and an index entry
            // must stay a storable record.
            const KeyDescriptor& made = keys.back();
            if (!KeyFitsRecord(made, declaration.recordLength)) return kInvalidRecordDeclaration;
            // Counts the fixed part before the value, the value itself and the number after it; a
            // sum equal to the limit is already too long.
            if (kIndexValueOffset + KeyValueLength(made) + kNumberLength >= kRecordLengthLimit)
                return kInvalidRecordDeclaration;
        }
        return kNoError;
    } catch (const std::bad_alloc&) {
        return kInsufficientMemory;
    }
}

// ---- Memos ---------------------------------------------------------------------------------

int ExpandMemos(const FileDeclaration& declaration, std::vector<MemoDescriptor>& memos) {
    try {
        if (declaration.memos.size() > kMaxMemos) return kInvalidRecordDeclaration;
        for (const MemoDeclaration* m : declaration.memos) {
            if (m == nullptr) return kInvalidRecordDeclaration;
            if (m->size > kMaxMemoSize) return kInvalidRecordDeclaration;
            MemoDescriptor memo;
            memo.externalName = CopyDeclaredText(m->externalName);
            memo.label = CopyDeclaredText(m->label);
            // The buffer starts as blanks over its whole declared size; a size of 0 is accepted
            // and gives an empty buffer.
            memo.buffer.assign(m->size, ' ');
            memo.size = m->size;
            memo.flags = m->flags;
            memo.declaration = m;
            memos.push_back(std::move(memo));
        }
        return kNoError;
    } catch (const std::bad_alloc&) {
        return kInsufficientMemory;
    }
}

// ---- The whole declaration -----------------------------------------------------------------

int ExpandDeclaration(FileDeclaration& declaration, TableDescriptors& result) {
    try {
        if (declaration.recordLength > kMaxRecordLength) return kInvalidRecordDeclaration;
        // Every operation reads or writes recordLength bytes of the buffer.
        if (declaration.recordBuffer.size() < declaration.recordLength)
            return kInvalidRecordDeclaration;

        // Built apart from the caller's result, so that any early return discards the partial
        // lists and leaves the previous descriptors in place.
        TableDescriptors made;
        made.name = CopyDeclaredText(declaration.name).value_or(std::string());
        made.owner = CopyDeclaredText(declaration.owner).value_or(std::string());
        made.text3 = CopyDeclaredText(declaration.text3).value_or(std::string());
        made.attributes = TableAttributes(declaration.attributes);
        made.recordLength = declaration.recordLength;

        if (int e = ExpandFields(declaration.fieldTable, made.fields); e != kNoError) return e;
        // From here on `fields` does not change, so key components keep pointing at it.
        if (int e = ExpandKeys(declaration, made.fields, made.keys); e != kNoError) return e;
        if (int e = ExpandMemos(declaration, made.memos); e != kNoError) return e;

        // Nothing after this point can fail. Binding comes first so that, if the result held older
        // descriptors of the same declaration, the assignment's Unbind finds slots that are no
        // longer theirs and leaves them alone.
        made.Bind(declaration);
        result = std::move(made);
        return kNoError;
    } catch (const std::bad_alloc&) {
        return kInsufficientMemory;
    }
}

}  // namespace tps
