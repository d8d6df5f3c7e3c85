// The n:w and x:w:d fields.
#include "report/field.h"

#include <gtest/gtest.h>

// Pins the exact text of both kinds of field, including padding, rounding and numbers wider than
// their field.
TEST(Field, IntegersRightAlignedAndWidened) {
  EXPECT_EQ("42", IntField(42));
  EXPECT_EQ("     123", IntField(123, 8));
  EXPECT_EQ("     -45", IntField(-45, 8));
  EXPECT_EQ("-2147483648", IntField(INT32_MIN, 8));
  EXPECT_EQ(" 7", IntField(7, 2));
}

TEST(Field, RealsFixedPointRoundedAndWidened) {
  EXPECT_EQ("  0.500", RealField(0.5, 7, 3));
  EXPECT_EQ(" -0.222", RealField(-2.0 / 9, 7, 3));
  EXPECT_EQ("  0.6667", RealField(2.0 / 3, 8, 4));
  // Eight characters for seven columns: the field widens and no digit is lost.
  EXPECT_EQ("-100.000", RealField(-100, 7, 3));
  EXPECT_EQ("-9.9990", RealField(-9.999, 7, 4));
  EXPECT_EQ("1234567.000", RealField(1234567, 7, 3));
}
