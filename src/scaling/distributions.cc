// The incomplete beta function by its continued fraction (modified Lentz).
#include "scaling/distributions.h"

#include <cmath>
#include <limits>

namespace {

// The continued fraction of I_x(a, b), good for x < (a + 1) / (a + b + 2).
double BetaFraction(double a, double b, double x) {
  constexpr double kTiny = 1e-300;
  constexpr double kEps = 1e-16;
  double c = 1;
  double d = 1 - (a + b) * x / (a + 1);
  if (std::fabs(d) < kTiny) d = kTiny;
  d = 1 / d;
  double f = d;
  for (int n = 1; n <= 10000; ++n) {
    const double m = n;
    // The even term, then the odd one.
    double num = m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m));
    d = 1 + num * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1 + num / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    f *= d * c;
    num = -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1));
    d = 1 + num * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1 + num / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    const double step = d * c;
    f *= step;
    if (std::fabs(step - 1) < kEps) break;
  }
  return f;
}

}  // namespace

double RegularisedBeta(double a, double b, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // x^a (1 - x)^b / (a B(a, b)), by the logarithms of the gamma function.
  const double logFront =
      std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x);
  const double front = std::exp(logFront);
  if (x < (a + 1) / (a + b + 2)) return front * BetaFraction(a, b, x) / a;
  return 1 - front * BetaFraction(b, a, 1 - x) / b;
}

double StudentUpperTail(double t, double df) {
  if (std::isnan(t) || std::isnan(df)) return std::numeric_limits<double>::quiet_NaN();
  if (t == std::numeric_limits<double>::infinity()) return 0;
  if (t == -std::numeric_limits<double>::infinity()) return 1;
  // P(|T| > |t|) = I_{df / (df + t^2)}(df / 2, 1 / 2).
  const double twoSided = RegularisedBeta(df / 2, 0.5, df / (df + t * t));
  return t >= 0 ? twoSided / 2 : 1 - twoSided / 2;
}

double FUpperTail(double f, double d1, double d2) {
  if (std::isnan(f) || std::isnan(d1) || std::isnan(d2))
    return std::numeric_limits<double>::quiet_NaN();
  if (f <= 0) return 1;
  if (f == std::numeric_limits<double>::infinity()) return 0;
  // P(F > f) = I_{d2 / (d2 + d1 f)}(d2 / 2, d1 / 2).
  return RegularisedBeta(d2 / 2, d1 / 2, d2 / (d2 + d1 * f));
}
