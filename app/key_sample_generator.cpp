// The key-sample generator: segments of the low and high values read as base-27 numbers (with
// the standard character table), the step between samples, and the samples written back.
#include "app/key_sample_generator.h"

#include <algorithm>

#include "runtime/char_tables.h"

namespace cantabox {
namespace {

constexpr std::size_t kAlphabetLength = 255;

std::string Fitted(std::string_view value, std::size_t length) {
    std::string text(value.substr(0, std::min(value.size(), length)));
    text.resize(length, ' ');
    return text;
}

// A start at or past the end gives four blanks. Upper-casing is needed because the alphabet holds
// upper-case letters only, and a small letter would count as digit 0.
std::string Segment(const std::string& value, std::size_t from) {
    std::string segment = from < value.size() ? value.substr(from, kKeySampleDigits) : "";
    segment.resize(kKeySampleDigits, ' ');
    for (char& c : segment) c = static_cast<char>(rt::ToUpper(static_cast<std::uint8_t>(c)));
    return segment;
}

}  // namespace

int KeySampleGenerator::Digit(char c) const {
    const std::size_t at = alphabet_.find(c);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

void KeySampleGenerator::Build(std::string_view low, std::string_view high, int length) {
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    alphabet_.clear();
    // The character table decides which codes are letters, and the base follows their number: 26
    // letters give base 27.
    for (int c = 1; c <= 255; ++c)
        if (rt::IsUpperLetter(static_cast<std::uint8_t>(c)))
            alphabet_.push_back(static_cast<char>(c));
    const std::size_t letters = alphabet_.size();
    const char lastLetter = letters > 0 ? alphabet_.back() : ' ';
    alphabet_.resize(kAlphabetLength, ' ');
    base_ = static_cast<int>(letters) + 1;

    const std::string lowValue = Fitted(low, size);
    std::string highValue = Fitted(high, size);
    const std::size_t highEnd = highValue.find_last_not_of(' ') + 1;  // npos + 1 == 0
    // A high value that ends in blanks is filled with the last letter, so that the range takes in
    // longer values starting the same way. With length 3 and Z as last letter, "M" becomes "MZZZ",
    // one character over the length.
    if (highEnd < size) {
        highValue.resize(highEnd);
        highValue.resize(size + 1, lastLetter);
    }

    // Compared before upper-casing, so the prefix keeps its case and ends at the first difference
    // in case. The bound is size, as the high value may be one longer.
    std::size_t common = 0;
    while (common < size && lowValue[common] == highValue[common]) ++common;
    prefix_ = lowValue.substr(0, common);

    lowSegment_ = Segment(lowValue, common);
    highSegment_ = Segment(highValue, common);
    auto number = [this](const std::string& segment) {
        std::int64_t n = 0;
        for (char c : segment) n = n * base_ + Digit(c);
        return n;
    };
    lowNumber_ = number(lowSegment_);
    highNumber_ = number(highSegment_);
    // 100 samples have 99 gaps. The division drops the remainder: a distance of 1000 gives step 10
    // and puts sample 99 at low + 980.
    step_ = (highNumber_ - lowNumber_) / (kKeySampleCount - 1);
    counter_ = 0;
}

std::string KeySampleGenerator::Next() {
    const int n = ++counter_;
    if (n == 1) return prefix_ + lowSegment_;
    // The last sample is the high segment itself, which makes up for the remainder the step lost.
    if (n == kKeySampleCount) return prefix_ + highSegment_;
    std::int64_t value = lowNumber_ + step_ * (n - 1);
    std::string digits;
    for (int i = 0; i < kKeySampleDigits; ++i) {
        // Keeps the digit from 0 to base_ - 1 even for a negative value. Digits come out last
        // first, and 0 is written as the first letter: in base 27, with A to Z, 55 gives A, B, A,
        // A and so reads "AABA".
        const std::int64_t d = ((value % base_) + base_) % base_;
        value = (value - d) / base_;
        digits.insert(digits.begin(),
                      alphabet_[static_cast<std::size_t>(std::max<std::int64_t>(d, 1) - 1)]);
    }
    return prefix_ + digits;
}

KeySampleGenerator& TheKeySampleGenerator() {
    static KeySampleGenerator generator;
    return generator;
}

std::mutex& KeySampleGeneratorLock() {
    static std::mutex lock;
    return lock;
}

void BuildKeySamples(std::string_view low, std::string_view high, int length) {
    TheKeySampleGenerator().Build(low, high, length);
}

std::string NextKeySample() {
    return TheKeySampleGenerator().Next();
}

}  // namespace cantabox
