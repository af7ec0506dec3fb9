// The key-sample generator: from a low and a high key value it makes 100 values spread evenly
// between them (read as numbers in the base of the upper-case alphabet), so a scroll thumb can
// be placed without counting the file. One generator serves the whole program.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace cantabox {

inline constexpr int kKeySampleCount = 100;
inline constexpr int kKeySampleDigits = 4;

class KeySampleGenerator {
  public:
    // Makes the generator ready for 100 samples between `low` and `high`, cut to `length`, and
    // sets the sample counter to 0.
    void Build(std::string_view low, std::string_view high, int length);
    // The next sample (counter + 1): the common prefix followed by 4 characters.
    std::string Next();

    // The state Build leaves, for tests.
    const std::string& alphabet() const { return alphabet_; }
    int base() const { return base_; }
    const std::string& prefix() const { return prefix_; }
    const std::string& lowSegment() const { return lowSegment_; }
    const std::string& highSegment() const { return highSegment_; }
    std::int64_t lowNumber() const { return lowNumber_; }
    std::int64_t highNumber() const { return highNumber_; }
    std::int64_t step() const { return step_; }
    int counter() const { return counter_; }

    // The digit of a character: its first place in the alphabet string (letters 1 to the
    // letter count, the first blank one more), 0 for any other character.
    int Digit(char c) const;

  private:
    std::string alphabet_;  // 255 characters: the upper-case letters, then blanks
    int base_ = 27;
    std::string prefix_;
    std::string lowSegment_, highSegment_;
    std::int64_t lowNumber_ = 0, highNumber_ = 0, step_ = 0;
    int counter_ = 0;
};

// The program's one generator and the lock that keeps one browse's 100 calls together.
KeySampleGenerator& TheKeySampleGenerator();
std::mutex& KeySampleGeneratorLock();

// BuildKeySamples and NextKeySample on the program's generator. Callers hold the lock from
// BuildKeySamples to the hundredth NextKeySample.
void BuildKeySamples(std::string_view low, std::string_view high, int length);
std::string NextKeySample();

}  // namespace cantabox
