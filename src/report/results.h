// The results view: what the report, the JSON results and the figure read,
// gathered once from the results the stages hand on, so that no output
// computes again what another has computed.
#pragma once

#include <vector>

#include "scaling/coefficients.h"
#include "scaling/estimated_scores.h"
#include "scaling/fit_run.h"
#include "scaling/order_items.h"
#include "scaling/select_items.h"
#include "scaling/standard_errors.h"
#include "state/state.h"

struct Results {
  const AnalysisState& run;  // the set-up and the read result
  PooledEstimates pooled;    // the pooled estimates of the raw scores
  const ScaleOrder& order;   // the scale order in force, the ordering's
  ScaleCoefficients coefficients;
  double scaleRatio = 0;   // the whole scale's between- over within-subject coefficient
  double rhoRounding = 0;  // the rounding error bound of rho (RhoRounding)
  // Every object's estimated scores [1..nObjects] where asked for; else empty.
  std::vector<ObjectScore> scores;
  const StandardErrors* errors = nullptr;  // where asked for; else null
  const Selection* selection = nullptr;
  const FitRun* fit = nullptr;
};

// What a run asks for besides the coefficients.
struct ResultsAsked {
  bool scores = false;  // the estimated object scores
  const StandardErrors* errors = nullptr;
  const Selection* selection = nullptr;
  const FitRun* fit = nullptr;
};

// The view of an analysis whose items are ordered, with the pooled estimates
// its reading handed on and the scale order and coefficients of its
// ordering; the order and the results asked for are held by the caller and
// must outlive it.
Results ResultsOf(const AnalysisState& st, const PooledEstimates& pooled, const ScaleOrder& order,
                  const ScaleCoefficients& coefficients, const ResultsAsked& asked = {});
