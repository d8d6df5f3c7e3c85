// Numeric guards shared by every statistic.
#include "state/guards.h"

#include <cmath>

namespace {
constexpr double kTiny = 1e-20;  // divisors and radicands at or below this count as zero
}

double SafeDivide(double x, double y) { return y > kTiny ? x / y : 0.0; }

double Larger(double a, double b) { return b > a ? b : a; }

double SafeSqrt(double x) { return x > kTiny ? std::sqrt(x) : 0.0; }
