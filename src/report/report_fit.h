// The checks of the model's fit in the report, on the console and as JSON.
#pragma once

#include <string>

#include "report/json.h"
#include "report/results.h"
#include "scaling/fit_run.h"

// The report's section "Model fit": the settings, then per scale the
// summaries of monotonicity and of the item ordering at both levels and the
// intraclass correlations.
// Items are named where the data file is a table. Of the results view's
// checks (not null).
std::string FitSection(const Results& r);

// The console lines: per scale, level and check, the items with significant
// violations, and the items that the ordering's selection removed.
std::string FitSummary(const FitRun& run);

// Adds the member "fit"; null without the checks.
void AddFit(JsonWriter& json, const FitRun* run);
