#include "state/exact_sums.h"

#include "state/bit_count.h"

NESCAL_WITH_WIDE_VECTORS void AddProducts(const int32_t* x, size_t items, size_t stride,
                                          int32_t* sum) {
  for (size_t k = 0; k < items; ++k) {
    const int32_t xk = x[k];
    int32_t* row = sum + k * stride;
    NESCAL_IVDEP
    for (size_t l = 0; l < stride; ++l) row[l] += xk * x[l];
  }
}
