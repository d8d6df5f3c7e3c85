// The scale order of a scale order option.
#include "scaling/scale_order.h"

#include <utility>

namespace {

void QuickSortRange(std::span<double> keys, std::span<int32_t> index, int l, int r) {
  int i = l;
  int j = r;
  // Held by value, since the swaps below may move the middle element while the scans still compare
  // against it.
  const double x = keys[static_cast<size_t>((l + r) / 2)];
  do {
    while (keys[static_cast<size_t>(i)] < x) ++i;
    while (x < keys[static_cast<size_t>(j)]) --j;
    // Equal keys are exchanged too, so ties can change order: keys 2, 2 at positions 1 and 2 swap
    // once and leave index 2, 1.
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
    // The range test must come before the lookup in seen; n distinct values within 1..n leave none
    // out, so no final pass is needed.
    if (k < 1 || k > n || seen[k]) return false;
    seen[k] = true;
  }
  return true;
}

void SortKeys(std::span<double> keys, std::span<int32_t> index, int lo, int hi) {
  for (int s = lo; s <= hi; ++s) index[static_cast<size_t>(s)] = s;
  QuickSortRange(keys, index, lo, hi);
}

ScaleOrder OrderOfScale(int32_t option, ItemTable<double> keys, const ItemTable<int32_t>& typedRank,
                        int32_t n) {
  ScaleOrder scale{typedRank, typedRank, ItemMatrix<bool>::ForItems(n)};  // tables of its room
  if (option == 1) {
    for (int32_t s = 1; s <= n; ++s) scale.order[s] = s;
  } else if (option == 2) {
    SortKeys(keys, scale.order, 1, n);
  } else {
    // Inverts the typed positions: typedRank 2, 3, 1 gives order 3, 1, 2. A repeated position
    // would leave another slot holding its initial copy.
    for (int32_t k = 1; k <= n; ++k) scale.order[typedRank[k]] = k;
  }
  for (int32_t s = 1; s <= n; ++s) {
    scale.rank[scale.order[s]] = s;
  }
  return scale;
}
