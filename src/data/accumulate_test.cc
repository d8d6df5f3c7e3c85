// Per-object accumulation and pooling against hand-worked examples.
#include "data/accumulate.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_util.h"

namespace {

using Rows = std::vector<std::vector<int32_t>>;  // raw responses of each subject, by item

// The subjects `rows`, dichotomised with the cut-off points of `st`.
ObjectResponses Object(const AnalysisState& st, const Rows& rows) {
  ObjectResponses object;
  object.Reset(st.nItems);
  for (const auto& r : rows) {
    ItemTable<int32_t> row;
    row.fill(99);  // above every cut-off point: items beyond K must not count
    for (size_t k = 0; k < r.size(); ++k) row[k + 1] = r[k];
    object.AddSubject(row, st.setUp.cutOff);
  }
  return object;
}

HeldState* TwoItemState() {
  static std::unique_ptr<HeldState> held;
  held = std::make_unique<HeldState>();
  HeldState& st = *held;
  st.nItems = 2;
  st.answers.cutOff.fill(0);
  return &st;
}

}  // namespace

TEST(AccumulateObject, TwoSubjectsWithOppositePatterns) {
  HeldState& st = *TwoItemState();
  AccumulateObject(st, 1, Object(st, {{1, 0}, {0, 1}}), 0.5);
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
  HeldState& st = *TwoItemState();
  st.nItems = 3;
  st.answers.cutOff.fill(2);
  const Rows r = {{3, 1, 5}, {0, 4, 4}, {3, 3, 2}, {1, 1, 1}, {5, 5, 3}};
  AccumulateObject(st, 1, Object(st, r), 1.0 / 3);
  for (size_t k = 0; k < 3; ++k) {
    for (size_t l = 0; l < 3; ++l) {
      int64_t count = 0;
      for (size_t j = 0; j < 5; ++j) {
        for (size_t m = 0; m < 5; ++m) {
          if (j != m && r[j][k] > 2 && r[m][l] <= 2) ++count;
        }
      }
      EXPECT_EQ(count, st.errCountBetween[k + 1][l + 1]) << k + 1 << "," << l + 1;
    }
  }
}

TEST(AccumulateObject, OneSubjectAddsNothingBetween) {
  HeldState& st = *TwoItemState();
  AccumulateObject(st, 1, Object(st, {{1, 0}}), 0.5);
  EXPECT_EQ(0.0, st.errBetween[1][2]);
  EXPECT_EQ(1.0, st.errWithin[1][2]);
  EXPECT_EQ(kNoRawVar, st.rawVar[1]);
  EXPECT_EQ(0.0, st.scoreSums.variance);
  EXPECT_EQ(0.0, st.scoreSums.pq);
  EXPECT_EQ(1.0, st.scoreSums.inverseSubjects);
  EXPECT_EQ(0.5, st.scoreSums.score);
}

// Objects with a single subject inform the item probabilities and the
// within-subject errors, but leave the between-subject errors as they are.
TEST(PoolEstimates, SingleSubjectObjectsLeaveTheBetweenErrorsAlone) {
  const std::vector<Rows> paired = {{{1, 1}, {1, 0}, {0, 0}}, {{0, 1}, {1, 0}}, {{1, 1}, {0, 1}}};
  const std::vector<Rows> singles = {{{1, 0}}, {{0, 0}}, {{1, 0}}, {{0, 1}}};
  const auto pool = [](const std::vector<Rows>& objects) {
    HeldState& st = *TwoItemState();
    int32_t i = 0;
    for (const Rows& rows : objects) {
      AccumulateObject(st, ++i, Object(st, rows), 0.5);
      st.nMultiObjects += rows.size() > 1;
    }
    st.nObjects = i;
    PoolEstimates(st);
    struct {
      ItemMatrix<double> errBetween;
      ItemTable<double> pItem;
    } pooled{st.errBetween, st.pItem};
    return pooled;
  };
  std::vector<Rows> mixed = {paired[0], singles[0], singles[1], paired[1]};
  mixed.insert(mixed.end(), {singles[2], paired[2], singles[3]});
  const auto with = pool(mixed);
  const auto without = pool(paired);
  for (size_t k = 1; k <= 2; ++k) {
    for (size_t l = 1; l <= 2; ++l) EXPECT_EQ(without.errBetween[k][l], with.errBetween[k][l]);
  }
  // Of object A's six ordered pairs of subjects, (1, 1)-(1, 0), (1, 1)-(0, 0)
  // and (1, 0)-(0, 0) are positive on 1, then negative on 2; B and C have
  // none: a mean over the three objects with a pair of subjects.
  EXPECT_DOUBLE_EQ((3.0 / 6 + 0 + 0) / 3, with.errBetween[1][2]);
  // The single subjects (1, 0), (0, 0), (1, 0), (0, 1) do count in pItem.
  EXPECT_DOUBLE_EQ((2.0 / 3 + 1.0 / 2 + 1.0 / 2 + 1 + 0 + 1 + 0) / 7, with.pItem[1]);
  EXPECT_NE(without.pItem[1], with.pItem[1]);
}

TEST(PoolEstimates, WorkedTwoObjectExample) {
  HeldState& st = *TwoItemState();
  AccumulateObject(st, 1, Object(st, {{1, 1}, {1, 0}}), 0.5);
  AccumulateObject(st, 2, Object(st, {{0, 0}}), 0.5);
  st.nObjects = 2;
  st.nMultiObjects = 1;
  const PooledEstimates pooled = PoolEstimates(st);
  EXPECT_EQ(0.75, st.rawScore[1]);
  EXPECT_EQ(0.125, st.rawVar[1]);
  EXPECT_EQ(0.5, st.pItem[1]);
  EXPECT_EQ(0.25, st.pItem[2]);
  EXPECT_EQ(0.25, st.errWithin[1][2]);
  EXPECT_EQ(0.0, st.errWithin[2][1]);
  // Object B has a single subject: the between-subject errors are object A's.
  EXPECT_EQ(0.5, st.errBetween[1][2]);
  EXPECT_EQ(0.5, st.errBetween[2][2]);
  EXPECT_EQ(0.0, st.errBetween[1][1]);
  EXPECT_EQ(0.0, st.errBetween[2][1]);
  EXPECT_DOUBLE_EQ(0.5, pooled.cParam);
  EXPECT_DOUBLE_EQ(0.125, pooled.meanRawVar);
  EXPECT_DOUBLE_EQ(3.0 / 8, pooled.meanRawScore);
  EXPECT_DOUBLE_EQ(9.0 / 32, pooled.varRawScore);
  EXPECT_DOUBLE_EQ(4.0 / 3, pooled.nuHarmonic);
  EXPECT_DOUBLE_EQ(5.0 / 16, pooled.sigma0Sq);
  EXPECT_DOUBLE_EQ(0.6, pooled.rho);
}

TEST(AccumulateObject, PairCountsStayExactBeyondThirtyTwoBits) {
  // 100,000 subjects, half (1, 1) and half (0, 0): n(n - 1) and the between
  // count of (1, 2), 50,000 x 50,000, both pass 2^31.
  HeldState& st = *TwoItemState();
  constexpr int32_t n = 100000;
  ObjectResponses object;
  object.Reset(2);
  const ItemTable<int32_t> yes = {0, 1, 1};
  const ItemTable<int32_t> no{};
  for (int32_t j = 0; j < n; ++j) object.AddSubject(j < n / 2 ? yes : no, st.setUp.cutOff);
  AccumulateObject(st, 1, object, 0.5);
  EXPECT_EQ(2500000000, st.errCountBetween[1][2]);
  EXPECT_EQ(2500000000, st.errCountBetween[2][1]);
  EXPECT_EQ(0, st.errCountWithin[1][2]);
  EXPECT_EQ((1.0 / 9999900000.0) * 2500000000.0, st.errBetween[1][2]);
  EXPECT_EQ(0.5, st.pItem[1]);
  EXPECT_EQ(0.5, st.rawScore[1]);
  EXPECT_EQ((50000.0 - n * 0.25) / (n - 1), st.rawVar[1]);
}

TEST(ObjectResponses, CountsAcrossBlocksOfSixtyFourSubjects) {
  // 150 subjects on 3 items, cut-off point 2: subject j answers j % 5 on item
  // 1, j % 3 + 1 on item 2 and 3 on item 3 when j is even, else 0.
  HeldState st;
  st.nItems = 3;
  st.answers.cutOff.fill(2);
  Rows rows;
  for (int32_t j = 0; j < 150; ++j) rows.push_back({j % 5, j % 3 + 1, j % 2 ? 0 : 3});
  const ObjectResponses object = Object(st, rows);
  ASSERT_EQ(150, object.size());
  ItemTable<int32_t> positive{};
  ItemMatrix<int32_t> both{};
  for (size_t j = 0; j < rows.size(); ++j) {
    int32_t score = 0;
    for (size_t k = 0; k < 3; ++k) {
      if (rows[j][k] <= 2) continue;
      ++score;
      ++positive[k + 1];
      for (size_t l = k; l < 3; ++l) both[k + 1][l + 1] += rows[j][l] > 2;
    }
    EXPECT_EQ(score, object.Score(j)) << j;
  }
  ItemTable<int32_t> countedPositive;
  ItemMatrix<int32_t> countedBoth;
  object.CountPositive(countedPositive, countedBoth);
  EXPECT_EQ(positive, countedPositive);
  EXPECT_EQ(both, countedBoth);
  EXPECT_EQ(60, positive[1]);  // j % 5 is 3 or 4
  EXPECT_EQ(50, positive[2]);  // j % 3 is 2
  EXPECT_EQ(75, positive[3]);
  EXPECT_EQ(30, both[1][3]);
}

TEST(BitCount, CountsEveryBit) {
  const uint64_t values[] = {0,
                             1,
                             uint64_t{1} << 63,
                             ~uint64_t{0},
                             0x5555555555555555,
                             0x8000000000000001,
                             0x0123456789ABCDEF,
                             0xFFFFFFFF00000000,
                             0x00000000000FFFFF};
  for (const uint64_t x : values) {
    int32_t bits = 0;
    for (int b = 0; b < 64; ++b) bits += static_cast<int32_t>(x >> b & 1);
    EXPECT_EQ(bits, BitCount(x)) << std::hex << x;
  }
}

// Every subject scores 1 of 3 items: a raw score of 1/3, which no double
// holds exactly, so the variances computed from sums of squares are rounding
// noise unless the equal scores are seen. In exact arithmetic every variance
// is 0, and with it rho (0 over 0 is 0).
TEST(PoolEstimates, SubjectsOfOneScoreHaveNoVariance) {
  HeldState& st = *TwoItemState();
  st.nItems = 3;
  const std::vector<Rows> objects = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {0, 1, 0}},
      {{0, 0, 1}},
      {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  int32_t i = 0;
  for (const Rows& rows : objects) {
    AccumulateObject(st, ++i, Object(st, rows), 1.0 / 3);
    st.nMultiObjects += rows.size() > 1;
  }
  st.nObjects = i;
  const PooledEstimates pooled = PoolEstimates(st);
  for (int32_t obj = 1; obj <= i; ++obj) {
    if (objects[static_cast<size_t>(obj - 1)].size() > 1) {
      EXPECT_EQ(0.0, st.rawVar[static_cast<size_t>(obj)]);
    }
  }
  EXPECT_EQ(0.0, pooled.varRawScore);
  EXPECT_EQ(0.0, pooled.meanRawVar);
  EXPECT_EQ(0.0, pooled.sigma0Sq);
  EXPECT_EQ(0.0, pooled.rho);
}

// The pair counts of subjects whose answers take one to three words, over
// random masks, against a naive count item by item; blocks of 64 subjects
// and a partial block, and item counts on both sides of each 32-item half.
TEST(ObjectResponses, CountsPairsOverSeveralWords) {
  uint64_t state = 0x9E3779B97F4A7C15;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (const int32_t K : {1, 31, 33, 63, 64, 65, 96, 127, 128, 129, 150, 192}) {
    const size_t words = MaskWords(K);
    ObjectResponses object;
    object.Reset(K);
    const size_t n = 64 * 2 + 37;
    std::vector<std::vector<bool>> yes(n, std::vector<bool>(static_cast<size_t>(K) + 1));
    for (size_t j = 0; j < n; ++j) {
      ItemMask* mask = object.NewSubject();
      for (size_t k = 1; k <= static_cast<size_t>(K); ++k) {
        if (next() % 3 != 0) continue;
        yes[j][k] = true;
        mask[(k - 1) / 64] |= ItemMask{1} << ((k - 1) % 64);
      }
    }
    ASSERT_EQ(static_cast<int32_t>(n), object.size());
    ASSERT_EQ(words, object.words());
    auto positive = ItemTable<int32_t>::ForItems(K);
    auto both = ItemMatrix<int32_t>::ForItems(K);
    object.CountPositive(positive, both);
    for (size_t k = 1; k <= static_cast<size_t>(K); ++k) {
      int32_t count = 0;
      for (size_t j = 0; j < n; ++j) count += yes[j][k];
      ASSERT_EQ(count, positive[k]) << K << " items, item " << k;
      for (size_t l = k; l <= static_cast<size_t>(K); ++l) {
        int32_t pair = 0;
        for (size_t j = 0; j < n; ++j) pair += yes[j][k] && yes[j][l];
        ASSERT_EQ(pair, both[k][l]) << K << " items, pair " << k << ", " << l;
      }
    }
    for (size_t j = 0; j < n; ++j) {
      int32_t score = 0;
      for (size_t k = 1; k <= static_cast<size_t>(K); ++k) {
        score += yes[j][k];
        ASSERT_EQ(yes[j][k], object.Scores(j, k));
      }
      ASSERT_EQ(score, object.Score(j));
    }
  }
}
