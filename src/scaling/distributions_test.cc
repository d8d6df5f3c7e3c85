#include "scaling/distributions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Closed forms: one degree of freedom is the Cauchy distribution, two give
// 1/2 (1 - t / sqrt(t^2 + 2)); F on (2, d2) has the tail (1 + 2 f / d2)^(-d2 / 2).
TEST(Distributions, StudentTailsMatchClosedForms) {
  for (const double t : {0.0, 0.3, 1.0, 2.5, 12.0, -1.7}) {
    EXPECT_NEAR(StudentUpperTail(t, 1), 0.5 - std::atan(t) / std::numbers::pi, 1e-14) << t;
    EXPECT_NEAR(StudentUpperTail(t, 2), 0.5 * (1 - t / std::sqrt(t * t + 2)), 1e-14) << t;
  }
  EXPECT_EQ(StudentUpperTail(kInf, 5), 0);
}

// Critical values of printed tables of the t and F distributions.
TEST(Distributions, TailsAtPrintedCriticalValues) {
  EXPECT_NEAR(StudentUpperTail(1.812461, 10), 0.05, 1e-6);
  EXPECT_NEAR(StudentUpperTail(2.570582, 5), 0.025, 1e-6);
  EXPECT_NEAR(StudentUpperTail(2.326348, 1e7), 0.01, 1e-6);  // the normal's
  EXPECT_NEAR(FUpperTail(3.708265, 3, 10), 0.05, 1e-6);
  EXPECT_NEAR(FUpperTail(6.552312, 3, 10), 0.01, 1e-6);
  EXPECT_NEAR(FUpperTail(161.4476, 1, 1), 0.05, 1e-6);
}

TEST(Distributions, FTailsMatchClosedForms) {
  for (const double d2 : {1.0, 4.0, 37.0}) {
    for (const double f : {0.1, 1.0, 3.0, 50.0}) {
      EXPECT_NEAR(FUpperTail(f, 2, d2), std::pow(1 + 2 * f / d2, -d2 / 2), 1e-13) << f << " " << d2;
    }
  }
  EXPECT_EQ(FUpperTail(0, 3, 4), 1);
  EXPECT_EQ(FUpperTail(kInf, 3, 4), 0);
}

// I_x(a, 1) = x^a and I_x(1, b) = 1 - (1 - x)^b.
TEST(Distributions, BetaMatchesClosedForms) {
  for (const double x : {0.01, 0.4, 0.9}) {
    EXPECT_NEAR(RegularisedBeta(3.5, 1, x), std::pow(x, 3.5), 1e-14);
    EXPECT_NEAR(RegularisedBeta(1, 7, x), 1 - std::pow(1 - x, 7), 1e-14);
  }
}

}  // namespace
