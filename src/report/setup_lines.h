// The set-up's answers as the report shows them.
#pragma once

#include <string>

#include "state/state.h"

// The report lines of the set-up answers in `st`, as far as the set-up has
// come (st.setUp.answered): the data file, a table's format and items, the missing
// answers, the item selection, the cut-off points or the item steps, the scale
// order option with a typed order, and the weighting where the report does
// not imply it.
// The data file is named `dataFileName`.
std::string SetUpLines(const AnalysisState& st, const std::string& dataFileName);

// Writes them to the report of `files`.
void ReportSetUp(const AnalysisState& st, RunFiles& files);
