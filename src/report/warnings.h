// Warnings of a command-line run: items whose coefficients follow from their
// answers by construction; and the words of why the selection left an item
// unscalable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scaling/item_checks.h"
#include "scaling/select_items.h"
#include "state/state.h"

struct Warning {
  int32_t item;      // input number
  std::string kind;  // a word for programs, e.g. "every_subject_passes"
  std::string text;  // a sentence for people, without its full stop
};

// The warnings of the items' pooled proportions.
std::vector<Warning> ItemWarnings(const AnalysisState& st, const std::vector<ItemFinding>& found);

// The warnings' lines, "Warning: ...", one per warning: in the report and on
// the warnings' output alike.
std::string WarningLines(const std::vector<Warning>& found);

// The words of an unscalable item's reason.
const char* UnscalableText(Unscalable why);
