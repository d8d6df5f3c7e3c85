#include "state/exact_sums.h"

#include <algorithm>

#include "state/bit_count.h"

NESCAL_WITH_WIDE_VECTORS void AddProducts(const int32_t* x, size_t rows, size_t items,
                                          size_t stride, int32_t* sum) {
  // Two rows at a time: one pass over the sums for both.
  size_t r = 0;
  for (; r + 2 <= rows; r += 2) {
    const int32_t* x0 = x + r * stride;
    const int32_t* x1 = x0 + stride;
    for (size_t k = 0; k < items; ++k) {
      const int32_t a = x0[k], b = x1[k];
      int32_t* row = sum + k * stride;
      // From a multiple of 8 at most k: the entries below it are never read.
      NESCAL_IVDEP
      for (size_t l = k / 8 * 8; l < stride; ++l) row[l] += a * x0[l] + b * x1[l];
    }
  }
  if (r < rows) {
    const int32_t* x0 = x + r * stride;
    for (size_t k = 0; k < items; ++k) {
      const int32_t a = x0[k];
      int32_t* row = sum + k * stride;
      NESCAL_IVDEP
      for (size_t l = k / 8 * 8; l < stride; ++l) row[l] += a * x0[l];
    }
  }
}

void ProductSums::Flush() {
  if (room_ == 0) return;
  for (size_t k = 0; k < items_; ++k) {
    for (size_t l = k; l < items_; ++l) sums_[k * items_ + l] += held_[k * stride_ + l];
  }
  std::fill(held_.begin(), held_.end(), 0);
  room_ = 0;
}
