// Resolves the scale order option into scaleOrder and scaleRank, and hands on
// the popularity table's figures and the within- and between-subject scalability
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

namespace {

void QuickSortRange(std::span<double> keys, std::span<int32_t> index, int l, int r) {
  int i = l;
  int j = r;
  const double x = keys[static_cast<size_t>((l + r) / 2)];
  do {
    while (keys[static_cast<size_t>(i)] < x) ++i;
    while (x < keys[static_cast<size_t>(j)]) --j;
    if (i <= j) {
      std::swap(keys[static_cast<size_t>(i)], keys[static_cast<size_t>(j)]);
      std::swap(index[static_cast<size_t>(i)], index[static_cast<size_t>(j)]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (l < j) QuickSortRange(keys, index, l, j);
  if (i < r) QuickSortRange(keys, index, i, r);
}

}  // namespace

bool IsPermutation(const ItemTable<int32_t>& order, int32_t n) {
  auto seen = ItemTable<bool>::ForItems(n);
  for (int32_t s = 1; s <= n; ++s) {
    const int32_t k = order[s];
    if (k < 1 || k > n || seen[k]) return false;
    seen[k] = true;
  }
  return true;
}

void SortKeys(std::span<double> keys, std::span<int32_t> index, int lo, int hi) {
  for (int s = lo; s <= hi; ++s) index[static_cast<size_t>(s)] = s;
  QuickSortRange(keys, index, lo, hi);
}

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

ScaleOrder OrderOfScale(int32_t option, ItemTable<double> keys,
                        const ItemTable<int32_t>& typedOrder, int32_t n) {
  ScaleOrder scale{typedOrder, typedOrder};  // the typed order, in tables of its room
  if (option == 1) {
    for (int32_t s = 1; s <= n; ++s) scale.order[s] = s;
  } else if (option == 2) {
    SortKeys(keys, scale.order, 1, n);
  }
  for (int32_t s = 1; s <= n; ++s) {
    scale.rank[scale.order[s]] = s;
  }
  return scale;
}

ItemOrdering OrderItems(AnalysisState& st) {
  if (st.polytomous) {
    ScaleCoefficients coefficients = AnalyseSteps(st);
    return {.scale = {st.scaleOrder, st.scaleRank}, .coefficients = std::move(coefficients)};
  }
  const int32_t n = st.nItems;
  ItemOrdering ordering{
      OrderOfScale(st.orderOption, st.pItem, st.scaleOrder, n), true, n, st.pItem, {}};
  if (st.orderOption == 2 && !IsPermutation(ordering.scale.order, n)) {
    std::string order;
    for (int32_t s = 1; s <= n; ++s) {
      order += IntField(ordering.scale.order[s], ItemNumberWidth(n, 3));
    }
    throw OrderlyStop{"Empirical order for items is \n" + order +
                      "This is impossible. Program stops.\n"};
  }
  st.scaleOrder = ordering.scale.order;
  st.scaleRank = ordering.scale.rank;
  // Under the popularity order, the order of two equally popular items is
  // the sort's choice: the standard errors take each order alike.
  const ExactPopularity popularity(st.objectCounts, st.weighting, n);
  st.tiedItems = {};
  for (size_t k = 1; st.orderOption == 2 && k <= static_cast<size_t>(n); ++k) {
    for (size_t l = k + 1; l <= static_cast<size_t>(n); ++l) {
      st.tiedItems[k][l] = st.tiedItems[l][k] =
          popularity.Equal(k, 1, st.pItem[k], l, 1, st.pItem[l]);
    }
  }

  ordering.coefficients = FormCoefficients(
      RuleOf(st), static_cast<size_t>(n),
      [&st](size_t h, size_t e) {
        return PairSums{st.errWithin[h][e], st.errBetween[h][e], st.pItem[h] * (1 - st.pItem[e])};
      },
      [&st](size_t k, size_t l) { return st.scaleRank[k] < st.scaleRank[l]; });
  return ordering;
}
