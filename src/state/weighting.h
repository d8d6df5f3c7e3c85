// How the pooled proportions weigh the subjects, stated once for the pooling
// and for the standard errors: every object alike (each object's own
// proportions averaged), or every subject alike (counts pooled over the
// objects).
#pragma once

#include <cstdint>

enum class Weighting { kObjects, kSubjects };

// What one object of n subjects brings to the pooled sums.
struct ObjectWeight {
  double subject = 0;   // the weight of one of its subjects: 1 / n, or 1
  double pair = 0;      // of one ordered pair of two of them: 1 / (n (n - 1)) (0 for
                        // one subject), or 1
  double subjects = 0;  // the units it adds to the divisor of the subjects' sums: 1, or n
  double pairs = 0;     // and of the pairs' sums: 1 where it has a pair of subjects
                        // (else 0), or n (n - 1)
};

inline ObjectWeight WeightOf(Weighting weighting, int32_t n) {
  // Exact in 64 bits for any number of subjects, and in double below 2^53.
  const auto subjectPairs = static_cast<double>(int64_t{n} * (n - 1));
  if (weighting == Weighting::kSubjects) return {1.0, 1.0, static_cast<double>(n), subjectPairs};
  return {1.0 / n, n > 1 ? 1.0 / subjectPairs : 0.0, 1.0, n > 1 ? 1.0 : 0.0};
}

// The divisors of the pooled sums: of the subjects' sums, the objects or the
// subjects; of the pairs' sums, the objects with more than one subject or
// the ordered pairs of two subjects of one object.
struct PoolDivisors {
  double subjects = 0, pairs = 0;
};

inline PoolDivisors DivisorsOf(Weighting weighting, int64_t objects, int64_t multiObjects,
                               int64_t subjects, int64_t subjectPairs) {
  if (weighting == Weighting::kSubjects) {
    return {static_cast<double>(subjects), static_cast<double>(subjectPairs)};
  }
  return {static_cast<double>(objects), static_cast<double>(multiObjects)};
}
