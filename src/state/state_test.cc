// The numeric guards and the integer syntax.
#include <gtest/gtest.h>

#include "state/guards.h"
#include "state/integer.h"

TEST(Guards, SafeDivide) {
  EXPECT_EQ(0.0, SafeDivide(1, 0));
  EXPECT_EQ(0.0, SafeDivide(1, -2));
  EXPECT_EQ(0.0, SafeDivide(1, 1e-20));
  EXPECT_EQ(2.0, SafeDivide(1, 0.5));
  EXPECT_EQ(-1.5, SafeDivide(-3, 2));
}

TEST(Guards, SafeSqrtAndLarger) {
  EXPECT_EQ(2.0, SafeSqrt(4));
  EXPECT_EQ(0.0, SafeSqrt(1e-20));
  EXPECT_EQ(0.0, SafeSqrt(0));
  EXPECT_EQ(0.0, SafeSqrt(-4));
  EXPECT_EQ(3.0, Larger(2, 3));
  EXPECT_EQ(3.0, Larger(3, 2));
  EXPECT_EQ(-1.0, Larger(-1, -1));
}

TEST(Integer, AcceptsDecimalAndHexadecimalWithinRange) {
  const struct {
    const char* entry;
    int32_t value;
  } cases[] = {{"0", 0},
               {"+7", 7},
               {"-45", -45},
               {"007", 7},
               {"2147483647", INT32_MAX},
               {"-2147483648", INT32_MIN},
               {"$1F", 31},
               {"$ff", 255},
               {"-$10", -16},
               {"+$7FFFFFFF", INT32_MAX},
               {"-$80000000", INT32_MIN}};
  for (const auto& c : cases) {
    const auto value = ParseInteger(c.entry);
    ASSERT_TRUE(value.has_value()) << c.entry;
    EXPECT_EQ(c.value, *value) << c.entry;
  }
}

TEST(Integer, RejectsEverythingElse) {
  for (const char* entry :
       {"", "-", "+", "$", "-$", "1.5", "1e3", "12abc", "$G", "0x10", "--1", "+-1", "$-1",
        "2147483648", "-2147483649", "$80000000", "-$80000001", "99999999999999999999", "１"}) {
    EXPECT_FALSE(ParseInteger(entry).has_value()) << entry;
  }
}

TEST(Integer, ShowEntryQuotesAndCuts) {
  EXPECT_EQ("\"abc\"", ShowEntry("abc"));
  EXPECT_EQ("\"a\\x00b\\xFF\"", ShowEntry(std::string_view("a\0b\xff", 4)));
  EXPECT_EQ("\"" + std::string(40, 'x') + "\"...", ShowEntry(std::string(41, 'x')));
}
