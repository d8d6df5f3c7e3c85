// Per-object accumulation of frequencies, error counts and score moments, and
// their pooling into the estimates of the two-level model.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "state/state.h"

// Raw responses of the current object: [subject 1..n][used item 1..kmax]; row 0
// is unused. The table grows with the object.
using Responses = std::vector<std::array<int32_t, kmax + 1>>;

// Dichotomises object i's n subjects and adds its contributions to the running sums.
void AccumulateObject(AnalysisState& st, int32_t i, int32_t n, const Responses& responses,
                      double invItems);

// Turns the running sums of all objects into the pooled estimates. Needs at
// least two objects and at least one object with more than one subject.
void PoolEstimates(AnalysisState& st);
