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

// Fixes scaleOrder and scaleRank for the chosen option, writes the popularity
// table to the report and computes every scalability coefficient.
void OrderItems(AnalysisState& st);

// The coefficients of one kind (within or between subjects) of yes/no items
// from its error proportions `err`, in the scale order given by `rank`.
Coefficients ScalabilityCoefficients(int32_t nItems, const ItemTable<double>& p,
                                     const ItemMatrix<double>& err, const ItemTable<int32_t>& rank);
