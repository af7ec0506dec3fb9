// Making a sort order's key samples and placing the thumb by them.
#include "app/key_samples.h"

#include <algorithm>

#include "runtime/char_tables.h"

namespace cantabox {
namespace {

// Samples and looked-up values all get the same 20 characters, so padding cannot decide a
// comparison. A sample can arrive with up to 24, the prefix and 4 more, and is cut.
std::string Fitted(std::string_view value) {
    std::string text(value.substr(0, std::min<std::size_t>(value.size(), kKeySampleLength)));
    text.resize(kKeySampleLength, ' ');
    return text;
}

}  // namespace

void MakeKeySamples(std::string_view first, std::string_view last, KeySamples& samples) {
    samples.first = Fitted(first);
    samples.last = Fitted(last);
    std::lock_guard<std::mutex> hold(KeySampleGeneratorLock());
    BuildKeySamples(samples.first, samples.last, kKeySampleLength);
    for (std::string& sample : samples.samples) sample = Fitted(NextKeySample());
    samples.made = true;
}

int ThumbForValue(const KeySamples& samples, std::string_view value) {
    std::string wanted = Fitted(value);
    for (char& c : wanted) c = static_cast<char>(rt::ToUpper(static_cast<std::uint8_t>(c)));
    // The scan stops at the first sample that is large enough: a value above sample 41 and not
    // above sample 42 gives 42, if no earlier sample reaches it.
    for (int n = 1; n <= kKeySampleCount; ++n) {
        if (samples.samples[n - 1].compare(wanted) >= 0) return n == 1 ? 0 : n;
    }
    return kKeySampleCount;
}

}  // namespace cantabox
