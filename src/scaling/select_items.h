// Test-guided selection of items into scales: from the pool of used items,
// scale after scale, a start pair and then one item at a time, each admitted
// only when its within-subject coefficient lies significantly above a lower
// bound, the tests of one scale corrected for their number (Bonferroni).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scaling/scale_order.h"
#include "scaling/standard_errors.h"
#include "state/state.h"

struct SelectionSettings {
  double lowerBound = 0.3;  // C, 0 <= C < 1
  double alpha = 0.05;      // A, 0 < A < 1
};

// One step of a scale: the start pair (both items) or one added item.
struct SelectionStep {
  std::vector<int32_t> items;  // the items it added, by input numbers
  double h = 0;                // within H of the pair, or of the added item in the enlarged scale
  double z = 0;                // (h - C) / s.e.; +infinity for a standard error of 0
  double zStar = 0;            // the critical value it met
};

struct SelectedScale {
  std::vector<int32_t> items;  // in the order added
  std::vector<SelectionStep> steps;
  PairSetEstimates estimates;  // over all pairs of the scale's items
};

// Why an item is unscalable: when the selection ends, no pair of the items
// left passes its test as a start pair, because
enum class Unscalable {
  kNoOtherItem,     // no other item is left to pair it with
  kBelowBound,      // its H with every other item left is below the bound
  kNotSignificant,  // a pair with it reaches the bound, but none significantly
  kAnsweredAlike,   // every subject passes it or every subject fails it (each step of
                    // it): its coefficients are 1 or undefined by construction
};

struct Selection {
  SelectionSettings settings;
  std::vector<SelectedScale> scales;  // in the order found
  std::vector<int32_t> unscalable;    // in input order
  std::vector<Unscalable> why;        // [u]: why unscalable[u] is
  std::vector<int32_t> assignment;    // [0..K-1]: scale number of item k + 1, 0 for unscalable
};

// What the selection asks of an analysis: the estimates of the coefficients
// of sets of item pairs, the within-subject coefficient of a set alone, and
// sets that grow one pair at a time.
class PairSetSource {
 public:
  virtual ~PairSetSource() = default;
  // The estimates of each of `sets`.
  virtual std::vector<PairSetEstimates> Estimates(std::span<const std::vector<ItemPair>> sets) = 0;
  // The within-subject estimates alone of each of `sets`.
  virtual std::vector<Estimate> WithinEstimates(std::span<const std::vector<ItemPair>> sets) {
    std::vector<Estimate> within;
    for (const PairSetEstimates& e : Estimates(sets)) within.push_back(e.within);
    return within;
  }
  // The within-subject coefficient of `pairs` alone.
  virtual double Within(std::span<const ItemPair> pairs) = 0;
  // Begins `sets` sets without pairs, forgetting those before.
  virtual void Restart(size_t sets) = 0;
  // Adds `pair` at the end of set `set`.
  virtual void Extend(size_t set, ItemPair pair) = 0;
  // The within-subject estimate of set `set` as it stands (the others need
  // not exist).
  virtual PairSetEstimates Current(size_t set) = 0;
};

// Selects scales from items 1..nItems with the coefficients of `source`.
Selection SelectItems(int32_t nItems, const SelectionSettings& settings, PairSetSource& source);

// The selection on the analysis in `st` with its scale order in force
// `scale`: the coefficients of the report, their standard errors and
// intervals as `errors` asks (its lower bound aside). `known`: the run's
// standard errors where they were computed with `errors`, whose pairs'
// within-subject estimates the selection then takes instead of forming
// them again.
Selection SelectItems(const AnalysisState& st, const ScaleOrder& scale,
                      const SelectionSettings& settings, const ErrorSettings& errors,
                      const StandardErrors* known = nullptr);

// The pairs of `items` in the order they were added: (1, 2), (1, 3), (2, 3),
// (1, 4), ... by position in the list.
std::vector<ItemPair> PairsOf(std::span<const int32_t> items);

// The test statistic (h - C) / se of an estimate; +infinity where se is 0 and
// h > C, -infinity where se is 0 otherwise or there is no standard error.
double TestStatistic(const Estimate& est, double lowerBound);

// The critical value of T tests at level alpha: the (1 - alpha / T) quantile
// of the standard normal.
double BonferroniCritical(double alpha, int64_t tests);
