// The scale order in force: the ordering's result, which the standard
// errors, the selection, the checks of fit and the outputs read.
#pragma once

#include <cstdint>
#include <span>

#include "state/item_table.h"

// Sorts keys[lo..hi] ascending by partition exchange with the middle element
// as pivot; index[s] receives the position that the key now at s had before.
// The exact scheme decides the order of equal keys.
void SortKeys(std::span<double> keys, std::span<int32_t> index, int lo, int hi);

// True when order[1..n] holds each of 1..n once.
bool IsPermutation(const ItemTable<int32_t>& order, int32_t n);

// A scale order: the input number of the item at each scale position, the
// scale position of each item, and which yes/no items are equally popular
// in exact arithmetic under the popularity order (whose order of them is
// the sort's choice).
struct ScaleOrder {
  ItemTable<int32_t> order{};  // [s]: the item at scale position s
  ItemTable<int32_t> rank{};   // [k]: the scale position of item k
  ItemMatrix<bool> tied{};     // [k][l] and [l][k]: items k and l tie
};

// The order of n items under a scale order option, with its ranks: 1 the
// input order; 2 by ascending keys, the hardest item first, equal keys in
// SortKeys's order; 3 the typed scale positions `typedRank` of the items (a
// permutation). The tables handed on have the room of typedRank; no ties.
ScaleOrder OrderOfScale(int32_t option, ItemTable<double> keys, const ItemTable<int32_t>& typedRank,
                        int32_t n);
