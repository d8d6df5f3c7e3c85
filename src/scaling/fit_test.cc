#include "scaling/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A scale's input from subjects' rows of scores, `perObject` subjects per
// object in order: the rows as the engine keeps them and the counts it makes.
struct Scale {
  std::vector<uint8_t> answers;
  FitInput in;
};
Scale InputOf(int32_t m, const std::vector<std::vector<uint8_t>>& rows,
              const std::vector<int32_t>& perObject) {
  Scale scale;
  FitInput& in = scale.in;
  in.m = m;
  const size_t K = rows.front().size();
  for (size_t t = 0; t < K; ++t) {
    in.items.push_back(static_cast<int32_t>(t + 1));
    in.hWithin.push_back(0.3);
    in.hBetween.push_back(0.3);
  }
  for (const auto& row : rows) scale.answers.insert(scale.answers.end(), row.begin(), row.end());
  in.answers = scale.answers;
  in.width = K;
  in.objectSubjects = perObject;
  size_t first = 0;
  for (const int32_t n : perObject) {
    int64_t squares = 0;
    for (size_t j = first; j < first + static_cast<size_t>(n); ++j) {
      int64_t total = 0;
      for (const uint8_t x : rows[j]) total += x;
      squares += total * total;
    }
    in.objectTotalSquares.push_back(squares);
    for (size_t t = 0; t < K; ++t) {
      for (int32_t a = 1; a <= m; ++a) {
        int32_t reach = 0;
        for (size_t j = first; j < first + static_cast<size_t>(n); ++j) reach += rows[j][t] >= a;
        in.objectPassing.push_back(reach);
      }
    }
    first += static_cast<size_t>(n);
  }
  return scale;
}
// `count` copies of a row.
void Repeat(std::vector<std::vector<uint8_t>>& rows, int count, std::vector<uint8_t> row) {
  for (int i = 0; i < count; ++i) rows.push_back(row);
}

TEST(FitGroups, TiesStayTogetherAndTheRemainderJoinsTheLastGroup) {
  struct Case {
    std::vector<int64_t> counts;  // subjects per rest score 0, 1, ...
    int64_t minsize;
    std::vector<size_t> ends;
  };
  const Case cases[] = {
      // 0 0 1 1 1 2 3 4: place 3 holds a 1, whose last copy is at place 5;
      // three remain, enough for a group that takes them all.
      {{2, 3, 1, 1, 1}, 3, {2, 5}},
      // 0 0 0 1 1 1 2: after 0 0 0 and 1 1 1 one subject remains and joins.
      {{3, 3, 1}, 3, {1, 3}},
      // Every subject ties: one group.
      {{0, 6, 0}, 2, {2}},
      // Fewer subjects than minsize: no group.
      {{1, 1}, 3, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(RestScoreGroups(c.counts, c.minsize), c.ends);
}

TEST(FitGroups, DefaultMinsizeByTheNumberOfSubjects) {
  const std::pair<int64_t, int64_t> cases[] = {{1000, 100}, {500, 50}, {499, 99},
                                               {251, 50},   {250, 83}, {150, 50},
                                               {149, 50},   {60, 30},  {3, 1}};
  for (const auto& [n, minsize] : cases) EXPECT_EQ(DefaultMinsize(n), minsize) << n;
}

TEST(FitGroups, RestScoresRoundedHalfToEven) {
  EXPECT_EQ(RoundedTenThousandths(1, 8), 1250);
  EXPECT_EQ(RoundedTenThousandths(2, 3), 6667);
  EXPECT_EQ(RoundedTenThousandths(1, 20000), 0);  // 0.00005 -> 0.0000
  EXPECT_EQ(RoundedTenThousandths(3, 20000), 2);  // 0.00015 -> 0.0002
  EXPECT_EQ(RoundedTenThousandths(5, 20000), 2);  // 0.00025 -> 0.0002
}

TEST(FitTests, SignTestOfTheDiscordantSubjects) {
  // k = 2, n = 10: b = ((5 - 10)^2 - 100) / 120 = -0.625,
  // z = |sqrt(5.375) - sqrt(15.375)|.
  const SignTest t = SignTestOf(8, 2);
  EXPECT_NEAR(t.z, 1.6026921614656047, 1e-13);
  EXPECT_NEAR(t.p, 0.05450131747952122, 1e-12);
  EXPECT_EQ(SignTestOf(2, 8).z, t.z);  // k is the smaller count, whichever it is
}

TEST(FitParse, MinviAsAnExactDecimal) {
  EXPECT_EQ(ParseExactReal("0.03")->num, 3);
  EXPECT_EQ(ParseExactReal("0.03")->den, 100);
  EXPECT_EQ(ParseExactReal("2")->num, 2);
  EXPECT_EQ(ParseExactReal(".5")->den, 10);
  EXPECT_EQ(ParseExactReal("+0.25")->num, 25);
  EXPECT_EQ(ParseExactReal("+.5")->num, 5);
  for (const char* bad : {"", ".", "-1", "0.1x", "1e-2", "2000000", "+", "++1", "+-1", "-0"})
    EXPECT_FALSE(ParseExactReal(bad)) << bad;
}

TEST(FitParse, MinviAtMostAMillion) {
  EXPECT_EQ(ParseExactReal("1000000")->num, 1000000);
  EXPECT_EQ(ParseExactReal("1000000.000")->num, 1000000000);
  EXPECT_EQ(ParseExactReal("999999.999999999999")->num, 999999999999999999);
  for (const char* bad : {"1000000.000000000001", "1000000.5", "1000001"})
    EXPECT_FALSE(ParseExactReal(bad)) << bad;
}

// Two yes/no items, 100 objects of two subjects. Item 1's rest score is item
// 2: the groups are item 2 = 0 and item 2 = 1, 100 subjects each (minsize 66).
ScaleFit TwoItems(int passLow, int passHigh, const FitSettings& settings = {}) {
  std::vector<std::vector<uint8_t>> rows;
  Repeat(rows, passLow, {1, 0});
  Repeat(rows, 100 - passLow, {0, 0});
  Repeat(rows, passHigh, {1, 1});
  Repeat(rows, 100 - passHigh, {0, 1});
  return CheckFit(InputOf(1, rows, std::vector<int32_t>(100, 2)).in, settings);
}

TEST(FitMonotonicity, AViolationMustExceedMinviExactly) {
  // 0.53 - 0.50 is minvi itself: an active pair without a violation.
  const MonotonicityItem at = TwoItems(53, 50).monotonicityWithin[0];
  ASSERT_EQ(at.groups.size(), 2u);
  EXPECT_EQ(at.total.ac, 1);
  EXPECT_EQ(at.total.vi, 0);
  EXPECT_EQ(at.crit, 0);
  // 0.54 - 0.50: a violation of 0.04, z = |2 (sqrt(51 * 47) - sqrt(50 * 54)) / sqrt(199)|.
  const MonotonicityItem above = TwoItems(54, 50).monotonicityWithin[0];
  EXPECT_EQ(above.total.vi, 1);
  EXPECT_NEAR(above.total.maxvi, 0.04, 1e-15);
  EXPECT_NEAR(above.total.zmax, 0.42566297006188647, 1e-13);
  EXPECT_EQ(above.total.zsig, 0);
  // crit = floor(50 (0.30 - 0.3) + sqrt(1) + 100 + 100 * 0.04 + 10 sqrt(0.04) + 1000 * 0.04
  //              + 5 z + 10 sqrt(0) + 0) = floor(149.13).
  EXPECT_EQ(above.crit, 149);
  // A given minvi of 0.04 is met exactly again.
  FitSettings settings;
  settings.minvi = ExactReal{4, 100};
  EXPECT_EQ(TwoItems(54, 50, settings).monotonicityWithin[0].total.vi, 0);
}

TEST(FitMonotonicity, APairIsInactiveWhereNoDecreaseIsPossible) {
  // Nobody in the low group passes item 1: P_g = 0, the pair is not active.
  const MonotonicityItem none = TwoItems(0, 50).monotonicityWithin[0];
  EXPECT_EQ(none.total.ac, 0);
  EXPECT_TRUE(std::isnan(none.crit));
  EXPECT_TRUE(std::isnan(none.total.viPerAc));
  // Everybody in the high group passes: P_h = 1, not active either.
  EXPECT_EQ(TwoItems(50, 100).monotonicityWithin[0].total.ac, 0);
}

TEST(FitMonotonicity, TooLargeAMinsizeGivesNoGroups) {
  FitSettings settings;
  settings.minsize = 101;  // above half of the 200 subjects
  const ScaleFit fit = TwoItems(54, 50, settings);
  EXPECT_FALSE(fit.enoughSubjects);
  EXPECT_TRUE(fit.monotonicityWithin[0].groups.empty());
  EXPECT_FALSE(fit.monotonicityBetween[0].minsize);
  EXPECT_EQ(fit.monotonicityWithin[0].total.ac, 0);
}

TEST(FitOrdering, BackwardSelectionBreaksTiesByTheRemainingScale) {
  const std::vector<int32_t> items = {1, 2, 3};
  std::vector<OrderingPair> pairs(3);
  pairs[0].i = 1, pairs[0].j = 2, pairs[0].tsig = 1;  // only pair 1-2 is significant
  pairs[1].i = 1, pairs[1].j = 3;
  pairs[2].i = 2, pairs[2].j = 3;
  const auto scale = [](double without1, double without2) {
    return [=](std::span<const int32_t> rest) {
      return std::find(rest.begin(), rest.end(), 1) == rest.end() ? without1 : without2;
    };
  };
  // Items 1 and 2 have one partner each: the removal that leaves the larger H goes.
  EXPECT_EQ(BackwardSelection(items, pairs, scale(0.5, 0.4)), std::vector<int32_t>{1});
  EXPECT_EQ(BackwardSelection(items, pairs, scale(0.4, 0.5)), std::vector<int32_t>{2});
  // Exact equals: the later item.
  EXPECT_EQ(BackwardSelection(items, pairs, scale(0.4, 0.4)), std::vector<int32_t>{2});
  // Equal in exact arithmetic, apart in the last places as sums of doubles
  // formed in another order: equals within the rounding of the sums.
  const double a = (0.1 + 0.2) + 0.3, b = 0.1 + (0.2 + 0.3);
  ASSERT_GT(a, b);
  EXPECT_EQ(BackwardSelection(items, pairs, scale(a, b), 1e-12), std::vector<int32_t>{2});
  EXPECT_EQ(BackwardSelection(items, pairs, scale(b, a), 1e-12), std::vector<int32_t>{2});
  // Beyond the rounding the larger still decides.
  EXPECT_EQ(BackwardSelection(items, pairs, scale(0.6 + 1e-9, 0.6), 1e-12),
            std::vector<int32_t>{1});
  // Item 2 with two partners goes first, whatever the coefficients.
  pairs[2].tsig = 2;
  EXPECT_EQ(BackwardSelection(items, pairs, scale(0.9, 0.1)), std::vector<int32_t>{2});
}

// Object A: 10 subjects scoring 0, 1, 0 on items 1, 2, 3; objects B, C, D:
// two subjects each scoring 2, 0, 2. Within subjects the pair 1-2 (rest score
// item 3) is one group (minsize 8, 6 remain); between them minsize is
// floor(16 / 2.75) = 5, and object A alone makes the first group.
TEST(FitOrdering, ASingleObjectGroupBetweenSubjectsHasNoTest) {
  std::vector<std::vector<uint8_t>> rows;
  Repeat(rows, 10, {0, 1, 0});
  Repeat(rows, 6, {2, 0, 2});
  const ScaleFit fit = CheckFit(InputOf(2, rows, {10, 2, 2, 2}).in, {});
  EXPECT_EQ(fit.order, (std::vector<int32_t>{3, 1, 2}));  // 3 and 1 tie: the later first
  const OrderingPair* pair = nullptr;
  for (const OrderingPair& p : fit.orderingBetween.pairs) {
    if (p.i == 1 && p.j == 2) pair = &p;
  }
  ASSERT_NE(pair, nullptr);
  ASSERT_EQ(pair->groups.size(), 2u);
  EXPECT_EQ(pair->groups[0].n, 1);
  EXPECT_EQ(pair->groups[0].meanJ - pair->groups[0].meanI, 1);
  EXPECT_TRUE(std::isnan(pair->groups[0].sdI));
  EXPECT_TRUE(std::isnan(pair->groups[0].p));
  EXPECT_EQ(pair->groups[1].n, 3);
  EXPECT_EQ(pair->ac, 1);
  EXPECT_EQ(pair->vi, 1);
  EXPECT_EQ(pair->sum, 1);
  EXPECT_TRUE(std::isnan(pair->tmax));
  EXPECT_EQ(pair->tsig, 0);
  for (const OrderingPair& p : fit.orderingWithin.pairs) {
    if (p.i == 1 && p.j == 2) {
      EXPECT_EQ(p.groups.size(), 1u);
    }
  }
}

// Between subjects the pair (2, 1) (equal means over the subjects: the
// later item first) on the rest score of item 3: objects A (10 subjects), B
// and C (5 each) at rest score 0, where item 1's mean exceeds item 2's by
// 1/5 in each object (3 and 1 of 10, 1 and 0 of 5), and D at 1. The three
// differences are one, so their t is infinite, not the large finite t that
// 0.1 - 0.3 (which is not -0.2 in doubles) against the others would give.
TEST(FitOrdering, EqualDifferencesBetweenSubjectsHaveNoSpread) {
  std::vector<std::vector<uint8_t>> rows;
  Repeat(rows, 1, {1, 1, 0});  // A
  Repeat(rows, 2, {1, 0, 0});
  Repeat(rows, 7, {0, 0, 0});
  for (int object = 0; object < 2; ++object) {  // B, C
    Repeat(rows, 1, {1, 0, 0});
    Repeat(rows, 4, {0, 0, 0});
  }
  Repeat(rows, 4, {0, 1, 1});  // D
  Repeat(rows, 6, {0, 0, 1});
  const ScaleFit fit = CheckFit(InputOf(1, rows, {10, 5, 5, 10}).in, {});
  EXPECT_EQ(fit.order, (std::vector<int32_t>{3, 2, 1}));
  const OrderingPair* pair = nullptr;
  for (const OrderingPair& p : fit.orderingBetween.pairs) {
    if (p.i == 2 && p.j == 1) pair = &p;
  }
  ASSERT_NE(pair, nullptr);
  ASSERT_EQ(pair->groups.size(), 2u);
  const OrderingGroup& g = pair->groups[0];
  EXPECT_EQ(g.n, 3);
  EXPECT_TRUE(g.violation);
  EXPECT_EQ(g.t, std::numeric_limits<double>::infinity());
  EXPECT_EQ(g.p, 0);
  EXPECT_EQ(pair->tsig, 1);
}

// Two objects of two subjects: item 1 scores 0, 1 and 1, 1. MS within
// 0.25, MS between 0.25, n~ = 2: tau^2 = 0, F = 1 on (1, 2) with
// p = 1 - 1 / sqrt(3). Subjects (0, 1) against (1, 0) and (0, 1): H^T.
// 150 yes/no items, whose pairs' counts by rest score outgrow one chunk of
// the pairs' loop: every pair, of every chunk, comes once in the order by
// mean score, its groups hold every subject, and their sums are those of the
// pair's own items.
TEST(FitOrdering, EveryPairOfManyItemsCountsItsOwnSubjects) {
  const size_t K = 150, N = 100;
  std::vector<std::vector<uint8_t>> rows(N, std::vector<uint8_t>(K));
  std::vector<double> passing(K, 0);
  uint32_t seed = 12345;
  for (size_t s = 0; s < N; ++s) {
    for (size_t t = 0; t < K; ++t) {
      seed = seed * 1664525 + 1013904223;
      rows[s][t] = (seed >> 8) % K < t;  // item t + 1 passed by about t / K of them
      passing[t] += rows[s][t];
    }
  }
  const ScaleFit fit = CheckFit(InputOf(1, rows, std::vector<int32_t>(N / 2, 2)).in, {});
  ASSERT_TRUE(fit.enoughSubjects);
  const auto& pairs = fit.orderingWithin.pairs;
  ASSERT_EQ(pairs.size(), K * (K - 1) / 2);
  size_t q = 0;
  for (size_t p = 0; p < K; ++p) {
    for (size_t r = p + 1; r < K; ++r, ++q) {
      const OrderingPair& pair = pairs[q];
      ASSERT_EQ(pair.i, fit.order[p]);
      ASSERT_EQ(pair.j, fit.order[r]);
      double n = 0, passI = 0, passJ = 0;
      for (const OrderingGroup& g : pair.groups) {
        n += g.n;
        passI += g.n * g.meanI;
        passJ += g.n * g.meanJ;
      }
      ASSERT_EQ(n, N) << pair.i << " " << pair.j;
      ASSERT_NEAR(passI, passing[static_cast<size_t>(pair.i - 1)], 1e-9) << pair.i << " " << pair.j;
      ASSERT_NEAR(passJ, passing[static_cast<size_t>(pair.j - 1)], 1e-9) << pair.i << " " << pair.j;
    }
  }
}

TEST(FitIcc, OneWayAnalysisOfVariance) {
  const ScaleFit fit = CheckFit(InputOf(1, {{0, 1}, {1, 0}, {1, 1}, {1, 1}}, {2, 2}).in, {});
  const IntraclassCorrelation& c = fit.iccItems[0];
  EXPECT_DOUBLE_EQ(c.sigma2, 0.25);
  EXPECT_DOUBLE_EQ(c.tau2, 0);
  EXPECT_DOUBLE_EQ(c.icc, 0);
  EXPECT_DOUBLE_EQ(c.F, 1);
  EXPECT_EQ(c.df1, 1);
  EXPECT_EQ(c.df2, 2);
  EXPECT_NEAR(c.p, 1 - 1 / std::sqrt(3.0), 1e-13);
  // H^T: the varying subjects (0, 1) and (1, 0): covariance -1/4 against +1/4 sorted.
  EXPECT_DOUBLE_EQ(fit.orderingWithin.HT, -1);
  // One object of two subjects only: its spread within (0, 1: 0.5 on one
  // degree of freedom), no ICC.
  const ScaleFit one = CheckFit(InputOf(1, {{0, 1}, {1, 0}, {1, 1}}, {2, 1}).in, {});
  EXPECT_TRUE(std::isnan(one.iccItems[0].icc));
  EXPECT_TRUE(std::isnan(one.iccItems[0].F));
  EXPECT_EQ(one.iccItems[0].sigma2, 0.5);
  EXPECT_EQ(one.iccItems[0].df1, 0);
  EXPECT_EQ(one.iccItems[0].df2, 1);
}

// Two objects of two and three subjects who all score 4 of 5: no spread
// within or between the objects (their means 8/10 and 12/15 of the mean item
// score are one in exact arithmetic), so no ICC and no test, not the ICC of
// 1 that the rounding of the means would give.
TEST(FitIcc, EqualMeansWithoutSpreadHaveNone) {
  const std::vector<std::vector<uint8_t>> rows = {
      {0, 1, 1, 1, 1}, {0, 1, 1, 1, 1}, {0, 1, 1, 1, 1}, {1, 0, 1, 1, 1}, {0, 1, 1, 1, 1}};
  const IntraclassCorrelation c = CheckFit(InputOf(1, rows, {2, 3}).in, {}).iccScale;
  EXPECT_EQ(c.sigma2, 0);
  EXPECT_EQ(c.tau2, 0);
  EXPECT_TRUE(std::isnan(c.icc));
  EXPECT_TRUE(std::isnan(c.F));
  EXPECT_TRUE(std::isnan(c.p));
}

}  // namespace
