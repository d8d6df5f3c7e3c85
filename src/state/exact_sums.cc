#include "state/exact_sums.h"

#include "state/bit_count.h"

NESCAL_WITH_WIDE_VECTORS void AddProducts(const int32_t* x, size_t items, size_t stride,
                                          int32_t* sum) {
  for (size_t k = 0; k < items; ++k) {
    const int32_t xk = x[k];
    int32_t* row = sum + k * stride;
    // From a multiple of 8 at most k: the entries below it are never read.
    NESCAL_IVDEP
    for (size_t l = k / 8 * 8; l < stride; ++l) row[l] += xk * x[l];
  }
}
