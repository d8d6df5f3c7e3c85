// The table of estimated object scores. The empirical Bayes estimate pulls an
// object's raw score towards the mean, the more the less precise it is.
#include "report/report_scores.h"

#include "state/field.h"
#include "state/guards.h"

ObjectScore EstimateScore(int32_t n, double rawScore, double cParam, double tauSq, double mean) {
  const double X = rawScore;
  const double f = SafeDivide(cParam, 1 - cParam / n);
  ObjectScore score;
  score.se = Larger(SafeSqrt(f * X * (1 - X) / n), 2 * cParam / n);
  score.lambda = SafeDivide(tauSq, tauSq + score.se * score.se);
  score.eb = score.lambda * X + (1 - score.lambda) * mean;
  score.ebse = SafeSqrt(score.lambda) * score.se;
  return score;
}

ObjectScore ScoreOfObject(const AnalysisState& st, size_t i) {
  const double tauSq = st.sigma0Sq * st.rho;
  return EstimateScore(st.nSubjects[i], st.rawScore[i], st.cParam, tauSq, st.meanRawScore);
}

std::string ScoresTable(const AnalysisState& st) {
  std::string text =
      "Estimated scores: raw (= sum score) and empirical Bayes \n"
      "------------------------------------------------------- \n"
      "\n"
      "ident.  # of   raw     raw    stand.  lambda  e.B. est.  e.B. \n"
      "number  obj.  score    var.   error             score    s.e. \n";
  for (size_t i = 1; i <= static_cast<size_t>(st.nObjects); ++i) {
    const ObjectScore s = ScoreOfObject(st, i);
    const std::string code =
        st.objectCode.empty() ? IntField(st.objectId[i], 6) : TextField(st.objectCode[i], 6);
    text += code + IntCell(st.nSubjects[i], 5) + CellField(st.rawScore[i], 9, 4) +
            CellField(st.rawVar[i], 8, 4) + CellField(s.se, 8, 4) + CellField(s.lambda, 8, 4) +
            CellField(s.eb, 9, 4) + CellField(s.ebse, 9, 4) + "\n";
  }
  return text + "\n";
}

void ReportScores(const AnalysisState& st, TextOut& report) { report.Write(ScoresTable(st)); }
