// When a sum of floating-point terms is one number whatever the order of its
// additions: where every term, and every product and sum on the way to it,
// is a multiple of 2^e and their magnitudes together stay below 2^(53 + e),
// no operation rounds, and every order gives the exact sum. The pooling adds
// the objects' terms in whichever order costs least while that holds.
#pragma once

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

// The exponent of the lowest bit set of x: x is an odd multiple of 2 to that
// power. INT_MAX for 0.
inline int LowestBit(double x) {
  if (x == 0 || !std::isfinite(x)) return x == 0 ? INT_MAX : INT_MIN;
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(x), &exponent);  // in [1/2, 1)
  const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  return exponent - 53 + std::countr_zero(mantissa);
}

// Whether terms that are multiples of 2^e (e <= 0), their magnitudes summing
// to at most `magnitude`, add up exactly in every order. `magnitude` may be
// a rounded sum: a bit of room is kept.
inline bool AddsExactly(double magnitude, int e) {
  if (e < -1000) return false;
  return magnitude * (1 + 0x1p-20) < std::ldexp(1.0, 52 + e);
}
