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
  if (x == 0) return INT_MAX;
  const auto bits = std::bit_cast<uint64_t>(x);
  const auto biased = static_cast<int>(bits >> 52 & 0x7FF);
  if (biased == 0x7FF) return INT_MIN;  // not finite
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  // A normal number is (2^52 + fraction) 2^(biased - 1075), a subnormal one
  // fraction 2^-1074.
  const uint64_t mantissa = biased == 0 ? fraction : fraction | uint64_t{1} << 52;
  return std::max(biased, 1) - 1075 + std::countr_zero(mantissa);
}

// The magnitude below which terms that are multiples of 2^e (e <= 0) add up
// exactly in every order, a bit of room kept for a magnitude that is itself
// a rounded sum (0 for no magnitude).
inline double ExactLimit(int e) { return e < -1000 ? 0 : std::ldexp(1.0, 52 + e); }
inline bool AddsExactlyBelow(double magnitude, double limit) {
  return magnitude * (1 + 0x1p-20) < limit;
}
// Whether terms that are multiples of 2^e, their magnitudes summing to at
// most `magnitude`, add up exactly in every order.
inline bool AddsExactly(double magnitude, int e) {
  return AddsExactlyBelow(magnitude, ExactLimit(e));
}

// The objects pooled by exact sums so far, in groups of one weight: an
// object joins while its terms, multiples of 2^lowest before its weight is
// applied and of magnitude at most `magnitude` together, keep every sum of
// the objects so far exact, weights applied (each weight at most 1). The
// sums take the objects in their order: once one does not join, or the
// groups are closed, none joins.
class ExactGroups {
 public:
  static constexpr size_t kNone = ~size_t{0};
  // The group of an object of weight w, or kNone where it would make a sum
  // round (then nothing changes).
  size_t Join(const ObjectWeight& w, int lowest, double magnitude) {
    if (closed_) return kNone;
    size_t group = kNone;
    for (size_t g = 0; g < weights_.size(); ++g) {
      if (weights_[g].subject == w.subject && weights_[g].pair == w.pair) group = g;
    }
    int weight = lowestWeight_;
    if (group == kNone) {
      if (weights_.size() == kMostGroups) return Close();
      weight = std::min({lowestWeight_, LowestBit(w.subject), LowestBit(w.pair)});
    }
    const int bits = std::max(weight, -2000) + std::max(std::min(lowest, 0), -2000);
    if (bits != limitBits_) {
      limitBits_ = bits;
      limit_ = ExactLimit(bits);
    }
    if (!AddsExactlyBelow(magnitude_ + magnitude, limit_)) return Close();
    magnitude_ += magnitude;
    lowestWeight_ = weight;
    if (group == kNone) {
      group = weights_.size();
      weights_.push_back(w);
    }
    return group;
  }
  // No object joins from now on; returns kNone.
  size_t Close() {
    closed_ = true;
    return kNone;
  }
  size_t size() const { return weights_.size(); }
  const ObjectWeight& weight(size_t g) const { return weights_[g]; }

 private:
  static constexpr size_t kMostGroups = 4;
  std::vector<ObjectWeight> weights_;
  bool closed_ = false;
  int lowestWeight_ = 0;  // the exponent of the lowest bit of the weights so far, 0 at most
  double magnitude_ = 0;  // of the terms so far
  int limitBits_ = 1;     // the lowest bit of the terms the limit of their magnitude is for
  double limit_ = 0;
};

// Adds the sums over the `rows` rows x of the products x[k] x[l] of their
// first `items` entries, for every k and k <= l < stride, to sum[k * stride
// + l]; the rows are `stride` entries each, one after the other, 0 beyond
// the items. Some entries of l < k may grow too.
void AddProducts(const int32_t* x, size_t rows, size_t items, size_t stride, int32_t* sum);

// The sums over rows of whole numbers of the products x[k] x[l] of every k
// <= l, and of numbers added to single entries, exact: the rows' products
// go into 32-bit entries, in vector arithmetic, and move into 64-bit sums
// before an entry could overflow.
class ProductSums {
 public:
  explicit ProductSums(size_t items)
      : items_(items), stride_(StrideOf(items)), held_(items * stride_), sums_(items * items) {}
  // The entries of each row given to AddRows, 0 beyond the items.
  static size_t StrideOf(size_t items) { return (items + 7) / 8 * 8; }
  // Adds the products of the `rows` rows at x, one after the other, which
  // add at most `most` (INT32_MAX at most) to an entry together.
  void AddRows(const int32_t* x, size_t rows, int64_t most) {
    if (room_ + most > INT32_MAX) Flush();
    room_ += most;
    AddProducts(x, rows, items_, stride_, held_.data());
  }
  // Adds `value` to the sum of k <= l.
  void Add(size_t k, size_t l, int64_t value) { sums_[k * items_ + l] += value; }
  // The sum of k <= l of everything added.
  int64_t At(size_t k, size_t l) {
    Flush();
    return sums_[k * items_ + l];
  }

 private:
  void Flush();

  size_t items_, stride_;
  std::vector<int32_t> held_;  // at k stride + l
  std::vector<int64_t> sums_;  // at k items + l
  int64_t room_ = 0;           // the most an entry of held_ holds
};
