// The results view of an analysis.
#include "report/results.h"

#include "report/report_scale.h"
#include "state/guards.h"

// Builds the view, computing the object scores only when asked. The pooled estimates and
// coefficients are copied, but the state and order stay references and the other results pointers,
// so those must outlive the view.
Results ResultsOf(const AnalysisState& st, const PooledEstimates& pooled, const ScaleOrder& order,
                  const ScaleCoefficients& coefficients, const ResultsAsked& asked) {
  return {.run = st,
          .pooled = pooled,
          .order = order,
          .coefficients = coefficients,
          .scaleRatio = CoefficientRatio(coefficients.between.scale, coefficients.within.scale),
          .rhoRounding = RhoRounding(st, pooled),
          .scores = asked.scores ? EstimatedScores(st, pooled) : std::vector<ObjectScore>{},
          .errors = asked.errors,
          .selection = asked.selection,
          .fit = asked.fit};
}
