// Standard errors of the coefficients on data read and ordered by the real
// stages. Expected figures: by hand, or from the independent computation in
// tests/reference/standard_errors.py (named at each table).
#include "scaling/standard_errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/read_data.h"
#include "scaling/order_items.h"
#include "test_util.h"

namespace {

// The state after ReadData and OrderItems on `data`, all items used with the
// cut-off points `cut` (one per item), in the scale order of `option`; for
// option 3 `ranks` gives each item's scale position. `limits`: the dialogue's
// table limits on objects and subjects are in force.
AnalysedRun Analyse(const std::string& data, const std::vector<int32_t>& cut, int32_t option,
                    const std::vector<int32_t>& ranks = {}, bool limits = true) {
  ReportedState st;
  st.answers().limitTables = limits;
  st.answers().useAllItems = true;
  st.answers().useItem.fill(true);
  for (size_t k = 0; k < cut.size(); ++k) st.answers().cutOff[k + 1] = cut[k];
  st.answers().orderOption = option;
  if (option == 3) {
    const auto K = static_cast<int32_t>(ranks.size());
    st.answers().itemCountGiven = true;
    st.answers().nItemsGiven = st->nItems = K;
    for (size_t k = 1; k <= ranks.size(); ++k) st.answers().typedRank[k] = ranks[k - 1];
  }
  return st.Analysed(data);
}

std::vector<int32_t> Same(int32_t cut, size_t items) { return std::vector<int32_t>(items, cut); }

// The data file with its response columns in the order `columns` (1-based).
std::string PermuteColumns(const std::string& data, const std::vector<size_t>& columns) {
  std::istringstream in(data);
  std::string line, text;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    if (f.empty()) continue;
    text += f[0];
    for (const size_t c : columns) text += " " + f[c];
    text += "\n";
  }
  return text;
}

// Relative agreement, or absolute near 0.
void ExpectNear(double expected, double actual, double tolerance, const std::string& what) {
  EXPECT_NEAR(expected, actual, tolerance * std::max(1.0, std::fabs(expected))) << what;
}

constexpr double kNone = -1;  // no standard error expected

struct Expected {
  const char* what;
  size_t h, e;  // the pair, or item h (e = 0), or the scale (h = 0)
  double hw, seW, hb, seB, bw, seR;
};

// The estimate of `t` for the coefficient named by h and e.
const Estimate& Pick(const ErrorTable& t, size_t h, size_t e) {
  return h == 0 ? t.scale : e == 0 ? t.item[h] : t.pair[h][e];
}

void ExpectEstimates(const StandardErrors& se, const Expected& x, double tolerance) {
  const struct {
    const char* kind;
    const Estimate& est;
    double value, error;
  } rows[] = {{"within", Pick(se.within, x.h, x.e), x.hw, x.seW},
              {"between", Pick(se.between, x.h, x.e), x.hb, x.seB},
              {"ratio", Pick(se.ratio, x.h, x.e), x.bw, x.seR}};
  for (const auto& r : rows) {
    const std::string what = std::string(x.what) + " " + r.kind;
    ExpectNear(r.value, r.est.value, tolerance, what);
    EXPECT_EQ(r.error != kNone, r.est.exists) << what;
    if (r.error != kNone) ExpectNear(r.error, r.est.se, tolerance, what);
  }
}

// Four objects, one of them with a single subject, three items whose
// popularity order (2, 3, 1) is not the input order.
constexpr const char* kFourObjects =
    "11 1 1 1\n11 1 0 1\n11 1 0 0\n"
    "12 0 0 1\n"
    "13 1 0 0\n13 0 0 0\n"
    "14 1 1 1\n14 1 1 0\n14 1 0 1\n14 0 0 0\n";

}  // namespace

TEST(StandardErrors, FourObjectsAgreeWithTheIndependentComputation) {
  const auto st = Analyse(kFourObjects, Same(0, 3), 2);
  ASSERT_EQ(2, st.order.order[1]);
  ASSERT_EQ(3, st.order.order[2]);
  const StandardErrors se = ComputeStandardErrors(*st, st.order, st.h, {});
  // standard_errors.py four.txt --cut 0
  const Expected table[] = {
      {"pair 2 3", 2, 3, 0.34545454545454546, 0.47934385862294676, -0.45454545454545436,
       1.0688137214750095, -1.31578947368421, 4.307931974080426},
      {"pair 2 1", 2, 1, 1.0, 0.0, 0.39047619047619053, 0.3542470252528293, 0.39047619047619053,
       0.3542470252528293},
      {"pair 3 1", 3, 1, -0.05494505494505497, 0.3152872961875446, 0.7655677655677655,
       0.2634316498361796, 0.0, kNone},
      {"item 2", 2, 0, 0.6651162790697673, 0.2055459874657633, -0.041860465116279055,
       0.41512344704881404, -0.06293706293706293, 0.6326013969197546},
      {"item 3", 3, 0, 0.0600522193211489, 0.396828467265589, 0.41514360313315934,
       0.323995546421669, 6.913043478260862, 48.55924489153291},
      {"item 1", 1, 0, 0.23809523809523814, 0.37177145636134595, 0.6613756613756614,
       0.3230364218977979, 2.7777777777777772, 5.478838201517614},
      {"scale", 0, 0, 0.2622950819672131, 0.34452889133438735, 0.4098360655737705,
       0.3162837817772986, 1.5625000000000002, 2.868214879653526},
  };
  for (const Expected& x : table) ExpectEstimates(se, x, 1e-12);
  // The pairs in the other orientation and the diagonal are unused.
  EXPECT_FALSE(se.within.pair[3][2].exists);
  EXPECT_FALSE(se.between.pair[1][2].exists);
  EXPECT_FALSE(se.ratio.pair[1][3].exists);
  EXPECT_FALSE(se.within.pair[1][1].exists);
  // The values are the report's.
  EXPECT_EQ(st.h.within.pair[2][3], se.within.pair[2][3].value);
  EXPECT_EQ(st.h.between.item[3], se.between.item[3].value);
  EXPECT_EQ(st.h.ratio[1], se.ratio.item[1].value);
  EXPECT_EQ(st.h.within.scale, se.within.scale.value);
  // A within H of 1 without errors has no spread, hence no test.
  EXPECT_EQ(0.0, se.within.pair[2][1].se);
  EXPECT_FALSE(se.within.pair[2][1].tested);
  EXPECT_TRUE(se.between.pair[2][1].tested);
}

TEST(StandardErrors, AutonomyReferenceFigures) {
  const std::string data = Autonomy();
  {
    const auto st = Analyse(data, Same(2, 7), 2);
    const StandardErrors se = ComputeStandardErrors(*st, st.order, st.h, {});
    // The figures, to ten decimals. Items 1 and 3 are the two hardest.
    const Expected table[] = {
        {"scale", 0, 0, 0.3594156097, 0.0451332003, 0.1173302034, 0.0584209790, 0.3264471556,
         0.1303660121},
        {"item 1", 1, 0, 0.4267079756, 0.0803519280, 0.1338339093, 0.0767924896, 0.3136428587,
         0.1453191196},
        {"pair 1 3", 1, 3, 0.2729585801, 0.0817501743, 0.0690413189, 0.0417291092, 0.2529369799,
         0.1384407983},
    };
    for (const Expected& x : table) ExpectEstimates(se, x, 6e-11);
  }
  {
    const auto st = Analyse(data, Same(3, 7), 2);
    const StandardErrors se = ComputeStandardErrors(*st, st.order, st.h, {});
    EXPECT_NEAR(0.0396140447, se.within.scale.se, 6e-11);
    EXPECT_NEAR(0.0411450698, se.between.scale.se, 6e-11);
    EXPECT_NEAR(0.0879522083, se.ratio.scale.se, 6e-11);
  }
}

TEST(StandardErrors, PermutingTheColumnsPermutesTheEstimates) {
  const std::string data = Autonomy();
  const ErrorSettings settings{0.9, IntervalType::kRangePreserving, 0.3};
  const auto st = Analyse(data, Same(2, 7), 2);
  const StandardErrors base = ComputeStandardErrors(*st, st.order, st.h, settings);
  const std::vector<std::vector<size_t>> permutations = {{7, 6, 5, 4, 3, 2, 1},
                                                         {3, 5, 1, 7, 2, 6, 4}};
  for (const auto& columns : permutations) {
    // Column c of the new file is item columns[c] of the old one; it keeps its scale position.
    std::vector<int32_t> ranks;
    for (const size_t old : columns) ranks.push_back(st.order.rank[old]);
    const auto moved = Analyse(PermuteColumns(data, columns), Same(2, 7), 3, ranks);
    const StandardErrors se = ComputeStandardErrors(*moved, moved.order, moved.h, settings);
    const auto same = [&](const Estimate& a, const Estimate& b, const std::string& what) {
      ExpectNear(a.value, b.value, 1e-12, what);
      ASSERT_EQ(a.exists, b.exists) << what;
      ASSERT_EQ(a.tested, b.tested) << what;
      ExpectNear(a.se, b.se, 1e-12, what);
      ExpectNear(a.lower, b.lower, 1e-12, what);
      ExpectNear(a.upper, b.upper, 1e-12, what);
      ExpectNear(a.z, b.z, 1e-11, what);
      ExpectNear(a.p, b.p, 1e-11, what);
    };
    for (size_t k = 1; k <= 7; ++k) {
      const size_t kOld = columns[k - 1];
      for (size_t l = 1; l <= 7; ++l) {
        const size_t lOld = columns[l - 1];
        const std::string what = "pair " + std::to_string(k) + " " + std::to_string(l);
        same(base.within.pair[kOld][lOld], se.within.pair[k][l], what);
        same(base.between.pair[kOld][lOld], se.between.pair[k][l], what);
        same(base.ratio.pair[kOld][lOld], se.ratio.pair[k][l], what);
      }
      same(base.within.item[kOld], se.within.item[k], "item");
      same(base.between.item[kOld], se.between.item[k], "item");
      same(base.ratio.item[kOld], se.ratio.item[k], "item");
    }
    same(base.within.scale, se.within.scale, "scale");
    same(base.between.scale, se.between.scale, "scale");
    same(base.ratio.scale, se.ratio.scale, "scale");
  }
}

TEST(StandardErrors, NoExpectedErrorsMeansNoStandardError) {
  // Item 2: nobody positive (the hardest); item 3: everybody positive (the easiest).
  const std::string data =
      "1 1 0 1 1\n1 0 0 1 1\n1 0 0 1 0\n"
      "2 1 0 1 1\n2 0 0 1 0\n"
      "3 1 0 1 0\n3 0 0 1 1\n3 0 0 1 1\n3 0 0 1 0\n";
  const auto st = Analyse(data, Same(0, 4), 3, {2, 1, 4, 3});
  const StandardErrors se = ComputeStandardErrors(*st, st.order, st.h, {});
  const struct {
    size_t h, e;
    bool exists;
  } pairs[] = {{2, 1, false}, {2, 4, false}, {2, 3, false},
               {1, 4, true},  {1, 3, false}, {4, 3, false}};
  for (const auto& x : pairs) {
    const std::string what = "pair " + std::to_string(x.h) + " " + std::to_string(x.e);
    EXPECT_EQ(x.exists, se.within.pair[x.h][x.e].exists) << what;
    EXPECT_EQ(x.exists, se.between.pair[x.h][x.e].exists) << what;
    EXPECT_EQ(x.exists, se.ratio.pair[x.h][x.e].exists) << what;
    if (!x.exists) {
      EXPECT_EQ(1.0, se.within.pair[x.h][x.e].value) << what;  // as the report has it
      EXPECT_FALSE(se.within.pair[x.h][x.e].tested) << what;
    }
  }
  // Items 2 and 3 only have pairs without expected errors; 1, 4 and the scale
  // have the one pair with, and so its estimates (standard_errors.py e0.txt
  // --order 2,1,4,3).
  const bool items[] = {false, true, false, false, true};
  for (size_t k = 1; k <= 4; ++k) EXPECT_EQ(items[k], se.within.item[k].exists) << k;
  for (const auto& [h, e] : {std::pair<size_t, size_t>{1, 4}, {1, 0}, {4, 0}, {0, 0}}) {
    ExpectEstimates(se,
                    {"one pair", h, e, 0.48076923076923084, 0.580367346612038, -0.5576923076923075,
                     0.43816555717838435, -1.1599999999999995, 0.6053140672411301},
                    1e-12);
  }

  // Two items, the harder one never positive: the scale has no standard error either.
  const auto two = Analyse("1 0 1\n1 0 0\n2 0 1\n", Same(0, 2), 2);
  const StandardErrors none = ComputeStandardErrors(*two, two.order, two.h, {});
  EXPECT_FALSE(none.within.scale.exists);
  EXPECT_FALSE(none.between.scale.exists);
  EXPECT_FALSE(none.ratio.scale.exists);
  EXPECT_EQ(1.0, none.within.scale.value);
  EXPECT_EQ(1.0, none.ratio.scale.value);  // SafeDivide(1, 1)
}

TEST(StandardErrors, WithinCoefficientOfZeroHasNoRatio) {
  // Worked by hand. Both objects have p = (1/2, 1/2), so E = 1/4 and d = 0.
  // Object 1: w = 1/2, b = 0; object 2: w = 0, b = 1/2. So W = B = 1/4 and
  // H_W = H_B = 0; each object contributes -(w - W) / E = -/+1 (likewise for
  // b), and SE = sqrt((1 + 1) / (2 x 1)) = 1.
  const std::string data = "1 1 0\n1 0 1\n2 1 1\n2 0 0\n";
  const auto st = Analyse(data, Same(0, 2), 1);
  const double z95 = 1.959963984540054;
  const struct {
    ErrorSettings settings;
    double lower, upper, z, p;
  } cases[] = {
      {{0.95, IntervalType::kWald, 0}, -z95, z95, 0, 0.5},
      {{0.95, IntervalType::kWald, -0.5}, -z95, z95, 0.5, 0.3085375387259869},
      {{0.95, IntervalType::kRangePreserving, 0.25},
       1 - std::exp(z95),
       1 - std::exp(-z95),
       -0.25,
       1 - 0.4012936743170763},
  };
  for (const auto& c : cases) {
    const StandardErrors se = ComputeStandardErrors(*st, st.order, st.h, c.settings);
    for (const ErrorTable* t : {&se.within, &se.between}) {
      for (const Estimate* est : {&t->pair[1][2], &t->item[1], &t->item[2], &t->scale}) {
        EXPECT_EQ(0.0, est->value);
        ASSERT_TRUE(est->exists);
        EXPECT_NEAR(1.0, est->se, 1e-15);
        EXPECT_NEAR(c.lower, est->lower, 1e-14);
        EXPECT_NEAR(c.upper, est->upper, 1e-14);
        ASSERT_TRUE(est->tested);
        EXPECT_NEAR(c.z, est->z, 1e-15);
        EXPECT_NEAR(c.p, est->p, 1e-15);
      }
    }
    for (const Estimate* est : {&se.ratio.pair[1][2], &se.ratio.item[1], &se.ratio.scale}) {
      EXPECT_EQ(0.0, est->value);  // SafeDivide(0, 0), as the report has it
      EXPECT_FALSE(est->exists);
      EXPECT_FALSE(est->tested);
    }
  }
}

TEST(StandardErrors, ObjectsOfAnySize) {
  // Worked by hand. Object 1: m subjects (1, 0) and m subjects (0, 1); object
  // 2: (1, 1) and (0, 0). Both have p = (1/2, 1/2), so E = 1/4 and d = 0, and
  // H_W = 0 with SE 1 as above. Between-subject errors of the pair (1, 2):
  // b_1 = m (m - 1) / (2m (2m - 1)) = (m - 1) / (2 (2m - 1)), b_2 = 1/2; each
  // object contributes -/+(b_1 - b_2) / 2 / E, so SE_B = 2 |b_1 - b_2| =
  // m / (2m - 1), and H_B = 1 - 4 B = -(m - 1) / (2m - 1). With m = 25000 the
  // object has 50000 subjects, more pairs of them than 32 bits count.
  for (const int m : {1, 100, 25000}) {
    std::string data;
    for (int j = 0; j < m; ++j) data += "1 1 0\n1 0 1\n";
    data += "2 1 1\n2 0 0\n";
    const auto st = Analyse(data, Same(0, 2), 1, {}, false);
    const StandardErrors se = ComputeStandardErrors(*st, st.order, st.h, {});
    const double mm = m;
    for (const Estimate* est : {&se.within.pair[1][2], &se.within.scale}) {
      EXPECT_EQ(0.0, est->value) << m;
      EXPECT_NEAR(1.0, est->se, 1e-12) << m;
    }
    for (const Estimate* est : {&se.between.pair[1][2], &se.between.scale}) {
      EXPECT_NEAR(-(mm - 1) / (2 * mm - 1), est->value, 1e-12) << m;
      EXPECT_NEAR(mm / (2 * mm - 1), est->se, 1e-12) << m;
    }
  }
}

TEST(StandardErrors, ObjectsAlikeHaveNoSpread) {
  // Three copies of one object: first a perfect scale (no errors within a
  // subject: H_W = 1), then one with errors of both kinds.
  const std::string perfect = "1 1 1 1\n1 0 1 1\n1 0 0 1\n1 0 0 0\n";
  const std::string errors = "1 0 0 1\n1 0 1 1\n1 1 1 1\n1 1 0 1\n1 0 1 0\n1 0 0 0\n";
  for (const std::string& object : {perfect, errors}) {
    std::string data;
    for (const char code : {'1', '2', '3'}) {
      std::string copy = object;
      for (size_t at = 0; at < copy.size(); at = copy.find('\n', at) + 1) copy[at] = code;
      data += copy;
    }
    const auto st = Analyse(data, Same(0, 3), 1);
    for (const IntervalType type : {IntervalType::kWald, IntervalType::kRangePreserving}) {
      const StandardErrors se = ComputeStandardErrors(*st, st.order, st.h, {0.95, type, 0});
      for (const ErrorTable* t : {&se.within, &se.between, &se.ratio}) {
        for (const Estimate* est : {&t->pair[1][2], &t->pair[1][3], &t->pair[2][3], &t->item[1],
                                    &t->item[2], &t->item[3], &t->scale}) {
          if (t != &se.ratio) {
            ASSERT_TRUE(est->exists) << data;
          }
          if (!est->exists) continue;
          EXPECT_EQ(0.0, est->se) << data;
          EXPECT_EQ(est->value, est->lower) << data;
          EXPECT_EQ(est->value, est->upper) << data;
          EXPECT_FALSE(est->tested) << data;
        }
      }
      EXPECT_TRUE(se.ratio.scale.exists);
    }
    EXPECT_EQ(object == perfect, st.h.within.scale == 1.0);
  }
}

TEST(StandardErrors, ConfidenceIntervals) {
  const double z = 1.959963984540054;
  const struct {
    double h, se;
    IntervalType type;
    double lower, upper;
  } cases[] = {
      {0.36, 0.05, IntervalType::kWald, 0.36 - 0.05 * z, 0.36 + 0.05 * z},
      {-0.2, 0.4, IntervalType::kWald, -0.2 - 0.4 * z, -0.2 + 0.4 * z},
      // 1 - 0.64 exp(+/- 1.96 x 0.05 / 0.64)
      {0.36, 0.05, IntervalType::kRangePreserving, 0.2541008803965943, 0.4508640790221281},
      // 1 - 1.2 exp(+/- 1.96 x 0.4 / 1.2): below -1 and below 1
      {-0.2, 0.4, IntervalType::kRangePreserving, -1.3062962549996193, 0.3756222788471564},
      // 1 - 0.1 exp(+/- 2 x 1.96): Wald would reach 1.292
      {0.9, 0.2, IntervalType::kRangePreserving, 1 - 0.1 * std::exp(3.919927969080107),
       1 - 0.1 * std::exp(-3.919927969080107)},
      {1.0, 0.0, IntervalType::kRangePreserving, 1.0, 1.0},
      {1.0, 0.0, IntervalType::kWald, 1.0, 1.0},
      {0.5, 0.0, IntervalType::kRangePreserving, 0.5, 0.5},
  };
  for (const auto& c : cases) {
    const Interval ci = ConfidenceInterval(c.h, c.se, z, c.type);
    EXPECT_NEAR(c.lower, ci.lower, 1e-14) << c.h << " " << c.se;
    EXPECT_NEAR(c.upper, ci.upper, 1e-14) << c.h << " " << c.se;
  }
  // A range-preserving interval far too wide for its coefficient stays finite.
  const Interval wide = ConfidenceInterval(0.999999, 1e3, 8.0, IntervalType::kRangePreserving);
  EXPECT_TRUE(std::isfinite(wide.lower));
  EXPECT_LT(wide.lower, -1e300);
  EXPECT_EQ(1.0, wide.upper);
}

TEST(NormalDistribution, QuantilesAgreeWithAnIndependentComputation) {
  // Python's statistics.NormalDist().inv_cdf.
  const struct {
    double p, z;
  } cases[] = {
      {1e-300, -37.0470962993612},    {1e-100, -21.27345356096532},  {1e-20, -9.262340089798405},
      {1e-10, -6.361340902404056},    {1e-05, -4.2648907939228256},  {0.001, -3.090232306167813},
      {0.02425, -1.9729610513118845}, {0.025, -1.9599639845400538},  {0.05, -1.6448536269514726},
      {0.1, -1.2815515655446008},     {0.3, -0.5244005127080407},    {0.5, 0.0},
      {0.7, 0.5244005127080407},      {0.95, 1.6448536269514715},    {0.975, 1.9599639845400536},
      {0.99, 2.3263478740408408},     {0.999999, 4.753424308817089},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(c.z, NormalQuantile(c.p), 3e-15 * std::fabs(c.z)) << c.p;
    // And back: the tail of the quantile is the probability.
    EXPECT_NEAR(c.p, 1 - NormalUpperTail(NormalQuantile(c.p)), 1e-15) << c.p;
  }
  EXPECT_EQ(-INFINITY, NormalQuantile(0));
  EXPECT_EQ(INFINITY, NormalQuantile(1));
}

TEST(NormalDistribution, CriticalValuesAndTails) {
  // -NormalDist().inv_cdf((1 - level) / 2) in Python.
  const struct {
    double level, z;
  } levels[] = {{0.5, 0.6744897501960817},  {0.8, 1.2815515655446008}, {0.9, 1.6448536269514726},
                {0.95, 1.9599639845400536}, {0.99, 2.5758293035489},   {0.999, 3.2905267314918945}};
  for (const auto& c : levels) EXPECT_NEAR(c.z, CriticalValue(c.level), 4e-15 * c.z) << c.level;
  EXPECT_NEAR(1.959963985, CriticalValue(0.95), 5e-10);
  // The largest level below 1 still has a finite critical value.
  EXPECT_NEAR(8.292361075813595, CriticalValue(std::nextafter(1.0, 0.0)), 1e-12);

  const struct {
    double z, p;
  } tails[] = {{0, 0.5},
               {1, 0.15865525393145707},
               {-0.5, 1 - 0.3085375387259869},
               {3, 0.0013498980316301035},
               {5, 2.866515718791946e-07},
               {40, 0}};
  for (const auto& c : tails) EXPECT_NEAR(c.p, NormalUpperTail(c.z), 1e-15 * (1 + c.p)) << c.z;
}
