// The analysis of item steps on data read and ordered by the real stages.
// Expected figures: the reference figures of the autonomy data (computed
// independently, to the digits given), enumerations of every step order
// written here from the definition, and the dichotomous analysis of the
// same data.
#include "scaling/steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/read_data.h"
#include "scaling/order_items.h"
#include "scaling/standard_errors.h"
#include "state/guards.h"
#include "state/run_end.h"
#include "test_util.h"

namespace {

// The state after ReadData and OrderItems on `data`, all items used, a
// polytomous run or (cut >= -1000) a dichotomous one with the cut-off point
// `cut` for every item, in the popularity order.
AnalysedRun Analyse(const std::string& data, Weighting weighting, bool polytomous,
                    int32_t cut = 0) {
  ReportedState st;
  st.answers().limitTables = false;
  st.answers().useAllItems = true;
  st.answers().useItem.fill(true);
  st.answers().cutOff.fill(cut);
  st.answers().sameCutOff = true;
  st.answers().orderOption = 2;
  st.answers().polytomous = polytomous;
  st.answers().weighting = weighting;
  return st.Analysed(data);
}

// x to ten significant digits, as the reference figures are given.
std::string TenDigits(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", x);
  return text;
}

// The weight of answers x and y by the definition: along the pair's steps
// in `order` (easiest first; {0, a} step a of k, {1, b} step b of l), every
// step passed adds the number of easier steps failed.
double WeightAlong(const std::vector<std::pair<int, int>>& order, int x, int y) {
  double w = 0;
  int failed = 0;
  for (const auto& [item, step] : order) {
    const bool passed = step <= (item == 0 ? x : y);
    if (passed) {
      w += failed;
    } else {
      ++failed;
    }
  }
  return w;
}

// Every interleaving of the chains of r steps of k and s steps of l (each
// chain easiest first), as sequences of 0s (k) and 1s (l).
std::vector<std::vector<int>> Interleavings(int r, int s) {
  std::vector<int> seq(static_cast<size_t>(r), 0);
  seq.insert(seq.end(), static_cast<size_t>(s), 1);
  std::vector<std::vector<int>> all;
  do {
    all.push_back(seq);
  } while (std::next_permutation(seq.begin(), seq.end()));
  return all;
}

std::array<double, kMaxSteps + 1> Popularities(std::vector<double> p) {
  std::array<double, kMaxSteps + 1> pop{};
  for (size_t a = 0; a < p.size(); ++a) pop[a + 1] = p[a];
  return pop;
}

}  // namespace

TEST(Steps, PrecedesChanceCountsTheInterleavings) {
  for (int r = 1; r <= 4; ++r) {
    for (int s = 1; s <= 4; ++s) {
      const auto all = Interleavings(r, s);
      for (int p = 1; p <= r; ++p) {
        for (int q = 1; q <= s; ++q) {
          int before = 0;  // interleavings with the p-th of k before the q-th of l
          for (const auto& seq : all) {
            int seenK = 0, seenL = 0;
            for (const int item : seq) {
              if (item == 0 && ++seenK == p) {
                before += seenL < q;
                break;
              }
              if (item == 1) ++seenL;
            }
          }
          EXPECT_DOUBLE_EQ(static_cast<double>(before) / static_cast<double>(all.size()),
                           PrecedesChance(p, r, q, s))
              << p << " of " << r << ", " << q << " of " << s;
        }
      }
    }
  }
}

// Popularities of the steps 1..3 of two items, with ties across the items
// in some cases; the weights must be the mean over every order that sorts
// the steps by popularity and keeps each item's steps in their own order.
TEST(Steps, GuttmanWeightsAreMeansOverTheOrdersOfTiedBlocks) {
  const struct {
    std::vector<double> k, l;
  } cases[] = {
      {{0.9, 0.5, 0.1}, {0.8, 0.4, 0.2}},    // no ties
      {{0.9, 0.5, 0.1}, {0.9, 0.5, 0.1}},    // three blocks of two
      {{0.7, 0.7, 0.2}, {0.7, 0.3, 0.2}},    // a block of three, one of two
      {{0.6, 0.6, 0.6}, {0.6, 0.6, 0.0}},    // one block of five, a step of popularity 0
      {{1.0, 0.5, 0.25}, {0.75, 0.5, 0.5}},  // a step everybody passes, a block of three
  };
  const int m = 3;
  for (const auto& c : cases) {
    const auto popK = Popularities(c.k);
    const auto popL = Popularities(c.l);
    // The steps from the easiest: descending popularity; within a block of
    // equal popularity every interleaving of the two items' chains.
    std::vector<std::pair<int, int>> steps;
    for (int a = 1; a <= m; ++a) steps.push_back({0, a});
    for (int b = 1; b <= m; ++b) steps.push_back({1, b});
    const auto pop = [&](const std::pair<int, int>& s) {
      return s.first == 0 ? popK[static_cast<size_t>(s.second)]
                          : popL[static_cast<size_t>(s.second)];
    };
    std::stable_sort(steps.begin(), steps.end(),
                     [&](const auto& u, const auto& v) { return pop(u) > pop(v); });
    std::vector<std::vector<std::pair<int, int>>> orders{{}};
    for (size_t first = 0; first < steps.size();) {
      size_t end = first;
      while (end < steps.size() && pop(steps[end]) == pop(steps[first])) ++end;
      std::vector<std::pair<int, int>> ofK, ofL;
      for (size_t s = first; s < end; ++s) (steps[s].first == 0 ? ofK : ofL).push_back(steps[s]);
      std::vector<std::vector<std::pair<int, int>>> longer;
      for (const auto& seq :
           Interleavings(static_cast<int>(ofK.size()), static_cast<int>(ofL.size()))) {
        for (auto order : orders) {
          size_t ik = 0, il = 0;
          for (const int item : seq) order.push_back(item == 0 ? ofK[ik++] : ofL[il++]);
          longer.push_back(order);
        }
      }
      orders = longer;
      first = end;
    }
    const std::vector<double> w = GuttmanWeights(popK, popL, m);
    for (int x = 0; x <= m; ++x) {
      for (int y = 0; y <= m; ++y) {
        double mean = 0;
        for (const auto& order : orders) mean += WeightAlong(order, x, y);
        mean /= static_cast<double>(orders.size());
        EXPECT_NEAR(mean, w[static_cast<size_t>(x * (m + 1) + y)], 1e-12)
            << "case " << c.k[0] << ", answers " << x << " " << y;
      }
    }
  }
}

// The reference figures of tests/data/autonomy.txt: 14 teachers, 259
// pupils, 7 items scored 1 to 5.
TEST(Steps, AutonomyReferenceFigures) {
  const struct {
    Weighting weighting;
    const char *hW, *seW, *hB, *seB, *ratio, *seR;  // the scale
    const char *item1W, *item1SeW, *item1B, *item1SeB;
    const char *pairW, *pairSeW, *pairB, *pairSeB;  // pair (1, 2)
  } rows[] = {
      {Weighting::kObjects, "0.3112141874", "0.04122743024", "0.1348415639", "0.05099264059",
       "0.4332757612", "0.1178249827", "0.3168223772", "0.05539791003", "0.1368082965",
       "0.04969644132", "0.2813507876", "0.0793524004", "0.1276689092", "0.05248992312"},
      {Weighting::kSubjects, "0.2696475133", "0.0268257897", "0.08819639313", "0.04763268654",
       "0.3270803133", "0.1529489514", "0.2816600997", "0.04201350045", "0.06517474475",
       "0.0566528105", "0.2707224335", "0.06223901152", "0.07774083805", "0.07098392772"},
  };
  for (const auto& r : rows) {
    const auto st = Analyse(Autonomy(), r.weighting, true);
    const StandardErrors se = ComputeStandardErrors(*st, st.order, st.h, ErrorSettings{});
    EXPECT_EQ(1, st->steps.lowest);
    EXPECT_EQ(4, st->steps.m);
    EXPECT_EQ(r.hW, TenDigits(st.h.within.scale));
    EXPECT_EQ(r.hB, TenDigits(st.h.between.scale));
    EXPECT_EQ(r.ratio, TenDigits(CoefficientRatio(st.h.between.scale, st.h.within.scale)));
    EXPECT_EQ(r.seW, TenDigits(se.within.scale.se));
    EXPECT_EQ(r.seB, TenDigits(se.between.scale.se));
    EXPECT_EQ(r.seR, TenDigits(se.ratio.scale.se));
    EXPECT_EQ(r.item1W, TenDigits(st.h.within.item[1]));
    EXPECT_EQ(r.item1SeW, TenDigits(se.within.item[1].se));
    EXPECT_EQ(r.item1B, TenDigits(st.h.between.item[1]));
    EXPECT_EQ(r.item1SeB, TenDigits(se.between.item[1].se));
    for (const auto& [k, l] : {std::pair{1, 2}, std::pair{2, 1}}) {
      EXPECT_EQ(r.pairW, TenDigits(st.h.within.pair[k][l]));
      EXPECT_EQ(r.pairSeW, TenDigits(se.within.pair[k][l].se));
      EXPECT_EQ(r.pairB, TenDigits(st.h.between.pair[k][l]));
      EXPECT_EQ(r.pairSeB, TenDigits(se.between.pair[k][l].se));
    }
    EXPECT_EQ("0.5266931104", TenDigits(st.pooled.meanRawScore));
    EXPECT_EQ("0.3326973269", TenDigits(st.pooled.rho));
    const int32_t order[] = {1, 3, 2, 4, 5, 7, 6};
    for (size_t s = 1; s <= 7; ++s) EXPECT_EQ(order[s - 1], st.order.order[s]);
    if (r.weighting == Weighting::kObjects) {
      const std::vector<std::array<int32_t, 2>> begin = {{1, 4}, {2, 4}, {1, 3}, {3, 4},
                                                         {4, 4}, {3, 3}, {1, 2}, {5, 4}};
      const std::vector<std::array<int32_t, 2>> end = {{6, 2}, {1, 1}, {6, 1}, {5, 1}, {7, 1}};
      const auto& o = st->steps.order;
      ASSERT_EQ(28u, o.size());
      EXPECT_TRUE(std::equal(begin.begin(), begin.end(), o.begin()));
      EXPECT_TRUE(std::equal(end.begin(), end.end(), o.end() - 5));
    } else {
      // Steps [2,2] and [5,3]: 155 of 259 pupils each, one block.
      EXPECT_EQ(st->steps.popularity[2][2], st->steps.popularity[5][3]);
      EXPECT_EQ(155.0 / 259, st->steps.popularity[2][2]);
    }
  }
}

// Two categories without equal popularities: the polytomous analysis is the
// dichotomous one at the lower category, in the popularity order, with its
// pair values at [harder][easier].
TEST(Steps, TwoCategoriesAreTheDichotomousAnalysis) {
  // Answers 3 and 7 (lowest 3): cut-off point 3. Single-subject objects too.
  const std::string data =
      "1 7 3 7 7\n1 3 3 7 7\n1 7 7 3 7\n1 3 3 3 7\n"
      "2 7 3 3 3\n2 3 3 7 7\n2 3 3 3 3\n"
      "3 7 7 7 7\n"
      "4 3 3 7 7\n4 7 3 3 7\n4 3 7 3 3\n4 7 3 7 3\n4 3 3 3 7\n"
      "5 3 3 3 3\n"
      "6 7 7 3 7\n6 3 3 7 3\n";
  for (const Weighting weighting : {Weighting::kObjects, Weighting::kSubjects}) {
    const auto poly = Analyse(data, weighting, true);
    const auto dich = Analyse(data, weighting, false, 3);
    const StandardErrors sp = ComputeStandardErrors(*poly, poly.order, poly.h, ErrorSettings{});
    const StandardErrors sd = ComputeStandardErrors(*dich, dich.order, dich.h, ErrorSettings{});
    const auto near = [](double a, double b) {
      return std::fabs(a - b) <= 1e-14 * std::max(1.0, std::fabs(b));
    };
    const auto K = static_cast<size_t>(dich->nItems);
    for (size_t s = 1; s <= K; ++s) {
      ASSERT_EQ(dich.order.order[s], poly.order.order[s]);
      EXPECT_EQ(dich->pItem[s], poly->steps.popularity[s][1]);
    }
    for (size_t r = 1; r <= K; ++r) {
      for (size_t s = r + 1; s <= K; ++s) {
        const auto h = static_cast<size_t>(dich.order.order[r]);
        const auto e = static_cast<size_t>(dich.order.order[s]);
        EXPECT_PRED2(near, poly.h.within.pair[h][e], dich.h.within.pair[h][e]) << h << " " << e;
        EXPECT_PRED2(near, poly.h.within.pair[e][h], dich.h.within.pair[h][e]) << h << " " << e;
        EXPECT_PRED2(near, poly.h.between.pair[h][e], dich.h.between.pair[h][e]) << h << " " << e;
        EXPECT_PRED2(near, sp.within.pair[h][e].se, sd.within.pair[h][e].se) << h << " " << e;
        EXPECT_PRED2(near, sp.between.pair[h][e].se, sd.between.pair[h][e].se) << h << " " << e;
        EXPECT_PRED2(near, sp.ratio.pair[e][h].se, sd.ratio.pair[h][e].se) << h << " " << e;
      }
      EXPECT_PRED2(near, poly.h.within.item[r], dich.h.within.item[r]);
      EXPECT_PRED2(near, poly.h.between.item[r], dich.h.between.item[r]);
      EXPECT_PRED2(near, poly.h.ratio[r], dich.h.ratio[r]);
      EXPECT_PRED2(near, sp.within.item[r].se, sd.within.item[r].se);
      EXPECT_PRED2(near, sp.between.item[r].se, sd.between.item[r].se);
    }
    EXPECT_PRED2(near, poly.h.within.scale, dich.h.within.scale);
    EXPECT_PRED2(near, poly.h.between.scale, dich.h.between.scale);
    EXPECT_PRED2(near, sp.within.scale.se, sd.within.scale.se);
    EXPECT_PRED2(near, sp.between.scale.se, sd.between.scale.se);
    EXPECT_PRED2(near, sp.ratio.scale.se, sd.ratio.scale.se);
    // The statistics and the scores: exactly the same.
    EXPECT_EQ(dich.pooled.meanRawScore, poly.pooled.meanRawScore);
    EXPECT_EQ(dich.pooled.varRawScore, poly.pooled.varRawScore);
    EXPECT_EQ(dich.pooled.meanRawVar, poly.pooled.meanRawVar);
    EXPECT_EQ(dich.pooled.nuHarmonic, poly.pooled.nuHarmonic);
    EXPECT_EQ(dich.pooled.sigma0Sq, poly.pooled.sigma0Sq);
    EXPECT_EQ(dich.pooled.rho, poly.pooled.rho);
    EXPECT_EQ(dich.pooled.cParam, poly.pooled.cParam);
    for (size_t i = 1; i <= static_cast<size_t>(dich->nObjects); ++i) {
      EXPECT_EQ(dich->rawScore[i], poly->rawScore[i]);
      EXPECT_EQ(dich->rawVar[i], poly->rawVar[i]);
    }
  }
}

// The coefficient of any set of pairs from the same pooled sums: the whole
// scale, an item's pairs and a single pair give the report's estimates.
TEST(Steps, EstimateOverPairsGivesTheReportsEstimates) {
  for (const bool polytomous : {true, false}) {
    for (const Weighting weighting : {Weighting::kObjects, Weighting::kSubjects}) {
      const auto st = Analyse(Autonomy(), weighting, polytomous, 2);
      const ErrorSettings settings;
      const StandardErrors se = ComputeStandardErrors(*st, st.order, st.h, settings);
      const auto K = st->nItems;
      std::vector<ItemPair> all, ofItem3;
      for (int32_t k = 1; k <= K; ++k) {
        for (int32_t l = k + 1; l <= K; ++l) {
          all.push_back({l, k});  // either way round
          if (k == 3 || l == 3) ofItem3.push_back({k, l});
        }
      }
      const ItemPair one[] = {{5, 2}};
      const auto h = st.order.rank[2] < st.order.rank[5] ? 2 : 5;
      const auto e = h == 2 ? 5 : 2;
      const struct {
        std::vector<ItemPair> pairs;
        const Estimate *within, *between, *ratio;
      } sets[] = {
          {all, &se.within.scale, &se.between.scale, &se.ratio.scale},
          {ofItem3, &se.within.item[3], &se.between.item[3], &se.ratio.item[3]},
          {{one[0]}, &se.within.pair[h][e], &se.between.pair[h][e], &se.ratio.pair[h][e]},
      };
      for (const auto& set : sets) {
        const PairSetEstimates x = EstimateOverPairs(*st, st.order, set.pairs, settings);
        const std::string what = std::string(polytomous ? "polytomous " : "dichotomous ") +
                                 (weighting == Weighting::kObjects ? "objects " : "subjects ") +
                                 std::to_string(set.pairs.size()) + " pairs";
        EXPECT_NEAR(set.within->value, x.within.value, 1e-14) << what;
        EXPECT_NEAR(set.between->value, x.between.value, 1e-14) << what;
        EXPECT_NEAR(set.ratio->value, x.ratio.value, 1e-14) << what;
        EXPECT_NEAR(set.within->se, x.within.se, 1e-14) << what;
        EXPECT_NEAR(set.between->se, x.between.se, 1e-14) << what;
        EXPECT_NEAR(set.ratio->se, x.ratio.se, 1e-14) << what;
        EXPECT_EQ(set.within->exists, x.within.exists) << what;
      }
    }
  }
}

// Scores beyond the limit of steps, or a single score, stop the run naming
// the range found.
TEST(Steps, ScoreRangeBeyondTheLimitStops) {
  const struct {
    std::string data;
    std::string message;
  } cases[] = {
      {"1 0 5\n1 21 3\n2 4 4\n2 1 2\n",
       "The scores range from 0 to 21: 21 steps per item.\nAt most 20 steps (21 scores) are "
       "possible.\n"},
      {"1 -1000 5\n1 3 3\n2 4 4\n2 1 2\n",
       "The scores range from -1000 to 5: 1005 steps per item."},
      {"1 2 2\n1 2 2\n2 2 2\n2 2 2\n",
       "The scores range from 2 to 2: every item has a single score."},
  };
  for (const auto& c : cases) {
    try {
      Analyse(c.data, Weighting::kObjects, true);
      ADD_FAILURE() << "no stop on " << c.data;
    } catch (const OrderlyStop& stop) {
      EXPECT_NE(std::string::npos, stop.lines.find(c.message)) << stop.lines;
    }
  }
  // Twenty steps, from 0 to 20, are within the limit.
  const auto st = Analyse("1 0 5\n1 20 3\n2 4 4\n2 1 2\n", Weighting::kObjects, true);
  EXPECT_EQ(20, st->steps.m);
  EXPECT_EQ(0, st->steps.lowest);
}

// Several sets at once, a set grown pair by pair and the within H alone give
// what EstimateOverPairs gives for the set by itself, to the last bit, in
// both kinds of run under both weightings.
TEST(Steps, PairSetsAtOnceOrGrownAreTheSetAlone) {
  for (const bool polytomous : {true, false}) {
    for (const Weighting weighting : {Weighting::kObjects, Weighting::kSubjects}) {
      const auto st = Analyse(Autonomy(), weighting, polytomous, 2);
      const ErrorSettings settings{0.9, IntervalType::kRangePreserving, 0.3};
      const std::string kind = std::string(polytomous ? "polytomous " : "dichotomous ") +
                               (weighting == Weighting::kObjects ? "objects " : "subjects ");
      const auto same = [&](const Estimate& a, const Estimate& b, const std::string& what) {
        EXPECT_EQ(a.exists, b.exists) << kind << what;
        EXPECT_EQ(a.value, b.value) << kind << what;
        EXPECT_EQ(a.se, b.se) << kind << what;
        EXPECT_EQ(a.lower, b.lower) << kind << what;
        EXPECT_EQ(a.upper, b.upper) << kind << what;
      };
      const auto sameSet = [&](const PairSetEstimates& a, const PairSetEstimates& b,
                               const std::string& what) {
        same(a.within, b.within, what + " within");
        same(a.between, b.between, what + " between");
        same(a.ratio, b.ratio, what + " ratio");
      };
      // Items in the order a selection might add them, each with those before.
      const std::vector<int32_t> order = {4, 7, 1, 6, 2, 5, 3};
      std::vector<std::vector<ItemPair>> sets;
      GrowingPairSets growing(*st, st.order, settings, 2);
      std::vector<ItemPair> sofar;
      for (size_t y = 1; y < order.size(); ++y) {
        for (size_t x = 0; x < y; ++x) {
          sofar.push_back({order[x], order[y]});
          growing.Add(1, sofar.back());
          const PairSetEstimates alone = EstimateOverPairs(*st, st.order, sofar, settings);
          sameSet(alone, growing.Estimates(1), std::to_string(sofar.size()) + " pairs grown");
          EXPECT_EQ(alone.within.value, WithinOverPairs(*st, st.order, sofar)) << kind;
        }
        sets.push_back(sofar);
      }
      const std::vector<PairSetEstimates> batch =
          EstimateOverPairSets(*st, st.order, sets, settings);
      ASSERT_EQ(sets.size(), batch.size());
      for (size_t s = 0; s < sets.size(); ++s) {
        sameSet(EstimateOverPairs(*st, st.order, sets[s], settings), batch[s],
                "set " + std::to_string(s));
      }
      EXPECT_FALSE(growing.Estimates(0).within.exists) << kind;  // no pairs: no estimate
      // Every single pair's within estimate, as the whole run's standard
      // errors have it, which the selection takes in their place.
      const StandardErrors whole = ComputeStandardErrors(*st, st.order, st.h, settings);
      std::vector<std::vector<ItemPair>> single;
      for (int32_t a = 1; a <= st->nItems; ++a) {
        for (int32_t b = a + 1; b <= st->nItems; ++b) single.push_back({{a, b}});
      }
      const std::vector<Estimate> within =
          EstimateWithinOverPairSets(*st, st.order, single, settings);
      ASSERT_EQ(single.size(), within.size());
      for (size_t q = 0; q < single.size(); ++q) {
        const Estimate known = PairWithinOf(whole, st.order, single[q][0]);
        const std::string what = " pair " + std::to_string(q);
        same(within[q], known, what);
        EXPECT_EQ(within[q].tested, known.tested) << kind << what;
        EXPECT_EQ(within[q].z, known.z) << kind << what;
        EXPECT_EQ(within[q].p, known.p) << kind << what;
      }
    }
  }
}

namespace {

// Objects of the given numbers of subjects with random answers on K items of
// m steps, and the pairs' terms from random popularities of the steps.
struct RandomObjects {
  StepPopularity popularity{};
  std::vector<double> weights;
  std::vector<PairTerms> pairs;
  StepStore store;
  std::vector<std::vector<std::vector<uint8_t>>> answers;  // by object, then subject
};

std::unique_ptr<RandomObjects> MakeRandomObjects(int32_t m, size_t K, uint32_t seed,
                                                 const std::vector<int32_t>& sizes) {
  auto out = std::make_unique<RandomObjects>();
  const size_t M = static_cast<size_t>(m);
  const auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  StepPopularity& popularity = out->popularity;
  for (size_t k = 1; k <= K; ++k) {
    double p = 1;
    for (size_t a = 1; a <= M; ++a)
      popularity[k][a] = p *= 0.3 + 0.1 * static_cast<double>(next(6));
  }
  for (size_t k = 1; k <= K; ++k) {
    for (size_t l = k + 1; l <= K; ++l) {
      const std::vector<double> w = GuttmanWeights(popularity[k], popularity[l], m);
      out->weights.insert(out->weights.end(), w.begin(), w.end());
    }
  }
  out->pairs = PairTermsOf(K, m, popularity, out->weights);
  const std::vector<PairTerms>& pairs = out->pairs;
  StepStore& store = out->store;
  store.Reset(static_cast<int32_t>(K), m);
  for (const int32_t n : sizes) {
    out->answers.emplace_back();
    std::vector<int32_t> pass(K * M, 0);
    std::vector<int64_t> cross(pairs.size(), 0);
    for (int32_t j = 0; j < n; ++j) {
      std::vector<uint8_t> x(K);
      for (size_t k = 0; k < K; ++k)
        x[k] = static_cast<uint8_t>(next(static_cast<uint32_t>(M) + 1));
      for (size_t k = 0; k < K; ++k) {
        for (size_t a = 1; a <= x[k]; ++a) ++pass[k * M + a - 1];
      }
      for (size_t q = 0; q < pairs.size(); ++q) cross[q] += x[pairs[q].k - 1] * x[pairs[q].l - 1];
      if (store.WantsAnswers(n)) store.AddAnswers(x);
      out->answers.back().push_back(x);
    }
    store.Add(n, pass, cross);
  }
  return out;
}

}  // namespace

// Every object's shares as ObjectShares forms them, from its tables or
// directly, against sums over the subjects and their ordered pairs of the
// Guttman weights w(x, y) and of the expected errors' derivatives, written
// here from the definitions; and bit for bit the direct formula's, which the
// pooled figures were formed with before the tables.
TEST(Steps, ObjectSharesAreTheSumsOverSubjectsAndTheirPairs) {
  for (const int32_t m : {1, 2, 4}) {
    const size_t M = static_cast<size_t>(m), K = 5;
    // Objects of one, two and three subjects, enough of each for a table,
    // and some larger ones.
    std::vector<int32_t> sizes;
    for (int32_t n = 1; n <= 3; ++n) sizes.insert(sizes.end(), 700, n);
    for (const int32_t n : {9, 40, 41}) sizes.push_back(n);
    const auto objects = MakeRandomObjects(m, K, 7u + static_cast<uint32_t>(m), sizes);
    const StepPopularity& popularity = objects->popularity;
    const std::vector<double>& weights = objects->weights;
    const std::vector<PairTerms>& pairs = objects->pairs;
    const StepStore& store = objects->store;
    const auto& answers = objects->answers;
    ObjectShares shares(store, LaidTerms(pairs));
    std::vector<PairShare> all(pairs.size());
    std::vector<int32_t> passScratch;
    for (size_t i = 1; i <= store.size(); ++i) {
      shares.Of(i, all.data());
      const std::vector<size_t> some = {pairs.size() - 1, 0, 3};
      std::vector<PairShare> picked(some.size());
      shares.Of(i, some, picked.data());
      const auto& subjects = answers[i - 1];
      const int32_t* pass = store.PassingRow(i, passScratch);
      for (size_t q = 0; q < pairs.size(); ++q) {
        const PairTerms& t = pairs[q];
        const double* w = weights.data() + q * (M + 1) * (M + 1);
        // The answer proportions of l and k, and the derivatives of E by them.
        const auto proportion = [&](size_t item, size_t x) {
          return (x == 0 ? 1 : popularity[item][x]) - (x == M ? 0 : popularity[item][x + 1]);
        };
        double within = 0, between = 0, expected = 0;
        for (size_t j = 0; j < subjects.size(); ++j) {
          const size_t x = subjects[j][t.k - 1], y = subjects[j][t.l - 1];
          within += w[x * (M + 1) + y];
          for (size_t z = 0; z <= M; ++z) {
            expected +=
                w[x * (M + 1) + z] * proportion(t.l, z) + w[z * (M + 1) + y] * proportion(t.k, z);
          }
          for (size_t h = 0; h < subjects.size(); ++h) {
            if (h != j) between += w[x * (M + 1) + subjects[h][t.l - 1]];
          }
        }
        const std::string what = "m " + std::to_string(m) + " object " + std::to_string(i) +
                                 " pair " + std::to_string(q);
        const double tolerance =
            1e-9 * (1 + static_cast<double>(subjects.size() * subjects.size()));
        EXPECT_NEAR(within, all[q].within, tolerance) << what;
        EXPECT_NEAR(between, all[q].between, tolerance) << what;
        EXPECT_NEAR(expected, all[q].expected, tolerance) << what;
        const PairShare direct = ShareOf(t.v.data(), M, store.Subjects(i), pass + (t.k - 1) * M,
                                         pass + (t.l - 1) * M, store.Cross(i, q));
        EXPECT_EQ(direct.within, all[q].within) << what;
        EXPECT_EQ(direct.between, all[q].between) << what;
        EXPECT_EQ(direct.expected, all[q].expected) << what;
      }
      for (size_t s = 0; s < some.size(); ++s) {
        EXPECT_EQ(all[some[s]].within, picked[s].within);
        EXPECT_EQ(all[some[s]].between, picked[s].between);
        EXPECT_EQ(all[some[s]].expected, picked[s].expected);
      }
    }
  }
}

// The shares of blocks of objects, formed pair by pair, bit for bit the
// direct formula's for every object: objects of one, two and three subjects
// and larger ones mixed within a block and in runs of one size (each a
// block of its own), enough of a size for a table, every pair or some in
// any order, yes/no items and ordered ones.
TEST(Steps, BlockSharesAreTheDirectFormulas) {
  // Many small objects take their shares from tables by their categories;
  // a few, too few to pay for a table, have them formed step by step.
  for (const bool few : {false, true}) {
    for (const int32_t m : {1, 2, 4}) {
      const size_t M = static_cast<size_t>(m), K = 6;
      std::vector<int32_t> sizes;
      if (few) {
        sizes.insert(sizes.end(), 20, 2);
        sizes.insert(sizes.end(), {1, 2, 3, 1, 2, 1});
      } else {
        for (int32_t n = 1; n <= 2; ++n) sizes.insert(sizes.end(), 500, n);
        for (size_t j = 0; j < 300; ++j) sizes.push_back(static_cast<int32_t>(1 + j * 7 % 11 % 3));
      }
      for (const int32_t n : {9, 2, 1, 40}) sizes.push_back(n);
      const auto objects = MakeRandomObjects(m, K, 31u + static_cast<uint32_t>(m), sizes);
      const std::vector<PairTerms>& pairs = objects->pairs;
      const StepStore& store = objects->store;
      ObjectShares shares(store, LaidTerms(pairs));
      const std::vector<size_t> some = {pairs.size() - 1, 0, 7, 3};
      std::vector<int32_t> passScratch;
      for (const size_t block : {size_t{1}, size_t{5}, size_t{64}}) {
        for (const bool every : {true, false}) {
          const size_t W = every ? pairs.size() : some.size();
          std::vector<double> within(block * W), between(block * W), expected(block * W);
          for (size_t first = 1; first <= store.size(); first += block) {
            const size_t count = std::min(block, store.size() + 1 - first);
            const ObjectShares::Columns out{within.data(), between.data(), expected.data()};
            if (every) {
              shares.Of(first, count, out);
            } else {
              shares.Of(first, count, some, out);
            }
            for (size_t b = 0; b < count; ++b) {
              const size_t i = first + b;
              const int32_t* pass = store.PassingRow(i, passScratch);
              for (size_t j = 0; j < W; ++j) {
                const size_t q = every ? j : some[j];
                const PairTerms& t = pairs[q];
                const PairShare direct =
                    ShareOf(t.v.data(), M, store.Subjects(i), pass + (t.k - 1) * M,
                            pass + (t.l - 1) * M, store.Cross(i, q));
                const std::string what = std::string(few ? "few, " : "") + "m " +
                                         std::to_string(m) + " block " + std::to_string(block) +
                                         " object " + std::to_string(i) + " pair " +
                                         std::to_string(q);
                EXPECT_EQ(direct.within, within[j * count + b]) << what;
                EXPECT_EQ(direct.between, between[j * count + b]) << what;
                EXPECT_EQ(direct.expected, expected[j * count + b]) << what;
              }
            }
          }
        }
      }
    }
  }
}

// The pooled error weights are the sums over the objects of their weighted
// errors by the definition: each subject's weight of its pair of answers
// (within), each ordered pair of two different subjects' (between). With
// objects of one and two subjects and weights in quarters every term is
// exact and so is any order of their sums: the figures are those sums
// exactly. An object of three subjects after them (of weights 1/3 and 1/6)
// rounds: the figures are those sums to the rounding. An object of twelve
// subjects after them, whose store keeps its pairs' sums, is exact where
// subjects weigh alike and rounds where objects do. The same of yes/no
// items, whose errors weigh 1, and of the popularities of the steps.
TEST(Steps, PooledErrorWeightsAreTheObjectsWeightedErrors) {
  uint32_t seed = 11;
  const auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  const size_t K = 4;
  for (const int32_t last : {0, 3, 12}) {
    std::vector<std::vector<std::vector<int>>> objects;
    for (size_t i = 0; i < 60; ++i) objects.emplace_back(i % 5 == 0 ? 1 : 2);
    if (last > 0) objects.emplace_back(last);
    std::string data;
    for (size_t i = 0; i < objects.size(); ++i) {
      for (auto& subject : objects[i]) {
        data += std::to_string(i + 1);
        for (size_t k = 0; k < K; ++k) {
          // Categories 1..4, the later items rarer.
          subject.push_back(1 + static_cast<int>(next(4 + static_cast<uint32_t>(k)) % 4));
          data.push_back(' ');
          data += std::to_string(subject.back());
        }
        data += "\n";
      }
    }
    for (const Weighting weighting : {Weighting::kObjects, Weighting::kSubjects}) {
      const bool alike = weighting == Weighting::kSubjects;
      // The pooled errors of items k and l by the weight w(x, y) of the
      // answers x on k and y on l: within and between.
      const auto pooled = [&](size_t k, size_t l, const auto& w) {
        double within = 0, between = 0, subjects = 0, pairs = 0;
        for (const auto& object : objects) {
          const auto n = static_cast<double>(object.size());
          double inside = 0, across = 0;
          for (size_t j = 0; j < object.size(); ++j) {
            inside += w(object[j][k - 1], object[j][l - 1]);
            for (size_t h = 0; h < object.size(); ++h) {
              if (h != j) across += w(object[j][k - 1], object[h][l - 1]);
            }
          }
          within += alike ? inside : inside / n;
          subjects += alike ? n : 1;
          if (object.size() > 1) {
            between += alike ? across : across / (n * (n - 1));
            pairs += alike ? n * (n - 1) : 1;
          }
        }
        return std::array<double, 2>{within / subjects, between / pairs};
      };
      const bool rounds = last == 3 || (last == 12 && !alike);
      const auto expect = [rounds, last](double expected, double figure, const char* what, size_t k,
                                         size_t l) {
        if (rounds) {
          EXPECT_NEAR(expected, figure, 1e-14) << what << " " << k << "," << l << " last " << last;
        } else {
          EXPECT_EQ(expected, figure) << what << " " << k << "," << l << " last " << last;
        }
      };
      const auto run = Analyse(data, weighting, true);
      const StepAnalysis& sa = run->steps;
      ASSERT_EQ(3, sa.m);
      const size_t side = 4;
      for (const double w : sa.weights) ASSERT_EQ(w, std::round(4 * w) / 4);
      // The popularity of step a: the proportion answering above a.
      for (size_t k = 1; k <= K; ++k) {
        for (int a = 1; a <= 3; ++a) {
          const auto pass = [a](int x, int) { return x - 1 >= a ? 1.0 : 0.0; };
          expect(pooled(k, k, pass)[0], sa.popularity[k][static_cast<size_t>(a)], "popularity", k,
                 k);
        }
      }
      for (size_t k = 1; k <= K; ++k) {
        for (size_t l = k + 1; l <= K; ++l) {
          const double* w = sa.weights.data() + PairIndex(k, l, K) * side * side;
          const auto [within, between] = pooled(k, l, [w](int x, int y) {
            return w[static_cast<size_t>(x - 1) * side + static_cast<size_t>(y - 1)];
          });
          expect(within, sa.errWithin[k][l], "steps within", k, l);
          expect(between, sa.errBetween[k][l], "steps between", k, l);
          EXPECT_EQ(sa.errWithin[k][l], sa.errWithin[l][k]);
          EXPECT_EQ(sa.errBetween[k][l], sa.errBetween[l][k]);
        }
      }
      // Yes/no items, yes above 2: the proportions saying yes to k and no to
      // l, and the proportions saying yes.
      const auto yesNo = Analyse(data, weighting, false, 2);
      for (size_t k = 1; k <= K; ++k) {
        for (size_t l = 1; l <= K; ++l) {
          const auto [within, between] =
              pooled(k, l, [](int x, int y) { return x > 2 && y <= 2 ? 1.0 : 0.0; });
          expect(within, yesNo->errWithin[k][l], "yes/no within", k, l);
          expect(between, yesNo->errBetween[k][l], "yes/no between", k, l);
        }
        expect(pooled(k, k, [](int x, int) { return x > 2 ? 1.0 : 0.0; })[0], yesNo->pItem[k],
               "yes", k, k);
      }
    }
  }
}
