// The estimated object scores: raw and empirical Bayes.
#include "scaling/estimated_scores.h"

#include "state/guards.h"
#include "state/state.h"

// Estimates each object's score by drawing its raw score towards the pooled mean, the more so the
// larger its standard error. EstimatedScores unpacks the state, EstimateScores forms the shared
// tau^2 once, and EstimateScore does the arithmetic for one object.
ObjectScore EstimateScore(int32_t n, double rawScore, double cParam, double tauSq, double mean) {
  const double X = rawScore;
  const double f = SafeDivide(cParam, 1 - cParam / n);
  ObjectScore score;
  // The bound 2 c / n keeps the error above 0 at raw scores 0 and 1; with c = 0.3, n = 10 and X =
  // 0.5 the root, 0.0879, exceeds the bound 0.06.
  score.se = Larger(SafeSqrt(f * X * (1 - X) / n), 2 * cParam / n);
  score.lambda = SafeDivide(tauSq, tauSq + score.se * score.se);
  score.eb = score.lambda * X + (1 - score.lambda) * mean;
  score.ebse = SafeSqrt(score.lambda) * score.se;
  return score;
}

std::vector<ObjectScore> EstimateScores(size_t nObjects, std::span<const int32_t> nSubjects,
                                        std::span<const double> rawScore,
                                        const ScorePooling& pooled) {
  const double tauSq = pooled.sigma0Sq * pooled.rho;
  // Entry 0 stays unused, so both input spans must reach index nObjects.
  std::vector<ObjectScore> scores(nObjects + 1);
  for (size_t i = 1; i <= nObjects; ++i) {
    scores[i] = EstimateScore(nSubjects[i], rawScore[i], pooled.cParam, tauSq, pooled.meanRawScore);
  }
  return scores;
}

std::vector<ObjectScore> EstimatedScores(const AnalysisState& st, const PooledEstimates& pooled) {
  return EstimateScores(static_cast<size_t>(st.nObjects), st.nSubjects, st.rawScore,
                        {pooled.cParam, pooled.sigma0Sq, pooled.rho, pooled.meanRawScore});
}
