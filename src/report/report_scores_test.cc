// The table of estimated object scores.
#include "report/report_scores.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_util.h"

// Checks the whole table as text, so that widths, rounding and the estimates behind them are held
// together, then the table of no objects.
TEST(ScoresTable, HeaderAndOneLinePerObject) {
  HeldState st;
  st.nObjects = 2;
  st.objectId[1] = 123, st.nSubjects[1] = 10, st.rawScore[1] = 0.5, st.rawVar[1] = 0.05;
  // With raw score 1 the term X (1 - X) is 0, so the standard error is its lower bound 2 * 0.3 / 1
  // = 0.6, and lambda = 0.02 / (0.02 + 0.36) = 0.0526.
  st.objectId[2] = -45, st.nSubjects[2] = 1, st.rawScore[2] = 1, st.rawVar[2] = kNoRawVar;
  PooledEstimates pooled;
  pooled.cParam = 0.3;
  pooled.sigma0Sq = 0.04;
  pooled.rho = 0.5;  // tau^2 = 0.02
  pooled.meanRawScore = 0.6;
  EXPECT_EQ(
      "Estimated scores: raw (= sum score) and empirical Bayes \n"
      "------------------------------------------------------- \n"
      "\n"
      "ident.  # of   raw     raw    stand.  lambda  e.B. est.  e.B. \n"
      "number  obj.  score    var.   error             score    s.e. \n"
      "   123   10   0.5000  0.0500  0.0879  0.7212   0.5279   0.0747\n"
      "   -45    1   1.0000 -9.9990  0.6000  0.0526   0.6211   0.1376\n"
      "\n",
      ScoresTable(st, pooled));
  // Without objects, five header lines and the closing blank line remain.
  st.nObjects = 0;
  const std::string empty = ScoresTable(st, pooled);
  EXPECT_EQ(6, std::count(empty.begin(), empty.end(), '\n'));
  EXPECT_EQ("number  obj.  score    var.   error             score    s.e. \n\n",
            empty.substr(empty.find("number")));
}
