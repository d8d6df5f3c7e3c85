// Items whose answers decide their coefficients by construction rather than
// by fit: an item every subject passes or fails at its cut-off point, and an
// item step that nobody or everybody passes.
#pragma once

#include <cstdint>
#include <vector>

#include "state/state.h"

enum class ItemCheck {
  kEveryonePasses,  // dichotomous: every subject scores above the cut-off point
  kNobodyPasses,    // dichotomous: no subject does
  kStepNobody,      // polytomous: nobody reaches the step (unused highest categories)
  kStepEveryone,    // polytomous: everybody reaches it (unused lowest categories)
};

struct ItemFinding {
  int32_t item;  // input number
  ItemCheck check;
  int32_t step;  // the lowest step nobody reaches, or the highest everybody reaches; 0 else
};

// True where every subject answers item k alike: passes it or fails it at its
// cut-off point, or scores the same on it.
bool AnsweredAlike(const AnalysisState& st, int32_t k);

// The findings on the pooled proportions of the analysis, by item in input order.
std::vector<ItemFinding> CheckItems(const AnalysisState& st);
