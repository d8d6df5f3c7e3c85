// The selection procedure on pools whose pair sums are set by hand; every
// expected scale is worked out from the rules of the procedure, the critical
// values from an independent normal quantile (Python's statistics.NormalDist).
#include "scaling/select_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A pool of items: each pair has a within H and an expected sum E (F follows),
// every set of pairs the same standard error; a set whose E is 0 has none.
struct Pool {
  explicit Pool(int32_t items, double error = 0.05) : K(items), se(error) {}
  int32_t K;
  double se;
  std::map<std::pair<int32_t, int32_t>, std::pair<double, double>> pairs;  // (a < b): H, E

  Pool& Pair(int32_t a, int32_t b, double h, double e = 1) {
    pairs[{std::min(a, b), std::max(a, b)}] = {h, e};
    return *this;
  }
  // Every pair not set otherwise.
  Pool& All(double h) {
    for (int32_t a = 1; a <= K; ++a) {
      for (int32_t b = a + 1; b <= K; ++b) Pair(a, b, h);
    }
    return *this;
  }
  PairSetEstimates operator()(std::span<const ItemPair> set) const {
    double F = 0, E = 0;
    for (const auto [a, b] : set) {
      const auto [h, e] = pairs.at({std::min(a, b), std::max(a, b)});
      F += (1 - h) * e;
      E += e;
    }
    PairSetEstimates out;
    out.within.value = E > 0 ? 1 - F / E : 1;
    out.within.exists = E > 0;
    out.within.se = se;
    return out;
  }
};

// The pool as the selection sees it; growing sets are kept as lists of pairs.
class PoolSource : public PairSetSource {
 public:
  explicit PoolSource(const Pool& pool) : pool_(pool) {}
  std::vector<PairSetEstimates> Estimates(std::span<const std::vector<ItemPair>> sets) override {
    std::vector<PairSetEstimates> out;
    for (const std::vector<ItemPair>& set : sets) out.push_back(pool_(set));
    return out;
  }
  double Within(std::span<const ItemPair> pairs) override { return pool_(pairs).within.value; }
  void Restart(size_t sets) override { sets_.assign(sets, {}); }
  void Extend(size_t set, ItemPair pair) override { sets_.at(set).push_back(pair); }
  PairSetEstimates Current(size_t set) override { return pool_(sets_.at(set)); }

 private:
  const Pool& pool_;
  std::vector<std::vector<ItemPair>> sets_;
};

Selection Select(const Pool& pool, SelectionSettings settings = {}) {
  PoolSource source(pool);
  return SelectItems(pool.K, settings, source);
}

std::vector<std::vector<int32_t>> ScaleItems(const Selection& sel) {
  std::vector<std::vector<int32_t>> items;
  for (const SelectedScale& s : sel.scales) items.push_back(s.items);
  return items;
}

}  // namespace

TEST(SelectItems, CasesOfThePoolAndItsTies) {
  struct Case {
    std::string what;
    Pool pool;
    std::vector<std::vector<int32_t>> scales;  // items in the order added
    std::vector<int32_t> assignment;
  };
  const Case cases[] = {
      {"no items", Pool{0}, {}, {}},
      {"one item", Pool{1}, {}, {0}},
      {"no pair significantly above C (z = 1)", Pool{3}.All(0.35), {}, {0, 0, 0}},
      {"a standard error of 0 with H above C: z = +inf", Pool{2, 0}.All(0.31), {{1, 2}}, {1, 1}},
      {"a standard error of 0 with H below C", Pool{2, 0}.All(0.25), {}, {0, 0}},
      {"no standard error (E = 0) is not eligible", Pool{2}.Pair(1, 2, 1, 0), {}, {0, 0}},
      {"an item whose pairs with the scale have E = 0 is never admitted",
       Pool{3}.Pair(1, 2, 0.9).Pair(1, 3, 1, 0).Pair(2, 3, 1, 0),
       {{1, 2}},
       {1, 1, 0}},
      {"start pair ties: lowest i, then lowest j; items in input order",
       Pool{4}.All(0.8),
       {{1, 2, 3, 4}},
       {1, 1, 1, 1}},
      {"start pair ties: (1, 3) before (3, 4)",
       Pool{4}.All(0.2).Pair(1, 3, 0.8).Pair(3, 4, 0.8).Pair(1, 2, 0.5),
       {{1, 3, 4}},
       {1, 0, 1, 1}},
      {"growing ties go to the lowest input number, which then keeps 4 out",
       Pool{4}.All(0.6).Pair(1, 2, 0.9).Pair(3, 4, -0.1),
       {{1, 2, 3}},
       {1, 1, 1, 0}},
      {"a negative pair H keeps an item out of the candidates",
       Pool{3}.Pair(1, 2, 0.9).Pair(1, 3, 0.9).Pair(2, 3, -0.01),
       {{1, 2}},
       {1, 1, 0}},
      {"the enlarged scale's H decides, not the item's",
       Pool{4}
           .Pair(1, 2, 0.9)
           .Pair(1, 3, 0.8)
           .Pair(2, 3, 0.8)
           .Pair(1, 4, 0.7, 0.01)
           .Pair(2, 4, 0.7, 0.01)
           .Pair(3, 4, 0.8),
       {{1, 2, 4, 3}},
       {1, 1, 1, 1}},
      // Item 3: z = 2.2, above z* = 2.128 of T = 3 but below 2.241 of T = 4.
      {"each candidate counts as a test", Pool{3}.All(0.41).Pair(1, 2, 0.9), {{1, 2}}, {1, 1, 0}},
      // The second scale's pair: z = 2, below z* of six tests, above 1.645 of one.
      {"two scales, the tests counted afresh for the second",
       Pool{4}.All(-0.1).Pair(1, 2, 0.8).Pair(3, 4, 0.4),
       {{1, 2}, {3, 4}},
       {1, 1, 2, 2}},
      {"what the first scale leaves: the rest form a second scale",
       Pool{5}
           .All(0.7)
           .Pair(1, 2, 0.9)
           .Pair(1, 3, 0.9)
           .Pair(2, 3, 0.9)
           .Pair(1, 4, -0.2)
           .Pair(1, 5, -0.2),
       {{1, 2, 3}, {4, 5}},
       {1, 1, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    const Selection sel = Select(c.pool);
    EXPECT_EQ(c.scales, ScaleItems(sel)) << c.what;
    EXPECT_EQ(c.assignment, sel.assignment) << c.what;
    std::vector<int32_t> unscalable;
    for (size_t k = 0; k < c.assignment.size(); ++k) {
      if (c.assignment[k] == 0) unscalable.push_back(static_cast<int32_t>(k + 1));
    }
    EXPECT_EQ(unscalable, sel.unscalable) << c.what;
  }
}

TEST(SelectItems, StepsShowTheirCoefficientTestAndCriticalValue) {
  Pool pool{3};
  pool.Pair(1, 2, 0.5).Pair(1, 3, 0.9).Pair(2, 3, 0.6);
  const Selection sel = Select(pool);
  ASSERT_EQ(1u, sel.scales.size());
  const SelectedScale& s = sel.scales[0];
  ASSERT_EQ(2u, s.steps.size());
  // Start pair (1, 3) among three tests; then item 2, one candidate more.
  EXPECT_EQ((std::vector<int32_t>{1, 3}), s.steps[0].items);
  EXPECT_DOUBLE_EQ(0.9, s.steps[0].h);
  EXPECT_NEAR(12.0, s.steps[0].z, 1e-12);
  EXPECT_NEAR(2.128045234184984, s.steps[0].zStar, 1e-12);
  // Item 2 against 1 and 3: F = 0.5 + 0.4 over E = 2.
  EXPECT_EQ((std::vector<int32_t>{2}), s.steps[1].items);
  EXPECT_NEAR(0.55, s.steps[1].h, 1e-15);
  EXPECT_NEAR(5.0, s.steps[1].z, 1e-12);
  EXPECT_NEAR(2.2414027276049464, s.steps[1].zStar, 1e-12);
  // The scale over its three pairs: F = 0.1 + 0.5 + 0.4 over E = 3.
  EXPECT_NEAR(2.0 / 3, s.estimates.within.value, 1e-15);
  EXPECT_EQ((std::vector<int32_t>{1, 3, 2}), s.items);
}

TEST(SelectItems, SettingsDecideTheBoundAndTheLevel) {
  Pool pool{2};
  pool.All(0.5);  // z = 4 at C = 0.3, z = 2 at C = 0.4
  EXPECT_EQ(1u, Select(pool, {0.3, 0.05}).scales.size());
  EXPECT_EQ(1u, Select(pool, {0.4, 0.05}).scales.size());   // z* = 1.645
  EXPECT_EQ(0u, Select(pool, {0.4, 0.01}).scales.size());   // z* = 2.326
  EXPECT_EQ(0u, Select(pool, {0.45, 0.05}).scales.size());  // z = 1
  const Selection sel = Select(pool, {0.4, 0.05});
  EXPECT_EQ(0.4, sel.settings.lowerBound);
  EXPECT_EQ(0.05, sel.settings.alpha);
  EXPECT_NEAR(1.6448536269514722, sel.scales[0].steps[0].zStar, 1e-12);
}

TEST(SelectItems, UnscalableItemsSayWhy) {
  using enum Unscalable;
  const struct {
    const char* what;
    Pool pool;
    std::vector<int32_t> unscalable;
    std::vector<Unscalable> why;
  } cases[] = {
      {"one item", Pool{1}, {1}, {kNoOtherItem}},
      {"the one item a scale leaves", Pool{3}.All(-0.5).Pair(1, 2, 0.9), {3}, {kNoOtherItem}},
      {"every pair below C", Pool{3}.All(0.25), {1, 2, 3}, {kBelowBound, kBelowBound, kBelowBound}},
      // z = 1 for the pairs at 0.35, below z* of three tests.
      {"above C but not significantly",
       Pool{3}.All(0.35),
       {1, 2, 3},
       {kNotSignificant, kNotSignificant, kNotSignificant}},
      {"one pair above C, item 3 below with both",
       Pool{3}.All(0.1).Pair(1, 2, 0.35),
       {1, 2, 3},
       {kNotSignificant, kNotSignificant, kBelowBound}},
      {"no errors expected (E = 0): H = 1 reaches C but has no test",
       Pool{2}.Pair(1, 2, 1, 0),
       {1, 2},
       {kNotSignificant, kNotSignificant}},
  };
  for (const auto& c : cases) {
    const Selection sel = Select(c.pool);
    EXPECT_EQ(c.unscalable, sel.unscalable) << c.what;
    EXPECT_EQ(c.why, sel.why) << c.what;
  }
  // A bound of 0: a pair at H = 0 reaches it.
  EXPECT_EQ(std::vector<Unscalable>(2, kNotSignificant), Select(Pool{2}.All(0), {0, 0.05}).why);
}

TEST(SelectItems, PairsInTheOrderTheItemsWereAdded) {
  const std::vector<int32_t> items = {5, 2, 7, 1};
  const std::vector<std::pair<int32_t, int32_t>> expected = {{5, 2}, {5, 7}, {2, 7},
                                                             {5, 1}, {2, 1}, {7, 1}};
  std::vector<std::pair<int32_t, int32_t>> got;
  for (const ItemPair& p : PairsOf(items)) got.emplace_back(p.a, p.b);
  EXPECT_EQ(expected, got);
  EXPECT_TRUE(PairsOf(std::vector<int32_t>{3}).empty());
}

TEST(SelectItems, TestStatisticAndCriticalValue) {
  Estimate est;
  est.value = 0.5;
  est.exists = true;
  est.se = 0.1;
  EXPECT_NEAR(2.0, TestStatistic(est, 0.3), 1e-15);
  est.se = 0;
  EXPECT_EQ(kInf, TestStatistic(est, 0.3));
  EXPECT_EQ(-kInf, TestStatistic(est, 0.5));
  EXPECT_EQ(-kInf, TestStatistic(est, 0.7));
  est.exists = false;
  EXPECT_EQ(-kInf, TestStatistic(est, 0.3));
  EXPECT_NEAR(2.5758293035489, BonferroniCritical(0.05, 10), 1e-12);
  EXPECT_NEAR(1.9599639845400536, BonferroniCritical(0.05, 2), 1e-12);
  // Far in the tail, where 1 - A/T would lose digits.
  EXPECT_NEAR(7.732731502782214, BonferroniCritical(1e-12, 190), 1e-9);
}
