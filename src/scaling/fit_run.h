// The checks of fit of a run: on the scale of every used item and on each
// scale the selection found, from the scores kept while reading.
#pragma once

#include <cstdint>
#include <vector>

#include "scaling/coefficients.h"
#include "scaling/fit.h"
#include "scaling/scale_order.h"
#include "scaling/select_items.h"
#include "state/state.h"

struct FitRun {
  ExactReal minviMonotonicity, minviOrdering;
  int64_t minsize = 0;           // given, or the default for the subjects kept
  int32_t m = 1;                 // steps per item
  std::vector<ScaleFit> scales;  // every used item first, then the selection's scales
};

// The checks on the analysis in `st`, whose store kept its subjects' answers,
// with the scale order and the coefficients its ordering handed on; `sel`
// may be null.
FitRun FitOfAnalysis(const AnalysisState& st, const ScaleOrder& order,
                     const ScaleCoefficients& coefficients, const Selection* sel,
                     const FitSettings& settings);

// The checks' input for the scale of `items` (input numbers, ascending) with
// the item coefficients `hWithin`, `hBetween` (per item of the scale), its
// coefficients of subsets formed in the scale order `order`, which must
// outlive it.
FitInput FitInputOf(const AnalysisState& st, const ScaleOrder& order,
                    const std::vector<int32_t>& items, std::vector<double> hWithin,
                    std::vector<double> hBetween);
