// The scale order in force and the scalability coefficients.
#pragma once

#include <cstdint>
#include <span>

#include "scaling/coefficients.h"
#include "scaling/scale_order.h"
#include "state/state.h"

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

// The scale order in force of an analysis whose data are read: for yes/no
// items the scale order option's, the typed one from the set-up's scale
// positions, with the exact ties of the popularity order; for item steps the
// ascending sums of the steps' popularities. An empirical order that is no
// permutation is an orderly stop.
ScaleOrder ScaleOrderOf(const AnalysisState& st);

// Fixes the scale order in force and computes every scalability
// coefficient (of item steps with their step order, weights and pooled
// error weights, the state's StepOrdering, which is all it writes there);
// returns the order, the coefficients and the popularity table's figures.
ItemOrdering OrderItems(AnalysisState& st);

// The coefficients of one kind (within or between subjects) of yes/no items
// from its error proportions `err`, in the scale order given by `rank`.
Coefficients ScalabilityCoefficients(int32_t nItems, const ItemTable<double>& p,
                                     const ItemMatrix<double>& err, const ItemTable<int32_t>& rank);
