// The n:w and x:w:d fields.
#include "state/field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

TEST(Field, IntegersRightAlignedAndWidened) {
  EXPECT_EQ("42", IntField(42));
  EXPECT_EQ("     123", IntField(123, 8));
  EXPECT_EQ("     -45", IntField(-45, 8));
  // Eleven characters in a field of 8: the number widens the field and loses no digit.
  EXPECT_EQ("-2147483648", IntField(INT32_MIN, 8));
  EXPECT_EQ(" 7", IntField(7, 2));
}

TEST(Field, RealsFixedPointRoundedAndWidened) {
  EXPECT_EQ("  0.500", RealField(0.5, 7, 3));
  EXPECT_EQ(" -0.222", RealField(-2.0 / 9, 7, 3));
  EXPECT_EQ("  0.6667", RealField(2.0 / 3, 8, 4));
  // Eight characters in 7 columns widen the field, while -9.9990 below fills its 7 exactly.
  EXPECT_EQ("-100.000", RealField(-100, 7, 3));
  EXPECT_EQ("-9.9990", RealField(-9.999, 7, 4));
  EXPECT_EQ("1234567.000", RealField(1234567, 7, 3));
}

TEST(Field, RealsAsPrintfWritesThem) {
  // Ties of the exact binary value, values that round up to a new digit,
  // negative zero, tiny and huge numbers, infinities and NaN, against the C
  // library's own formatting.
  const double values[] = {0.125,   0.375,    2.5,    -2.5,      0.00005,     -0.00005, 0.99995,
                           9.99995, -0.0,     1e-300, -1e-300,   1e300,       -1.5e308, 123456789.5,
                           1.0 / 3, -2.0 / 3, 4.35,   0.1 + 0.2, 2147483648.0};
  // These fail ShortFixed's test that the scaled number is below 1e8, so RealField formats them by
  // its general path.
  const double special[] = {std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  std::vector<double> all(std::begin(values), std::end(values));
  all.insert(all.end(), std::begin(special), std::end(special));
  for (const double x : all) {
    // The decimals decide which values are ties: 0.125 is one at 2 decimals (12.5 units), 2.5 at
    // 0. ShortFixed declines both, and 0 decimals also covers numbers without a point.
    for (const int decimals : {0, 1, 2, 3, 4, 6}) {
      for (const int width : {0, 7, 12}) {
        // The longest text, -1.5e308 with 6 decimals, takes 317 characters. It also overflows
        // RealField's own buffer of 128, which brings in the snprintf fallback there.
        char expected[512];
        std::snprintf(expected, sizeof expected, "%*.*f", width, decimals, x);
        EXPECT_EQ(expected, RealField(x, width, decimals)) << x << " " << width << " " << decimals;
      }
    }
  }
}

TEST(Field, ManyRealsAsPrintfWritesThem) {
  // Fractions of every size the report prints, and decimal ties of them, from
  // a fixed generator.
  std::mt19937_64 generator(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int i = 0; i < 20000; ++i) {
    // The exponents run from -3 to 5, so with 6 decimals the larger numbers pass the 1e8 limit of
    // ShortFixed and the smaller ones stay below it.
    const double scale = std::pow(10.0, i % 9 - 3);
    // Every fourth number is a multiple of 0.00005, and the odd multiples lie at or next to a tie
    // at 4 decimals: 0.00015 is 1.5 units.
    const double x = i % 4 == 3 ? std::round(unit(generator) * 2e4) / 2e4 : unit(generator) * scale;
    for (const int decimals : {0, 2, 3, 4, 6}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%*.*f", 9, decimals, x);
      // Stops at the first difference, which spares a long list when one fault hits many of the
      // numbers.
      ASSERT_EQ(expected, RealField(x, 9, decimals)) << x << " " << decimals;
    }
  }
}

TEST(TextField, RightAlignedByCharactersWideningAndControlBytesAsBlanks) {
  struct Case {
    const char* text;
    int width;
    const char* shown;
  };
  // The width counts characters, not bytes: the third text has 4 bytes but 3 characters, so it
  // gets three blanks. In the fourth, two blanks pad the text and two replace the control bytes.
  for (const Case c :
       {Case{"T12", 6, "   T12"}, Case{"Smith, J.", 6, "Smith, J."},
        Case{"Zo\xC3\xAB", 6, "   Zo\xC3\xAB"}, Case{"a\r\nb", 6, "  a  b"}, Case{"", 2, "  "}}) {
    EXPECT_EQ(c.shown, TextField(c.text, c.width)) << c.text;
  }
}
