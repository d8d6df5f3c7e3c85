// Estimated object scores against hand-worked examples.
#include "scaling/estimated_scores.h"

#include <gtest/gtest.h>

#include <string>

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
