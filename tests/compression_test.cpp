// Page compression and the variable-length counts.
#include "tps/record/compression.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/fatal_trap.h"
#include "tps/base/varint.h"

namespace tps {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Compresses with a destination of the worst-case size; answers the destination cut to the
// answered length (meaningless when *plain: no run was found). The answer equals the input
// length also when a form of exactly that length was written, which gains nothing.
Bytes Compressed(const Bytes& in, bool* plain = nullptr) {
    Bytes out(CompressBound(in.size()));
    const std::size_t n = Compress(in.data(), in.size(), out.data(), out.size());
    if (plain) *plain = (n == in.size());
    out.resize(n);
    return out;
}

// The caller must know the uncompressed length, because the compressed form does not carry it;
// Expand stops when the destination is full.
Bytes Expanded(const Bytes& in, std::size_t uncompressed) {
    Bytes out(uncompressed);
    Expand(in.data(), in.size(), out.data(), out.size());
    return out;
}

// The compression algorithm written out literally, byte by byte: the reference for Compress.
Bytes ReferenceCompress(const Bytes& s, bool* plain) {
    Bytes out;
    auto put = [&](std::uint32_t v) {
        std::uint8_t b[kMaxCountBytes];
        out.insert(out.end(), b, b + EncodeCount(v, b));
    };
    // L is the start of the literals not yet written and i the scan position. For 41 41 41 41 41
    // 41 42 the run at i = 0 has r = 6, which writes 01 41 05 and moves L to 6; the end then
    // writes 01 42.
    std::size_t L = 0, i = 0, n = s.size();
    bool run = false;
    while (i < n) {
        std::size_t r = 1;
        while (i + r < n && s[i + r] == s[i]) ++r;
        if (r >= 4) {
            // The literal group includes the first byte of the run, since a repeat can only copy
            // the byte written just before it. That is why the count is i + 1 - L and the repeat
            // count below is r - 1.
            put(static_cast<std::uint32_t>(i + 1 - L));
            out.insert(out.end(), s.begin() + L, s.begin() + i + 1);
            put(static_cast<std::uint32_t>(r - 1));
            L = i + r;
            run = true;
        }
        // A run of two or three advances i but not L, so its bytes stay pending and go out with
        // the next literal group.
        i += r;
    }
    *plain = !run;
    if (!run) return s;
    // The closing literal count is written even when nothing is left, so a run at the end of the
    // input is followed by a single 0.
    put(static_cast<std::uint32_t>(n - L));
    out.insert(out.end(), s.begin() + L, s.end());
    return out;
}

// ---- Counts ---------------------------------------------------------------------------------

Bytes Encoded(std::uint32_t v) {
    std::uint8_t b[kMaxCountBytes];
    std::size_t n = EncodeCount(v, b);
    // CountLength must predict exactly what EncodeCount writes; each expectation built on this
    // helper checks that too.
    EXPECT_EQ(n, CountLength(v));
    return Bytes(b, b + n);
}

TEST(Counts, SevenBitsPerByteLowestFirst) {
    EXPECT_EQ(Encoded(0), (Bytes{0x00}));
    EXPECT_EQ(Encoded(127), (Bytes{0x7F}));
    EXPECT_EQ(Encoded(128), (Bytes{0x80, 0x01}));
    // 300 is 2 * 128 + 44: the low seven bits 0x2C go first with the continuation bit set (0xAC),
    // then the remaining 2.
    EXPECT_EQ(Encoded(300), (Bytes{0xAC, 0x02}));
    EXPECT_EQ(Encoded(16383), (Bytes{0xFF, 0x7F}));
    EXPECT_EQ(Encoded(16384), (Bytes{0x80, 0x80, 0x01}));
    EXPECT_EQ(Encoded(0xFFFFFFFF), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
}

TEST(Counts, DecodeRoundTripAndBounds) {
    // The values sit on both sides of each step in length: 127/128, 16383/16384, 2097151/2097152
    // and 0x0FFFFFFF/0x10000000 each need one byte more on the right-hand side.
    for (std::uint32_t v : {0u, 1u, 127u, 128u, 300u, 16383u, 16384u, 2097151u, 2097152u,
                            0x0FFFFFFFu, 0x10000000u, 0xFFFFFFFFu}) {
        Bytes b = Encoded(v);
        const std::uint8_t* p = b.data();
        std::uint64_t got = 0;
        ASSERT_TRUE(DecodeCount(&p, b.data() + b.size(), &got));
        EXPECT_EQ(got, v);
        EXPECT_EQ(p, b.data() + b.size());
        // Cut short by one byte: not a count, and the position is kept.
        p = b.data();
        EXPECT_FALSE(DecodeCount(&p, b.data() + b.size() - 1, &got));
        EXPECT_EQ(p, b.data());
    }
    // A non-canonical long form of 0 is 0; more than 32 bits is "too large".
    Bytes zero{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
    const std::uint8_t* p = zero.data();
    // Starts at 1 so that the 0 expected below must have been stored by the decoder.
    std::uint64_t got = 1;
    ASSERT_TRUE(DecodeCount(&p, zero.data() + zero.size(), &got));
    EXPECT_EQ(got, 0u);
    // Four full groups give 28 one bits and 0x1F adds five more, 33 in all. The largest valid
    // count ends in 0x0F instead.
    Bytes big{0xFF, 0xFF, 0xFF, 0xFF, 0x1F};
    p = big.data();
    ASSERT_TRUE(DecodeCount(&p, big.data() + big.size(), &got));
    EXPECT_EQ(got, kCountTooLarge);
    // The only set bit is bit 42, after six groups of zeros: the decoder must notice it although
    // the low 32 bits are all 0.
    Bytes huge{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    p = huge.data();
    ASSERT_TRUE(DecodeCount(&p, huge.data() + huge.size(), &got));
    EXPECT_EQ(got, kCountTooLarge);
}

// ---- Worked examples -------------------------------------------------------------------------

TEST(Compression, RunInTheMiddle) {
    Bytes in{0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x42};
    Bytes out = Compressed(in);
    EXPECT_EQ(out, (Bytes{0x01, 0x41, 0x05, 0x01, 0x42}));
    EXPECT_EQ(Expanded(out, in.size()), in);
}

TEST(Compression, RunAtTheEndGetsFinalZeroCount) {
    Bytes in{0x41, 0x42, 0x42, 0x42, 0x42};
    bool plain = false;
    Bytes out = Compressed(in, &plain);
    // As long as the input, so the page code stores it plain, but the form is written.
    EXPECT_TRUE(plain);
    EXPECT_EQ(out, (Bytes{0x02, 0x41, 0x42, 0x03, 0x00}));
    EXPECT_EQ(Expanded(out, in.size()), in);
    // The final 0 is never read: the form without it expands the same.
    EXPECT_EQ(Expanded(Bytes{0x02, 0x41, 0x42, 0x03}, in.size()), in);
}

// The last input has three 1s at its start and three more later; runs do not add up across other
// bytes, so it stays plain as well. The empty input answers 0, its own length.
TEST(Compression, NoRunOfFourStaysPlain) {
    for (Bytes in : {Bytes{0x41, 0x41, 0x41, 0x42}, Bytes{}, Bytes{1}, Bytes{1, 1, 1},
                     Bytes{1, 1, 1, 2, 2, 2, 3, 3, 1, 1, 1, 0, 0, 0}}) {
        std::vector<std::uint8_t> out(CompressBound(in.size()));
        EXPECT_EQ(Compress(in.data(), in.size(), out.data(), out.size()), in.size());
    }
}

TEST(Compression, OnlyARun) {
    Bytes in(4, 0x20);
    Bytes out = Compressed(in);
    EXPECT_EQ(out, (Bytes{0x01, 0x20, 0x03, 0x00}));  // as long as the input: callers store plain
    // Five equal bytes are the shortest input made of one run that gains: the form takes four
    // bytes, whereas a run of four also takes four.
    Bytes five(5, 0x20);
    EXPECT_EQ(Compressed(five), (Bytes{0x01, 0x20, 0x04, 0x00}));
    EXPECT_EQ(Expanded(Bytes{0x01, 0x20, 0x04}, 5), five);
}

TEST(Compression, LeafStreamOfPart22) {
    const Bytes stream{0xC0, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x0B, 0x00, 0x09, 0x00, 0x00,
                       0x00, 0x00, 0x01, 0xF3, 0x00, 0x00, 0x00, 0x02, 0x41, 0x42};
    ASSERT_EQ(stream.size(), 21u);
    // The zeros at positions 1 to 4 and 9 to 12 become repeats of 3, while the three zeros near
    // the end stay literal. The groups take 4 + 7 + 9 = 20 bytes, one less than the input.
    const Bytes expected{0x02, 0xC0, 0x00, 0x03, 0x05, 0xC0, 0x0B, 0x00, 0x09, 0x00,
                         0x03, 0x08, 0x01, 0xF3, 0x00, 0x00, 0x00, 0x02, 0x41, 0x42};
    Bytes out = Compressed(stream);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(out.size(), 20u);
    EXPECT_EQ(Expanded(expected, 21), stream);
}

TEST(Compression, LongCountsTakeTwoBytes) {
    // 130 literal bytes without runs, then a run of 300.
    Bytes in;
    // The alternating bytes end in 2, which differs from 0x20. The first blank joins them as
    // literal number 130, leaving 300 of the 301 blanks for the repeat count.
    for (int i = 0; i < 129; ++i) in.push_back(static_cast<std::uint8_t>(i % 2 ? 1 : 2));
    in.insert(in.end(), 301, 0x20);
    Bytes out = Compressed(in);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0], 0x82);  // literal count 130 = 82 01
    EXPECT_EQ(out[1], 0x01);
    EXPECT_EQ(out[2 + 130], 0xAC);  // repeat count 300 = AC 02
    EXPECT_EQ(out[2 + 130 + 1], 0x02);
    EXPECT_EQ(out.back(), 0x00);
    EXPECT_EQ(out.size(), 2u + 130 + 2 + 1);
    EXPECT_EQ(Expanded(out, in.size()), in);
}

TEST(Compression, RepeatAfterAnEmptyLiteralGroup) {
    // Literal count 0 then a repeat: the last byte written before is repeated.
    EXPECT_EQ(Expanded(Bytes{0x01, 0x41, 0x02, 0x00, 0x03}, 6), Bytes(6, 0x41));
}

// ---- Capacity ---------------------------------------------------------------------------------

TEST(Compression, NeverWritesBeyondItsCapacity) {
    // A fixed seed makes a failing round repeatable. Mostly single bytes with an occasional run of
    // up to 40, drawn from four values, so neighbours often merge into longer runs.
    std::mt19937 rng(1607);
    for (int round = 0; round < 300; ++round) {
        Bytes in(rng() % 600);
        for (std::size_t i = 0; i < in.size();) {
            std::size_t r = 1 + (rng() % 8 == 0 ? rng() % 40 : 0);
            std::uint8_t b = static_cast<std::uint8_t>(rng() % 4);
            for (; r > 0 && i < in.size(); --r) in[i++] = b;
        }
        Bytes full(CompressBound(in.size()));
        const std::size_t n = Compress(in.data(), in.size(), full.data(), full.size());
        bool noRun = false;
        ReferenceCompress(in, &noRun);
        // The capacities around n matter most: n - 1 must be refused and n must be accepted. An
        // empty input makes n 0, hence the guard against wrapping below zero.
        for (std::size_t cap : {std::size_t{0}, n / 2, n > 0 ? n - 1 : 0, n, n + 1}) {
            // The 64 bytes behind the capacity hold a marker, so a write past `cap` shows up as a
            // changed byte and not as undefined behaviour.
            Bytes dst(cap + 64, 0xEE);
            const std::size_t m = Compress(in.data(), in.size(), dst.data(), cap);
            for (std::size_t k = cap; k < dst.size(); ++k) ASSERT_EQ(dst[k], 0xEE) << cap;
            if (cap >= n) {
                EXPECT_EQ(m, n);
                // Without a run only the answered length counts; what the destination then holds
                // is not compared.
                if (!noRun) {
                    EXPECT_TRUE(std::equal(full.begin(), full.begin() + n, dst.begin()));
                }
            } else {
                EXPECT_EQ(m, in.size());  // does not fit: store plain
            }
        }
    }
}

TEST(Compression, WorstCaseStaysWithinCompressBound) {
    // Groups of 16384+ literals each followed by a run of exactly four: each group is then one
    // byte longer than its input (three-byte literal count).
    Bytes in;
    for (int g = 0; g < 4; ++g) {
        for (int i = 0; i < 16400; ++i) in.push_back(static_cast<std::uint8_t>(i % 2));
        // The first 7 counts as a literal, so a group writes 3 + 16401 + 1 = 16405 bytes for 16404
        // of input. Four such groups and the three-byte count of the tail make the result seven
        // bytes longer than the input.
        in.insert(in.end(), 4, 7);
    }
    for (int i = 0; i < 20000; ++i) in.push_back(static_cast<std::uint8_t>(i % 3));
    Bytes out(CompressBound(in.size()));
    const std::size_t n = Compress(in.data(), in.size(), out.data(), out.size());
    EXPECT_GT(n, in.size());
    EXPECT_LE(n, CompressBound(in.size()));
    out.resize(n);
    EXPECT_EQ(Expanded(out, in.size()), in);
}

// ---- Round trips ----------------------------------------------------------------------------

Bytes RandomStream(std::mt19937& rng, std::size_t n) {
    Bytes s(n);
    std::size_t i = 0;
    while (i < n) {
        const unsigned kind = rng() % 10;
        std::size_t r;
        if (kind < 5)
            r = 1;  // single bytes
        else if (kind < 7)
            r = 2 + rng() % 3;  // runs of 2 to 4
        else if (kind < 9)
            r = 5 + rng() % 60;  // medium runs
        else
            r = 100 + rng() % 2000;  // long runs (trailing blanks, filler)
        // About a third of the stretches are blanks, and two neighbouring stretches may draw the
        // same byte and form one longer run.
        const std::uint8_t b = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0x20 : rng());
        for (; r > 0 && i < n; --r) s[i++] = b;
    }
    return s;
}

TEST(Compression, MatchesTheLiteralAlgorithmAndRoundTrips) {
    std::mt19937 rng(20);
    int compressed = 0;
    for (int round = 0; round < 2000; ++round) {
        // The first thousand rounds stay below 64 bytes, where short inputs and ends of input are
        // hit often; the rest go up to 15299.
        const std::size_t n = round < 1000 ? rng() % 64 : rng() % 15300;
        Bytes in = RandomStream(rng, n);
        bool refPlain = false, plain = false;
        Bytes ref = ReferenceCompress(in, &refPlain);
        Bytes out = Compressed(in, &plain);
        // Plain in the reference must be plain here. The reverse is not required: a form as long
        // as its input also sets `plain`, so the bytes are compared whenever the reference found a
        // run.
        if (refPlain) {
            EXPECT_TRUE(plain);
        } else {
            ASSERT_EQ(out, ref) << "round " << round;
        }
        if (!refPlain) {
            ASSERT_EQ(Expanded(ref, in.size()), in) << "round " << round;
            ++compressed;
        }
    }
    // Guards the test itself: if the generator stopped producing runs, the comparisons above would
    // pass without testing anything.
    EXPECT_GT(compressed, 1000);
}

TEST(Compression, RunsAtEveryAlignment) {
    // The run finder compares eight bytes at a time: put runs of 3, 4 and 5 at every offset.
    for (std::size_t len : {3u, 4u, 5u, 9u}) {
        for (std::size_t at = 0; at < 24; ++at) {
            Bytes in(32);
            // The background counts 1 to 32 and has no equal neighbours nor an 0xAA, so the
            // planted run is the only one. The longest, nine bytes at offset 23, ends exactly at
            // the end of the input.
            for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i + 1);
            for (std::size_t i = at; i < at + len && i < in.size(); ++i) in[i] = 0xAA;
            bool refPlain = false, plain = false;
            Bytes ref = ReferenceCompress(in, &refPlain);
            Bytes out = Compressed(in, &plain);
            if (refPlain) {
                EXPECT_TRUE(plain) << len << " at " << at;
            }
            if (!refPlain) {
                EXPECT_EQ(out, ref) << len << " at " << at;
            }
            if (!refPlain) {
                EXPECT_EQ(Expanded(ref, in.size()), in);
            }
        }
    }
}

// ---- Damage ---------------------------------------------------------------------------------

void ExpandInto(const Bytes& src, std::size_t u) {
    Bytes out(u);
    Expand(src.data(), src.size(), out.data(), out.size());
}

TEST(CompressionDamage, LiteralCountPastTheOutput) {
    EXPECT_INTERNAL_ERROR(ExpandInto(Bytes{0x05, 1, 2, 3, 4, 5}, 4), 1607);
}

TEST(CompressionDamage, LiteralCountPastTheInput) {
    // Here the output has room for five bytes but only three follow the count. The next line
    // claims 0xFFFFFFFF literals, a count that must not wrap any position arithmetic.
    EXPECT_INTERNAL_ERROR(ExpandInto(Bytes{0x05, 1, 2, 3}, 5), 1607);
    EXPECT_INTERNAL_ERROR(ExpandInto(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1}, 100), 1607);
}

TEST(CompressionDamage, RepeatCountPastTheOutput) {
    // One literal plus five repeats needs six bytes of output and there are five. The second
    // form's repeat count is 1 << 35, beyond 32 bits.
    EXPECT_INTERNAL_ERROR(ExpandInto(Bytes{0x01, 0x41, 0x05}, 5), 1607);
    EXPECT_INTERNAL_ERROR(ExpandInto(Bytes{0x01, 0x41, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 5),
                          1607);
}

TEST(CompressionDamage, CountRunsPastTheInput) {
    // An output byte is wanted but there is no count to read; next, the only byte has its
    // continuation bit set and nothing after it.
    EXPECT_INTERNAL_ERROR(ExpandInto(Bytes{}, 1), 1607);
    EXPECT_INTERNAL_ERROR(ExpandInto(Bytes{0x80}, 1), 1607);
    EXPECT_INTERNAL_ERROR(ExpandInto(Bytes{0x01, 0x41}, 3), 1607);          // repeat missing
    EXPECT_INTERNAL_ERROR(ExpandInto(Bytes{0x01, 0x41, 0x81}, 300), 1607);  // repeat cut short
    EXPECT_INTERNAL_ERROR(ExpandInto(Bytes{0x01, 0x41, 0x01}, 4), 1607);    // final count missing
}

TEST(CompressionDamage, RepeatWithNothingBefore) {
    // Literal count 0 leaves the output empty, so the repeat of 3 has no earlier byte to copy;
    // reading one would reach in front of the buffer.
    EXPECT_INTERNAL_ERROR(ExpandInto(Bytes{0x00, 0x03}, 3), 1607);
}

TEST(CompressionDamage, EmptyGroupsForeverEndAtTheInputsEnd) {
    // Zero counts add no output, so the ten bytes are never filled and a loop that waited only for
    // the output would not end by itself.
    EXPECT_INTERNAL_ERROR(ExpandInto(Bytes(1000, 0x00), 10), 1607);
}

TEST(CompressionDamage, RandomGarbageNeverEscapesItsBuffers) {
    // Under AddressSanitizer this also proves that nothing is read or written outside.
    std::mt19937 rng(99);
    int completed = 0, damaged = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes src(rng() % 40);
        // Four bytes in five are small counts from 0 to 7, which lets some inputs expand fully;
        // the others have the high bit set and produce long or cut counts.
        for (auto& b : src)
            b = static_cast<std::uint8_t>(rng() % 5 == 0 ? rng() | 0x80 : rng() % 8);
        const std::size_t u = rng() % 64;
        ::testing_support::FatalTrap trap;
        try {
            ExpandInto(src, u);
            ++completed;
        } catch (const ::testing_support::FatalReported& e) {
            // Only the one internal error is accepted; a report with another text fails the test.
            ASSERT_EQ(std::string(e.what()), ::testing_support::InternalErrorText(1607));
            ++damaged;
        }
    }
    // Both outcomes must occur, otherwise the generator covers only half of the behaviour.
    EXPECT_GT(completed, 0);
    EXPECT_GT(damaged, 0);
}

TEST(Compression, ZeroLengthExpandReadsNothing) {
    // With no output wanted, Expand must return before it reads a count, even from a null source;
    // the empty source would otherwise count as damage.
    Expand(nullptr, 0, nullptr, 0);
    std::uint8_t b = 0;
    Expand(&b, 1, nullptr, 0);
}

}  // namespace
}  // namespace tps
