// The report section of the standard errors: every coefficient with its
// standard error, confidence interval and test, one line each.
#pragma once

#include <string>

#include "scaling/standard_errors.h"
#include "state/state.h"

// A level of confidence in words, as in "95%".
std::string LevelPercent(double level);

// "Wald" or "range-preserving".
const char* IntervalTypeName(IntervalType type);

// The section that a run with standard errors appends after everything else
// in the report (the estimated scores included): within-subject, between-
// subject and ratio estimates of the pairs, the items and the whole scale, in
// the scale order in force.
std::string StandardErrorSection(const AnalysisState& st, const StandardErrors& se);
