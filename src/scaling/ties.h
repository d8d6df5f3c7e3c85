// Ties of popularity decided exactly. A pooled popularity is a mean of
// proportions (objects weighted alike) or of counts (subjects weighted alike)
// whose rounding may part two popularities that are equal in exact
// arithmetic, or join two that are not; the integer counts of the store
// decide it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "state/step_store.h"
#include "state/weighting.h"

class ExactPopularity {
 public:
  // The store's objects have `items` items; a store of other items, or of
  // none, leaves the popularities as computed to decide.
  ExactPopularity(const StepStore& store, Weighting weighting, int32_t items);
  // Whether step a of item k, of computed popularity pk, and step b of item
  // l, of pl, are equally popular in exact arithmetic. Popularities further
  // apart than their rounding error are not; the others are decided from the
  // counts.
  bool Equal(size_t k, size_t a, double pk, size_t l, size_t b, double pl) const;

 private:
  bool Exactly(size_t k, size_t a, size_t l, size_t b) const;

  bool usable_ = false;
  double rounding_ = 0;  // relative rounding error of a pooled popularity
  const StepStore& store_;
  Weighting weighting_;
  std::vector<int32_t> sizes_;      // the objects' distinct numbers of subjects
  std::vector<size_t> sizeOf_;      // per object, its number's place in sizes_
  mutable std::vector<int64_t> d_;  // per number of subjects, the difference of the counts
};
