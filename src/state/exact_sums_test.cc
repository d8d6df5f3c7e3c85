// The exponent of a number's lowest bit and the bound under which sums of
// such multiples are exact, against numbers written out in binary.
#include "state/exact_sums.h"

#include <gtest/gtest.h>

#include <climits>

TEST(ExactSums, LowestBitOfNumbers) {
  const struct {
    double x;
    int lowest;
  } cases[] = {{1, 0},         {-1, 0},    {0.5, -1},      {0.75, -2},
               {3, 0},         {6, 1},     {1024, 10},     {0x1p-1074, -1074},
               {1.0 / 3, -54}, {0.1, -55}, {0x1.8p60, 59}, {0, INT_MAX}};
  for (const auto& c : cases) EXPECT_EQ(c.lowest, LowestBit(c.x)) << c.x;
}

TEST(ExactSums, SumsAreExactBelowTheBound) {
  // Sums of multiples of 1/2 are exact below 2^52 in magnitude, of 1 below
  // 2^53; the bound keeps a bit of room.
  EXPECT_TRUE(AddsExactly(0x1p50, -1));
  EXPECT_FALSE(AddsExactly(0x1p52, -1));
  EXPECT_TRUE(AddsExactly(0x1p51, 0));
  EXPECT_FALSE(AddsExactly(0x1p53, 0));
  EXPECT_TRUE(AddsExactly(0, -60));
  EXPECT_FALSE(AddsExactly(1, -60));
}
