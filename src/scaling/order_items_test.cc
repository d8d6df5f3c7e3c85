// The popularity sort, the scale order options and the scalability coefficients.
#include "scaling/order_items.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_util.h"

namespace {

// Copies the values into the 1-based item tables, lets SortKeys fill `index`, then drops the
// unused entry 0. The result lists item numbers in ascending order of proportion.
std::vector<int32_t> PopularityOrder(const std::vector<double>& p) {
  ItemTable<double> keys{};
  ItemTable<int32_t> index{};
  for (size_t k = 0; k < p.size(); ++k) keys[k + 1] = p[k];
  SortKeys(keys, index, 1, static_cast<int>(p.size()));
  return std::vector<int32_t>(index.begin() + 1, index.begin() + 1 + static_cast<long>(p.size()));
}

// Item numbers start at 1, so value k goes to entry k + 1, and entry 0 and those past the last
// value stay zero.
ItemTable<double> Table(const std::vector<double>& values) {
  ItemTable<double> t{};
  for (size_t k = 0; k < values.size(); ++k) t[k + 1] = values[k];
  return t;
}

// Serves for ranks (position by item) and for orders (item by position) alike, since both are
// 1-based tables of integers.
ItemTable<int32_t> Ranks(const std::vector<int32_t>& values) {
  ItemTable<int32_t> t{};
  for (size_t k = 0; k < values.size(); ++k) t[k + 1] = values[k];
  return t;
}

// The three-item example: p = (0.5, 0.25, 0.75) with these within-subject errors.
ItemMatrix<double> ExampleErrors() {
  ItemMatrix<double> e{};
  // Entry [h][e] is set against the expected p[h] * (1 - p[e]). For [1][2] that is 0.5 * 0.75 =
  // 0.375, so H = 1 - 0.3 / 0.375 = 0.2.
  e[1][2] = 0.3, e[2][1] = 0.05, e[1][3] = 0.05, e[3][1] = 0.3, e[2][3] = 0.02, e[3][2] = 0.52;
  return e;
}

}  // namespace

TEST(SortKeys, DistinctAndTiedProbabilities) {
  const struct {
    std::vector<double> p;
    // Item numbers by ascending proportion. The tied cases pin the exact permutation the sort
    // yields, which is neither input order nor always its reverse: four equal values give 3, 4, 1,
    // 2.
    std::vector<int32_t> order;
  } cases[] = {
      {{0.9, 0.1, 0.5, 0.3, 0.7}, {2, 4, 3, 5, 1}},
      {{0.4}, {1}},
      {{0.4, 0.4}, {2, 1}},
      {{0.4, 0.4, 0.4}, {3, 2, 1}},
      {{0.4, 0.4, 0.4, 0.4}, {3, 4, 1, 2}},
      {{0.4, 0.4, 0.4, 0.4, 0.4}, {4, 5, 3, 1, 2}},
      {{0.3, 0.5, 0.3}, {3, 1, 2}},
      {{0.7, 0.2, 0.5, 0.2}, {4, 2, 3, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.order, PopularityOrder(c.p)) << c.p.size();
}

TEST(ScalabilityCoefficients, WorkedExampleUnderBothOrders) {
  const auto p = Table({0.5, 0.25, 0.75});
  // An item's coefficient pools the errors of its pairs, each taken from the lower rank to the
  // higher. Item 1 here uses [2][1] and [1][3]: 1 - (0.05 + 0.05) / (0.125 + 0.125) = 0.6.
  const auto popularity = ScalabilityCoefficients(3, p, ExampleErrors(), Ranks({2, 1, 3}));
  const double pairs[3][3] = {{1, 0.2, 0.6}, {0.6, 1, 0.68}, {0.2, 0.076, 1}};
  for (size_t k = 1; k <= 3; ++k) {
    for (size_t l = 1; l <= 3; ++l) EXPECT_NEAR(pairs[k - 1][l - 1], popularity.pair[k][l], 5e-4);
  }
  EXPECT_NEAR(0.6, popularity.item[1], 5e-4);
  EXPECT_NEAR(0.627, popularity.item[2], 5e-4);
  EXPECT_NEAR(0.627, popularity.item[3], 5e-4);
  EXPECT_NEAR(0.616, popularity.scale, 5e-4);

  // Ranking by input number turns the pair of items 1 and 2 round, so [1][2] replaces [2][1]. Item
  // 1 becomes 1 - (0.3 + 0.05) / (0.375 + 0.125) = 0.3.
  const auto input = ScalabilityCoefficients(3, p, ExampleErrors(), Ranks({1, 2, 3}));
  // Both directions of every pair are kept whatever the ranks, so only the item and scale
  // coefficients depend on the order.
  EXPECT_EQ(popularity.pair, input.pair);
  EXPECT_NEAR(0.3, input.item[1], 5e-4);
  EXPECT_NEAR(0.269, input.item[2], 5e-4);
  EXPECT_NEAR(0.627, input.item[3], 5e-4);
  EXPECT_NEAR(0.342, input.scale, 5e-4);
}

TEST(ScalabilityCoefficients, DegenerateCases) {
  // One item: nothing to compare, every coefficient is 1.
  const auto one = ScalabilityCoefficients(1, Table({0.4}), ItemMatrix<double>{}, Ranks({1}));
  EXPECT_EQ(1.0, one.item[1]);
  EXPECT_EQ(1.0, one.scale);
  EXPECT_EQ(1.0, one.pair[1][1]);
  // No expected errors where p_k = 0 or p_l = 1: those pair coefficients are exactly 1.
  ItemMatrix<double> err{};
  err[1][2] = err[2][1] = 0.3;
  // The pair in rank order expects 0 * (1 - 1) = 0 errors, so the 0.3 observed is not divided by
  // zero and the coefficient is 1.
  const auto edge = ScalabilityCoefficients(2, Table({0.0, 1.0}), err, Ranks({1, 2}));
  EXPECT_EQ(1.0, edge.pair[1][2]);
  EXPECT_EQ(1.0, edge.item[1]);
  EXPECT_EQ(1.0, edge.scale);
}

TEST(OrderItems, OptionsAndRatios) {
  ReportedState st;
  st->nItems = 3;
  st.answers().orderOption = 2;
  st->pItem = Table({0.5, 0.25, 0.75});
  st->errWithin = ExampleErrors();
  st->errBetween = ExampleErrors();
  st->errBetween[1][2] = 0.5;  // worse than expected: the between item coefficients drop below 0
  const ItemOrdering ordering = OrderItems(*st);
  const ScaleCoefficients& h = ordering.coefficients;
  EXPECT_EQ(Ranks({2, 1, 3}), ordering.scale.rank);
  EXPECT_EQ(Ranks({2, 1, 3}), ordering.scale.order);
  // Ranking the items must leave the state's proportions in input order.
  EXPECT_EQ(Table({0.5, 0.25, 0.75}), st->pItem);
  EXPECT_EQ(h.between.item[1] / h.within.item[1], h.ratio[1]);

  // A within-subject item coefficient of 0 or below gives the ratio 0.
  ReportedState neg;
  neg->nItems = 2;
  // Input order keeps the tied items at ranks 1 and 2, so the coefficients use [1][2], the entry
  // filled below.
  neg.answers().orderOption = 1;
  neg->pItem = Table({0.5, 0.5});
  neg->errWithin[1][2] = 0.5;  // expected 0.25: H = -1
  neg->errBetween[1][2] = 0.1;
  const ItemOrdering negOrdering = OrderItems(*neg);
  const ScaleCoefficients& negH = negOrdering.coefficients;
  EXPECT_EQ(Ranks({1, 2}), negOrdering.scale.rank);
  EXPECT_EQ(-1.0, negH.within.item[1]);
  EXPECT_EQ(0.0, negH.ratio[1]);

  ReportedState typed;
  typed->nItems = 3;
  typed.answers().orderOption = 3;
  // Rank and order are inverses. These differ, unlike 2, 1, 3 above, which is its own inverse, so
  // a mix-up of the two tables would show.
  typed.answers().typedRank = Ranks({3, 1, 2});  // the items at the scale positions 2, 3, 1
  const ItemOrdering typedOrdering = OrderItems(*typed);
  EXPECT_EQ(Ranks({3, 1, 2}), typedOrdering.scale.rank);
  EXPECT_EQ(Ranks({2, 3, 1}), typedOrdering.scale.order);
}
