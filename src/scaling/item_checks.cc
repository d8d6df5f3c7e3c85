// The findings come from the pooled proportions, which are exactly 0 where
// nobody passes and exactly 1 where everybody does: a sum of ones divided by
// its count, under either weighting.
#include "scaling/item_checks.h"

bool AnsweredAlike(const AnalysisState& st, int32_t k) {
  const auto item = static_cast<size_t>(k);
  if (!st.setUp.polytomous) return st.pItem[item] >= 1 || st.pItem[item] <= 0;
  const auto& popularity = st.steps.popularity[item];
  for (int32_t a = 1; a <= st.steps.m; ++a) {
    const double p = popularity[static_cast<size_t>(a)];
    if (p > 0 && p < 1) return false;
  }
  return true;
}

std::vector<ItemFinding> CheckItems(const AnalysisState& st) {
  std::vector<ItemFinding> found;
  for (int32_t k = 1; k <= st.nItems; ++k) {
    const auto item = static_cast<size_t>(k);
    if (!st.setUp.polytomous) {
      if (st.pItem[item] >= 1) found.push_back({k, ItemCheck::kEveryonePasses, 0});
      if (st.pItem[item] <= 0) found.push_back({k, ItemCheck::kNobodyPasses, 0});
      continue;
    }
    const auto& popularity = st.steps.popularity[item];
    int32_t everyone = 0;  // the highest step everybody reaches
    int32_t nobody = 0;    // the lowest step nobody reaches
    for (int32_t a = 1; a <= st.steps.m; ++a) {
      const double p = popularity[static_cast<size_t>(a)];
      if (p >= 1) everyone = a;
      if (p <= 0 && nobody == 0) nobody = a;
    }
    if (everyone > 0) found.push_back({k, ItemCheck::kStepEveryone, everyone});
    if (nobody > 0) found.push_back({k, ItemCheck::kStepNobody, nobody});
  }
  return found;
}
