// The report sections that rest on standard errors: every coefficient with
// its standard error, confidence interval and test, one line each; the
// test-guided selection of items into scales.
#pragma once

#include <string>

#include "report/results.h"
#include "scaling/select_items.h"
#include "scaling/standard_errors.h"

// A level of confidence in words, as in "95%".
std::string LevelPercent(double level);

// "Wald" or "range-preserving".
const char* IntervalTypeName(IntervalType type);

// The section that a run with standard errors appends after everything else
// in the report (the estimated scores included): within-subject, between-
// subject and ratio estimates of the pairs, the items and the whole scale, in
// the scale order in force: of the results view's standard errors (not null).
std::string StandardErrorSection(const Results& r);

// The section that a run with --select appends after everything else (the
// standard errors included): the bound, the level and the weighting; each
// scale's steps and its coefficients with their standard errors and
// intervals at the settings `errors`; the unscalable items: of the results
// view's selection (not null).
std::string SelectionSection(const Results& r, const ErrorSettings& errors);

// The selection on the console: one line per scale, one for the unscalable items.
std::string SelectionSummary(const Results& r);
