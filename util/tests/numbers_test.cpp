// The one number reader: what it takes, what it refuses, where it stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/numbers.h"

// Checks the routines that turn text into numbers and the one that writes fixed-point text. Tables
// cover the edge cases by hand, then generated inputs are compared with the C library's printf and
// strtod. The generators start from fixed seeds, so a failure can be repeated. The readers differ
// in strictness: some stop where the number ends, others demand that the whole text is a number,
// and the typed ones return a status. A refused text must leave the caller's variable as it was,
// which the tests check by presetting it.
TEST(Numbers, TableOfWords)
{
    // used counts the characters consumed, leading blanks included: "  3.25e2" uses 8. An exponent
    // without digits is given back, so "2e" is the number 2 with 1 character used.
    struct row {
        const char *text;
        int flags;
        bool ok;
        double value;
        int used;
    } rows[] = {
        {"1", NUM_PLAIN, true, 1, 1},
        {"-2.5", NUM_PLAIN, true, -2.5, 4},
        {"+.5", NUM_PLAIN, true, 0.5, 3},
        {"7.", NUM_PLAIN, true, 7, 2},
        {"  3.25e2", NUM_PLAIN, true, 325, 8},
        {"1E-3", NUM_PLAIN, true, 1e-3, 4},
        {"1.5D-03", NUM_FORTRAN_D, true, 1.5e-3, 7},
        {"2.0d+2", NUM_FORTRAN_D, true, 200, 6},
        {"1.5D-03", NUM_PLAIN, true, 1.5, 3},  // the D is not part of the number
        {"2e", NUM_PLAIN, true, 2, 1},
        {"2e+", NUM_PLAIN, true, 2, 1},
        {"4.0,5", NUM_PLAIN, true, 4, 3},
        {"1e-400", NUM_PLAIN, true, 0, 6},  // too small: 0
        {"1e400", NUM_PLAIN, false, 0, 0},  // too large
        {"-1D999", NUM_FORTRAN_D, false, 0, 0},
        {"nan", NUM_PLAIN, false, 0, 0},
        {"NaN", NUM_FORTRAN_D, false, 0, 0},
        {"-nan", NUM_PLAIN, false, 0, 0},
        {"nan(0x1)", NUM_PLAIN, false, 0, 0},
        {"inf", NUM_PLAIN, false, 0, 0},
        {"-Infinity", NUM_FORTRAN_D, false, 0, 0},
        {"INF", NUM_PLAIN, false, 0, 0},
        {"0x1p3", NUM_PLAIN, true, 0, 1},  // only the 0 is a decimal number
        {"", NUM_PLAIN, false, 0, 0},
        {"   ", NUM_PLAIN, false, 0, 0},
        {"-", NUM_PLAIN, false, 0, 0},
        {".", NUM_PLAIN, false, 0, 0},
        {"e5", NUM_PLAIN, false, 0, 0},
        {"abc", NUM_PLAIN, false, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        double v = -99;
        const char *end = read_number(r.text, &v, r.flags);
        ASSERT_EQ(end != nullptr, r.ok);
        if (r.ok) {
            EXPECT_EQ(v, r.value);
            EXPECT_EQ(end - r.text, r.used);
            // parse_number accepts a text only if the number reaches its end. "4.0,5" uses 3 of 5
            // characters, so read_number takes it and parse_number does not.
            EXPECT_EQ(parse_number(r.text, &v, r.flags), (size_t)r.used == std::strlen(r.text));
        } else {
            EXPECT_EQ(v, -99);
            EXPECT_FALSE(parse_number(r.text, &v, r.flags));
        }
    }
    double v;
    EXPECT_EQ(read_number(nullptr, &v, NUM_PLAIN), nullptr);
}

TEST(Numbers, SeveralInARow)
{
    double v[4] = {0, 0, 0, 0};
    EXPECT_EQ(read_numbers(" 1 2.5  -3e1\n", v, 3, NUM_PLAIN), 3);
    EXPECT_EQ(v[2], -30);
    // Reading stops at the first word that is refused, and the result is how many came before it;
    // the 3 after nan is not reached.
    EXPECT_EQ(read_numbers("1 nan 3", v, 3, NUM_PLAIN), 1);
    EXPECT_EQ(read_numbers("1 2", v, 3, NUM_PLAIN), 2);
    EXPECT_EQ(read_numbers("1.0D0 2.0D1", v, 2, NUM_FORTRAN_D), 2);
    EXPECT_EQ(v[1], 20);
}

// The fixed-point writer against the C library's printf, the reference for
// the text: a table of edge cases (exact ties, signed zeros, the switch to
// printf beyond 2^52, non-finite values) and many random values at every
// number of decimals.
TEST(Numbers, FixedPointTextIsPrintfs)
{
    // Exact ties go to the even digit: 2.5 with no decimals is "2", and 0.125 with two is "0.12".
    // A negative value that rounds to zero keeps its sign, so -1e-9 with two decimals is "-0.00".
    const double cases[] = {0.0,       -0.0,           0.5,       1.5,     2.5,     -2.5,          0.125,
                            0.375,     1e-9,           -1e-9,     5e-7,    -5e-7,   4.5e-6,        0.9999995,
                            1.0000005, 123456.7890125, 4.0e6,     3.99e15, 4.01e15, 1e20,          -1e300,
                            1e-300,    HUGE_VAL,       -HUGE_VAL, NAN,     2.0e-6,  999999.9999995};
    // The longest text is -1e300 with 9 decimals: a sign, 301 digits, a point and 9 more make 312
    // characters, which fits in 400.
    char mine[400], ref[400];
    for (int d = 0; d <= 9; ++d)
        for (int w : {0, 14, 32, 33})
            for (double v : cases) {
                int n = format_fixed(mine, v, d, w);
                // printf takes the width before the decimals, while format_fixed takes the
                // decimals first.
                std::snprintf(ref, sizeof ref, "%*.*f", w, d, v);
                EXPECT_STREQ(mine, ref) << "decimals " << d << " width " << w << " value " << v;
                EXPECT_EQ(n, (int)std::strlen(ref));
            }
    unsigned long long x = 88172645463325252ull;  // xorshift: the same values every run
    for (int i = 0; i < 200000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The shift keeps the upper 53 bits, as many as a double holds exactly, and the divisor is
        // 2^53, so the result stays below 1.
        const double mant = (double)(x >> 11) / 9007199254740992.0;  // [0, 1)
        // The remainder runs from 0 to 24, giving powers of ten from -12 to 12.
        const int ex = (int)(x % 25) - 12;
        const double v = ((x >> 3) & 1 ? -1 : 1) * mant * std::pow(10.0, ex);
        const int d = (int)((x >> 5) % 10), w = (int)((x >> 9) % 20);
        format_fixed(mine, v, d, w);
        std::snprintf(ref, sizeof ref, "%*.*f", w, d, v);
        // ASSERT ends the test at the first mismatch instead of printing up to 200000 of them.
        ASSERT_STREQ(mine, ref) << "decimals " << d << " width " << w << " value " << v;
    }
}

// Every decimal text is read to the double the C library's strtod makes of
// it (correctly rounded), whichever way the reader takes: printed values of
// all magnitudes, in the forms the suite's files use.
TEST(Numbers, DecimalTextsGiveStrtodsDouble)
{
    unsigned long long state = 88172645463325252ull;
    // The state is captured by reference so that each call moves the sequence on. It must not
    // start at 0, since shifts and exclusive-ors of 0 stay 0.
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    char text[64];
    for (int i = 0; i < 20000; i++) {
        // Exponents run from -100 to 99. After the factor below, which lies from -0.5 up to 0.5,
        // sizes stay within 2^98, about 3.2e29, so even "%f" needs at most 38 characters of text.
        double mag = std::ldexp(1.0, (int)(next() % 200) - 100);
        double x = ((double)(next() >> 11) / 9007199254740992.0 - 0.5) * mag;
        static const char *forms[] = {"%.17g", "%f", "%.6e", "%+.3f", "%.12E"};
        std::snprintf(text, sizeof text, forms[i % 5], x);
        // The reference is read from the printed text and not taken from x, because forms such as
        // "%+.3f" drop digits.
        double want = std::strtod(text, nullptr), got = -99;
        const char *end = read_number(text, &got, NUM_PLAIN);
        ASSERT_NE(end, nullptr) << text;
        EXPECT_EQ(*end, '\0') << text;
        EXPECT_EQ(got, want) << text;
    }
}

// What a window's field takes: one whole number within the field's range;
// anything else leaves the stored value alone.
TEST(TypedNumbers, TableOfTexts)
{
    const double lo = -VEL_MAX_COORDINATE, hi = VEL_MAX_COORDINATE;
    // A finite number beyond the limits is out of range, but one too large for a double is no
    // number at all: compare 1e308 with 1e309. Blanks around the number are accepted, while any
    // other leftover text refuses the whole entry, so "1.5x" does not become 1.5.
    struct row {
        const char *text;
        int status;
        double value;
    } rows[] = {
        {"1.25", TYPED_OK, 1.25},
        {"  -0.5 ", TYPED_OK, -0.5},
        {"+2", TYPED_OK, 2},
        {".5", TYPED_OK, 0.5},
        {"1e3", TYPED_OK, 1000},
        {"1000000", TYPED_OK, 1e6},
        {"-1e6", TYPED_OK, -1e6},
        {"1e-320", TYPED_OK, 1e-320},
        {"-0", TYPED_OK, 0},
        {"1000000.0001", TYPED_OUT_OF_RANGE, 0},
        {"-1e7", TYPED_OUT_OF_RANGE, 0},
        {"1e308", TYPED_OUT_OF_RANGE, 0},
        {"-1.7976931348623157e308", TYPED_OUT_OF_RANGE, 0},
        {"1e309", TYPED_NOT_A_NUMBER, 0},
        {"nan", TYPED_NOT_A_NUMBER, 0},
        {"-nan", TYPED_NOT_A_NUMBER, 0},
        {"NAN", TYPED_NOT_A_NUMBER, 0},
        {"inf", TYPED_NOT_A_NUMBER, 0},
        {"-Infinity", TYPED_NOT_A_NUMBER, 0},
        {"0x10", TYPED_NOT_A_NUMBER, 0},
        {"", TYPED_NOT_A_NUMBER, 0},
        {"   ", TYPED_NOT_A_NUMBER, 0},
        {"abc", TYPED_NOT_A_NUMBER, 0},
        {"1.5x", TYPED_NOT_A_NUMBER, 0},
        {"1 2", TYPED_NOT_A_NUMBER, 0},
        {"1e", TYPED_NOT_A_NUMBER, 0},
        {"1,5", TYPED_NOT_A_NUMBER, 0},
        {"-", TYPED_NOT_A_NUMBER, 0},
        {"1.5D-03", TYPED_NOT_A_NUMBER, 0},
    };
    for (const row &r : rows) {
        double v = 42;
        EXPECT_EQ(read_typed_number(r.text, lo, hi, &v), r.status) << r.text;
        if (r.status == TYPED_OK) {
            EXPECT_EQ(v, r.value) << r.text;
            // -0.0 == 0.0 is true, so the comparison above cannot see the sign; this line requires
            // that "-0" is stored as plain 0.
            EXPECT_FALSE(std::signbit(v) && v == 0) << r.text;
        } else {
            EXPECT_EQ(v, 42) << r.text;
        }
    }
    double v = 42;
    EXPECT_EQ(read_typed_number(nullptr, lo, hi, &v), TYPED_NOT_A_NUMBER);
    EXPECT_EQ(v, 42);
    // the field's own range: ends included, nothing beyond
    EXPECT_EQ(read_typed_number("180", 0, 180, &v), TYPED_OK);
    EXPECT_EQ(read_typed_number("180.0000001", 0, 180, &v), TYPED_OUT_OF_RANGE);
    EXPECT_EQ(read_typed_number("-1e-9", 0, 180, &v), TYPED_OUT_OF_RANGE);
    // The value is still the 180 of the accepted call; the two refused ones after it changed
    // nothing.
    EXPECT_EQ(v, 180);
}

TEST(TypedNumbers, CountsAreWholeNumbersInTheirRange)
{
    // A count is an optional sign and digits only, so "2.5" is refused, not rounded, and "1e308"
    // is not a number here. A row of digits too long for a long still counts as a number and is
    // reported as out of range.
    struct row {
        const char *text;
        int status;
        long value;
    } rows[] = {
        {"5", TYPED_OK, 5},
        {" +12 ", TYPED_OK, 12},
        {"1000000", TYPED_OK, 1000000},
        {"0", TYPED_OUT_OF_RANGE, 0},
        {"-3", TYPED_OUT_OF_RANGE, 0},
        {"1000001", TYPED_OUT_OF_RANGE, 0},
        {"99999999999999999999999", TYPED_OUT_OF_RANGE, 0},
        {"1e308", TYPED_NOT_A_NUMBER, 0},
        {"2.5", TYPED_NOT_A_NUMBER, 0},
        {"nan", TYPED_NOT_A_NUMBER, 0},
        {"inf", TYPED_NOT_A_NUMBER, 0},
        {"", TYPED_NOT_A_NUMBER, 0},
        {"7x", TYPED_NOT_A_NUMBER, 0},
        {"+", TYPED_NOT_A_NUMBER, 0},
    };
    for (const row &r : rows) {
        long v = 42;
        EXPECT_EQ(read_typed_count(r.text, 1, 1000000, &v), r.status) << r.text;
        EXPECT_EQ(v, r.status == TYPED_OK ? r.value : 42) << r.text;
    }
}

TEST(TypedNumbers, TheMessageNamesTheFieldAndItsRange)
{
    // The unit brings its own leading blank and may be left out. Limits are written in plain
    // digits, 1000000 and not 1e+06.
    EXPECT_EQ(typed_number_message("X", -VEL_MAX_COORDINATE, VEL_MAX_COORDINATE, " Angstrom"),
              "X must be a number from -1000000 to 1000000 Angstrom.");
    EXPECT_EQ(typed_number_message("The step", 0.5, 180), "The step must be a number from 0.5 to 180.");
}

// The leading-number fields: the number a text starts with, 0 when it starts
// with none; nan, inf and numbers beyond a double refused, as is a number
// outside the range.
TEST(TypedNumbers, LeadingNumberTable)
{
    const double lo = -1e9, hi = 1e9;
    // Unlike read_typed_number, trailing text is ignored and a text without a number is a valid 0:
    // "2^63" gives 2 and "abc" gives 0. Refusal is left for nan, inf, overflow and the range,
    // whose ends are included, so 1000000000 is accepted.
    const struct {
        const char *text;
        int status;
        double value;
    } rows[] = {{"1,5", TYPED_OK, 1},
                {"abc", TYPED_OK, 0},
                {"", TYPED_OK, 0},
                {"  -12.5x", TYPED_OK, -12.5},
                {"2^63", TYPED_OK, 2},
                {"1e", TYPED_OK, 1},
                {"1e3", TYPED_OK, 1000},
                {".5", TYPED_OK, 0.5},
                {"-", TYPED_OK, 0},
                {"e5", TYPED_OK, 0},
                {"0x10", TYPED_OK, 0},
                {"nan", TYPED_NOT_A_NUMBER, 0},
                {"-NaN", TYPED_NOT_A_NUMBER, 0},
                {" inf", TYPED_NOT_A_NUMBER, 0},
                {"+Infinity", TYPED_NOT_A_NUMBER, 0},
                {"1e400", TYPED_NOT_A_NUMBER, 0},
                {"-1e400 ", TYPED_NOT_A_NUMBER, 0},
                {"1e308", TYPED_OUT_OF_RANGE, 0},
                {"9223372036854775808", TYPED_OUT_OF_RANGE, 0},
                {"9223372036", TYPED_OUT_OF_RANGE, 0},
                {"1000000000", TYPED_OK, 1e9}};
    for (const auto &r : rows) {
        double v = 42;
        EXPECT_EQ(read_leading_number(r.text, lo, hi, &v), r.status) << r.text;
        EXPECT_EQ(v, r.status == TYPED_OK ? r.value : 42) << r.text;
    }
    double v = 42;
    // Null is treated like a text that starts with no number: the status is OK and 0 is stored
    // over the 42.
    EXPECT_EQ(read_leading_number(nullptr, lo, hi, &v), TYPED_OK);
    EXPECT_EQ(v, 0);
}

// Over many texts built from number pieces, the leading number agrees with
// strtod's reading of the longest decimal prefix (hexadecimal apart, which
// strtod reads and the suite does not).
TEST(TypedNumbers, LeadingNumberIsStrtodsOverManyTexts)
{
    // The single letters can join into nan and inf. The only piece that starts with 0 is "07", so
    // no text can begin with 0x, where strtod would read a hexadecimal number.
    const char *const pieces[] = {"",    "-",   "+", "1", "07", ".", "5", "e", "E", "-",         "3",
                                  "308", "400", "n", "a", "i",  "f", " ", ",", "x", "9999999999"};
    const int n = sizeof pieces / sizeof pieces[0];
    unsigned seed = 12345;
    for (int round = 0; round < 20000; round++) {
        std::string text;
        const int parts = 1 + round % 6;
        for (int k = 0; k < parts; k++) {
            // Unsigned arithmetic wraps without error, which this generator relies on. The index
            // comes from the upper bits because the low bits of such a sequence repeat after few
            // steps.
            seed = seed * 1103515245u + 12345u;
            text += pieces[(seed >> 16) % n];
        }
        char *end = nullptr;
        const double x = std::strtod(text.c_str(), &end);
        // strtod leaves end at the start of the text when it converts nothing, which tells "no
        // number" from a number that is 0.
        const bool none = end == text.c_str();
        double v = 42;
        const int status = read_leading_number(text.c_str(), -1e300, 1e300, &v);
        if (none) {
            EXPECT_EQ(status, TYPED_OK) << text;
            EXPECT_EQ(v, 0) << text;
        } else if (!std::isfinite(x) || std::fabs(x) > 1e300) {
            // Either refusal will do: nan, inf and overflow are no numbers, while a finite value
            // such as 1e308 is beyond the 1e300 limit.
            EXPECT_NE(status, TYPED_OK) << text;
            EXPECT_EQ(v, 42) << text;
        } else {
            EXPECT_EQ(status, TYPED_OK) << text;
            EXPECT_EQ(v, x) << text;
        }
    }
}
