// Resolves the scale order option into scaleOrder and scaleRank, writes the
// popularity table, and computes the within- and between-subject scalability
// coefficients H = 1 - F / E of pairs, items and the whole scale.
#include "scaling/order_items.h"

#include <string>
#include <utility>

#include "report/field.h"
#include "scaling/steps.h"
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
  ItemTable<bool> seen{};
  for (int32_t s = 1; s <= n; ++s) {
    const int32_t k = order[static_cast<size_t>(s)];
    if (k < 1 || k > n || seen[static_cast<size_t>(k)]) return false;
    seen[static_cast<size_t>(k)] = true;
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
  const auto n = static_cast<size_t>(nItems);
  const auto expected = [&p](size_t a, size_t b) { return p[a] * (1 - p[b]); };
  Coefficients h;
  for (size_t k = 1; k <= n; ++k) {
    for (size_t l = 1; l <= n; ++l) h.pair[k][l] = 1 - SafeDivide(err[k][l], expected(k, l));
  }
  for (size_t k = 1; k <= n; ++k) {
    double F = 0;
    double E = 0;
    for (size_t l = 1; l <= n; ++l) {
      if (rank[k] < rank[l]) {
        F += err[k][l];
        E += expected(k, l);
      } else if (rank[l] < rank[k]) {
        F += err[l][k];
        E += expected(l, k);
      }
    }
    h.item[k] = 1 - SafeDivide(F, E);
  }
  double F = 0;
  double E = 0;
  for (size_t k = 1; k <= n; ++k) {
    for (size_t l = 1; l <= n; ++l) {
      if (rank[k] < rank[l]) {
        F += err[k][l];
        E += expected(k, l);
      }
    }
  }
  h.scale = 1 - SafeDivide(F, E);
  return h;
}

void OrderItems(AnalysisState& st) {
  if (st.polytomous) {
    AnalyseSteps(st);
    return;
  }
  const int32_t n = st.nItems;
  if (st.orderOption == 1) {
    for (int32_t s = 1; s <= n; ++s) st.scaleOrder[static_cast<size_t>(s)] = s;
  } else if (st.orderOption == 2) {
    ItemTable<double> keys = st.pItem;
    SortKeys(keys, st.scaleOrder, 1, n);
    if (!IsPermutation(st.scaleOrder, n)) {
      std::string order;
      for (int32_t s = 1; s <= n; ++s) order += IntField(st.scaleOrder[static_cast<size_t>(s)], 3);
      throw OrderlyStop{"Empirical order for items is \n" + order +
                        "This is impossible. Program stops.\n"};
    }
  }
  for (int32_t s = 1; s <= n; ++s) {
    st.scaleRank[static_cast<size_t>(st.scaleOrder[static_cast<size_t>(s)])] = s;
  }
  WritePopularityTable(st);

  const Coefficients within = ScalabilityCoefficients(n, st.pItem, st.errWithin, st.scaleRank);
  const Coefficients between = ScalabilityCoefficients(n, st.pItem, st.errBetween, st.scaleRank);
  st.hWithinPair = within.pair;
  st.hWithinItem = within.item;
  st.hWithinScale = within.scale;
  st.hBetweenPair = between.pair;
  st.hBetweenItem = between.item;
  st.hBetweenScale = between.scale;
  for (size_t k = 1; k <= static_cast<size_t>(n); ++k) {
    st.hRatioItem[k] = SafeDivide(st.hBetweenItem[k], st.hWithinItem[k]);
  }
}
