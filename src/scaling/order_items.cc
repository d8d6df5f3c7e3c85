// Resolves the scale order option into the scale order in force, and hands
// on the popularity table's figures and the within- and between-subject scalability
// coefficients H = 1 - F / E of pairs, items and the whole scale.
#include "scaling/order_items.h"

#include <string>
#include <utility>

#include "scaling/coefficients.h"
#include "scaling/steps.h"
#include "scaling/ties.h"
#include "state/field.h"
#include "state/guards.h"
#include "state/run_end.h"

Coefficients ScalabilityCoefficients(int32_t nItems, const ItemTable<double>& p,
                                     const ItemMatrix<double>& err,
                                     const ItemTable<int32_t>& rank) {
  return FormCoefficients(
             RuleOf(ItemKind::kYesNo, 1, nItems, 1), static_cast<size_t>(nItems),
             [&](size_t h, size_t e) {
               return PairSums{err[h][e], err[h][e], p[h] * (1 - p[e])};
             },
             [&rank](size_t k, size_t l) { return rank[k] < rank[l]; })
      .within;
}

ScaleOrder ScaleOrderOf(const AnalysisState& st) {
  const int32_t n = st.nItems;
  if (st.setUp.polytomous) {
    const StepAnalysis& sa = st.steps;
    auto sums = ItemTable<double>::ForItems(n);
    for (int32_t k = 1; k <= n; ++k) {
      for (int32_t a = 1; a <= sa.m; ++a) sums[k] += sa.popularity[k][static_cast<size_t>(a)];
    }
    ScaleOrder scale = OrderOfScale(2, sums, st.setUp.typedRank, n);
    if (!IsPermutation(scale.order, n)) {
      throw OrderlyStop{"Empirical order for items is impossible. Program stops.\n"};
    }
    return scale;
  }
  ScaleOrder scale = OrderOfScale(st.setUp.orderOption, st.pItem, st.setUp.typedRank, n);
  if (st.setUp.orderOption == 2 && !IsPermutation(scale.order, n)) {
    std::string order;
    for (int32_t s = 1; s <= n; ++s) order += IntField(scale.order[s], ItemNumberWidth(n, 3));
    throw OrderlyStop{"Empirical order for items is \n" + order +
                      "This is impossible. Program stops.\n"};
  }
  // Under the popularity order, the order of two equally popular items is
  // the sort's choice: the standard errors take each order alike.
  if (st.setUp.orderOption != 2) return scale;
  const ExactPopularity popularity(st.objectCounts, st.setUp.weighting, n);
  for (size_t k = 1; k <= static_cast<size_t>(n); ++k) {
    for (size_t l = k + 1; l <= static_cast<size_t>(n); ++l) {
      scale.tied[k][l] = scale.tied[l][k] = popularity.Equal(k, 1, st.pItem[k], l, 1, st.pItem[l]);
    }
  }
  return scale;
}

ItemOrdering OrderItems(AnalysisState& st) {
  ItemOrdering ordering;
  ordering.scale = ScaleOrderOf(st);
  if (st.setUp.polytomous) {
    ordering.coefficients = AnalyseSteps(st, st.steps);
    return ordering;
  }
  const int32_t n = st.nItems;
  ordering.hasPopularityTable = true;
  ordering.nItems = n;
  ordering.popularity = st.pItem;
  const ItemTable<int32_t>& rank = ordering.scale.rank;
  ordering.coefficients = FormCoefficients(
      RuleOf(st), static_cast<size_t>(n),
      [&st](size_t h, size_t e) {
        return PairSums{st.errWithin[h][e], st.errBetween[h][e], st.pItem[h] * (1 - st.pItem[e])};
      },
      [&rank](size_t k, size_t l) { return rank[k] < rank[l]; });
  return ordering;
}
