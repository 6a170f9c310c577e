// The one number reader: what it takes, what it refuses, where it stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "util/numbers.h"

TEST(Numbers, TableOfWords) {
  struct row { const char *text; int flags; bool ok; double value; int used; } rows[] = {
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
      {"1e-400", NUM_PLAIN, true, 0, 6},    // too small: 0
      {"1e400", NUM_PLAIN, false, 0, 0},    // too large
      {"-1D999", NUM_FORTRAN_D, false, 0, 0},
      {"nan", NUM_PLAIN, false, 0, 0},
      {"NaN", NUM_FORTRAN_D, false, 0, 0},
      {"-nan", NUM_PLAIN, false, 0, 0},
      {"nan(0x1)", NUM_PLAIN, false, 0, 0},
      {"inf", NUM_PLAIN, false, 0, 0},
      {"-Infinity", NUM_FORTRAN_D, false, 0, 0},
      {"INF", NUM_PLAIN, false, 0, 0},
      {"0x1p3", NUM_PLAIN, true, 0, 1},     // only the 0 is a decimal number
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
      EXPECT_EQ(parse_number(r.text, &v, r.flags), (size_t)r.used == std::strlen(r.text));
    } else {
      EXPECT_EQ(v, -99);
      EXPECT_FALSE(parse_number(r.text, &v, r.flags));
    }
  }
  double v;
  EXPECT_EQ(read_number(nullptr, &v, NUM_PLAIN), nullptr);
}

TEST(Numbers, SeveralInARow) {
  double v[4] = {0, 0, 0, 0};
  EXPECT_EQ(read_numbers(" 1 2.5  -3e1\n", v, 3, NUM_PLAIN), 3);
  EXPECT_EQ(v[2], -30);
  EXPECT_EQ(read_numbers("1 nan 3", v, 3, NUM_PLAIN), 1);
  EXPECT_EQ(read_numbers("1 2", v, 3, NUM_PLAIN), 2);
  EXPECT_EQ(read_numbers("1.0D0 2.0D1", v, 2, NUM_FORTRAN_D), 2);
  EXPECT_EQ(v[1], 20);
}
