// Per-object accumulation and pooling against hand-worked examples.
#include "data/accumulate.h"

#include <gtest/gtest.h>

namespace {

AnalysisState* TwoItemState() {
  static AnalysisState st;
  st = AnalysisState{};
  st.nItems = 2;
  st.cutOff.fill(0);
  return &st;
}

}  // namespace

TEST(AccumulateObject, TwoSubjectsWithOppositePatterns) {
  AnalysisState& st = *TwoItemState();
  Responses r(6);
  r[1][1] = 1, r[1][2] = 0;
  r[2][1] = 0, r[2][2] = 1;
  AccumulateObject(st, 1, 2, r, 0.5);
  EXPECT_EQ(1, st.errCountWithin[1][2]);
  EXPECT_EQ(1, st.errCountWithin[2][1]);
  EXPECT_EQ(0, st.errCountWithin[1][1]);
  EXPECT_EQ(1, st.errCountBetween[1][1]);
  EXPECT_EQ(0, st.errCountBetween[1][2]);
  EXPECT_EQ(0, st.errCountBetween[2][1]);
  EXPECT_EQ(1, st.errCountBetween[2][2]);
  EXPECT_EQ(0.5, st.errWithin[1][2]);
  EXPECT_EQ(0.5, st.errWithin[2][1]);
  EXPECT_EQ(0.5, st.errBetween[1][1]);
  EXPECT_EQ(0.5, st.errBetween[2][2]);
  EXPECT_EQ(0.5, st.pItem[1]);
  EXPECT_EQ(0.5, st.pItem[2]);
  EXPECT_EQ(0.5, st.rawScore[1]);
  EXPECT_EQ(0.0, st.rawVar[1]);
}

TEST(AccumulateObject, BetweenCountsMatchTheDirectPairCount) {
  AnalysisState& st = *TwoItemState();
  st.nItems = 3;
  st.cutOff.fill(2);
  Responses r(6);
  const int32_t rows[5][3] = {{3, 1, 5}, {0, 4, 4}, {3, 3, 2}, {1, 1, 1}, {5, 5, 3}};
  for (size_t j = 0; j < 5; ++j) {
    for (size_t k = 0; k < 3; ++k) r[j + 1][k + 1] = rows[j][k];
  }
  AccumulateObject(st, 1, 5, r, 1.0 / 3);
  for (size_t k = 1; k <= 3; ++k) {
    for (size_t l = 1; l <= 3; ++l) {
      int32_t count = 0;
      for (size_t j = 1; j <= 5; ++j) {
        for (size_t m = 1; m <= 5; ++m) {
          if (j != m && r[j][k] > 2 && r[m][l] <= 2) ++count;
        }
      }
      EXPECT_EQ(count, st.errCountBetween[k][l]) << k << "," << l;
    }
  }
}

TEST(AccumulateObject, OneSubjectAddsNothingBetween) {
  AnalysisState& st = *TwoItemState();
  Responses r(6);
  r[1][1] = 1, r[1][2] = 0;
  AccumulateObject(st, 1, 1, r, 0.5);
  EXPECT_EQ(0.0, st.errBetween[1][2]);
  EXPECT_EQ(1.0, st.errWithin[1][2]);
  EXPECT_EQ(kNoRawVar, st.rawVar[1]);
  EXPECT_EQ(0.0, st.meanRawVar);
  EXPECT_EQ(0.0, st.sumPQ);
  EXPECT_EQ(1.0, st.nuHarmonic);
  EXPECT_EQ(0.5, st.meanRawScore);
}

TEST(PoolEstimates, WorkedTwoObjectExample) {
  AnalysisState& st = *TwoItemState();
  Responses a(3);
  a[1][1] = 1, a[1][2] = 1;
  a[2][1] = 1, a[2][2] = 0;
  AccumulateObject(st, 1, 2, a, 0.5);
  Responses b(2);
  AccumulateObject(st, 2, 1, b, 0.5);
  st.nObjects = 2;
  st.nMultiObjects = 1;
  PoolEstimates(st);
  EXPECT_EQ(0.75, st.rawScore[1]);
  EXPECT_EQ(0.125, st.rawVar[1]);
  EXPECT_EQ(0.5, st.pItem[1]);
  EXPECT_EQ(0.25, st.pItem[2]);
  EXPECT_EQ(0.25, st.errWithin[1][2]);
  EXPECT_EQ(0.0, st.errWithin[2][1]);
  EXPECT_EQ(0.25, st.errBetween[1][2]);
  EXPECT_EQ(0.25, st.errBetween[2][2]);
  EXPECT_EQ(0.0, st.errBetween[1][1]);
  EXPECT_EQ(0.0, st.errBetween[2][1]);
  EXPECT_DOUBLE_EQ(0.5, st.cParam);
  EXPECT_DOUBLE_EQ(0.125, st.meanRawVar);
  EXPECT_DOUBLE_EQ(3.0 / 8, st.meanRawScore);
  EXPECT_DOUBLE_EQ(9.0 / 32, st.varRawScore);
  EXPECT_DOUBLE_EQ(4.0 / 3, st.nuHarmonic);
  EXPECT_DOUBLE_EQ(5.0 / 16, st.sigma0Sq);
  EXPECT_DOUBLE_EQ(0.6, st.rho);
}

TEST(AccumulateObject, PairCountsStayExactBeyondThirtyTwoBits) {
  // 100,000 subjects, half (1, 1) and half (0, 0): n(n - 1) and the between
  // count of (1, 2), 50,000 x 50,000, both pass 2^31.
  AnalysisState& st = *TwoItemState();
  constexpr int32_t n = 100000;
  Responses r(n + 1);
  for (size_t j = 1; j <= n / 2; ++j) r[j][1] = r[j][2] = 1;
  AccumulateObject(st, 1, n, r, 0.5);
  EXPECT_EQ(2500000000, st.errCountBetween[1][2]);
  EXPECT_EQ(2500000000, st.errCountBetween[2][1]);
  EXPECT_EQ(0, st.errCountWithin[1][2]);
  EXPECT_EQ((1.0 / 9999900000.0) * 2500000000.0, st.errBetween[1][2]);
  EXPECT_EQ(0.5, st.pItem[1]);
  EXPECT_EQ(0.5, st.rawScore[1]);
  EXPECT_EQ((50000.0 - n * 0.25) / (n - 1), st.rawVar[1]);
}
