// The table of estimated object scores.
#include "report/report_scores.h"

#include "state/field.h"

// Lays out one row per object, joining the raw values in the analysis state with the estimates in
// the view by the same index, counted from 1. The second overload needs no ordered scale: it asks
// ResultsOf for the scores alone.
std::string ScoresTable(const Results& r) {
  const AnalysisState& st = r.run;
  std::string text =
      "Estimated scores: raw (= sum score) and empirical Bayes \n"
      "------------------------------------------------------- \n"
      "\n"
      "ident.  # of   raw     raw    stand.  lambda  e.B. est.  e.B. \n"
      "number  obj.  score    var.   error             score    s.e. \n";
  for (size_t i = 1; i <= static_cast<size_t>(st.nObjects); ++i) {
    const ObjectScore& s = r.scores[i];
    // Numeric identifiers stand in only when the run has no text codes at all; both fill 6 places.
    const std::string code =
        st.objectCode.empty() ? IntField(st.objectId[i], 6) : TextField(st.objectCode[i], 6);
    text += code + IntCell(st.nSubjects[i], 5) + CellField(st.rawScore[i], 9, 4) +
            CellField(st.rawVar[i], 8, 4) + CellField(s.se, 8, 4) + CellField(s.lambda, 8, 4) +
            CellField(s.eb, 9, 4) + CellField(s.ebse, 9, 4) + "\n";
  }
  return text + "\n";
}

std::string ScoresTable(const AnalysisState& st, const PooledEstimates& pooled) {
  // The view refers to the temporary ScaleOrder, which lives only until this statement ends, so
  // the view must not be kept.
  return ScoresTable(ResultsOf(st, pooled, ScaleOrder{}, ScaleCoefficients{}, {.scores = true}));
}

void ReportScores(const Results& r, TextOut& report) { report.Write(ScoresTable(r)); }
