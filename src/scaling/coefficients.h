// The scalability coefficients H = 1 - F / E of pairs of items, of items and
// of the scale, for every kind of item, from the pooled errors F and the
// expected errors E of their pairs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/guards.h"
#include "state/state.h"

// The kind of item: yes/no answers (a dichotomy of the responses by cut-off
// points), or the steps of ordered categories.
enum class ItemKind { kYesNo, kSteps };

inline ItemKind KindOf(const AnalysisState& st) {
  return st.polytomous ? ItemKind::kSteps : ItemKind::kYesNo;
}

// H = 1 - F / E. Where no errors are expected (E at or below 1e-20) a
// coefficient of yes/no items is 1, and one of item steps does not exist (not
// a number).
double Coefficient(ItemKind kind, double F, double E);

// The coefficients of one kind (within or between subjects).
struct Coefficients {
  ItemMatrix<double> pair{};
  ItemTable<double> item{};
  double scale = 0;
};

// The pooled sums of one pair of items, oriented: the errors within and
// between subjects and the expected errors.
struct PairSums {
  double FW = 0, FB = 0, E = 0;
};

// Every coefficient of a scale of K items, from sums(h, e), the pooled sums
// of the pair h, e taken in that orientation, and first(k, l), whether the
// pair of items k != l is taken as k, l (else as l, k). A pair's
// coefficients are at [h][e] for every h, e; an item's are over its pairs
// with every other item, in input order; the scale's over every pair, by
// the first item of its orientation, then the second.
struct ScaleCoefficients {
  Coefficients within, between;
  ItemTable<double> ratio{};  // per item, between over within
};
template <typename Sums, typename First>
ScaleCoefficients FormCoefficients(ItemKind kind, size_t K, Sums sums, First first) {
  ScaleCoefficients h;
  for (size_t k = 1; k <= K; ++k) {
    for (size_t l = 1; l <= K; ++l) {
      const PairSums s = sums(k, l);
      h.within.pair[k][l] = Coefficient(kind, s.FW, s.E);
      h.between.pair[k][l] = Coefficient(kind, s.FB, s.E);
    }
  }
  PairSums scale;
  for (size_t k = 1; k <= K; ++k) {
    PairSums item;
    for (size_t l = 1; l <= K; ++l) {
      if (l == k) continue;
      const bool kFirst = first(k, l);
      const PairSums s = kFirst ? sums(k, l) : sums(l, k);
      item.FW += s.FW;
      item.FB += s.FB;
      item.E += s.E;
      if (kFirst) {
        scale.FW += s.FW;
        scale.FB += s.FB;
        scale.E += s.E;
      }
    }
    h.within.item[k] = Coefficient(kind, item.FW, item.E);
    h.between.item[k] = Coefficient(kind, item.FB, item.E);
    h.ratio[k] = CoefficientRatio(h.between.item[k], h.within.item[k]);
  }
  h.within.scale = Coefficient(kind, scale.FW, scale.E);
  h.between.scale = Coefficient(kind, scale.FB, scale.E);
  return h;
}

// Puts the coefficients into the state.
void StoreCoefficients(AnalysisState& st, const ScaleCoefficients& h);
