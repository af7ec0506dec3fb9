// Tests of the key-sample generator (its alphabet and digits, prefix, segments, numbers, step and
// samples, worked out by hand) and of the thumb placed by the samples.
#include "app/key_samples.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/key_sample_generator.h"

namespace {

using namespace cantabox;

std::string Padded(std::string text, std::size_t length = 20) {
    text.resize(length, ' ');
    return text;
}

TEST(KeySampleGenerator, AlphabetIsTheUpperCaseLettersThenBlanks) {
    KeySampleGenerator g;
    g.Build("A", "Z", 20);
    ASSERT_EQ(g.alphabet().size(), 255u);
    EXPECT_EQ(g.alphabet().substr(0, 26), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(g.alphabet().find_first_not_of(' ', 26), std::string::npos);
    EXPECT_EQ(g.base(), 27);
    struct Case {
        char c;
        int digit;
    } cases[] = {{'A', 1}, {'M', 13}, {'Z', 26}, {' ', 27},
                 {'a', 0}, {'1', 0},  {'-', 0},  {'\xC4', 0}};
    for (const Case& c : cases) EXPECT_EQ(g.Digit(c.c), c.digit) << c.c;
}

// Inputs, and what Build leaves and the samples it gives, computed by hand.
struct BuildCase {
    const char* name;
    std::string low, high;
    std::string prefix, lowSegment, highSegment;
    std::int64_t lowNumber, highNumber, step;
    std::vector<std::pair<int, std::string>> samples;  // sample number, value
};

TEST(KeySampleGenerator, BuildsPrefixSegmentsNumbersAndSamples) {
    const BuildCase cases[] = {
        // "A" + blanks against the high value extended with Z: no common prefix.
        {"A to Z",
         Padded("A"),
         Padded("Z"),
         "",
         "A   ",
         "ZZZZ",
         40122,
         531440,
         4962,
         {{1, "A   "}, {2, "BGVU"}, {50, "NJOC"}, {99, "ZTBF"}, {100, "ZZZZ"}}},
        // A common prefix; the low segment holds a blank; the high value is extended.
        {"common prefix",
         Padded("BEACH BOYS"),
         Padded("BEATLES"),
         "BEA",
         "CH B",
         "TLES",
         65612,
         402562,
         3403,
         {{1, "BEACH B"}, {2, "BEACMRC"}, {100, "BEATLES"}}},
        // Lower case: the prefix is compared as stored, the segments are upper-cased; a digit
        // that is no letter counts 0.
        {"lower case and digits",
         Padded("10cc"),
         Padded("zz top"),
         "",
         "10CC",
         "ZZ T",
         84,
         19683 * 26 + 729 * 26 + 27 * 27 + 20,
         (19683 * 26 + 729 * 26 + 27 * 27 + 20 - 84) / 99,
         {{1, "10CC"}, {100, "ZZ T"}}},
        // Equal values: the whole value is the prefix and the step goes down.
        {"equal values",
         Padded("ABBA"),
         Padded("ABBA"),
         "ABBA",
         "    ",
         "ZZZZ",
         551880,
         531440,
         -206,
         {{1, "ABBA    "}, {2, "ABBAAATJ"}, {100, "ABBAZZZZ"}}},
        // An empty order: blanks against Z's.
        {"blank",
         Padded(""),
         Padded(""),
         "",
         "    ",
         "ZZZZ",
         551880,
         531440,
         -206,
         {{1, "    "}, {100, "ZZZZ"}}},
        // A high value that fills the length is not extended; a prefix at the very end reads
        // blanks beyond it.
        {"full length",
         std::string(20, 'Q'),
         std::string(20, 'Q'),
         std::string(20, 'Q'),
         "    ",
         "    ",
         551880,
         551880,
         0,
         {{1, std::string(20, 'Q') + "    "}, {50, std::string(20, 'Q') + "AAAA"}}},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeySampleGenerator g;
        g.Build(c.low, c.high, 20);
        EXPECT_EQ(g.prefix(), c.prefix);
        EXPECT_EQ(g.lowSegment(), c.lowSegment);
        EXPECT_EQ(g.highSegment(), c.highSegment);
        EXPECT_EQ(g.lowNumber(), c.lowNumber);
        EXPECT_EQ(g.highNumber(), c.highNumber);
        EXPECT_EQ(g.step(), c.step);
        EXPECT_EQ(g.counter(), 0);
        std::vector<std::string> all;
        for (int n = 1; n <= kKeySampleCount; ++n) all.push_back(g.Next());
        EXPECT_EQ(g.counter(), kKeySampleCount);
        for (const auto& [n, value] : c.samples) EXPECT_EQ(all[n - 1], value) << "sample " << n;
    }
}

TEST(KeySampleGenerator, ValuesAreCutToTheLength) {
    KeySampleGenerator g;
    g.Build("ABCDEFGH", "ABCDEFGZ", 4);  // both cut to "ABCD": equal within the length
    EXPECT_EQ(g.prefix(), "ABCD");
    EXPECT_EQ(g.lowSegment(), "    ");
    EXPECT_EQ(g.highSegment(), "    ");
}

TEST(KeySampleGenerator, SamplesBetweenLettersRiseFromLowToHigh) {
    KeySampleGenerator g;
    g.Build(Padded("ADAMS"), Padded("YOUNG"), 20);
    std::string previous;
    for (int n = 1; n <= kKeySampleCount; ++n) {
        const std::string sample = g.Next();
        EXPECT_GE(sample, previous) << "sample " << n;
        previous = sample;
    }
}

TEST(KeySamples, MakesOneHundredSamplesOfTwentyCharacters) {
    KeySamples s;
    MakeKeySamples("Abba", "Zappa", s);
    EXPECT_TRUE(s.made);
    EXPECT_EQ(s.first, Padded("Abba"));
    EXPECT_EQ(s.last, Padded("Zappa"));
    for (const std::string& sample : s.samples) EXPECT_EQ(sample.size(), 20u);
    EXPECT_EQ(s.samples[0], Padded("ABBA"));
    EXPECT_EQ(s.samples[99], Padded("ZAPP"));
}

TEST(KeySamples, ThumbIsTheFirstSampleNotBelowTheValue) {
    KeySamples s;
    MakeKeySamples("A", "Z", s);  // sample 44 starts with L, sample 45 with M
    struct Case {
        std::string value;
        int thumb;
    } cases[] = {
        {"", 0},          // below sample 1
        {"A", 0},         // sample 1 is "A   ...", not less than "A"
        {"Aardvark", 2},  // above sample 1, below sample 2 ("BGVU")
        {"Madonna", 45},  // upper-cased: "MADONNA" is above sample 44 ("L...")
        {"madonna", 45}, {"Zz Top", 100},
        {"\xFF", 100},  // above every sample: the end of the range
    };
    EXPECT_EQ(s.samples[43][0], 'L');
    EXPECT_EQ(s.samples[44][0], 'M');
    for (const Case& c : cases) EXPECT_EQ(ThumbForValue(s, c.value), c.thumb) << c.value;
}

TEST(KeySamples, TwoThreadsMakingSamplesAtOnceEachGetTheirOwn) {
    // Each run of 100 calls holds the generator: samples made on two threads at once are the
    // same as made alone.
    KeySamples aloneLow, aloneHigh;
    MakeKeySamples("A", "F", aloneLow);
    MakeKeySamples("P", "Z", aloneHigh);
    for (int round = 0; round < 50; ++round) {
        KeySamples low, high;
        std::thread one([&] { MakeKeySamples("A", "F", low); });
        std::thread two([&] { MakeKeySamples("P", "Z", high); });
        one.join();
        two.join();
        ASSERT_EQ(low.samples, aloneLow.samples);
        ASSERT_EQ(high.samples, aloneHigh.samples);
    }
}

}  // namespace
