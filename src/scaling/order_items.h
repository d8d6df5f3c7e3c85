// The scale order in force and the scalability coefficients.
#pragma once

#include <cstdint>
#include <span>

#include "scaling/coefficients.h"
#include "state/state.h"

// Sorts keys[lo..hi] ascending by partition exchange with the middle element
// as pivot; index[s] receives the position that the key now at s had before.
// The exact scheme decides the order of equal keys.
void SortKeys(std::span<double> keys, std::span<int32_t> index, int lo, int hi);

// True when order[1..n] holds each of 1..n once.
bool IsPermutation(const ItemTable<int32_t>& order, int32_t n);

// A scale order: the input number of the item at each scale position, and
// the scale position of each item.
struct ScaleOrder {
  ItemTable<int32_t> order{};  // [s]: the item at scale position s
  ItemTable<int32_t> rank{};   // [k]: the scale position of item k
};

// The order of n items under a scale order option, with its ranks: 1 the
// input order; 2 by ascending keys, the hardest item first, equal keys in
// SortKeys's order; 3 typedOrder as given. The tables handed on have the
// room of typedOrder.
ScaleOrder OrderOfScale(int32_t option, ItemTable<double> keys,
                        const ItemTable<int32_t>& typedOrder, int32_t n);

// What the ordering of the items hands on: the scale order in force, every
// scalability coefficient and, for yes/no items, the figures of the table of
// their empirical popularity order, by input number.
struct ItemOrdering {
  ScaleOrder scale;
  bool hasPopularityTable = false;  // yes/no items: the report shows the table
  int32_t nItems = 0;
  ItemTable<double> popularity{};  // the proportion positive on item k
  ScaleCoefficients coefficients;
};

// Fixes scaleOrder and scaleRank for the chosen option and computes every
// scalability coefficient; returns the order, the coefficients and the
// popularity table's figures.
ItemOrdering OrderItems(AnalysisState& st);

// The coefficients of one kind (within or between subjects) of yes/no items
// from its error proportions `err`, in the scale order given by `rank`.
Coefficients ScalabilityCoefficients(int32_t nItems, const ItemTable<double>& p,
                                     const ItemMatrix<double>& err, const ItemTable<int32_t>& rank);
