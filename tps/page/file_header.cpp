// The file header's derived values.
#include "tps/page/file_header.h"

#include <algorithm>

namespace tps {

void FileHeader::clear() {
    bytes_.fill(0);
    bytes_[4] = 0x00;
    bytes_[5] = 0x02;  // block size 0x200
}

void FileHeader::assign(const uint8_t* bytes) {
    std::copy(bytes, bytes + kHeaderSize, bytes_.begin());
}

std::array<uint8_t, 4> FileHeader::lastNumber() const {
    return {bytes_[0x14], bytes_[0x15], bytes_[0x16], bytes_[0x17]};
}

void FileHeader::setLastNumber(const std::array<uint8_t, 4>& stored) {
    // Copied in stored order: put32 would lay the number down low byte first.
    for (int i = 0; i < 4; ++i) bytes_[0x14 + i] = stored[i];
}

int FileHeader::sectionOf(int32_t address) const {
    if (address < 0) return 0;
    for (int k = 1; k <= kMaxSizeClass; ++k) {
        // The end is exclusive, so an empty section matches no address.
        if (sectionStart(k) <= address && address < sectionEnd(k)) return k;
    }
    return 0;
}

int64_t FileHeader::pageAreaEnd() const {
    for (int k = kMaxSizeClass; k >= 1; --k) {
        // The highest section that isn't empty ends the area, as sections lie in increasing order.
        // With only section 1 filled, at 0..3, that is 512 + 3 * 256 = 1280.
        if (sectionStart(k) != sectionEnd(k)) return PageOffset(sectionEnd(k));
    }
    return PageOffset(sectionEnd(0));
}

bool FileHeader::sectionsValid() const {
    if (sectionStart(0) != 0 || sectionEnd(0) != 0 || sectionStart(1) != 0) return false;
    int32_t previousEnd = 0;
    for (int k = 1; k <= kMaxSizeClass; ++k) {
        const int32_t s = sectionStart(k), e = sectionEnd(k);
        // The first two tests ensure 0 <= s <= e, so e - s cannot overflow. For k = 3, 4..10
        // passes as two pages and 4..9 fails.
        if (s < previousEnd || e < s || e > kMaxPageAddress || (e - s) % k != 0) return false;
        previousEnd = e;
    }
    return true;
}

}  // namespace tps
