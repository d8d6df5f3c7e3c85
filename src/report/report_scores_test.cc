// Estimated object scores against hand-worked examples.
#include "report/report_scores.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "state/field.h"

namespace {

// The score's four printed values, each as x:0:4.
std::string Shown(const ObjectScore& s) {
  return RealField(s.se, 0, 4) + " " + RealField(s.lambda, 0, 4) + " " + RealField(s.eb, 0, 4) +
         " " + RealField(s.ebse, 0, 4);
}

}  // namespace

TEST(EstimateScore, WorkedAndBoundaryCases) {
  const struct {
    int32_t n;
    double x, c, tauSq;
    const char* shown;  // se lambda eb ebse
  } cases[] = {
      {10, 0.5, 0.3, 0.02, "0.0879 0.7212 0.5279 0.0747"},     // model-based error
      {4, 0.5, 0.5, 0.02, "0.2500 0.2424 0.5758 0.1231"},      // the floor 2c/n
      {4, 0.0, 0.5, 0.02, "0.2500 0.2424 0.4545 0.1231"},      // X = 0: the floor
      {1, 0.5, 1.2, 0.02, "2.4000 0.0035 0.5997 0.1412"},      // c >= n: f = 0
      {10, 0.5, 0.0, 0.02, "0.0000 1.0000 0.5000 0.0000"},     // c = 0
      {10, 0.5, 0.3, 0.0, "0.0879 0.0000 0.6000 0.0000"},      // tau^2 = 0
      {10, 0.5, 0.3, -0.005, "0.0879 -1.8302 0.7830 0.0000"},  // tau^2 < 0
      {10, 0.5, 0.0, -0.005, "0.0000 0.0000 0.6000 0.0000"},   // tau^2 + se^2 <= 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.shown, Shown(EstimateScore(c.n, c.x, c.c, c.tauSq, 0.6))) << c.n << " " << c.c;
  }
}

TEST(ScoresTable, HeaderAndOneLinePerObject) {
  AnalysisState st;
  st.nObjects = 2;
  st.objectId[1] = 123, st.nSubjects[1] = 10, st.rawScore[1] = 0.5, st.rawVar[1] = 0.05;
  st.objectId[2] = -45, st.nSubjects[2] = 1, st.rawScore[2] = 1, st.rawVar[2] = kNoRawVar;
  st.cParam = 0.3;
  st.sigma0Sq = 0.04;
  st.rho = 0.5;  // tau^2 = 0.02
  st.meanRawScore = 0.6;
  EXPECT_EQ(
      "Estimated scores: raw (= sum score) and empirical Bayes \n"
      "------------------------------------------------------- \n"
      "\n"
      "ident.  # of   raw     raw    stand.  lambda  e.B. est.  e.B. \n"
      "number  obj.  score    var.   error             score    s.e. \n"
      "   123   10   0.5000  0.0500  0.0879  0.7212   0.5279   0.0747\n"
      "   -45    1   1.0000 -9.9990  0.6000  0.0526   0.6211   0.1376\n"
      "\n",
      ScoresTable(st));
  st.nObjects = 0;
  const std::string empty = ScoresTable(st);
  EXPECT_EQ(6, std::count(empty.begin(), empty.end(), '\n'));
  EXPECT_EQ("number  obj.  score    var.   error             score    s.e. \n\n",
            empty.substr(empty.find("number")));
}
