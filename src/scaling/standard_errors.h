// Standard errors and confidence intervals of the scalability coefficients,
// with the objects taken as independent units (first-order linearisation).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "scaling/coefficients.h"
#include "scaling/scale_order.h"
#include "state/state.h"

enum class IntervalType { kWald, kRangePreserving };

struct ErrorSettings {
  double level = 0.95;                      // 0 < level < 1
  IntervalType type = IntervalType::kWald;  // ratios always get Wald intervals
  double lowerBound = 0;                    // C of the tests z = (H - C) / SE
};

// One coefficient with its standard error, interval and test.
struct Estimate {
  double value = 0;     // the coefficient as the report has it
  bool exists = false;  // false: no standard error; se, lower, upper, z and p are missing
  double se = 0, lower = 0, upper = 0;
  bool tested = false;  // z and p exist (never for ratios, nor where se is 0 or missing)
  double z = 0, p = 0;  // p = P(Z > z), one-sided
};

// The estimates of one kind of coefficient, by input number.
struct ErrorTable {
  ItemMatrix<Estimate>
      pair{};  // at [harder][easier] in the scale order in force; other cells unused
  ItemTable<Estimate> item{};
  Estimate scale;
  // Room for `items` items.
  void Resize(int32_t items) {
    pair.Resize(items);
    item.Resize(items);
  }
};

struct StandardErrors {
  ErrorSettings settings;
  ErrorTable within, between, ratio;
};

// The standard errors of every within- and between-subject coefficient and
// every ratio, from the state after OrderItems and the scale order and
// coefficients it handed on (`scale`, `reported`). Time is linear in the
// number of objects: O(N K^2).
StandardErrors ComputeStandardErrors(const AnalysisState& st, const ScaleOrder& scale,
                                     const ScaleCoefficients& reported,
                                     const ErrorSettings& settings);

// An unordered pair of used items, by input numbers.
struct ItemPair {
  int32_t a = 0, b = 0;
};
// The within, between and ratio estimates of one coefficient 1 - sum F / sum E over a set of pairs.
struct PairSetEstimates {
  Estimate within, between, ratio;
};
// The coefficient formed from the same pooled pair sums as the report's over
// `pairs` (each pair oriented as the report orients it: by the scale order in
// force, `scale`, in a dichotomous run, by its steps in a polytomous run),
// with its linearised standard errors over the objects. Reads no data
// again: time O(N |pairs|).
PairSetEstimates EstimateOverPairs(const AnalysisState& st, const ScaleOrder& scale,
                                   std::span<const ItemPair> pairs, const ErrorSettings& settings);
// The estimates of several sets of pairs, each as EstimateOverPairs has it,
// in one pass over the objects: time O(N (K + the pairs of all sets)).
std::vector<PairSetEstimates> EstimateOverPairSets(const AnalysisState& st, const ScaleOrder& scale,
                                                   std::span<const std::vector<ItemPair>> sets,
                                                   const ErrorSettings& settings);
// The within-subject estimates alone of each of `sets`, as
// EstimateOverPairSets has them, in less time.
std::vector<Estimate> EstimateWithinOverPairSets(const AnalysisState& st, const ScaleOrder& scale,
                                                 std::span<const std::vector<ItemPair>> sets,
                                                 const ErrorSettings& settings);
// The within-subject estimate of the single pair `pair` as
// EstimateWithinOverPairSets has it, taken from the whole run's standard
// errors `known` (computed on the same state, scale order and settings):
// the same pooled sums and every object's contributions summed in the same
// order, hence the same figures.
Estimate PairWithinOf(const StandardErrors& known, const ScaleOrder& scale, ItemPair pair);
// Sets of pairs that grow one pair at a time, each with the estimates that
// EstimateOverPairs gives for its pairs in the order added. Every object's
// sums over each set's pairs are kept: adding a pair costs O(N), and so do a
// set's estimates; memory O(N) per set. Pairs added between two estimates
// take one pass over the objects together. With `withinOnly`, only the
// within-subject estimates are formed (the others do not exist), in less
// memory.
class GrowingPairSets {
 public:
  GrowingPairSets(const AnalysisState& st, const ScaleOrder& scale, const ErrorSettings& settings,
                  size_t sets, bool withinOnly = false);
  ~GrowingPairSets();
  GrowingPairSets(const GrowingPairSets&) = delete;
  GrowingPairSets& operator=(const GrowingPairSets&) = delete;

  void Add(size_t set, ItemPair pair);
  PairSetEstimates Estimates(size_t set);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
// The within-subject coefficient alone over `pairs`, as EstimateOverPairs
// forms it: time O(|pairs|).
double WithinOverPairs(const AnalysisState& st, const ScaleOrder& scale,
                       std::span<const ItemPair> pairs);
// The within- and between-subject coefficients over `pairs` as the report
// forms its coefficients: each pair in the report's orientation, equally
// popular items not averaged over their two orders. Time O(|pairs|).
struct PairSetCoefficients {
  double within = 0, between = 0;
};
PairSetCoefficients CoefficientsOverPairs(const AnalysisState& st, const ScaleOrder& scale,
                                          std::span<const ItemPair> pairs);

// The p-quantile of the standard normal distribution, 0 < p < 1 (-inf at 0,
// +inf at 1), to about 1e-15 relative.
double NormalQuantile(double p);

// P(Z > z) for a standard normal Z.
double NormalUpperTail(double z);

// The normal quantile of a two-sided interval at `level`: at (1 + level) / 2.
double CriticalValue(double level);

struct Interval {
  double lower = 0, upper = 0;
};
// The interval around `h` with standard error `se` and critical value `z`:
// h -/+ z se (Wald), or 1 - (1 - h) exp(+/- z se / (1 - h)) (range preserving,
// which stays below 1; [1, 1] for h = 1).
Interval ConfidenceInterval(double h, double se, double z, IntervalType type);
