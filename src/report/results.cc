// The results view of an analysis.
#include "report/results.h"

#include "report/report_scale.h"
#include "state/guards.h"

Results ResultsOf(const AnalysisState& st, const ResultsAsked& asked) {
  return {.run = st,
          .order = {st.scaleOrder, st.scaleRank},
          .coefficients = {{st.hWithinPair, st.hWithinItem, st.hWithinScale},
                           {st.hBetweenPair, st.hBetweenItem, st.hBetweenScale},
                           st.hRatioItem},
          .scaleRatio = CoefficientRatio(st.hBetweenScale, st.hWithinScale),
          .rhoRounding = RhoRounding(st),
          .scores = asked.scores ? EstimatedScores(st) : std::vector<ObjectScore>{},
          .errors = asked.errors,
          .selection = asked.selection,
          .fit = asked.fit};
}
