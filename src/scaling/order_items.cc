// Resolves the scale order option into scaleOrder and scaleRank, writes the
// popularity table, and computes the within- and between-subject scalability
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

namespace {

void WritePopularityTable(AnalysisState& st) {
  std::string numbers = "Input rank number ";
  std::string ranks = "Scale order       ";
  std::string popularity = "Popularity        ";
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k) {
    numbers += IntField(static_cast<int64_t>(k), 6);
    ranks += IntField(st.scaleRank[k], 6);
    popularity += RealField(st.pItem[k], 6, 3);
  }
  st.report.Line("Order of items according to empirical popularity is as follows.");
  st.report.Line(numbers);
  st.report.Line(ranks);
  st.report.Line(popularity);
  st.report.Line();
}

}  // namespace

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

void OrderItems(AnalysisState& st) {
  if (st.polytomous) {
    AnalyseSteps(st);
    return;
  }
  const int32_t n = st.nItems;
  if (st.orderOption == 1) {
    for (int32_t s = 1; s <= n; ++s) st.scaleOrder[s] = s;
  } else if (st.orderOption == 2) {
    ItemTable<double> keys = st.pItem;
    SortKeys(keys, st.scaleOrder, 1, n);
    if (!IsPermutation(st.scaleOrder, n)) {
      std::string order;
      for (int32_t s = 1; s <= n; ++s) order += IntField(st.scaleOrder[s], ItemNumberWidth(n, 3));
      throw OrderlyStop{"Empirical order for items is \n" + order +
                        "This is impossible. Program stops.\n"};
    }
  }
  for (int32_t s = 1; s <= n; ++s) {
    st.scaleRank[st.scaleOrder[s]] = s;
  }
  WritePopularityTable(st);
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

  StoreCoefficients(st,
                    FormCoefficients(
                        RuleOf(st), static_cast<size_t>(n),
                        [&st](size_t h, size_t e) {
                          return PairSums{st.errWithin[h][e], st.errBetween[h][e],
                                          st.pItem[h] * (1 - st.pItem[e])};
                        },
                        [&st](size_t k, size_t l) { return st.scaleRank[k] < st.scaleRank[l]; }));
}
