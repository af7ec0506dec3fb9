// The key samples of one sort order: the first and last value of its first key field and 100
// values spread between them, from which the scroll thumb is placed and a thumb drag locates.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/key_sample_generator.h"

namespace cantabox {

inline constexpr int kKeySampleLength = 20;

struct KeySamples {
    std::array<std::string, kKeySampleCount> samples;  // 1 to 100 at index 0 to 99, 20 characters
    std::string first, last;                           // 20 characters each
    bool made = false;                                 // false until the order had a record
};

// Makes samples 1 to 100 from `first` and `last` on the program's generator, holding its lock
// for the whole run so that no other browse's calls come in between.
void MakeKeySamples(std::string_view first, std::string_view last, KeySamples& samples);

// The thumb for a record whose first key field is `value`: the first n in 1 to 100 whose
// sample is not less than the upper-cased value (n = 1 gives 0); 100 when none is.
int ThumbForValue(const KeySamples& samples, std::string_view value);

}  // namespace cantabox
