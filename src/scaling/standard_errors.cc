// Standard errors of the scalability coefficients. Every coefficient is a
// smooth function of means over objects of per-object shares (positive on an
// item, within- and between-subject error patterns), each object weighted
// equally; its first-order variance is the variance of the mean of each
// object's linearised contribution, estimated from the objects themselves.
// The between-subject shares are means over the objects with more than one
// subject: the ratio of two means over all objects, the object's share and 1
// for an object with a pair of subjects (0 for one with a single subject).
#include "scaling/standard_errors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <type_traits>
#include <vector>

#include "scaling/coefficients.h"
#include "scaling/steps.h"
#include "state/bit_count.h"
#include "state/guards.h"

namespace {

constexpr double kTiny = 1e-20;  // the guard of SafeDivide: a within H at or below it has no ratio

// An item pair oriented by the scale order: h the harder item, e the easier.
struct Pair {
  size_t h = 0, e = 0;
};

// Every pair in scale order: (item at position r, item at position s) for r < s.
std::vector<Pair> OrientedPairs(const AnalysisState& st, const ScaleOrder& scale) {
  const auto K = static_cast<size_t>(st.nItems);
  std::vector<Pair> pairs;
  pairs.reserve(K * (K - 1) / 2);
  for (size_t r = 1; r <= K; ++r) {
    for (size_t s = r + 1; s <= K; ++s) {
      pairs.push_back({static_cast<size_t>(scale.order[r]), static_cast<size_t>(scale.order[s])});
    }
  }
  return pairs;
}

// One coefficient over its set of oriented pairs: the pooled sums, whether E
// is zero, and the sums of the objects' contributions and of their squares.
struct Term {
  double FW = 0, FB = 0, E = 0;  // errors and expected errors, summed over the pairs
  bool noErrorsExpected = true;  // for every pair: no subject positive on h, or all positive on e
  double hW = 0, ratio = 0;      // within H and the ratio as the report has them
  double hB = 0;                 // between H, where not the report's
  double sumW = 0, sumB = 0, sumR = 0;        // contributions, within, between, ratio
  double sumSqW = 0, sumSqB = 0, sumSqR = 0;  // their squares

  bool tied = false;  // a pair of equally popular yes/no items is among its pairs

  void Include(double pairE, double pairFW, double pairFB, bool pairZero, bool pairTied = false) {
    tied = tied || pairTied;
    E += pairE;
    FW += pairFW;
    FB += pairFB;
    noErrorsExpected = noErrorsExpected && pairZero;
  }
  // 1 / E, F_W / E and F_B / E, once the pooled sums are complete.
  double invE = 0, gW = 0, gB = 0;
  void Complete() {
    if (noErrorsExpected) return;
    invE = 1 / E;
    gW = FW / E;
    gB = FB / E;
  }
  // Adds the contributions of one object from its linearised shares of the
  // coefficient's E, F_W and F_B.
  void AddLinearised(double dE, double dW, double dB) {
    if (noErrorsExpected) return;
    Record((gW * dE - dW) * invE, (gB * dE - dB) * invE);
  }
  // The same for the within-subject coefficient alone.
  void AddLinearisedWithin(double dE, double dW) {
    if (noErrorsExpected) return;
    const double lW = (gW * dE - dW) * invE;
    sumW += lW;
    sumSqW += lW * lW;
  }

 private:
  void Record(double lW, double lB) {
    sumW += lW;
    sumB += lB;
    sumSqW += lW * lW;
    sumSqB += lB * lB;
    if (hW > kTiny) {
      const double lR = (lB - ratio * lW) / hW;
      sumR += lR;
      sumSqR += lR * lR;
    }
  }
};

// The sum of squared deviations from their mean of N contributions, from
// their sum and the sum of their squares.
double SquaredDeviations(double sum, double sumSq, double N) {
  return std::max(0.0, sumSq - sum * sum / N);
}

// Coefficients over sets of oriented pairs: for each pair the coefficients
// it belongs to. A whole run's are every pair in scale order, then items
// 1..K, then the scale; a pair belongs to its own, its two items' and the
// scale's.
struct Terms {
  std::vector<Pair> pairs;
  std::vector<Term> all;
  // Pair q belongs to the coefficients members[first[q]..first[q + 1]) of `all`.
  std::vector<size_t> members, first{0};
  size_t items = 0;  // K for a whole run's, else 0

  Terms(const std::vector<Pair>& scalePairs, size_t K)
      : pairs(scalePairs), all(scalePairs.size() + K + 1), items(K) {
    for (size_t q = 0; q < pairs.size(); ++q) {
      members.insert(members.end(), {q, pairs.size() + pairs[q].h - 1,
                                     pairs.size() + pairs[q].e - 1, all.size() - 1});
      first.push_back(members.size());
    }
  }
  // One coefficient over each of `sets`.
  explicit Terms(const std::vector<std::vector<Pair>>& sets) : all(sets.size()) {
    for (size_t t = 0; t < sets.size(); ++t) {
      pairs.insert(pairs.end(), sets[t].begin(), sets[t].end());
      for (size_t q = 0; q < sets[t].size(); ++q) {
        members.push_back(t);
        first.push_back(members.size());
      }
    }
  }
  std::span<const size_t> MembersOf(size_t q) const {
    return {members.data() + first[q], first[q + 1] - first[q]};
  }
  Term& pair(size_t q) { return all[q]; }
  Term& item(size_t k) { return all[pairs.size() + k - 1]; }
  Term& scale() { return all.back(); }
};

// The pooled sums of one oriented pair and whether its E is zero.
struct PooledPair {
  double E = 0, FW = 0, FB = 0;
  bool zero = true;
  bool tied = false;
};

// The pooled sums of an oriented pair (`zero` not decided).
// Yes/no items equally popular in exact arithmetic: the mean over their two
// orders, each the harder in one, unless the report's orientation alone is
// asked for.
PooledPair PooledSums(const AnalysisState& st, const ScaleOrder& scale, Pair pair,
                      bool averageTies = true) {
  const auto [h, e] = pair;
  if (st.setUp.polytomous) {
    const StepAnalysis& sa = st.steps;
    return {sa.expected[h][e], sa.errWithin[h][e], sa.errBetween[h][e], false};
  }
  const auto& p = st.pItem;
  if (averageTies && scale.tied[h][e]) {
    return {(p[h] * (1 - p[e]) + p[e] * (1 - p[h])) / 2,
            (st.errWithin[h][e] + st.errWithin[e][h]) / 2,
            (st.errBetween[h][e] + st.errBetween[e][h]) / 2, false, true};
  }
  return {p[h] * (1 - p[e]), st.errWithin[h][e], st.errBetween[h][e], false};
}

// The pooled sums of the pairs and every object's shares of them, from the
// store of step counts by the pairs' terms: those of the run's steps, or of
// yes/no items by the scale order in force.
class PairSource {
 public:
  PairSource(const AnalysisState& st, const ScaleOrder& scale)
      : st_(st), scale_(scale), store_(st.objectCounts), K_(static_cast<size_t>(st.nItems)) {
    const bool these =
        store_.nItems() == st.nItems && store_.steps() == (st.setUp.polytomous ? st.steps.m : 1);
    if (st.setUp.polytomous) {
      Reserve(static_cast<size_t>(st.steps.m));
      for (const PairTerms& t : st.steps.pairs) Lay(t);
      objects_ = these && !st.steps.pairs.empty() ? store_.size() : 0;
      if (objects_ > 0) shares_ = std::make_unique<ObjectShares>(store_, std::move(terms_));
      return;
    }
    Reserve(1);
    ForEachYesNoPairTerms(st, scale, [this](const PairTerms& t) { Lay(t); });
    // E = 0 decided from the subjects' counts (everywhere when the counts
    // are not those of these items).
    objects_ = these ? store_.size() : 0;
    if (objects_ > 0) shares_ = std::make_unique<ObjectShares>(store_, std::move(terms_));
    positive_.assign(K_ + 1, 0);
    std::vector<int32_t> scratch;
    for (size_t i = 1; i <= objects_; ++i) {
      subjects_ += store_.Subjects(i);
      // One step per item: the object's counts saying yes, item by item.
      const int32_t* yes = store_.PassingRow(i, scratch);
      for (size_t k = 1; k <= K_; ++k) positive_[k] += yes[k - 1];
    }
  }
  // Objects with shares: all of them, or none.
  size_t objects() const { return objects_; }

  PooledPair Pooled(Pair pair) const {
    PooledPair pooled = PooledSums(st_, scale_, pair);
    pooled.zero = st_.setUp.polytomous ? !(pooled.E > 0)
                                       : positive_[pair.h] == 0 || positive_[pair.e] == subjects_;
    return pooled;
  }
  size_t Index(Pair pair) const { return PairIndex(pair.h, pair.e, K_); }
  size_t pairs() const { return K_ * (K_ - 1) / 2; }
  size_t steps() const { return m_; }

  // The shares of the pairs numbered `wanted` among the store's of the
  // `count` objects from `first` on: as sums over each object's subjects, its
  // errors within and between subjects, and its counts passing the steps
  // times the derivatives of E by the items' proportions; pair by pair, as
  // ObjectShares::Of lays them.
  void Shares(size_t first, size_t count, std::span<const size_t> wanted,
              ObjectShares::Columns out) const {
    shares_->Of(first, count, wanted, out);
  }
  // The same of every pair, in pair order.
  void Shares(size_t first, size_t count, ObjectShares::Columns out) const {
    shares_->Of(first, count, out);
  }
  // The number of objects a block of Shares of `width` pairs had best hold.
  size_t BlockSize(size_t width) const { return shares_ ? shares_->BlockSize(width) : 1; }

 private:
  const AnalysisState& st_;
  const ScaleOrder& scale_;
  const StepStore& store_;
  size_t K_;
  // Every pair's terms one after the other (its items are the store's pair
  // of that number), laid pair by pair after room is made for all of them,
  // of m steps each.
  void Lay(const PairTerms& t) { terms_.insert(terms_.end(), t.v.begin(), t.v.end()); }
  void Reserve(size_t m) {
    m_ = m;
    const size_t pairs = K_ * (K_ - 1) / 2;
    terms_.reserve(pairs * 4 * (m + 1));
  }
  size_t m_ = 1;
  std::vector<double> terms_;  // until the shares take them
  std::unique_ptr<ObjectShares> shares_;
  size_t objects_ = 0;
  int64_t subjects_ = 0;
  std::vector<int64_t> positive_;
};

double CoefficientOf(const AnalysisState& st, double F, double E) {
  return Coefficient(RuleOf(st), F, E);
}

// The coefficients of `t` from its pooled sums.
void FormCoefficients(const AnalysisState& st, Term& t) {
  t.hW = CoefficientOf(st, t.FW, t.E);
  t.hB = CoefficientOf(st, t.FB, t.E);
  t.ratio = CoefficientRatio(t.hB, t.hW);
}

// The pooled sums of every coefficient of `terms`, with the coefficients as
// the report has them where `reported` are given, else formed from those sums. A
// coefficient over a pair of equally popular yes/no items is the mean over
// the pair's two orders, formed from its sums: its within-subject value is
// the report's in exact arithmetic, its between-subject one the mean of the
// report's and the other order's.
void PoolTerms(const AnalysisState& st, const PairSource& source, Terms& terms,
               const ScaleCoefficients* reported) {
  for (size_t q = 0; q < terms.pairs.size(); ++q) {
    const PooledPair pooled = source.Pooled(terms.pairs[q]);
    for (const size_t t : terms.MembersOf(q)) {
      terms.all[t].Include(pooled.E, pooled.FW, pooled.FB, pooled.zero, pooled.tied);
    }
  }
  if (reported != nullptr) {
    const ScaleCoefficients& r = *reported;
    for (size_t q = 0; q < terms.pairs.size(); ++q) {
      const auto [h, e] = terms.pairs[q];
      terms.pair(q).hW = r.within.pair[h][e];
      terms.pair(q).hB = r.between.pair[h][e];
      terms.pair(q).ratio = CoefficientRatio(r.between.pair[h][e], r.within.pair[h][e]);
    }
    for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k) {
      terms.item(k).hW = r.within.item[k];
      terms.item(k).hB = r.between.item[k];
      terms.item(k).ratio = r.ratio[k];
    }
    terms.scale().hW = r.within.scale;
    terms.scale().hB = r.between.scale;
    terms.scale().ratio = CoefficientRatio(r.between.scale, r.within.scale);
  }
  for (Term& t : terms.all) {
    if (reported == nullptr || t.tied) FormCoefficients(st, t);
  }
  for (Term& t : terms.all) t.Complete();
}

// The weights of a block's objects, one array each.
struct BlockWeights {
  std::vector<double> subject, pair, subjects, pairs;
  void Resize(size_t count) {
    for (std::vector<double>* v : {&subject, &pair, &subjects, &pairs}) v->resize(count);
  }
  void Set(size_t f, const ObjectWeight& w) {
    subject[f] = w.subject;
    pair[f] = w.pair;
    subjects[f] = w.subjects;
    pairs[f] = w.pairs;
  }
};

// to[f] += from[f] for f < count.
NESCAL_WITH_WIDE_VECTORS void AddColumn(size_t count, const double* __restrict from,
                                        double* __restrict to) {
  NESCAL_IVDEP
  for (size_t f = 0; f < count; ++f) to[f] += from[f];
}

// Adds every object's contributions to every coefficient, each pooled sum
// taken as a ratio of two means over the objects, theta = mean(a) / mean(u),
// whose linearised share of object i is (a_i - theta u_i) / mean(u). Objects
// weighted alike: a is the object's own proportion and u 1, or for the
// between-subject errors 1 where the object has a pair of subjects and 0
// elsewhere. Subjects weighted alike: a is the object's count and u its
// number of subjects, or of ordered pairs of two subjects. E is a product of
// two such proportions per category; its share is that of its derivatives.
// The means over the objects of the weights of the pooled proportions.
struct LinearWeights {
  Weighting weighting = Weighting::kObjects;
  double meanUW = 1, meanUB = 1;

  LinearWeights(const AnalysisState& st, size_t N) : weighting(st.setUp.weighting) {
    double subjects = 0, subjectPairs = 0;
    for (size_t i = 1; i <= N; ++i) {
      const ObjectWeight w = WeightOf(weighting, st.nSubjects[i]);
      subjects += w.subjects;
      subjectPairs += w.pairs;
    }
    const auto objects = static_cast<double>(N);
    meanUW = weighting == Weighting::kSubjects ? subjects / objects : 1;
    meanUB = subjectPairs / objects;
    if (weighting == Weighting::kObjects)
      form = meanUB == 1 ? Form::kObjectsPaired : Form::kObjects;
  }
  // The forms of Add: in general; with objects weighted alike, where every
  // object's units are 1 and so is the mean of the subjects' ones, so that
  // multiplying or dividing by them changes nothing; and so where besides
  // every object has a pair of subjects.
  enum class Form { kGeneral, kObjects, kObjectsPaired };
  Form form = Form::kGeneral;
  template <Form F>
  using FormOf = std::integral_constant<Form, F>;
  // Calls body(form) with this form of Add as a constant.
  template <typename Body>
  void WithForm(Body body) const {
    switch (form) {
      case Form::kObjects:
        return body(FormOf<Form::kObjects>{});
      case Form::kObjectsPaired:
        return body(FormOf<Form::kObjectsPaired>{});
      case Form::kGeneral:
        break;
    }
    return body(FormOf<Form::kGeneral>{});
  }
  // The weight of object i; `last` keeps the weight of the object before,
  // and it is formed anew only where the number of subjects changes.
  struct Last {
    int32_t n = -1;
    ObjectWeight w;
  };
  const ObjectWeight& Of(const AnalysisState& st, size_t i, Last& last) const {
    const int32_t n = st.nSubjects[i];
    if (n != last.n) {
      last.n = n;
      last.w = WeightOf(weighting, n);
    }
    return last.w;
  }
  // Adds the contributions of an object of weight w, whose shares summed
  // over the pairs of the coefficient are sw, sb and se, in form F: in
  // general, or with the arithmetic's steps that change nothing left out.
  // `Within`: to the within-subject coefficient alone (sb not read).
  template <Form F, bool Within = false>
  void Add(FormOf<F>, const ObjectWeight& w, double sw, double sb, double se, Term& term) const {
    double dW, dE;
    if constexpr (F == Form::kGeneral) {
      // With objects weighted alike the mean of the subjects' units is 1,
      // and dividing by it would change nothing.
      const bool unit = meanUW == 1;
      const double aW = w.subject * sw - term.FW * w.subjects;
      const double aE = w.subject * se - 2 * term.E * w.subjects;
      dW = unit ? aW : aW / meanUW;
      dE = unit ? aE : aE / meanUW;
    } else {
      dW = w.subject * sw - term.FW;
      dE = w.subject * se - 2 * term.E;
    }
    if constexpr (Within) {
      term.AddLinearisedWithin(dE, dW);
      return;
    } else {
      // So too for the pairs' units where every object has a pair of subjects.
      double dB;
      if constexpr (F == Form::kGeneral) {
        const double aB = w.pair * sb - term.FB * w.pairs;
        dB = meanUB == 1 ? aB : aB / meanUB;
      } else {
        const double aB =
            F == Form::kObjectsPaired ? w.pair * sb - term.FB : w.pair * sb - term.FB * w.pairs;
        dB = F == Form::kObjectsPaired ? aB : aB / meanUB;
      }
      term.AddLinearised(dE, dW, dB);
    }
  }
  // Adds the within-subject contributions of `count` objects of weights w,
  // their shares summed over the coefficient's pairs sw[f] and se[f], as Add
  // forms them object by object; `scratch` holds count figures.
  template <Form F>
  void AddWithinBlock(FormOf<F>, const BlockWeights& w, size_t count, const double* sw,
                      const double* se, double* scratch, Term& term) const {
    if (term.noErrorsExpected) return;
    WithinBlock<F>(w, count, sw, se, term.FW, 2 * term.E, term.gW, term.invE, scratch);
    double sum = term.sumW, sumSq = term.sumSqW;
    for (size_t f = 0; f < count; ++f) {
      sum += scratch[f];
      sumSq += scratch[f] * scratch[f];
    }
    term.sumW = sum;
    term.sumSqW = sumSq;
  }
  template <Form F>
  NESCAL_WITH_WIDE_VECTORS void WithinBlock(const BlockWeights& w, size_t count,
                                            const double* __restrict sw,
                                            const double* __restrict se, double FW, double twoE,
                                            double gW, double invE, double* __restrict out) const {
    const double* __restrict subject = w.subject.data();
    const double* __restrict units = w.subjects.data();
    const bool unit = meanUW == 1;
    const double mean = meanUW;
    NESCAL_IVDEP
    for (size_t f = 0; f < count; ++f) {
      double dW, dE;
      if constexpr (F == Form::kGeneral) {
        const double aW = subject[f] * sw[f] - FW * units[f];
        const double aE = subject[f] * se[f] - twoE * units[f];
        dW = unit ? aW : aW / mean;
        dE = unit ? aE : aE / mean;
      } else {
        dW = subject[f] * sw[f] - FW;
        dE = subject[f] * se[f] - twoE;
      }
      out[f] = (gW * dE - dW) * invE;
    }
  }
};

// The figures of every coefficient one array each. Each coefficient's sums
// take the objects' contributions one after the other in their order, the
// arithmetic of each as LinearWeights::Add and Term have it.
struct TermColumns {
  size_t size = 0;
  // The pooled sums, 2 E, F_W / E, F_B / E, 1 / E, H_W and the ratio.
  std::vector<double> FW, FB, twoE, gW, gB, invE, hW, ratio;
  // All bits set where the coefficient takes contributions (E not zero), and
  // where besides its ratio does (H_W above the guard); else none.
  std::vector<uint64_t> on, ratioOn;
  std::vector<double> sumW, sumB, sumR, sumSqW, sumSqB, sumSqR;

  explicit TermColumns(const std::vector<Term>& all) : size(all.size()) {
    for (std::vector<double>* v : {&FW, &FB, &twoE, &gW, &gB, &invE, &hW, &ratio, &sumW, &sumB,
                                   &sumR, &sumSqW, &sumSqB, &sumSqR})
      v->assign(size, 0);
    on.assign(size, 0);
    ratioOn.assign(size, 0);
    for (size_t t = 0; t < size; ++t) {
      const Term& term = all[t];
      FW[t] = term.FW;
      FB[t] = term.FB;
      twoE[t] = 2 * term.E;
      gW[t] = term.gW;
      gB[t] = term.gB;
      invE[t] = term.invE;
      hW[t] = term.hW;
      ratio[t] = term.ratio;
      on[t] = term.noErrorsExpected ? 0 : ~uint64_t{0};
      ratioOn[t] = !term.noErrorsExpected && term.hW > kTiny ? ~uint64_t{0} : 0;
    }
  }
  // The sums of the contributions, into the coefficients.
  void Into(std::vector<Term>& all) const {
    for (size_t t = 0; t < size; ++t) {
      Term& term = all[t];
      term.sumW += sumW[t];
      term.sumB += sumB[t];
      term.sumR += sumR[t];
      term.sumSqW += sumSqW[t];
      term.sumSqB += sumSqB[t];
      term.sumSqR += sumSqR[t];
    }
  }
};

// Adds the shares of one pair of `count` objects (within, between,
// expected) to three sums of each, object by object: to[g][0..2] the three
// sums' columns of quantity g. The sums are distinct columns.
NESCAL_WITH_WIDE_VECTORS void AddToSums(size_t count, const double* const* from,
                                        double* const (*to)[3]) {
  for (size_t g = 0; g < 3; ++g) {
    const double* __restrict share = from[g];
    double* __restrict a = to[g][0];
    double* __restrict b = to[g][1];
    double* __restrict c = to[g][2];
    NESCAL_IVDEP
    for (size_t f = 0; f < count; ++f) {
      a[f] += share[f];
      b[f] += share[f];
      c[f] += share[f];
    }
  }
}

// Adds the contributions lW[f], lB[f] and lR[f] of `count` objects to the
// sums of four coefficients, object after object, each coefficient's sums in
// a lane of its own: coefficient g's at scratch + 3 g count. `ratioOn`: of
// each, all bits set where its ratio takes them, else none (its sums of the
// ratio's then stay at 0: adding 0 changes no sum that is not -0).
NESCAL_WITH_WIDE_VECTORS void SumFourTerms(TermColumns& c, const std::array<size_t, 4>& terms,
                                           size_t count, const double* scratch) {
  using Lanes = double __attribute__((vector_size(4 * sizeof(double))));
  using Bits = uint64_t __attribute__((vector_size(4 * sizeof(uint64_t))));
  const size_t t0 = terms[0], t1 = terms[1], t2 = terms[2], t3 = terms[3];
  Lanes sumW = {c.sumW[t0], c.sumW[t1], c.sumW[t2], c.sumW[t3]};
  Lanes sumB = {c.sumB[t0], c.sumB[t1], c.sumB[t2], c.sumB[t3]};
  Lanes sumR = {c.sumR[t0], c.sumR[t1], c.sumR[t2], c.sumR[t3]};
  Lanes sumSqW = {c.sumSqW[t0], c.sumSqW[t1], c.sumSqW[t2], c.sumSqW[t3]};
  Lanes sumSqB = {c.sumSqB[t0], c.sumSqB[t1], c.sumSqB[t2], c.sumSqB[t3]};
  Lanes sumSqR = {c.sumSqR[t0], c.sumSqR[t1], c.sumSqR[t2], c.sumSqR[t3]};
  const Bits ratioOn = {c.ratioOn[t0], c.ratioOn[t1], c.ratioOn[t2], c.ratioOn[t3]};
  const double* l[4] = {scratch, scratch + 3 * count, scratch + 6 * count, scratch + 9 * count};
  for (size_t f = 0; f < count; ++f) {
    const Lanes w = {l[0][f], l[1][f], l[2][f], l[3][f]};
    const Lanes b = {l[0][count + f], l[1][count + f], l[2][count + f], l[3][count + f]};
    const Lanes r = Lanes(Bits(Lanes{l[0][2 * count + f], l[1][2 * count + f], l[2][2 * count + f],
                                     l[3][2 * count + f]}) &
                          ratioOn);
    sumW += w;
    sumB += b;
    sumSqW += w * w;
    sumSqB += b * b;
    sumR += r;
    sumSqR += r * r;
  }
  for (size_t g = 0; g < 4; ++g) {
    const size_t t = terms[g];
    c.sumW[t] = sumW[g];
    c.sumB[t] = sumB[g];
    c.sumR[t] = sumR[g];
    c.sumSqW[t] = sumSqW[g];
    c.sumSqB[t] = sumSqB[g];
    c.sumSqR[t] = sumSqR[g];
  }
}

// The contributions of a block of `count` objects to every coefficient,
// coefficient by coefficient, each object's formed as LinearWeights::Add
// and Term form them but for the steps that change nothing in form F, the
// shares of coefficient t's object f at column[t][f], added to the
// coefficient's sums object after object, four coefficients together. A
// coefficient that takes no contributions, or whose ratio takes none, is
// passed by: adding 0 would change no sum (none is ever -0). `scratch`
// holds 12 count figures.
template <LinearWeights::Form F, bool Within = false>
NESCAL_WITH_WIDE_VECTORS void AddBlock(TermColumns& c, const LinearWeights& weights,
                                       const BlockWeights& w, size_t count,
                                       const double* const* columnW, const double* const* columnB,
                                       const double* const* columnE, double* scratch) {
  using Form = LinearWeights::Form;
  const double meanUW = weights.meanUW, meanUB = weights.meanUB;
  const double* __restrict subject = w.subject.data();
  const double* __restrict pair = w.pair.data();
  const double* __restrict units = w.subjects.data();
  const double* __restrict pairUnits = w.pairs.data();
  std::array<size_t, 4> group{};
  size_t grouped = 0;
  for (size_t t = 0; t < c.size; ++t) {
    if (c.on[t] == 0) continue;
    const double* __restrict sw = columnW[t];
    const double* __restrict se = columnE[t];
    const double FW = c.FW[t], twoE = c.twoE[t], gW = c.gW[t], invE = c.invE[t];
    if constexpr (Within) {
      double* __restrict lW = scratch;
      NESCAL_IVDEP
      for (size_t f = 0; f < count; ++f) {
        double dW, dE;
        if constexpr (F == Form::kGeneral) {
          dW = (subject[f] * sw[f] - FW * units[f]) / meanUW;
          dE = (subject[f] * se[f] - twoE * units[f]) / meanUW;
        } else {
          dW = subject[f] * sw[f] - FW;
          dE = subject[f] * se[f] - twoE;
        }
        lW[f] = (gW * dE - dW) * invE;
      }
      double sumW = c.sumW[t], sumSqW = c.sumSqW[t];
      for (size_t f = 0; f < count; ++f) {
        sumW += lW[f];
        sumSqW += lW[f] * lW[f];
      }
      c.sumW[t] = sumW;
      c.sumSqW[t] = sumSqW;
      continue;
    }
    double* __restrict lW = scratch + 3 * grouped * count;
    double* __restrict lB = lW + count;
    double* __restrict lR = lW + 2 * count;
    const double* __restrict sb = columnB[t];
    const double FB = c.FB[t], gB = c.gB[t], hW = c.hW[t], ratio = c.ratio[t];
    NESCAL_IVDEP
    for (size_t f = 0; f < count; ++f) {
      double dW, dE, dB;
      if constexpr (F == Form::kGeneral) {
        dW = (subject[f] * sw[f] - FW * units[f]) / meanUW;
        dE = (subject[f] * se[f] - twoE * units[f]) / meanUW;
        dB = (pair[f] * sb[f] - FB * pairUnits[f]) / meanUB;
      } else if constexpr (F == Form::kObjectsPaired) {
        dW = subject[f] * sw[f] - FW;
        dE = subject[f] * se[f] - twoE;
        dB = pair[f] * sb[f] - FB;
      } else {
        dW = subject[f] * sw[f] - FW;
        dE = subject[f] * se[f] - twoE;
        dB = (pair[f] * sb[f] - FB * pairUnits[f]) / meanUB;
      }
      lW[f] = (gW * dE - dW) * invE;
      lB[f] = (gB * dE - dB) * invE;
      lR[f] = (lB[f] - ratio * lW[f]) / hW;
    }
    group[grouped++] = t;
    if (grouped == 4) {
      SumFourTerms(c, group, count, scratch);
      grouped = 0;
    }
  }
  // The last coefficients, fewer than four, one by one.
  for (size_t g = 0; g < grouped; ++g) {
    const size_t t = group[g];
    const double* lW = scratch + 3 * g * count;
    const double* lB = lW + count;
    const double* lR = lW + 2 * count;
    double sumW = c.sumW[t], sumB = c.sumB[t], sumSqW = c.sumSqW[t], sumSqB = c.sumSqB[t];
    double sumR = c.sumR[t], sumSqR = c.sumSqR[t];
    if (c.ratioOn[t] != 0) {
      for (size_t f = 0; f < count; ++f) {
        sumW += lW[f];
        sumB += lB[f];
        sumSqW += lW[f] * lW[f];
        sumSqB += lB[f] * lB[f];
        sumR += lR[f];
        sumSqR += lR[f] * lR[f];
      }
    } else {
      for (size_t f = 0; f < count; ++f) {
        sumW += lW[f];
        sumB += lB[f];
        sumSqW += lW[f] * lW[f];
        sumSqB += lB[f] * lB[f];
      }
    }
    c.sumW[t] = sumW;
    c.sumB[t] = sumB;
    c.sumSqW[t] = sumSqW;
    c.sumSqB[t] = sumSqB;
    c.sumR[t] = sumR;
    c.sumSqR[t] = sumSqR;
  }
}

// The objects' contributions. Each object's shares of the distinct pairs are
// formed once, then summed over each coefficient's pairs in the order of the
// pairs.
void AddLinearisedContributions(const AnalysisState& st, const PairSource& source, Terms& terms,
                                bool withinOnly) {
  const size_t N = source.objects();
  const LinearWeights weights(st, N);
  // The coefficients that take contributions: those whose E is not zero.
  std::vector<size_t> active;
  for (size_t t = 0; t < terms.all.size(); ++t) {
    if (!terms.all[t].noErrorsExpected) active.push_back(t);
  }
  if (active.empty()) return;
  std::vector<bool> takes(terms.all.size(), false);
  for (const size_t t : active) takes[t] = true;
  // The distinct pairs among the store's that those coefficients have, and
  // every (pair, coefficient) membership in the order of the pairs, by the
  // pair's place among them.
  struct Member {
    uint32_t share, term;
  };
  constexpr uint32_t kUnseen = ~uint32_t{0};
  std::vector<size_t> wanted;
  std::vector<uint32_t> placeOf(source.pairs(), kUnseen);
  std::vector<Member> members;
  for (size_t p = 0; p < terms.pairs.size(); ++p) {
    const auto of = terms.MembersOf(p);
    if (std::none_of(of.begin(), of.end(), [&](size_t t) { return takes[t]; })) continue;
    const size_t q = source.Index(terms.pairs[p]);
    if (placeOf[q] == kUnseen) {
      placeOf[q] = static_cast<uint32_t>(wanted.size());
      wanted.push_back(q);
    }
    for (const size_t t : of) {
      if (takes[t]) members.push_back({placeOf[q], static_cast<uint32_t>(t)});
    }
  }
  placeOf = {};
  takes = {};
  // Where every pair is wanted, their shares are formed in pair order.
  const bool all = wanted.size() == source.pairs();
  if (all) {
    for (Member& member : members) member.share = static_cast<uint32_t>(wanted[member.share]);
  }
  // A whole run's coefficients, every pair wanted: pair p's share is its
  // own coefficient's, and goes to its two items' and the scale's, pair
  // after pair. Else the memberships coefficient by coefficient, each's in
  // the order of its pairs, so that each sum is formed in one run: runs[r]
  // to runs[r + 1].
  const size_t P = terms.pairs.size();
  const bool whole = all && terms.items > 0;
  std::vector<uint32_t> shareOf, itemOf;  // whole run: pair p's share, its items' terms less P
  if (whole) {
    for (size_t p = 0; p < P; ++p) {
      shareOf.push_back(static_cast<uint32_t>(source.Index(terms.pairs[p])));
      itemOf.push_back(static_cast<uint32_t>(terms.pairs[p].h - 1));
      itemOf.push_back(static_cast<uint32_t>(terms.pairs[p].e - 1));
    }
  }
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.term < b.term; });
  std::vector<size_t> runs;
  for (size_t at = 0; at < members.size(); ++at) {
    if (at == 0 || members[at].term != members[at - 1].term) runs.push_back(at);
  }
  runs.push_back(members.size());
  // Objects block by block: the block's shares pair by pair, their sums over
  // each coefficient's pairs, then every coefficient's contributions.
  const size_t W = wanted.size();
  const size_t T = terms.all.size();
  const size_t block = source.BlockSize(W);
  std::vector<double> shareW(W * block), shareB(W * block), shareE(W * block);
  // Coefficient t's sums of one object's shares: a pair's own, or formed.
  std::vector<double> sumW, sumB, sumE;
  std::vector<const double*> columnW(T), columnB(T), columnE(T);
  TermColumns columns(terms.all);
  BlockWeights blockWeights;
  blockWeights.Resize(block);
  std::vector<double> scratch(12 * block);
  LinearWeights::Last last;
  for (size_t first = 1; first <= N; first += block) {
    const size_t count = std::min(block, N + 1 - first);
    const ObjectShares::Columns out{shareW.data(), shareB.data(), shareE.data()};
    if (all) {
      source.Shares(first, count, out);
    } else {
      source.Shares(first, count, wanted, out);
    }
    // The sums start at 0 and take the shares in the order of the pairs.
    const auto sums = [&](size_t rows) {
      for (std::vector<double>* v : {&sumW, &sumB, &sumE}) v->assign(rows * count, 0);
    };
    if (whole) {
      const size_t K = terms.items;
      sums(K + 1);
      for (size_t p = 0; p < P; ++p) {
        const size_t at = shareOf[p] * count;
        columnW[p] = shareW.data() + at;
        columnB[p] = shareB.data() + at;
        columnE[p] = shareE.data() + at;
        const size_t h = itemOf[2 * p] * count, e = itemOf[2 * p + 1] * count, every = K * count;
        const double* const from[3] = {columnW[p], columnB[p], columnE[p]};
        double* const to[3][3] = {{sumW.data() + h, sumW.data() + e, sumW.data() + every},
                                  {sumB.data() + h, sumB.data() + e, sumB.data() + every},
                                  {sumE.data() + h, sumE.data() + e, sumE.data() + every}};
        AddToSums(count, from, to);
      }
      for (size_t k = 0; k <= K; ++k) {
        columnW[P + k] = sumW.data() + k * count;
        columnB[P + k] = sumB.data() + k * count;
        columnE[P + k] = sumE.data() + k * count;
      }
    } else {
      sums(runs.size());
      for (size_t r = 0; r + 1 < runs.size(); ++r) {
        for (size_t at = runs[r]; at < runs[r + 1]; ++at) {
          const size_t from = members[at].share * count;
          AddColumn(count, shareW.data() + from, sumW.data() + r * count);
          AddColumn(count, shareB.data() + from, sumB.data() + r * count);
          AddColumn(count, shareE.data() + from, sumE.data() + r * count);
        }
        const size_t t = members[runs[r]].term;
        columnW[t] = sumW.data() + r * count;
        columnB[t] = sumB.data() + r * count;
        columnE[t] = sumE.data() + r * count;
      }
    }
    for (size_t f = 0; f < count; ++f) blockWeights.Set(f, weights.Of(st, first + f, last));
    weights.WithForm([&](auto form) {
      if (withinOnly) {
        AddBlock<decltype(form)::value, true>(columns, weights, blockWeights, count, columnW.data(),
                                              columnB.data(), columnE.data(), scratch.data());
      } else {
        AddBlock<decltype(form)::value>(columns, weights, blockWeights, count, columnW.data(),
                                        columnB.data(), columnE.data(), scratch.data());
      }
    });
  }
  columns.Into(terms.all);
}

// What the estimates of all coefficients share.
struct EstimateRules {
  bool usable = false;     // at least two objects, each with its counts
  double objects = 0;      // N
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
  const double N = rules.objects;
  within = MakeEstimate(hWithin, exists, SquaredDeviations(t.sumW, t.sumSqW, N), rules, false);
  between = MakeEstimate(hBetween, exists, SquaredDeviations(t.sumB, t.sumSqB, N), rules, false);
  ratio = MakeEstimate(t.ratio, exists && t.hW > kTiny, SquaredDeviations(t.sumR, t.sumSqR, N),
                       rules, true);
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

namespace {

EstimateRules RulesOf(const PairSource& source, const ErrorSettings& settings) {
  const auto N = static_cast<double>(source.objects());
  EstimateRules rules;
  rules.usable = source.objects() >= 2;
  rules.objects = N;
  rules.objectPairs = N * (N - 1);
  rules.z = CriticalValue(settings.level);
  rules.settings = settings;
  return rules;
}

// The objects' contributions, linearised from their pair shares.
// `withinOnly`: to the within-subject coefficients alone.
void AddObjects(const AnalysisState& st, const PairSource& source, Terms& terms,
                bool withinOnly = false) {
  if (source.objects() < 2) return;
  AddLinearisedContributions(st, source, terms, withinOnly);
}

}  // namespace

StandardErrors ComputeStandardErrors(const AnalysisState& st, const ScaleOrder& scale,
                                     const ScaleCoefficients& reported,
                                     const ErrorSettings& settings) {
  const PairSource source(st, scale);
  const EstimateRules rules = RulesOf(source, settings);
  Terms terms(OrientedPairs(st, scale), static_cast<size_t>(st.nItems));
  PoolTerms(st, source, terms, &reported);
  AddObjects(st, source, terms);

  StandardErrors out;
  out.settings = settings;
  for (ErrorTable* t : {&out.within, &out.between, &out.ratio}) t->Resize(st.nItems);
  for (size_t q = 0; q < terms.pairs.size(); ++q) {
    const auto [h, e] = terms.pairs[q];
    Fill(terms.pair(q), terms.pair(q).hW, terms.pair(q).hB, rules, out.within.pair[h][e],
         out.between.pair[h][e], out.ratio.pair[h][e]);
    if (st.setUp.polytomous) {  // a pair of steps has no orientation
      out.within.pair[e][h] = out.within.pair[h][e];
      out.between.pair[e][h] = out.between.pair[h][e];
      out.ratio.pair[e][h] = out.ratio.pair[h][e];
    }
  }
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k) {
    Fill(terms.item(k), terms.item(k).hW, terms.item(k).hB, rules, out.within.item[k],
         out.between.item[k], out.ratio.item[k]);
  }
  Fill(terms.scale(), terms.scale().hW, terms.scale().hB, rules, out.within.scale,
       out.between.scale, out.ratio.scale);
  return out;
}

namespace {

// The pair oriented by the scale order `scale`.
Pair Oriented(const ScaleOrder& scale, ItemPair pair) {
  auto a = static_cast<size_t>(pair.a), b = static_cast<size_t>(pair.b);
  if (scale.rank[a] > scale.rank[b]) std::swap(a, b);
  return {a, b};
}

}  // namespace

namespace {

// The coefficients over each of `sets` with their objects' contributions;
// `withinOnly`: to the within-subject coefficients alone.
Terms SetTerms(const AnalysisState& st, const ScaleOrder& scale, const PairSource& source,
               std::span<const std::vector<ItemPair>> sets, bool withinOnly) {
  std::vector<std::vector<Pair>> oriented;
  for (const std::vector<ItemPair>& set : sets) {
    oriented.emplace_back();
    for (const ItemPair pair : set) oriented.back().push_back(Oriented(scale, pair));
  }
  Terms terms(oriented);
  PoolTerms(st, source, terms, nullptr);
  AddObjects(st, source, terms, withinOnly);
  return terms;
}

// The estimates of each of `sets`; `withinOnly`: the within-subject ones
// alone are formed, the others are of sums left at 0.
std::vector<PairSetEstimates> SetEstimates(const AnalysisState& st, const ScaleOrder& scale,
                                           std::span<const std::vector<ItemPair>> sets,
                                           const ErrorSettings& settings, bool withinOnly) {
  const PairSource source(st, scale);
  const EstimateRules rules = RulesOf(source, settings);
  const Terms terms = SetTerms(st, scale, source, sets, withinOnly);
  std::vector<PairSetEstimates> out(sets.size());
  for (size_t s = 0; s < sets.size(); ++s) {
    const Term& t = terms.all[s];
    Fill(t, t.hW, t.hB, rules, out[s].within, out[s].between, out[s].ratio);
  }
  return out;
}

}  // namespace

std::vector<PairSetEstimates> EstimateOverPairSets(const AnalysisState& st, const ScaleOrder& scale,
                                                   std::span<const std::vector<ItemPair>> sets,
                                                   const ErrorSettings& settings) {
  return SetEstimates(st, scale, sets, settings, false);
}

std::vector<Estimate> EstimateWithinOverPairSets(const AnalysisState& st, const ScaleOrder& scale,
                                                 std::span<const std::vector<ItemPair>> sets,
                                                 const ErrorSettings& settings) {
  std::vector<Estimate> out;
  for (const PairSetEstimates& e : SetEstimates(st, scale, sets, settings, true))
    out.push_back(e.within);
  return out;
}

Estimate PairWithinOf(const StandardErrors& known, const ScaleOrder& scale, ItemPair pair) {
  const auto [h, e] = Oriented(scale, pair);
  return known.within.pair[h][e];
}

PairSetEstimates EstimateOverPairs(const AnalysisState& st, const ScaleOrder& scale,
                                   std::span<const ItemPair> pairs, const ErrorSettings& settings) {
  const std::vector<ItemPair> set(pairs.begin(), pairs.end());
  return EstimateOverPairSets(st, scale, std::span(&set, 1), settings)[0];
}

double WithinOverPairs(const AnalysisState& st, const ScaleOrder& scale,
                       std::span<const ItemPair> pairs) {
  Term set;
  for (const ItemPair pair : pairs) {
    const PooledPair pooled = PooledSums(st, scale, Oriented(scale, pair));
    set.Include(pooled.E, pooled.FW, pooled.FB, false);
  }
  return CoefficientOf(st, set.FW, set.E);
}

PairSetCoefficients CoefficientsOverPairs(const AnalysisState& st, const ScaleOrder& scale,
                                          std::span<const ItemPair> pairs) {
  Term set;
  for (const ItemPair pair : pairs) {
    const PooledPair pooled = PooledSums(st, scale, Oriented(scale, pair), false);
    set.Include(pooled.E, pooled.FW, pooled.FB, false);
  }
  return {CoefficientOf(st, set.FW, set.E), CoefficientOf(st, set.FB, set.E)};
}

// Each set keeps its pooled sums and every object's sums over its pairs of
// the pair shares, as AddLinearisedContributions has them. The pairs added
// wait until estimates are asked for; then every object's shares of all of
// them are formed in one pass over the objects, each added to its set's
// sums in the order the pairs came.
struct GrowingPairSets::Impl {
  struct Set {
    Term term;
    // By object; s2 not kept for the within-subject estimates alone.
    std::vector<double> s1, s2, s3;
    bool current = false;  // `estimates` are those of the set as it stands
    PairSetEstimates estimates;
  };

  Impl(const AnalysisState& state, const ScaleOrder& order, const ErrorSettings& settings,
       bool within)
      : st(state),
        scale(order),
        source(state, order),
        rules(RulesOf(source, settings)),
        linear(state, source.objects()),
        withinOnly(within) {}

  // Adds one object's contributions to the coefficient of set s, its sums
  // complete, into t.
  template <typename Form>
  void AddObject(Form form, const ObjectWeight& w, const Set& s, size_t i, Term& t) const {
    if (withinOnly) {
      linear.Add<Form::value, true>(form, w, s.s1[i - 1], 0, s.s3[i - 1], t);
    } else {
      linear.Add(form, w, s.s1[i - 1], s.s2[i - 1], s.s3[i - 1], t);
    }
  }
  // The estimates of set s from the pooled sums and every object's
  // contributions in t, as far as made.
  PairSetEstimates Finish(Term& t) const {
    PairSetEstimates out;
    Estimate between, ratio;
    Fill(t, t.hW, t.hB, rules, out.within, withinOnly ? between : out.between,
         withinOnly ? ratio : out.ratio);
    return out;
  }
  // The set's coefficient from its pooled sums, ready for the contributions.
  Term Started(const Set& s) const {
    Term t = s.term;
    FormCoefficients(st, t);
    t.Complete();
    return t;
  }

  // Adds the shares of the pairs waiting to their sets' sums, and forms the
  // estimates of those sets in the same pass over the objects.
  void Flush() {
    if (waiting.empty()) return;
    const size_t N = source.objects();
    std::vector<size_t> wanted;
    std::vector<size_t> place;    // of each waiting pair's share among `wanted`
    std::vector<size_t> touched;  // the sets they go to
    for (const auto& [set, q] : waiting) {
      const auto at = std::find(wanted.begin(), wanted.end(), q);
      place.push_back(static_cast<size_t>(at - wanted.begin()));
      if (at == wanted.end()) wanted.push_back(q);
      if (std::find(touched.begin(), touched.end(), set) == touched.end()) touched.push_back(set);
      Set& s = sets[set];
      s.s1.resize(N);
      if (!withinOnly) s.s2.resize(N);
      s.s3.resize(N);
    }
    std::vector<Term> terms;
    for (const size_t set : touched) terms.push_back(Started(sets[set]));
    // Block by block of objects: their shares pair by pair, then each
    // pair's added to its set's sums, then each set's contributions, object
    // after object.
    const size_t W = wanted.size();
    const size_t block = source.BlockSize(W);
    std::vector<double> within(block * W), between(block * W), expected(block * W);
    std::vector<ObjectWeight> weights(block);
    BlockWeights blockWeights;
    blockWeights.Resize(block);
    std::vector<double> scratch(block);
    linear.WithForm([&](auto form) {
      LinearWeights::Last last;
      for (size_t first = 1; first <= N; first += block) {
        const size_t count = std::min(block, N + 1 - first);
        source.Shares(first, count, wanted, {within.data(), between.data(), expected.data()});
        for (size_t b = 0; b < count; ++b) {
          weights[b] = linear.Of(st, first + b, last);
          blockWeights.Set(b, weights[b]);
        }
        for (size_t w = 0; w < waiting.size(); ++w) {
          Set& s = sets[waiting[w].first];
          const size_t at = place[w] * count;
          AddColumn(count, within.data() + at, s.s1.data() + (first - 1));
          AddColumn(count, expected.data() + at, s.s3.data() + (first - 1));
          if (!withinOnly) AddColumn(count, between.data() + at, s.s2.data() + (first - 1));
        }
        for (size_t u = 0; u < touched.size(); ++u) {
          // The coefficient's sums kept apart from the sets' while they grow.
          const Set& s = sets[touched[u]];
          if (withinOnly) {
            linear.AddWithinBlock(form, blockWeights, count, s.s1.data() + (first - 1),
                                  s.s3.data() + (first - 1), scratch.data(), terms[u]);
            continue;
          }
          Term t = terms[u];
          for (size_t b = 0; b < count; ++b) AddObject(form, weights[b], s, first + b, t);
          terms[u] = t;
        }
      }
    });
    for (size_t u = 0; u < touched.size(); ++u) {
      sets[touched[u]].estimates = Finish(terms[u]);
      sets[touched[u]].current = true;
    }
    waiting.clear();
  }

  const AnalysisState& st;
  const ScaleOrder& scale;
  PairSource source;
  EstimateRules rules;
  LinearWeights linear;
  bool withinOnly;
  std::vector<Set> sets;
  std::vector<std::pair<size_t, size_t>> waiting;  // set, pair number
};

GrowingPairSets::GrowingPairSets(const AnalysisState& st, const ScaleOrder& scale,
                                 const ErrorSettings& settings, size_t sets, bool withinOnly)
    : impl_(std::make_unique<Impl>(st, scale, settings, withinOnly)) {
  impl_->sets.resize(sets);
}

GrowingPairSets::~GrowingPairSets() = default;

void GrowingPairSets::Add(size_t set, ItemPair pair) {
  Impl& impl = *impl_;
  Impl::Set& s = impl.sets[set];
  const Pair oriented = Oriented(impl.scale, pair);
  const PooledPair pooled = impl.source.Pooled(oriented);
  s.term.Include(pooled.E, pooled.FW, pooled.FB, pooled.zero, pooled.tied);
  s.current = false;
  if (!impl.rules.usable) return;
  impl.waiting.emplace_back(set, impl.source.Index(oriented));
}

PairSetEstimates GrowingPairSets::Estimates(size_t set) {
  Impl& impl = *impl_;
  impl.Flush();
  Impl::Set& s = impl.sets[set];
  if (!s.current) {
    Term t = impl.Started(s);
    impl.linear.WithForm([&](auto form) {
      LinearWeights::Last last;
      for (size_t i = 1; i <= s.s1.size(); ++i) {
        impl.AddObject(form, impl.linear.Of(impl.st, i, last), s, i, t);
      }
    });
    s.estimates = impl.Finish(t);
    s.current = true;
  }
  return s.estimates;
}
