// Numeric guards shared by every statistic.
#include "state/guards.h"

#include <cmath>
#include <limits>

namespace {
constexpr double kTiny = 1e-20;  // divisors and radicands at or below this count as zero
}

double SafeDivide(double x, double y) { return y > kTiny ? x / y : 0.0; }

double CoefficientRatio(double between, double within) {
  if (std::isnan(between) || std::isnan(within)) return std::numeric_limits<double>::quiet_NaN();
  return SafeDivide(between, within);
}

double Larger(double a, double b) { return b > a ? b : a; }

double SafeSqrt(double x) { return x > kTiny ? std::sqrt(x) : 0.0; }
