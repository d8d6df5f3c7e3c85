// The checks of fit of a run, from the answers its store kept.
#include "scaling/fit_run.h"

#include <algorithm>

#include "scaling/coefficients.h"
#include "scaling/standard_errors.h"

// Packs the stored counts and answers of an analysis into the input of CheckFit, and runs that
// check first over the full item set and then over each selected scale. FitOfAnalysis calls
// FitInputOf once per scale, handing over the items with their coefficients in the same order. The
// input holds pointers into the store and a callback that refers to `st` and `order`, so both must
// outlive it.
FitInput FitInputOf(const AnalysisState& st, const ScaleOrder& order,
                    const std::vector<int32_t>& items, std::vector<double> hWithin,
                    std::vector<double> hBetween) {
  const StepStore& store = st.objectCounts;
  FitInput in;
  in.m = store.steps();
  in.items = items;
  in.hWithin = std::move(hWithin);
  in.hBetween = std::move(hBetween);
  in.width = static_cast<size_t>(store.nItems());
  const bool rows = store.KeepsRows();
  if (rows) {
    in.objectRows.reserve(static_cast<size_t>(st.nObjects));
    in.rowZero = store.RowZero();
  } else {
    in.answers = store.AllAnswers();
  }
  const size_t J = items.size(), m = static_cast<size_t>(in.m), K = in.width;
  const auto S = static_cast<size_t>(st.nObjects);
  in.objectSubjects.reserve(S);
  // Of every item, the store's own table where it keeps every object's counts.
  if (J == K && store.AllPassing() != nullptr)
    in.passingKept = store.AllPassing();
  else
    in.objectPassing.reserve(S * J * m);
  in.objectTotalSquares.reserve(S);
  std::vector<int32_t> scratch;
  // The scale's pairs by their numbers in the store's rows of pairs.
  std::vector<size_t> pairs;
  // With `items` ascending, u > t names each unordered pair once, smaller input number first.
  for (size_t t = 0; t < J; ++t) {
    for (size_t u = t + 1; u < J; ++u)
      pairs.push_back(PairIndex(static_cast<size_t>(items[t]), static_cast<size_t>(items[u]), K));
  }
  std::vector<int32_t> bothScratch, totals;
  std::vector<int64_t> crossScratch;
  for (size_t i = 1; i <= S; ++i) {
    const int32_t n = st.nSubjects[i];
    in.objectSubjects.push_back(n);
    if (rows) in.objectRows.push_back(store.Row(i, 1));
    // The sum of the squared totals: the items' squares and twice the
    // pairs' products where the store keeps them, else subject by subject.
    int64_t squares = 0;
    const int32_t* passing = store.PassingRow(i, scratch);
    for (const int32_t k : items) {
      // The row spans all K items, so an item is found by its input number, not by its place in
      // the scale. Appending object by object and item by item yields the layout
      // FitInput::objectPassing documents.
      const int32_t* reach = passing + static_cast<size_t>(k - 1) * m;
      if (in.passingKept == nullptr)
        in.objectPassing.insert(in.objectPassing.end(), reach, reach + m);
      // The odd numbers 1, 3, .. 2x - 1 add up to x * x, so counts at or above each step give the
      // sum of squared scores. Scores 2 and 1 with m = 2 give reach {2, 1}, and 1 * 2 + 3 * 1 = 5
      // = 4 + 1.
      for (size_t a = 1; a <= m; ++a) squares += static_cast<int64_t>(2 * a - 1) * reach[a - 1];
    }
    // Asked per object, as the answer depends on its number of subjects; one scale may mix these
    // branches.
    if (store.StoresPairs(n)) {
      int64_t products = 0;
      if (m == 1) {
        const int32_t* row = store.BothRow(i, bothScratch);
        for (const size_t q : pairs) products += row[q];
      } else {
        const int64_t* row = store.CrossRow(i, crossScratch);
        for (const size_t q : pairs) products += row[q];
      }
      // A single subject scoring 2 and 1 has squares 5 and product 2: 5 + 2 * 2 = 9, the square of
      // its total 3.
      squares += 2 * products;
    } else if (rows) {
      // Item by item: each subject's total less the items' zeros, then squared.
      totals.assign(static_cast<size_t>(n), 0);
      for (const int32_t k : items) {
        const uint8_t* x = store.Row(i, static_cast<size_t>(k));
        for (size_t j = 0; j < totals.size(); ++j) totals[j] += x[j];
      }
      const auto zero = static_cast<int32_t>(J) * in.rowZero;
      // Drops the items' squares added above, since whole totals are squared here.
      squares = 0;
      for (const int32_t t : totals) squares += int64_t{t - zero} * (t - zero);
    } else {
      squares = 0;
      for (int32_t j = 1; j <= n; ++j) {
        const std::span<const uint8_t> row = store.Answers(i, static_cast<size_t>(j));
        int64_t total = 0;
        for (const int32_t k : items) total += row[static_cast<size_t>(k - 1)];
        squares += total * total;
      }
    }
    in.objectTotalSquares.push_back(squares);
  }
  in.scaleWithin = [&st, &order](std::span<const int32_t> subset) {
    const std::vector<int32_t> list(subset.begin(), subset.end());
    return WithinOverPairs(st, order, PairsOf(list));
  };
  in.scaleRounding = RuleOf(st).rounding;
  return in;
}

FitRun FitOfAnalysis(const AnalysisState& st, const ScaleOrder& order,
                     const ScaleCoefficients& coefficients, const Selection* sel,
                     const FitSettings& settings) {
  FitRun run;
  run.m = st.objectCounts.steps();
  run.minviMonotonicity = MonotonicityMinvi(settings);
  run.minviOrdering = OrderingMinvi(settings, run.m);
  run.minsize = settings.minsize > 0 ? settings.minsize : DefaultMinsize(st.nSubjectsTotal);
  std::vector<int32_t> all;
  std::vector<double> hw, hb;
  for (int32_t k = 1; k <= st.nItems; ++k) {
    all.push_back(k);
    hw.push_back(coefficients.within.item[static_cast<size_t>(k)]);
    hb.push_back(coefficients.between.item[static_cast<size_t>(k)]);
  }
  run.scales.push_back(CheckFit(FitInputOf(st, order, all, hw, hb), settings));
  if (sel == nullptr) return run;
  for (const SelectedScale& scale : sel->scales) {
    std::vector<int32_t> items = scale.items;
    // FitInput wants ascending items, and hw and hb must follow that same order; sorting a copy
    // leaves the selection untouched.
    std::sort(items.begin(), items.end());
    // Each item's coefficients within this scale, over its pairs with the
    // others, as the report forms coefficients.
    hw.clear();
    hb.clear();
    for (const int32_t k : items) {
      std::vector<ItemPair> pairs;
      for (const int32_t l : items) {
        if (l != k) pairs.push_back({k, l});
      }
      const PairSetCoefficients h = CoefficientsOverPairs(st, order, pairs);
      hw.push_back(h.within);
      hb.push_back(h.between);
    }
    // The full set sits at index 0, so the selection's scale s lands at s + 1.
    run.scales.push_back(CheckFit(FitInputOf(st, order, items, hw, hb), settings));
  }
  return run;
}
