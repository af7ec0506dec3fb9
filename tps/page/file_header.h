// The 512-byte header at offset 0 of a TPS file: page area ends, signature, the number counter,
// the change count, the root address and the section tables. Kept as its exact bytes.
#pragma once

#include <array>
#include <cstdint>

namespace tps {

constexpr int kHeaderSize = 0x200;
constexpr int kUnit = 256;         // pages are whole multiples of this
constexpr int kSectionCount = 60;  // size classes 0..59; section 0 never holds pages
constexpr int kMaxSizeClass = 59;
// The highest page address whose page still ends within 32-bit file offsets; no section ends
// above it.
constexpr int32_t kMaxPageAddress = (0xFFFFFFFFu - 0x200u) / 256u - kMaxSizeClass;
constexpr uint32_t kSignature = 0x53704F74;  // the bytes 74 4F 70 53

// File offset of the page at a (real) page address.
constexpr int64_t PageOffset(int32_t address) {
    return kHeaderSize + int64_t{kUnit} * address;
}

// The largest file, in whole units, whose every offset the header and the page headers can hold
// (32 bits): the end of the shadow area of a commit never lies beyond it.
constexpr int64_t kMaxFileEnd = PageOffset((0xFFFFFFFFu - 0x200u) / 256u);

class FileHeader {
  public:
    FileHeader() { clear(); }

    // All zero but the block size 0x200.
    void clear();

    // The header's bytes: read here, and written only through the methods below.
    const std::array<uint8_t, kHeaderSize>& bytes() const { return bytes_; }
    // Takes the bytes of a header as read from a file.
    void assign(const std::array<uint8_t, kHeaderSize>& bytes) { bytes_ = bytes; }
    void assign(const uint8_t* bytes);

    uint32_t blockOffset() const { return get32(0x00); }
    uint32_t committedEnd() const { return get32(0x06); }
    void setCommittedEnd(uint32_t v) { put32(0x06, v); }
    uint32_t shadowEnd() const { return get32(0x0A); }
    void setShadowEnd(uint32_t v) { put32(0x0A, v); }
    uint32_t signature() const { return get32(0x0E); }
    void setSignature() { put32(0x0E, kSignature); }
    // Marks the header as not loaded: the next refresh reads it again.
    void clearSignature() { put32(0x0E, 0); }
    bool loaded() const { return signature() != 0; }
    bool signatureValid() const { return signature() == kSignature; }

    // The last issued table or record number, in its stored (big-endian) byte order.
    std::array<uint8_t, 4> lastNumber() const;
    void setLastNumber(const std::array<uint8_t, 4>& stored);

    int32_t changeCount() const { return static_cast<int32_t>(get32(0x18)); }
    void setChangeCount(int32_t v) { put32(0x18, static_cast<uint32_t>(v)); }
    int32_t rootAddress() const { return static_cast<int32_t>(get32(0x1C)); }
    void setRootAddress(int32_t v) { put32(0x1C, static_cast<uint32_t>(v)); }

    int32_t sectionStart(int k) const { return static_cast<int32_t>(get32(0x20 + 4 * k)); }
    int32_t sectionEnd(int k) const { return static_cast<int32_t>(get32(0x110 + 4 * k)); }
    void setSectionStart(int k, int32_t v) { put32(0x20 + 4 * k, static_cast<uint32_t>(v)); }
    void setSectionEnd(int k, int32_t v) { put32(0x110 + 4 * k, static_cast<uint32_t>(v)); }

    // The size class whose section holds the address, or 0 when none does.
    int sectionOf(int32_t address) const;

    // File offset where the page area ends, from the section tables (beyond 32 bits when they
    // are damaged).
    int64_t pageAreaEnd() const;

    // The section tables describe a possible file: section 0 empty, section 1 from 0, every
    // section a whole number of its pages, in increasing order without overlap, and the page
    // area within 32-bit file offsets. A header that fails this is damaged.
    bool sectionsValid() const;

  private:
    uint32_t get32(int at) const {
        return uint32_t{bytes_[at]} | uint32_t{bytes_[at + 1]} << 8 |
               uint32_t{bytes_[at + 2]} << 16 | uint32_t{bytes_[at + 3]} << 24;
    }
    void put32(int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    std::array<uint8_t, kHeaderSize> bytes_;
};

}  // namespace tps
