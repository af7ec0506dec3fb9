// Tests of decimal arithmetic: exact sums, products and quotients to 31 digits, the fraction
// dropped toward zero, overflow and division by zero, and the report's percentage.
#include "runtime/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

using rt::Decimal;

// Reads an operand that the test takes to be valid. A refused text is reported, and zero stands in
// for it, so the test goes on without reading an empty optional.
Decimal D(const char* text) {
    std::optional<Decimal> d = Decimal::Parse(text);
    EXPECT_TRUE(d.has_value()) << text;
    return d.value_or(Decimal());
}

// Turns a missing result into "none", so one text column in a case table can hold both values and
// refusals.
std::string S(const std::optional<Decimal>& d) {
    return d ? d->ToString() : "none";
}

TEST(DecimalTest, ReadsAndWritesPlainDecimals) {
    struct Case {
        const char* text;
        const char* shown;  // "none" when refused
    };
    // The limit of 31 digits acts differently on each side of the point: a 32nd whole digit
    // refuses the text, while surplus fraction digits are cut off without rounding. With 30 whole
    // digits one fraction digit is left, so ".99" becomes ".9". The fraction holds at most 30
    // digits, even when the whole part is 0.
    const Case cases[] = {
        {"0", "0"},
        {"-0", "0"},
        {"007", "7"},
        {"12.50", "12.5"},
        {" -12.345 ", "-12.345"},
        {"+3", "3"},
        {".5", "0.5"},
        {"5.", "5"},
        {"0.000001", "0.000001"},
        {"1234567890123456789012345678901", "1234567890123456789012345678901"},  // 31 digits
        {"12345678901234567890123456789012", "none"},                            // 32
        {"123456789012345678901234567890.99", "123456789012345678901234567890.9"},
        {"0.1234567890123456789012345678901234", "0.123456789012345678901234567890"},
        {"", "none"},
        {"-", "none"},
        {".", "none"},
        {"1.2.3", "none"},
        {"1e5", "none"},
        {"12 3", "none"},
        {"0x10", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<Decimal> d = Decimal::Parse(c.text);
        // Trailing fraction zeros are not shown.
        std::string expected = c.shown;
        // Only a text with a point may lose zeros. Without this condition "0" would be emptied and
        // back() would then be called on an empty string.
        if (expected.find('.') != std::string::npos) {
            while (expected.back() == '0') expected.pop_back();
        }
        EXPECT_EQ(S(d), expected);
    }
    EXPECT_EQ(Decimal::FromInteger(0).ToString(), "0");
    EXPECT_EQ(Decimal::FromInteger(-250).ToString(), "-250");
    // The magnitude of this value is one more than the largest int64, so it cannot be negated
    // within 64 bits on the way to the text.
    EXPECT_EQ(Decimal::FromInteger(std::numeric_limits<std::int64_t>::min()).ToString(),
              "-9223372036854775808");
}

TEST(DecimalTest, ArithmeticIsExact) {
    struct Case {
        const char* a;
        char op;
        const char* b;
        const char* result;
    };
    // A result needing more than 31 whole digits is "none", while a long fraction is only cut. 16
    // digits times 10^15 fill exactly 31 digits and pass; 17 digits times the same factor need 32
    // and fail. 10^30 / 0.01 is 10^32, which has 33 digits. -2 / 3 ends in 6, not 7, because
    // cutting goes toward zero for negative values too.
    const Case cases[] = {
        {"0.1", '+', "0.2", "0.3"},
        {"1.005", '+', "-1.005", "0"},
        {"-2.5", '+', "1", "-1.5"},
        {"1", '-', "0.999", "0.001"},
        {"-3", '-', "-5", "2"},
        {"9999999999999999999999999999999", '+', "1", "none"},  // 32 digits
        {"-9999999999999999999999999999999", '-', "1", "none"},
        {"1.5", '*', "1.5", "2.25"},
        {"-0.1", '*', "0.1", "-0.01"},
        {"0", '*', "-5", "0"},
        {"1234567890123456", '*', "1000000000000000", "1234567890123456000000000000000"},
        {"12345678901234567", '*', "1000000000000000", "none"},
        // The product's fraction is cut to 31 digits, toward zero.
        {"1.11111111111111111111", '*', "1.11111111111111111111",
         "1.234567901234567901232098765432"},
        {"1", '/', "3", "0.333333333333333333333333333333"},
        {"2", '/', "3", "0.666666666666666666666666666666"},
        {"-2", '/', "3", "-0.666666666666666666666666666666"},
        {"10", '/', "4", "2.5"},
        {"1", '/', "8", "0.125"},
        {"100", '/', "0.25", "400"},
        {"0.001", '/', "1000", "0.000001"},
        {"22", '/', "7", "3.142857142857142857142857142857"},
        {"1", '/', "0", "none"},
        {"0", '/', "0", "none"},
        {"1000000000000000000000000000000", '/', "0.01", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.op + " " + c.b);
        const Decimal a = D(c.a), b = D(c.b);
        // Each operation returns an optional, so overflow and division by zero arrive here as an
        // empty value and S shows them as "none".
        std::optional<Decimal> r;
        switch (c.op) {
            case '+':
                r = a.Plus(b);
                break;
            case '-':
                r = a.Minus(b);
                break;
            case '*':
                r = a.Times(b);
                break;
            case '/':
                r = a.DividedBy(b);
                break;
        }
        EXPECT_EQ(S(r), c.result);
    }
}

TEST(DecimalTest, WholeNumberDropsTheFraction) {
    struct Case {
        const char* text;
        std::int64_t whole;
    };
    // The fraction is cut toward zero, so -2.9 gives -2 and not -3. A value beyond 64 bits is held
    // at the nearest limit: 9223372036854775808 is one above the maximum and gives the maximum,
    // while its negative is the minimum itself and needs no clamping.
    const Case cases[] = {
        {"2.9", 2},
        {"-2.9", -2},
        {"0.999999999999999999999999999999", 0},
        {"100", 100},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"1234567890123456789012345678901", std::numeric_limits<std::int64_t>::max()},
        {"-1234567890123456789012345678901", std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(D(c.text).WholeNumber(), c.whole);
    }
}

TEST(DecimalTest, Compares) {
    EXPECT_LT(D("-1"), D("0"));
    EXPECT_LT(D("0.25"), D("0.3"));
    // Of two negatives the one with the larger magnitude is the smaller. Comparing the digits
    // without the sign would reverse this.
    EXPECT_LT(D("-0.3"), D("-0.25"));
    EXPECT_EQ(D("2.50"), D("2.5"));
    EXPECT_GT(D("10"), D("9.999"));
    // Zero has no sign of its own: "-0" equals the default value.
    EXPECT_EQ(D("-0"), Decimal());
}

// The report's percentage: the whole part of records read / total × 100.
std::int64_t Percent(std::int64_t read, std::int64_t total) {
    // Divides before multiplying, and the cut quotient does no harm: a whole percentage k means a
    // share of k/100, which ends after two places and is exact. For 2 of 3 the share 0.666...
    // times 100 is 66.6..., which gives 66. The total must not be 0, since the division would then
    // have no result.
    std::optional<Decimal> share =
        Decimal::FromInteger(read).DividedBy(Decimal::FromInteger(total));
    EXPECT_TRUE(share.has_value());
    std::optional<Decimal> percent = share->Times(Decimal::FromInteger(100));
    EXPECT_TRUE(percent.has_value());
    return percent->WholeNumber();
}

TEST(DecimalTest, ReportPercentage) {
    EXPECT_EQ(Percent(1, 3), 33);
    EXPECT_EQ(Percent(2, 3), 66);
    EXPECT_EQ(Percent(3, 3), 100);
    EXPECT_EQ(Percent(7, 700), 1);
    EXPECT_EQ(Percent(699, 700), 99);
    // Every count of up to 300 records agrees with the exact integer quotient.
    for (std::int64_t total = 1; total <= 300; ++total) {
        // Includes read = 0 and read = total, so 0 and 100 percent are compared for each total.
        for (std::int64_t read = 0; read <= total; ++read) {
            ASSERT_EQ(Percent(read, total), read * 100 / total) << read << " of " << total;
        }
    }
}

}  // namespace
