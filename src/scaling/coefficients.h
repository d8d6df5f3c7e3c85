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

// How one run forms its coefficients: the kind of item, and the relative
// rounding error of its pooled sums F and E, within which of each other they
// count as equal.
struct CoefficientRule {
  ItemKind kind = ItemKind::kYesNo;
  double rounding = 0;
};

// The rule of a run of `objects` objects and K items of m steps: F and E are
// sums over the objects and over up to K^2 (m + 1)^2 weighted products, each
// of whose terms is rounded, so their relative error stays below a few units
// of the last place times the number of terms.
CoefficientRule RuleOf(ItemKind kind, int64_t objects, int32_t K, int32_t m);
CoefficientRule RuleOf(const AnalysisState& st);

// H = 1 - F / E. Where no errors are expected (E at or below 1e-20) a
// coefficient of yes/no items is 1, and one of item steps does not exist (not
// a number). Where F and E are equal within the rule's rounding error, H is
// 0: a coefficient that is 0 in exact arithmetic is 0, whatever the rounding.
double Coefficient(const CoefficientRule& rule, double F, double E);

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
  // Room for `items` items, entries kept.
  void Resize(int32_t items) {
    for (Coefficients* c : {&within, &between}) {
      c->pair.Resize(items);
      c->item.Resize(items);
    }
    ratio.Resize(items);
  }
};
template <typename Sums, typename First>
ScaleCoefficients FormCoefficients(const CoefficientRule& rule, size_t K, Sums sums, First first) {
  ScaleCoefficients h;
  h.Resize(static_cast<int32_t>(K));
  for (size_t k = 1; k <= K; ++k) {
    for (size_t l = 1; l <= K; ++l) {
      const PairSums s = sums(k, l);
      h.within.pair[k][l] = Coefficient(rule, s.FW, s.E);
      h.between.pair[k][l] = Coefficient(rule, s.FB, s.E);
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
    h.within.item[k] = Coefficient(rule, item.FW, item.E);
    h.between.item[k] = Coefficient(rule, item.FB, item.E);
    h.ratio[k] = CoefficientRatio(h.between.item[k], h.within.item[k]);
  }
  h.within.scale = Coefficient(rule, scale.FW, scale.E);
  h.between.scale = Coefficient(rule, scale.FB, scale.E);
  return h;
}
