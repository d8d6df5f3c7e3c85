// Standard errors of the scalability coefficients. Every coefficient is a
// smooth function of means over objects of per-object shares (positive on an
// item, within- and between-subject error patterns), each object weighted
// equally; its first-order variance is the variance of the mean of each
// object's linearised contribution, estimated from the objects themselves.
#include "scaling/standard_errors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "state/guards.h"

namespace {

constexpr double kTiny = 1e-20;  // the guard of SafeDivide: a within H at or below it has no ratio

// An item pair oriented by the scale order: h the harder item, e the easier.
struct Pair {
  size_t h = 0, e = 0;
};

// Every pair in scale order: (item at position r, item at position s) for r < s.
std::vector<Pair> OrientedPairs(const AnalysisState& st) {
  const auto K = static_cast<size_t>(st.nItems);
  std::vector<Pair> pairs;
  pairs.reserve(K * (K - 1) / 2);
  for (size_t r = 1; r <= K; ++r) {
    for (size_t s = r + 1; s <= K; ++s) {
      pairs.push_back(
          {static_cast<size_t>(st.scaleOrder[r]), static_cast<size_t>(st.scaleOrder[s])});
    }
  }
  return pairs;
}

// One object's shares: positive on item k; of the pairs, within-subject and
// between-subject errors (positive on h, negative on e). The weights are those
// of the accumulation, so the means over objects are the state's proportions.
struct ObjectShares {
  std::vector<double> p, w, b;

  ObjectShares(size_t K, size_t nPairs) : p(K + 1), w(nPairs), b(nPairs) {}

  void Read(const ObjectCounts& counts, size_t i, const std::vector<Pair>& pairs) {
    const int32_t n = counts.Subjects(i);
    const double invSubjects = 1.0 / n;
    const int64_t subjectPairs = int64_t{n} * (n - 1);  // exact for any number of subjects
    const double invPairs = n > 1 ? 1.0 / static_cast<double>(subjectPairs) : 0.0;
    for (size_t k = 1; k < p.size(); ++k) p[k] = invSubjects * counts.Positive(i, k);
    for (size_t q = 0; q < pairs.size(); ++q) {
      const auto [h, e] = pairs[q];
      w[q] = invSubjects * counts.Within(i, h, e);
      b[q] = invPairs * static_cast<double>(counts.Between(i, h, e));
    }
  }
  // x := x - base, entry by entry.
  void Subtract(const ObjectShares& base) {
    for (size_t k = 0; k < p.size(); ++k) p[k] -= base.p[k];
    for (size_t q = 0; q < w.size(); ++q) {
      w[q] -= base.w[q];
      b[q] -= base.b[q];
    }
  }
  void Add(const ObjectShares& x) {
    for (size_t k = 0; k < p.size(); ++k) p[k] += x.p[k];
    for (size_t q = 0; q < w.size(); ++q) {
      w[q] += x.w[q];
      b[q] += x.b[q];
    }
  }
  void Scale(double f) {
    for (double& x : p) x *= f;
    for (double& x : w) x *= f;
    for (double& x : b) x *= f;
  }
};

// One coefficient over its set of oriented pairs: the pooled sums, whether E
// is zero, and the running sums of the squared contributions.
struct Term {
  double FW = 0, FB = 0, E = 0;  // errors and expected errors, summed over the pairs
  bool noErrorsExpected = true;  // for every pair: no subject positive on h, or all positive on e
  double hW = 0, ratio = 0;      // within H and the ratio as the report has them
  double sumW = 0, sumB = 0, sumR = 0;
  // The pair's contributions of one object, added up over the set.
  double d = 0, fW = 0, fB = 0;

  void Include(double pairE, double pairFW, double pairFB, bool pairZero) {
    E += pairE;
    FW += pairFW;
    FB += pairFB;
    noErrorsExpected = noErrorsExpected && pairZero;
  }
  // Adds the object's squared contributions and clears them for the next object.
  void Close() {
    if (!noErrorsExpected) {
      const double lW = (-fW + FW / E * d) / E;
      const double lB = (-fB + FB / E * d) / E;
      sumW += lW * lW;
      sumB += lB * lB;
      if (hW > kTiny) {
        const double lR = (lB - ratio * lW) / hW;
        sumR += lR * lR;
      }
    }
    d = fW = fB = 0;
  }
};

// The coefficients of one run: every pair in scale order, then items 1..K,
// then the scale.
struct Terms {
  std::vector<Pair> pairs;
  std::vector<Term> all;

  Terms(const std::vector<Pair>& scalePairs, size_t K)
      : pairs(scalePairs), all(scalePairs.size() + K + 1) {}
  Term& pair(size_t q) { return all[q]; }
  Term& item(size_t k) { return all[pairs.size() + k - 1]; }
  Term& scale() { return all.back(); }
};

// The pooled sums of every coefficient, E = 0 decided from the subjects'
// counts (everywhere when the counts are not those of these items), and the
// coefficients as the report has them.
Terms SetUpTerms(const AnalysisState& st) {
  const ObjectCounts& counts = st.objectCounts;
  const auto K = static_cast<size_t>(st.nItems);
  const size_t N = counts.nItems() == st.nItems ? counts.size() : 0;
  int64_t subjects = 0;
  std::vector<int64_t> positive(K + 1);
  for (size_t i = 1; i <= N; ++i) {
    subjects += counts.Subjects(i);
    for (size_t k = 1; k <= K; ++k) positive[k] += counts.Positive(i, k);
  }
  Terms terms(OrientedPairs(st), K);
  const auto& p = st.pItem;
  for (size_t q = 0; q < terms.pairs.size(); ++q) {
    const auto [h, e] = terms.pairs[q];
    const bool zero = positive[h] == 0 || positive[e] == subjects;
    for (Term* t : {&terms.pair(q), &terms.item(h), &terms.item(e), &terms.scale()}) {
      t->Include(p[h] * (1 - p[e]), st.errWithin[h][e], st.errBetween[h][e], zero);
    }
    terms.pair(q).hW = st.hWithinPair[h][e];
    terms.pair(q).ratio = SafeDivide(st.hBetweenPair[h][e], st.hWithinPair[h][e]);
  }
  for (size_t k = 1; k <= K; ++k) {
    terms.item(k).hW = st.hWithinItem[k];
    terms.item(k).ratio = st.hRatioItem[k];
  }
  terms.scale().hW = st.hWithinScale;
  terms.scale().ratio = SafeDivide(st.hBetweenScale, st.hWithinScale);
  return terms;
}

// Adds every object's squared contributions to every coefficient. The shares
// are taken less those of object 1 before their mean is subtracted, so the
// deviations are exactly 0 where all objects are alike.
void AddContributions(const ObjectCounts& counts, const ItemTable<double>& p, Terms& terms) {
  const auto K = static_cast<size_t>(counts.nItems());
  const size_t N = counts.size();
  const size_t nPairs = terms.pairs.size();
  ObjectShares first(K, nPairs), x(K, nPairs), mean(K, nPairs);
  first.Read(counts, 1, terms.pairs);
  for (size_t i = 2; i <= N; ++i) {
    x.Read(counts, i, terms.pairs);
    x.Subtract(first);
    mean.Add(x);
  }
  mean.Scale(1.0 / static_cast<double>(N));

  for (size_t i = 1; i <= N; ++i) {
    x.Read(counts, i, terms.pairs);
    x.Subtract(first);
    x.Subtract(mean);
    for (size_t q = 0; q < nPairs; ++q) {
      const auto [h, e] = terms.pairs[q];
      const double d = (1 - p[e]) * x.p[h] - p[h] * x.p[e];
      for (Term* t : {&terms.pair(q), &terms.item(h), &terms.item(e), &terms.scale()}) {
        t->d += d;
        t->fW += x.w[q];
        t->fB += x.b[q];
      }
    }
    for (Term& t : terms.all) t.Close();
  }
}

// What the estimates of all coefficients share.
struct EstimateRules {
  bool usable = false;     // at least two objects, each with its counts
  double objectPairs = 0;  // N (N - 1)
  double z = 0;            // the critical value of the intervals
  ErrorSettings settings;
};

Estimate MakeEstimate(double value, bool exists, double sumSq, const EstimateRules& rules,
                      bool ratio) {
  Estimate est;
  est.value = value;
  est.exists = exists && rules.usable;
  if (!est.exists) return est;
  est.se = SafeSqrt(sumSq / rules.objectPairs);
  const Interval ci =
      ConfidenceInterval(value, est.se, rules.z, ratio ? IntervalType::kWald : rules.settings.type);
  est.lower = ci.lower;
  est.upper = ci.upper;
  if (!ratio && est.se > 0) {
    const double z = (value - rules.settings.lowerBound) / est.se;
    est.tested = std::isfinite(z);
    if (est.tested) {
      est.z = z;
      est.p = NormalUpperTail(z);
    }
  }
  return est;
}

// The within, between and ratio estimates of one coefficient.
void Fill(const Term& t, double hWithin, double hBetween, const EstimateRules& rules,
          Estimate& within, Estimate& between, Estimate& ratio) {
  const bool exists = !t.noErrorsExpected;
  within = MakeEstimate(hWithin, exists, t.sumW, rules, false);
  between = MakeEstimate(hBetween, exists, t.sumB, rules, false);
  ratio = MakeEstimate(t.ratio, exists && t.hW > kTiny, t.sumR, rules, true);
}

// Acklam's rational approximation of the lower-tail normal quantile (relative
// error below 1.2e-9), for 0 < p <= 0.5.
double RoughLowerQuantile(double p) {
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                                 -2.759285104469687e+02, 1.383577518672690e+02,
                                 -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                                 -1.556989798598866e+02, 6.680131188771972e+01,
                                 -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                                 -2.400758277161838e+00, -2.549732539343734e+00,
                                 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                                 2.445134137142996e+00, 3.754408661907416e+00};
  if (p < 0.02425) {
    const double q = std::sqrt(-2 * std::log(p));
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  }
  const double q = p - 0.5;
  const double r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

}  // namespace

double NormalUpperTail(double z) { return 0.5 * std::erfc(z * std::numbers::sqrt2 / 2); }

double NormalQuantile(double p) {
  if (!(p > 0)) return -std::numeric_limits<double>::infinity();
  if (!(p < 1)) return std::numeric_limits<double>::infinity();
  if (p > 0.5) return -NormalQuantile(1 - p);  // 1 - p is exact for p >= 0.5
  const double x = RoughLowerQuantile(p);
  // One Halley step on P(Z < x) = p, with the lower tail from erfc.
  const double e = NormalUpperTail(-x) - p;
  const double u = e * std::sqrt(2 * std::numbers::pi) * std::exp(x * x / 2);
  if (!std::isfinite(u)) return x;
  return x - u / (1 + x * u / 2);
}

double CriticalValue(double level) {
  // (1 - level) / 2 is exact where (1 + level) / 2 would round to 1.
  return -NormalQuantile((1 - level) / 2);
}

Interval ConfidenceInterval(double h, double se, double z, IntervalType type) {
  if (type == IntervalType::kWald) return {h - z * se, h + z * se};
  // On log(1 - h). A coefficient of 1 has no observed errors, hence no spread.
  const double slack = 1 - h;
  if (!(slack > 0) || se == 0) return {h, h};
  const double logSlack = std::log(slack);
  const double spread = z * se / slack;
  // Capped so that the lower bound of a wide interval stays a finite number.
  static const double kLogLargest = std::log(std::numeric_limits<double>::max());
  return {1 - std::exp(std::min(logSlack + spread, kLogLargest)), 1 - std::exp(logSlack - spread)};
}

StandardErrors ComputeStandardErrors(const AnalysisState& st, const ErrorSettings& settings) {
  const ObjectCounts& counts = st.objectCounts;
  const auto N = static_cast<double>(counts.size());
  EstimateRules rules;
  rules.usable = counts.size() >= 2 && counts.nItems() == st.nItems;
  rules.objectPairs = N * (N - 1);
  rules.z = CriticalValue(settings.level);
  rules.settings = settings;

  Terms terms = SetUpTerms(st);
  if (rules.usable) AddContributions(counts, st.pItem, terms);

  StandardErrors out;
  out.settings = settings;
  for (size_t q = 0; q < terms.pairs.size(); ++q) {
    const auto [h, e] = terms.pairs[q];
    Fill(terms.pair(q), st.hWithinPair[h][e], st.hBetweenPair[h][e], rules, out.within.pair[h][e],
         out.between.pair[h][e], out.ratio.pair[h][e]);
  }
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k) {
    Fill(terms.item(k), st.hWithinItem[k], st.hBetweenItem[k], rules, out.within.item[k],
         out.between.item[k], out.ratio.item[k]);
  }
  Fill(terms.scale(), st.hWithinScale, st.hBetweenScale, rules, out.within.scale, out.between.scale,
       out.ratio.scale);
  return out;
}
