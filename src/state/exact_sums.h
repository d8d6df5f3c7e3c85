// When a sum of floating-point terms is one number whatever the order of its
// additions: where every term, and every product and sum on the way to it,
// is a multiple of 2^e and their magnitudes together stay below 2^(53 + e),
// no operation rounds, and every order gives the exact sum. The pooling adds
// the objects' terms in whichever order costs least while that holds.
#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "state/weighting.h"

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

// The objects pooled by exact sums so far, in groups of one weight: an
// object joins while its terms, multiples of 2^lowest before its weight is
// applied and of magnitude at most `magnitude` together, keep every sum of
// the objects so far exact, weights applied (each weight at most 1).
class ExactGroups {
 public:
  static constexpr size_t kNone = ~size_t{0};
  // The group of an object of weight w, or kNone where it would make a sum
  // round (then nothing changes).
  size_t Join(const ObjectWeight& w, int lowest, double magnitude) {
    size_t group = kNone;
    for (size_t g = 0; g < weights_.size(); ++g) {
      if (weights_[g].subject == w.subject && weights_[g].pair == w.pair) group = g;
    }
    if (group == kNone && weights_.size() == kMostGroups) return kNone;
    const int weight = std::min({lowestWeight_, LowestBit(w.subject), LowestBit(w.pair), 0});
    const int bits = std::max(weight, -2000) + std::max(std::min(lowest, 0), -2000);
    if (!AddsExactly(magnitude_ + magnitude, bits)) return kNone;
    magnitude_ += magnitude;
    lowestWeight_ = weight;
    if (group == kNone) {
      group = weights_.size();
      weights_.push_back(w);
    }
    return group;
  }
  size_t size() const { return weights_.size(); }
  const ObjectWeight& weight(size_t g) const { return weights_[g]; }

 private:
  static constexpr size_t kMostGroups = 4;
  std::vector<ObjectWeight> weights_;
  int lowestWeight_ = 0;  // the exponent of the lowest bit of the weights so far
  double magnitude_ = 0;  // of the terms so far
};

// Adds the products x[k] x[l] of the first `items` entries of x, for every
// k and l < stride, to sum[k * stride + l]; x has `stride` entries, 0 beyond
// the items.
void AddProducts(const int32_t* x, size_t items, size_t stride, int32_t* sum);
