// The checks of fit of a run, from the answers its store kept.
#include "scaling/fit_run.h"

#include <algorithm>

#include "scaling/standard_errors.h"

FitInput FitInputOf(const AnalysisState& st, const std::vector<int32_t>& items,
                    std::vector<double> hWithin, std::vector<double> hBetween) {
  FitInput in;
  in.m = st.polytomous ? st.steps.m : 1;
  in.items = items;
  in.hWithin = std::move(hWithin);
  in.hBetween = std::move(hBetween);
  const size_t J = items.size();
  in.scores.resize(static_cast<size_t>(st.nSubjectsTotal) * J);
  in.objectSubjects.reserve(static_cast<size_t>(st.nObjects));
  size_t first = 0;  // the object's first subject
  for (size_t i = 1; i <= static_cast<size_t>(st.nObjects); ++i) {
    const auto n = static_cast<size_t>(st.nSubjects[i]);
    in.objectSubjects.push_back(st.nSubjects[i]);
    if (n == 0) continue;
    // The object's answers lie subject after subject, K to a subject.
    const uint8_t* answers = st.objectCounts.Answers(i, 1).data();
    const auto K = static_cast<size_t>(st.nItems);
    for (size_t t = 0; t < J; ++t) {
      const auto k = static_cast<size_t>(items[t]);
      uint8_t* out = in.scores.data() + t * static_cast<size_t>(st.nSubjectsTotal) + first;
      for (size_t j = 0; j < n; ++j) out[j] = answers[j * K + k - 1];
    }
    first += n;
  }
  in.scaleWithin = [&st](std::span<const int32_t> subset) {
    const std::vector<int32_t> list(subset.begin(), subset.end());
    return WithinOverPairs(st, PairsOf(list));
  };
  return in;
}

FitRun FitOfAnalysis(const AnalysisState& st, const Selection* sel, const FitSettings& settings) {
  FitRun run;
  run.m = st.polytomous ? st.steps.m : 1;
  run.minviMonotonicity = MonotonicityMinvi(settings);
  run.minviOrdering = OrderingMinvi(settings, run.m);
  run.minsize = settings.minsize > 0 ? settings.minsize : DefaultMinsize(st.nSubjectsTotal);
  std::vector<int32_t> all;
  std::vector<double> hw, hb;
  for (int32_t k = 1; k <= st.nItems; ++k) {
    all.push_back(k);
    hw.push_back(st.hWithinItem[static_cast<size_t>(k)]);
    hb.push_back(st.hBetweenItem[static_cast<size_t>(k)]);
  }
  run.scales.push_back(CheckFit(FitInputOf(st, all, hw, hb), settings));
  if (sel == nullptr) return run;
  for (const SelectedScale& scale : sel->scales) {
    std::vector<int32_t> items = scale.items;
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
      const PairSetCoefficients h = CoefficientsOverPairs(st, pairs);
      hw.push_back(h.within);
      hb.push_back(h.between);
    }
    run.scales.push_back(CheckFit(FitInputOf(st, items, hw, hb), settings));
  }
  return run;
}
