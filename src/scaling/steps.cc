// The analysis of item steps. A pair's errors and expected errors are sums
// of its Guttman weights over the answer pairs, times the pooled proportions
// of subjects (within), of ordered pairs of two subjects of one object
// (between), or the product of the items' answer proportions (expected).
#include "scaling/steps.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "scaling/coefficients.h"
#include "scaling/scale_order.h"
#include "scaling/ties.h"
#include "state/bit_count.h"
#include "state/exact_sums.h"
#include "state/guards.h"
#include "state/run_end.h"

namespace {

double Binomial(int32_t n, int32_t k) {
  double c = 1;
  for (int32_t i = 1; i <= k; ++i) c = c * (n - k + i) / i;
  return c;
}

// Where each step of an item stands among its own steps of equal
// popularity: the first of them and their number.
struct Blocks {
  std::array<int32_t, kMaxSteps + 1> first{}, count{};
};
// `withPrevious[a]`: step a ties with step a - 1 of its item.
Blocks BlocksOf(const std::array<bool, kMaxSteps + 1>& withPrevious, int32_t m) {
  // Within the pair a block holds the steps of one popularity; the steps of
  // one item in it are consecutive, popularities never rising with the step.
  Blocks b;
  for (int32_t a = 1; a <= m; ++a) {
    const auto at = static_cast<size_t>(a);
    if (a > 1 && withPrevious[at]) {
      b.first[at] = b.first[at - 1];
    } else {
      b.first[at] = a;
    }
  }
  for (int32_t a = m; a >= 1; --a) {
    const auto at = static_cast<size_t>(a);
    b.count[at] = a < m && withPrevious[at + 1] ? b.count[at + 1] : a - b.first[at] + 1;
  }
  return b;
}

}  // namespace

double PrecedesChance(int32_t p, int32_t r, int32_t q, int32_t s) {
  // Interleavings with exactly t steps of the second chain before the p-th
  // of the first, summed over t < q.
  double ways = 0;
  for (int32_t t = 0; t < q; ++t) ways += Binomial(p - 1 + t, t) * Binomial(r - p + s - t, s - t);
  return ways / Binomial(r + s, r);
}

std::vector<double> GuttmanWeights(const std::array<double, kMaxSteps + 1>& popK,
                                   const std::array<double, kMaxSteps + 1>& popL, int32_t m) {
  StepTies ties;
  const auto M = static_cast<size_t>(m);
  ties.across.assign((M + 1) * (M + 1), false);
  for (size_t a = 1; a <= M; ++a) {
    ties.withPreviousK[a] = a > 1 && popK[a] == popK[a - 1];
    ties.withPreviousL[a] = a > 1 && popL[a] == popL[a - 1];
    for (size_t b = 1; b <= M; ++b) ties.across[a * (M + 1) + b] = popK[a] == popL[b];
  }
  return GuttmanWeights(popK, popL, m, ties);
}

std::vector<double> GuttmanWeights(const std::array<double, kMaxSteps + 1>& popK,
                                   const std::array<double, kMaxSteps + 1>& popL, int32_t m,
                                   const StepTies& ties) {
  const auto M = static_cast<size_t>(m);
  const size_t side = M + 1;
  const Blocks bk = BlocksOf(ties.withPreviousK, m);
  const Blocks bl = BlocksOf(ties.withPreviousL, m);
  // kEasier[a][b]: the chance that step a of k is easier than step b of l.
  std::vector<double> kEasier(side * side);
  for (size_t a = 1; a <= M; ++a) {
    for (size_t b = 1; b <= M; ++b) {
      double chance;
      if (!ties.across[a * side + b]) {
        chance = popK[a] > popL[b] ? 1 : 0;
      } else {
        // Both in one block; from the easiest, the steps of each item come
        // in their own order, step 1 first.
        const int32_t p = static_cast<int32_t>(a) - bk.first[a] + 1;
        const int32_t q = static_cast<int32_t>(b) - bl.first[b] + 1;
        chance = PrecedesChance(p, bk.count[a], q, bl.count[b]);
      }
      kEasier[a * side + b] = chance;
    }
  }
  // w(x, y): passed steps a <= x of k with failed easier steps b > y of l,
  // and passed steps b <= y of l with failed easier steps a > x of k.
  std::vector<double> w(side * side);
  for (size_t x = 0; x <= M; ++x) {
    for (size_t y = 0; y <= M; ++y) {
      double sum = 0;
      for (size_t a = 1; a <= x; ++a) {
        for (size_t b = y + 1; b <= M; ++b) sum += 1 - kEasier[a * side + b];
      }
      for (size_t b = 1; b <= y; ++b) {
        for (size_t a = x + 1; a <= M; ++a) sum += kEasier[a * side + b];
      }
      w[x * side + y] = sum;
    }
  }
  return w;
}

// The proportions answering each category x = 0..m of item k.
std::vector<double> AnswerProportions(const std::array<double, kMaxSteps + 1>& pop, int32_t m) {
  std::vector<double> P(static_cast<size_t>(m) + 1);
  for (int32_t x = 0; x <= m; ++x) {
    const double at = x == 0 ? 1 : pop[static_cast<size_t>(x)];
    const double above = x == m ? 0 : pop[static_cast<size_t>(x) + 1];
    P[static_cast<size_t>(x)] = at - above;
  }
  return P;
}

// The terms of every pair k < l, from its weights: in terms of the counts
// of subjects passing steps (step 0 passed by all), a subject's weight
// w(x, y) is the sum of D(a, b) = w(a, b) - w(a - 1, b) - w(a, b - 1) +
// w(a - 1, b - 1) over a <= x, b <= y. For a, b >= 1, D(a, b) = -1: of a
// step of k and a step of l one is the easier (in every order of a block,
// hence in their mean), so passing both turns exactly one error of passing
// one of them into none. Only D(a, 0) and D(0, b) remain to be kept.
void ForEachPairTerms(size_t K, int32_t steps, const StepPopularity& popularity,
                      const std::vector<double>& weights,
                      const std::function<void(PairTerms&)>& lay) {
  const auto m = static_cast<size_t>(steps);
  const size_t side = m + 1;
  std::vector<std::vector<double>> P(K + 1);
  for (size_t k = 1; k <= K; ++k) P[k] = AnswerProportions(popularity[k], steps);
  const auto at = [side](size_t x, size_t y) { return x * side + y; };
  for (size_t k = 1; k <= K; ++k) {
    for (size_t l = k + 1; l <= K; ++l) {
      const double* w = weights.data() + PairIndex(k, l, K) * side * side;
      PairTerms t(k, l, m);
      double* alongK = t.alongK();
      double* alongL = t.alongL();
      double* dK = t.dK();
      double* dL = t.dL();
      for (size_t x = 0; x < side; ++x) {
        for (size_t y = 0; y < side; ++y) {
          t.E += w[at(x, y)] * P[k][x] * P[l][y];
          dK[x] += w[at(x, y)] * P[l][y];
          dL[y] += w[at(x, y)] * P[k][x];
        }
      }
      for (size_t a = m; a > 0; --a) {
        alongK[a] = w[at(a, 0)] - w[at(a - 1, 0)];
        alongL[a] = w[at(0, a)] - w[at(0, a - 1)];
        dK[a] -= dK[a - 1];
        dL[a] -= dL[a - 1];
      }
      lay(t);
    }
  }
}

std::vector<PairTerms> PairTermsOf(size_t K, int32_t m, const StepPopularity& popularity,
                                   const std::vector<double>& weights) {
  std::vector<PairTerms> pairs;
  pairs.reserve(K * (K - 1) / 2);
  ForEachPairTerms(K, m, popularity, weights, [&](PairTerms& t) { pairs.push_back(std::move(t)); });
  return pairs;
}

std::vector<double> LaidTerms(const std::vector<PairTerms>& pairs) {
  std::vector<double> terms;
  for (const PairTerms& t : pairs) terms.insert(terms.end(), t.v.begin(), t.v.end());
  return terms;
}

std::vector<double> YesNoWeights(const AnalysisState& st, const ScaleOrder& scale) {
  const auto K = static_cast<size_t>(st.nItems);
  std::vector<double> w(K * (K - 1) / 2 * 4);
  for (size_t k = 1; k <= K; ++k) {
    for (size_t l = k + 1; l <= K; ++l) {
      // w(1, 0) and w(0, 1): yes to the harder item and no to the easier;
      // of two equally popular items each is the harder in half the orders.
      const bool tied = scale.tied[k][l];
      const bool kHarder = scale.rank[k] < scale.rank[l];
      double* pair = w.data() + PairIndex(k, l, K) * 4;
      pair[1 * 2 + 0] = tied ? 0.5 : kHarder ? 1 : 0;
      pair[0 * 2 + 1] = tied ? 0.5 : kHarder ? 0 : 1;
    }
  }
  return w;
}

void ForEachYesNoPairTerms(const AnalysisState& st, const ScaleOrder& scale,
                           const std::function<void(PairTerms&)>& lay) {
  auto popularity = StepPopularity::ForItems(st.nItems);
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k) popularity[k][1] = st.pItem[k];
  ForEachPairTerms(static_cast<size_t>(st.nItems), 1, popularity, YesNoWeights(st, scale), lay);
}

namespace {

// The step order: every step listed item by item, sorted by ascending
// popularity, into `sa`.
void OrderSteps(const AnalysisState& st, StepOrdering& sa) {
  const int32_t K = st.nItems;
  const int32_t m = st.steps.m;
  const auto count = static_cast<size_t>(K * m);
  std::vector<double> keys(count + 1);
  std::vector<int32_t> index(count + 1);
  for (int32_t k = 1; k <= K; ++k) {
    for (int32_t a = 1; a <= m; ++a) {
      keys[static_cast<size_t>((k - 1) * m + a)] = st.steps.popularity[k][static_cast<size_t>(a)];
    }
  }
  SortKeys(keys, index, 1, K * m);
  sa.order.clear();
  for (size_t s = 1; s <= count; ++s) {
    const int32_t step = index[s] - 1;
    sa.order.push_back({step / m + 1, step % m + 1});
  }
}

// The pooled sums of the run's first objects, while every object's shares
// and their weighted sums are exact in double: the weights of passing a step
// alone and the objects' weights multiples of small powers of two, the
// magnitudes small. The object-by-object sums are then the exact sums, which
// sums of the objects' counts give, one group per object weight: a pair's
// errors are linear in the counts passing its items' steps, its sum of
// products and (between) the product of its items' totals.
class ExactPairPool {
 public:
  ExactPairPool(const StepStore& store, const std::vector<PairTerms>& pairs, Weighting weighting)
      : store_(store),
        pairs_(pairs),
        weighting_(weighting),
        K_(static_cast<size_t>(store.nItems())),
        m_(static_cast<size_t>(std::max(store.steps(), 1))) {
    for (const PairTerms& t : pairs) {
      for (size_t a = 1; a <= m_; ++a) {
        for (const double along : {t.alongK()[a], t.alongL()[a]}) {
          most_ = std::max(most_, std::fabs(along));
          lowest_ = std::min(lowest_, std::max(LowestBit(along), -2000));
        }
      }
    }
    total_.resize(K_);
  }

  // Adds object i where its terms keep the sums exact; else adds nothing
  // and returns false.
  bool Add(size_t i) {
    const int32_t n = store_.Subjects(i);
    // The magnitudes of the object's terms: the errors of passing steps
    // alone, its sums of products, its items' totals' products.
    const double nd = n, md = static_cast<double>(m_);
    const double alone = 2 * most_ * nd * md;
    const double within = alone + nd * md * md;
    const double between = (nd - 1) * alone + nd * nd * md * md + nd * md * md;
    const size_t g = joined_.Join(WeightOf(weighting_, n), lowest_, within + between);
    if (g == ExactGroups::kNone) return false;
    if (g == groups_.size()) groups_.emplace_back(K_, m_);
    // Objects so large that one could fill a square table's entry go by rows.
    const int64_t largest = int64_t{n} * n * static_cast<int64_t>(m_ * m_);
    if (store_.StoresPairs(n) || !store_.HasAnswers(i) || largest > kMostHeld) {
      AddRows(groups_[g], i, n);
    } else {
      AddAnswers(groups_[g], i, n);
    }
    return true;
  }

  // Adds the pooled sums of the objects added, weighted, to FW and FB.
  void AddTo(std::vector<double>& FW, std::vector<double>& FB) {
    const size_t side = m_ + 1;
    std::vector<double> pass(K_ * side), passOthers(K_ * side);
    for (size_t group = 0; group < groups_.size(); ++group) {
      Group& g = groups_[group];
      const ObjectWeight& weight = joined_.weight(group);
      // Per item the subjects passing step a, at [k side + a].
      for (size_t k = 0; k < K_; ++k) {
        int64_t above = 0, aboveOthers = 0;
        for (size_t a = m_; a >= 1; --a) {
          above += g.byCategory[k * side + a];
          aboveOthers += g.byCategoryOthers[k * side + a];
          pass[k * side + a] = static_cast<double>(g.pass[k * m_ + a - 1] + above);
          passOthers[k * side + a] =
              static_cast<double>(g.passOthers[k * m_ + a - 1] + aboveOthers);
        }
      }
      for (size_t q = 0; q < pairs_.size(); ++q) {
        const auto [k, l] = store_.PairItems(q);
        const double* alongK = pairs_[q].alongK();
        const double* alongL = pairs_[q].alongL();
        double L = 0, others = 0;
        for (size_t a = 1; a <= m_; ++a) {
          L += alongK[a] * pass[k * side + a] + alongL[a] * pass[l * side + a];
          others += alongK[a] * passOthers[k * side + a] + alongL[a] * passOthers[l * side + a];
        }
        const auto cross = static_cast<double>(g.cross.At(k, l));
        const auto totals = static_cast<double>(g.totals.At(k, l));
        FW[q] += weight.subject * (L - cross);
        FB[q] += weight.pair * (others - totals + cross);
      }
    }
  }

 private:
  struct Group {
    Group(size_t K, size_t m)
        : byCategory(K * (m + 1)),
          byCategoryOthers(K * (m + 1)),
          pass(K * m),
          passOthers(K * m),
          cross(K),
          totals(K) {}
    // Per item k and category x, at k (m + 1) + x: subjects answering x, and
    // those times their object's subjects less 1 (of the objects whose
    // answers are kept); per item step the same of the counts passing it
    // (of the others).
    std::vector<int64_t> byCategory, byCategoryOthers, pass, passOthers;
    ProductSums cross, totals;  // of k < l: sums of products, of the totals' products
  };
  static constexpr int64_t kMostHeld = INT32_MAX;

  void AddRows(Group& g, size_t i, int32_t n) {
    const int32_t* pass = store_.PassingRow(i, scratchPass_);
    for (size_t k = 0; k < K_; ++k) {
      int64_t t = 0;
      for (size_t a = 0; a < m_; ++a) {
        g.pass[k * m_ + a] += pass[k * m_ + a];
        g.passOthers[k * m_ + a] += int64_t{pass[k * m_ + a]} * (n - 1);
        t += pass[k * m_ + a];
      }
      total_[k] = t;
    }
    const int32_t* both = m_ == 1 ? store_.BothRow(i, scratch32_) : nullptr;
    const int64_t* cross = m_ == 1 ? nullptr : store_.CrossRow(i, scratch64_);
    size_t q = 0;
    for (size_t k = 0; k < K_; ++k) {
      for (size_t l = k + 1; l < K_; ++l, ++q) {
        g.cross.Add(k, l, m_ == 1 ? int64_t{both[q]} : cross[q]);
        g.totals.Add(k, l, total_[k] * total_[l]);
      }
    }
  }

  void AddAnswers(Group& g, size_t i, int32_t n) {
    // The most a subject's product of two categories is.
    const auto most = static_cast<int64_t>(m_) * static_cast<int64_t>(m_);
    const size_t side = m_ + 1;
    std::fill(totalSquare_.begin(), totalSquare_.end(), 0);
    // The subjects' categories kRows at a time.
    const auto subjects = static_cast<size_t>(n);
    for (size_t first = 0; first < subjects; first += kRows) {
      const size_t rows = std::min(kRows, subjects - first);
      for (size_t r = 0; r < rows; ++r) {
        const uint8_t* a = store_.Answers(i, first + r + 1).data();
        int32_t* row = rows_.data() + r * stride_;
        for (size_t k = 0; k < K_; ++k) {
          ++g.byCategory[k * side + a[k]];
          g.byCategoryOthers[k * side + a[k]] += n - 1;
          row[k] = a[k];
          totalSquare_[k] += a[k];
        }
      }
      g.cross.AddRows(rows_.data(), rows, most * static_cast<int64_t>(rows));
    }
    g.totals.AddRows(totalSquare_.data(), 1, most * n * n);
  }

  const StepStore& store_;
  const std::vector<PairTerms>& pairs_;
  const Weighting weighting_;
  const size_t K_, m_;
  double most_ = 0;  // the largest weight of passing a step alone
  int lowest_ = 0;   // the exponent of the lowest bit of those weights, 0 at most
  ExactGroups joined_;
  std::vector<Group> groups_;                        // as joined_ has them
  const size_t stride_ = ProductSums::StrideOf(K_);  // of the rows of products
  std::vector<int64_t> total_;                       // of the current object
  static constexpr size_t kRows = 8;
  // kRows subjects' categories and the object's totals, 0 beyond the items.
  std::vector<int32_t> rows_ = std::vector<int32_t>(kRows * stride_),
                       totalSquare_ = std::vector<int32_t>(stride_);
  std::vector<int32_t> scratchPass_, scratch32_;
  std::vector<int64_t> scratch64_;
};

// The pooled error weights of every pair of `sa`, into it: the first
// objects by their exact sums as far as they stay exact, the others object
// by object, in file order.
void PoolPairs(const AnalysisState& st, StepOrdering& sa) {
  const size_t P = sa.pairs.size();
  const auto N = static_cast<size_t>(st.nObjects);
  std::vector<double> FW(P), FB(P);
  size_t i = 1;
  {
    ExactPairPool exact(st.objectCounts, sa.pairs, st.setUp.weighting);
    while (i <= N && exact.Add(i)) ++i;
    exact.AddTo(FW, FB);
  }
  if (i <= N) {
    ObjectShares shares(st.objectCounts, LaidTerms(sa.pairs));
    std::vector<PairShare> row(P);
    for (; i <= N; ++i) {
      const int32_t n = st.nSubjects[i];
      const ObjectWeight weight = WeightOf(st.setUp.weighting, n);
      shares.Of(i, row.data());
      for (size_t q = 0; q < P; ++q) {
        FW[q] += weight.subject * row[q].within;
        FB[q] += weight.pair * row[q].between;
      }
    }
  }
  const PoolDivisors divisors = DivisorsOf(st);
  const double divW = divisors.subjects;
  const double divB = divisors.pairs;
  for (size_t q = 0; q < P; ++q) {
    const size_t k = sa.pairs[q].k, l = sa.pairs[q].l;
    sa.errWithin[k][l] = sa.errWithin[l][k] = FW[q] / divW;
    sa.errBetween[k][l] = sa.errBetween[l][k] = FB[q] / divB;
    sa.expected[k][l] = sa.expected[l][k] = sa.pairs[q].E;
  }
}

}  // namespace

namespace {

// The ties of the steps of items k and l, decided exactly.
StepTies TiesOf(const ExactPopularity& popularity, const StepReading& sa, size_t k, size_t l) {
  const auto M = static_cast<size_t>(sa.m);
  const auto& p = sa.popularity;
  StepTies ties;
  ties.across.assign((M + 1) * (M + 1), false);
  for (size_t a = 1; a <= M; ++a) {
    ties.withPreviousK[a] = a > 1 && popularity.Equal(k, a, p[k][a], k, a - 1, p[k][a - 1]);
    ties.withPreviousL[a] = a > 1 && popularity.Equal(l, a, p[l][a], l, a - 1, p[l][a - 1]);
    for (size_t b = 1; b <= M; ++b) {
      ties.across[a * (M + 1) + b] = popularity.Equal(k, a, p[k][a], l, b, p[l][b]);
    }
  }
  return ties;
}

}  // namespace

ScaleCoefficients AnalyseSteps(const AnalysisState& st, StepOrdering& sa) {
  const StepReading& read = st.steps;
  const auto K = static_cast<size_t>(st.nItems);
  OrderSteps(st, sa);
  const ExactPopularity popularity(st.objectCounts, st.setUp.weighting, st.nItems);
  const auto side = static_cast<size_t>(read.m) + 1;
  sa.weights.assign(K * (K - 1) / 2 * side * side, 0);
  for (size_t k = 1; k <= K; ++k) {
    for (size_t l = k + 1; l <= K; ++l) {
      const std::vector<double> w = GuttmanWeights(read.popularity[k], read.popularity[l], read.m,
                                                   TiesOf(popularity, read, k, l));
      std::copy(w.begin(), w.end(),
                sa.weights.begin() + static_cast<std::ptrdiff_t>(PairIndex(k, l, K) * side * side));
    }
  }
  sa.pairs = PairTermsOf(K, read.m, read.popularity, sa.weights);
  PoolPairs(st, sa);
  return FormCoefficients(
      RuleOf(st), K,
      [&sa](size_t h, size_t e) {
        return PairSums{sa.errWithin[h][e], sa.errBetween[h][e], sa.expected[h][e]};
      },
      [](size_t k, size_t l) { return k < l; });
}

namespace {

// The classes of the counts passing the m steps of an item in an object of
// n subjects where a table may hold them, else 0: with one step the count
// itself; of one subject the category; of two their two categories.
size_t ClassCount(int32_t n, size_t m) {
  if (m == 1) return static_cast<size_t>(n) + 1;
  if (n == 1) return m + 1;
  if (n == 2) return (m + 1) * (m + 2) / 2;
  return 0;
}

// The most entries of a table for one number of subjects, and of all tables.
constexpr size_t kMostClassPairs = 1024;
constexpr size_t kMostEntries = size_t{1} << 20;
// The most bytes of the entries of the pairs of a block taken from a table.
constexpr size_t kTableRoom = size_t{1} << 20;

}  // namespace

// Every pair, in pair order: the j-th is pair j.
struct ObjectShares::AllPairs {
  size_t operator()(size_t j) const { return j; }
};

ObjectShares::ObjectShares(const StepStore& store, std::vector<double> terms)
    : store_(store), terms_(std::move(terms)) {
  m_ = static_cast<size_t>(std::max(store.steps(), 1));
  stride_ = 4 * (m_ + 1);
  // The class of two subjects' categories x and y: that of their counts
  // passing the steps.
  std::vector<int32_t> two(m_);
  for (size_t x = 0; x <= m_; ++x) {
    for (size_t y = 0; y <= m_; ++y) {
      for (size_t a = 1; a <= m_; ++a) two[a - 1] = (a <= x ? 1 : 0) + (a <= y ? 1 : 0);
      twoClass_.push_back(static_cast<uint32_t>(ClassOf(2, two.data())));
    }
  }
  // Of one subject, at x (m + 1): its category.
  oneClass_.assign(twoClass_.size(), 0);
  for (size_t x = 0; x <= m_; ++x) oneClass_[x * (m_ + 1)] = static_cast<uint32_t>(x);
  size_t small = 0;
  for (size_t i = 1; i <= store.size(); ++i) {
    if (store.Subjects(i) <= 2 && store.HasAnswers(i)) ++small;
  }
  mostlySmall_ = 2 * small >= store.size();
}

void ObjectShares::Prepare() {
  // The tables and the classes serve objects taken one by one, formed when
  // the first is; blocks of objects take the tables alone.
  prepared_ = true;
  PrepareTables();
  if (tables_.empty()) return;
  // The classes of the objects with a table, formed once.
  const StepStore& store = store_;
  const auto K = static_cast<size_t>(store.nItems());
  classes_.assign(store.size() * K, 0);
  for (size_t i = 1; i <= store.size(); ++i) {
    const auto n = static_cast<size_t>(store.Subjects(i));
    if (n < tableOf_.size() && tableOf_[n] >= 0) ClassesOf(i, classes_.data() + (i - 1) * K);
  }
}

void ObjectShares::PrepareTables() {
  if (tablesReady_) return;
  tablesReady_ = true;
  const StepStore& store = store_;
  const size_t P = store.pairs();
  if (P == 0 || terms_.size() < P * stride_) return;
  // Objects by number of subjects, where a table could hold them.
  std::vector<size_t> count;
  for (size_t i = 1; i <= store.size(); ++i) {
    const auto n = static_cast<size_t>(store.Subjects(i));
    const size_t c = ClassCount(store.Subjects(i), m_);
    if (c == 0 || c * c > kMostClassPairs) continue;
    if (count.size() <= n) count.resize(n + 1, 0);
    ++count[n];
  }
  // A table where it costs no more to build than the shares it replaces,
  // for the most objects first.
  std::vector<int32_t> sizes;
  for (size_t n = 1; n < count.size(); ++n) {
    const size_t c = ClassCount(static_cast<int32_t>(n), m_);
    if (count[n] > 0 && count[n] >= c * c) sizes.push_back(static_cast<int32_t>(n));
  }
  std::stable_sort(sizes.begin(), sizes.end(), [&](int32_t a, int32_t b) {
    return count[static_cast<size_t>(a)] > count[static_cast<size_t>(b)];
  });
  size_t entries = 0;
  for (const int32_t n : sizes) {
    const size_t c = ClassCount(n, m_);
    if (entries + c * c * P > kMostEntries) continue;
    entries += c * c * P;
    if (tableOf_.size() <= static_cast<size_t>(n)) tableOf_.resize(static_cast<size_t>(n) + 1, -1);
    tableOf_[static_cast<size_t>(n)] = static_cast<int32_t>(tables_.size());
    tables_.emplace_back();
    Build(tables_.back(), n, c);
  }
}

void ObjectShares::ClassesOf(size_t i, uint8_t* out) {
  const int32_t n = store_.Subjects(i);
  const auto K = static_cast<size_t>(store_.nItems());
  if (store_.HasAnswers(i)) {
    // The class from the answers: the category; of two subjects the rank
    // of the pair of categories; with one step the subjects saying yes.
    const uint8_t* a = store_.Answers(i, 1).data();
    if (n == 1) {
      for (size_t k = 0; k < K; ++k) out[k] = a[k];
    } else if (n == 2) {
      const size_t side = m_ + 1;
      for (size_t k = 0; k < K; ++k)
        out[k] = static_cast<uint8_t>(twoClass_[a[k] * side + a[K + k]]);
    } else {
      std::fill(out, out + K, uint8_t{0});
      for (int32_t j = 0; j < n; ++j, a += K) {
        for (size_t k = 0; k < K; ++k) out[k] = static_cast<uint8_t>(out[k] + a[k]);
      }
    }
  } else {
    const int32_t* pass = store_.PassingRow(i, scratchPass_);
    for (size_t k = 0; k < K; ++k) out[k] = static_cast<uint8_t>(ClassOf(n, pass + k * m_));
  }
}

size_t ObjectShares::ClassOf(int32_t n, const int32_t* pass) const {
  if (m_ == 1) return static_cast<size_t>(pass[0]);
  size_t id = 0;
  if (n == 1) {
    for (size_t a = 0; a < m_; ++a) id += static_cast<size_t>(pass[a]);
    return id;
  }
  // Two subjects: the higher category, hi, and the lower, lo.
  size_t hi = 0, lo = 0;
  for (size_t a = 0; a < m_; ++a) {
    hi += pass[a] >= 1 ? 1 : 0;
    lo += pass[a] == 2 ? 1 : 0;
  }
  return hi * (hi + 1) / 2 + lo;
}

void ObjectShares::Build(Table& table, int32_t n, size_t classes) {
  table.classes = classes;
  // The counts passing the steps of each class.
  std::vector<int32_t> pass(classes * m_, 0);
  std::vector<int64_t>& total = table.total;
  total.assign(classes, 0);
  for (size_t id = 0; id < classes; ++id) {
    int32_t* p = pass.data() + id * m_;
    if (m_ == 1) {
      p[0] = static_cast<int32_t>(id);
    } else if (n == 1) {
      for (size_t a = 1; a <= m_; ++a) p[a - 1] = a <= id ? 1 : 0;
    } else {
      size_t hi = 0;
      while ((hi + 1) * (hi + 2) / 2 <= id) ++hi;
      const size_t lo = id - hi * (hi + 1) / 2;
      for (size_t a = 1; a <= m_; ++a) p[a - 1] = (a <= hi ? 1 : 0) + (a <= lo ? 1 : 0);
    }
    for (size_t a = 0; a < m_; ++a) total[id] += p[a];
  }
  const size_t P = store_.pairs();
  table.entries.resize(P * classes * classes);
  auto* entry = table.entries.data();
  for (size_t q = 0; q < P; ++q) {
    const double* terms = terms_.data() + q * stride_;
    for (size_t x = 0; x < classes; ++x) {
      for (size_t y = 0; y < classes; ++y, ++entry) {
        const PairShare s = ShareOf(terms, m_, n, pass.data() + x * m_, pass.data() + y * m_, 0);
        *entry = {s.within, s.expected};
      }
    }
  }
}

template <typename Cross, typename Wanted, typename Out>
void ObjectShares::FromTable(size_t i, const Table& table, Cross cross, Wanted wanted, size_t count,
                             Out out) {
  const auto K = static_cast<size_t>(store_.nItems());
  const uint8_t* classes = classes_.data() + (i - 1) * K;
  const size_t side = table.classes;
  const auto* entries = table.entries.data();
  const int64_t* total = table.total.data();
  const auto others = static_cast<double>(store_.Subjects(i) - 1);
  // As ShareOf forms them, its sum of products 0 in the table: within less
  // the sum of products, between (n - 1) within less the product of the
  // items' steps passed, plus it.
  if constexpr (std::is_same_v<Wanted, AllPairs>) {
    // Every pair in pair order, item by item.
    size_t q = 0;
    for (size_t k = 0; k < K; ++k) {
      const size_t x = classes[k];
      const int64_t totalK = total[x];
      for (size_t l = k + 1; l < K; ++l, ++q) {
        const size_t y = classes[l];
        const std::array<double, 2>& e = entries[(q * side + x) * side + y];
        const auto c = static_cast<double>(cross(q, k, l));
        out[q].within = e[0] - c;
        out[q].between = others * e[0] - static_cast<double>(totalK * total[y]) + c;
        out[q].expected = e[1];
      }
    }
    return;
  }
  for (size_t j = 0; j < count; ++j) {
    const size_t q = wanted(j);
    const auto [k, l] = store_.PairItems(q);
    const size_t x = classes[k], y = classes[l];
    const std::array<double, 2>& e = entries[(q * side + x) * side + y];
    const auto c = static_cast<double>(cross(q, k, l));
    out[j].within = e[0] - c;
    out[j].between = others * e[0] - static_cast<double>(total[x] * total[y]) + c;
    out[j].expected = e[1];
  }
}

template <size_t M, typename Cross, typename Wanted, typename Out>
void ObjectShares::Direct(size_t i, Cross cross, Wanted wanted, size_t count, Out out) {
  const size_t m = M == 0 ? m_ : M;
  const int32_t* pass = store_.PassingRow(i, scratchPass_);
  const int32_t n = store_.Subjects(i);
  for (size_t j = 0; j < count; ++j) {
    const size_t q = wanted(j);
    const auto [k, l] = store_.PairItems(q);
    out[j] = ShareOf(terms_.data() + q * stride_, m, n, pass + k * m, pass + l * m, cross(q, k, l));
  }
}

template <typename Cross, typename Wanted, typename Out>
void ObjectShares::WithCross(size_t i, Cross cross, Wanted wanted, size_t count, Out out) {
  const auto n = static_cast<size_t>(store_.Subjects(i));
  if (n < tableOf_.size() && tableOf_[n] >= 0) {
    FromTable(i, tables_[static_cast<size_t>(tableOf_[n])], cross, wanted, count, out);
  } else if (m_ == 1) {
    Direct<1>(i, cross, wanted, count, out);
  } else {
    Direct<0>(i, cross, wanted, count, out);
  }
}

template <typename Wanted, typename Out>
void ObjectShares::Shares(size_t i, Wanted wanted, size_t count, Out out) {
  if (!prepared_) Prepare();
  const int32_t n = store_.Subjects(i);
  if (store_.StoresPairs(n) || !store_.HasAnswers(i)) {
    // The object's row of sums, kept.
    if (m_ == 1) {
      const int32_t* row = store_.BothRow(i, scratch32_);
      WithCross(
          i, [row](size_t q, size_t, size_t) { return int64_t{row[q]}; }, wanted, count, out);
    } else {
      const int64_t* row = store_.CrossRow(i, scratch64_);
      WithCross(
          i, [row](size_t q, size_t, size_t) { return row[q]; }, wanted, count, out);
    }
    return;
  }
  // Each pair's sum from the answers, as the store forms it.
  const uint8_t* a = store_.Answers(i, 1).data();
  const auto K = static_cast<size_t>(store_.nItems());
  if (n == 2) {
    WithCross(
        i,
        [a, K](size_t, size_t k, size_t l) {
          return int64_t{a[k]} * a[l] + int64_t{a[K + k]} * a[K + l];
        },
        wanted, count, out);
  } else {
    WithCross(
        i,
        [a, K, n](size_t, size_t k, size_t l) {
          int64_t sum = 0;
          const uint8_t* row = a;
          for (int32_t j = 0; j < n; ++j, row += K) sum += int64_t{row[k]} * row[l];
          return sum;
        },
        wanted, count, out);
  }
}

void ObjectShares::Of(size_t i, std::span<const size_t> wanted, PairShare* out) {
  Shares(
      i, [wanted](size_t j) { return wanted[j]; }, wanted.size(), out);
}

void ObjectShares::Of(size_t i, PairShare* out) { Shares(i, AllPairs{}, store_.pairs(), out); }

namespace {

// The shares of one pair of `count` objects of one or two subjects, as
// ShareOf forms them, object by object in the same operations: from the
// pair's terms, the objects' counts passing the steps of k and l (step a of
// object f at (a - 1) count + f), their subjects, their steps passed and
// the categories of their first and second subjects on k and l; object f's
// into within[f], between[f] and expected[f].
NESCAL_WITH_WIDE_VECTORS void PairOfObjects(const double* terms, size_t m, size_t count,
                                            const double* passK, const double* passL,
                                            const double* n, const double* totalK,
                                            const double* totalL, const double* xK,
                                            const double* xL, const double* yK, const double* yL,
                                            double* __restrict within, double* __restrict between,
                                            double* __restrict expected) {
  const size_t side = m + 1;
  const double* alongK = terms;
  const double* alongL = terms + side;
  const double* dK = terms + 2 * side;
  const double* dL = terms + 3 * side;
  const double e0 = dK[0] + dL[0];
  // Four objects at a time, their sums over the steps kept at hand; each
  // lane's arithmetic is the scalar one's.
  using Lanes = double __attribute__((vector_size(4 * sizeof(double))));
  size_t f = 0;
  for (; f + 4 <= count; f += 4) {
    Lanes subjects, L = {0, 0, 0, 0};
    __builtin_memcpy(&subjects, n + f, sizeof subjects);
    Lanes e = subjects * e0;
    for (size_t a = 1; a <= m; ++a) {
      Lanes pK, pL;
      __builtin_memcpy(&pK, passK + (a - 1) * count + f, sizeof pK);
      __builtin_memcpy(&pL, passL + (a - 1) * count + f, sizeof pL);
      L += alongK[a] * pK + alongL[a] * pL;
      e += dK[a] * pK + dL[a] * pL;
    }
    // The sum of products: small integers, every product and sum exact.
    Lanes c, tK, tL, x1, x2, y1, y2;
    __builtin_memcpy(&x1, xK + f, sizeof x1);
    __builtin_memcpy(&x2, xL + f, sizeof x2);
    __builtin_memcpy(&y1, yK + f, sizeof y1);
    __builtin_memcpy(&y2, yL + f, sizeof y2);
    c = x1 * x2 + y1 * y2;
    __builtin_memcpy(&tK, totalK + f, sizeof tK);
    __builtin_memcpy(&tL, totalL + f, sizeof tL);
    const Lanes w = L - c;
    const Lanes b = (subjects - 1) * L - tK * tL + c;
    __builtin_memcpy(within + f, &w, sizeof w);
    __builtin_memcpy(between + f, &b, sizeof b);
    __builtin_memcpy(expected + f, &e, sizeof e);
  }
  for (; f < count; ++f) {
    double L = 0, e = n[f] * e0;
    for (size_t a = 1; a <= m; ++a) {
      const double pK = passK[(a - 1) * count + f], pL = passL[(a - 1) * count + f];
      L += alongK[a] * pK + alongL[a] * pL;
      e += dK[a] * pK + dL[a] * pL;
    }
    const double c = xK[f] * xL[f] + yK[f] * yL[f];
    within[f] = L - c;
    between[f] = (n[f] - 1) * L - totalK[f] * totalL[f] + c;
    expected[f] = e;
  }
}

// The counts passing steps 1..m of one item of `count` objects of one or
// two subjects, from their categories x[f] and y[f] (0 for a second of
// none): step a's at pass[(a - 1) count + f].
NESCAL_WITH_WIDE_VECTORS void CountsOfTwo(size_t m, size_t count, const double* __restrict x,
                                          const double* __restrict y, double* __restrict pass) {
  for (size_t a = 1; a <= m; ++a) {
    const auto step = static_cast<double>(a);
    double* __restrict p = pass + (a - 1) * count;
    NESCAL_IVDEP
    for (size_t f = 0; f < count; ++f)
      p[f] = (x[f] >= step ? 1.0 : 0.0) + (y[f] >= step ? 1.0 : 0.0);
  }
}

// Their steps passed, the same way: total[f].
NESCAL_WITH_WIDE_VECTORS void TotalsOfTwo(size_t count, const double* __restrict x,
                                          const double* __restrict y, double* __restrict total) {
  NESCAL_IVDEP
  for (size_t f = 0; f < count; ++f) total[f] = x[f] + y[f];
}

// The shares of one pair of `count` objects of one number of subjects from
// the pair's part of their table, `entries` (within and expected by the
// classes of k and l, side by side), as FromTable forms them: from the
// objects' classes on k and l, their steps passed and the categories of
// their first and second subjects; object f's into within[f], between[f]
// and expected[f]. `others`: their subjects less 1.
NESCAL_WITH_WIDE_VECTORS void PairFromTable(
    const std::array<double, 2>* entries, size_t side, size_t count, const uint32_t* classK,
    const uint32_t* classL, double others, const double* totalK, const double* totalL,
    const double* xK, const double* xL, const double* yK, const double* yL,
    double* __restrict within, double* __restrict between, double* __restrict expected) {
  // Four objects at a time; each lane's arithmetic is the scalar one's.
  using Lanes = double __attribute__((vector_size(4 * sizeof(double))));
  using Half = double __attribute__((vector_size(2 * sizeof(double))));
  size_t f = 0;
  for (; f + 4 <= count; f += 4) {
    // The four entries side by side, then their within and expected apart.
    Half e0, e1, e2, e3;
    __builtin_memcpy(&e0, entries[classK[f] * side + classL[f]].data(), sizeof e0);
    __builtin_memcpy(&e1, entries[classK[f + 1] * side + classL[f + 1]].data(), sizeof e1);
    __builtin_memcpy(&e2, entries[classK[f + 2] * side + classL[f + 2]].data(), sizeof e2);
    __builtin_memcpy(&e3, entries[classK[f + 3] * side + classL[f + 3]].data(), sizeof e3);
    const Lanes firstThird = __builtin_shufflevector(e0, e2, 0, 1, 2, 3);
    const Lanes secondFourth = __builtin_shufflevector(e1, e3, 0, 1, 2, 3);
    const Lanes L = __builtin_shufflevector(firstThird, secondFourth, 0, 4, 2, 6);
    const Lanes e = __builtin_shufflevector(firstThird, secondFourth, 1, 5, 3, 7);
    // The sum of products: small integers, every product and sum exact.
    Lanes tK, tL, x1, x2, y1, y2;
    __builtin_memcpy(&x1, xK + f, sizeof x1);
    __builtin_memcpy(&x2, xL + f, sizeof x2);
    __builtin_memcpy(&y1, yK + f, sizeof y1);
    __builtin_memcpy(&y2, yL + f, sizeof y2);
    const Lanes c = x1 * x2 + y1 * y2;
    __builtin_memcpy(&tK, totalK + f, sizeof tK);
    __builtin_memcpy(&tL, totalL + f, sizeof tL);
    const Lanes w = L - c;
    const Lanes b = others * L - tK * tL + c;
    __builtin_memcpy(within + f, &w, sizeof w);
    __builtin_memcpy(between + f, &b, sizeof b);
    __builtin_memcpy(expected + f, &e, sizeof e);
  }
  for (; f < count; ++f) {
    const std::array<double, 2>& e = entries[classK[f] * side + classL[f]];
    const double c = xK[f] * xL[f] + yK[f] * yL[f];
    within[f] = e[0] - c;
    between[f] = others * e[0] - totalK[f] * totalL[f] + c;
    expected[f] = e[1];
  }
}

}  // namespace

template <typename Wanted>
void ObjectShares::Block(size_t first, size_t count, Wanted wanted, size_t width, Columns out) {
  // The objects of one or two subjects with their answers together, pair by
  // pair; the others one by one.
  const auto K = static_cast<size_t>(store_.nItems());
  const size_t m = m_;
  blockAt_.clear();
  for (size_t b = 0; b < count; ++b) {
    const size_t i = first + b;
    if (store_.Subjects(i) <= 2 && store_.HasAnswers(i)) {
      blockAt_.push_back(b);
      continue;
    }
    Shares(i, wanted, width, ColumnOut{out.within + b, out.between + b, out.expected + b, count});
  }
  const size_t F = blockAt_.size();
  if (F == 0) return;
  // With more than one step the shares come from the tables, cheaper than
  // forming them step by step, where every object's number of subjects has
  // one and the entries of the pairs wanted stay within the second-level
  // cache: the objects of one subject first. With one the steps are cheaper.
  const Table* tableOf[3] = {nullptr, nullptr, nullptr};
  const size_t pairClasses = ClassCount(2, m) * ClassCount(2, m);
  if (m > 1 && width * pairClasses * sizeof(std::array<double, 2>) <= kTableRoom) {
    PrepareTables();
    for (size_t n = 1; n <= 2; ++n) {
      if (n < tableOf_.size() && tableOf_[n] >= 0)
        tableOf[n] = &tables_[static_cast<size_t>(tableOf_[n])];
    }
  }
  size_t ones = 0;  // of one subject
  bool tabled = true, inOrder = true;
  for (size_t f = 0; f < F; ++f) {
    const int32_t n = store_.Subjects(first + blockAt_[f]);
    tabled = tabled && tableOf[n] != nullptr;
    if (n == 1) {
      inOrder = inOrder && ones == f;
      ++ones;
    }
  }
  if (tabled && !inOrder) {
    std::stable_partition(blockAt_.begin(), blockAt_.end(),
                          [&](size_t b) { return store_.Subjects(first + b) == 1; });
  }
  // The items of the pairs wanted.
  blockItem_.assign(K, 0);
  for (size_t j = 0; j < width; ++j) {
    const auto [k, l] = store_.PairItems(wanted(j));
    blockItem_[k] = blockItem_[l] = 1;
  }
  // By item k: the categories of the two subjects (0 for a second of none)
  // at k F + f, and the steps passed; from a table their class, else step
  // a's counts at ((k m + a - 1) F + f).
  blockTotal_.resize(K * F);
  blockFirst_.resize(K * F);
  blockSecond_.resize(K * F);
  if (tabled) {
    blockClass_.resize(K * F);
  } else {
    blockPass_.resize(K * m * F);
  }
  blockSubjects_.resize(F);
  // The items wanted, and object after object its categories on them and
  // the class of each pair of its two subjects' categories.
  blockItems_.clear();
  for (size_t k = 0; k < K; ++k) {
    if (blockItem_[k] != 0) blockItems_.push_back(k);
  }
  if (zeros_.size() < K) zeros_.assign(K, 0);
  const size_t side = m + 1;
  {
    double* __restrict firsts = blockFirst_.data();
    double* __restrict seconds = blockSecond_.data();
    uint32_t* __restrict classes = blockClass_.data();
    const size_t* used = blockItems_.data();
    const size_t U = blockItems_.size();
    for (size_t f = 0; f < F; ++f) {
      const size_t i = first + blockAt_[f];
      const int32_t n = store_.Subjects(i);
      blockSubjects_[f] = n;
      const uint8_t* x = store_.Answers(i, 1).data();
      const uint8_t* y = n == 2 ? x + K : zeros_.data();
      const uint32_t* lookup = n == 2 ? twoClass_.data() : oneClass_.data();
      for (size_t u = 0; u < U; ++u) {
        const size_t k = used[u];
        firsts[k * F + f] = x[k];
        seconds[k * F + f] = y[k];
        if (tabled) classes[k * F + f] = lookup[x[k] * side + y[k]];
      }
    }
  }
  for (const size_t k : blockItems_) {
    const double* x = blockFirst_.data() + k * F;
    const double* y = blockSecond_.data() + k * F;
    TotalsOfTwo(F, x, y, blockTotal_.data() + k * F);
    if (!tabled) CountsOfTwo(m, F, x, y, blockPass_.data() + k * m * F);
  }
  const uint32_t* classes = blockClass_.data();
  // All of the block together, or by way of a row of F each.
  const bool whole = F == count && (!tabled || inOrder);
  if (!whole) blockOut_.resize(3 * F);
  for (size_t j = 0; j < width; ++j) {
    const size_t q = wanted(j);
    const auto [k, l] = store_.PairItems(q);
    double* within = whole ? out.within + j * count : blockOut_.data();
    double* between = whole ? out.between + j * count : blockOut_.data() + F;
    double* expected = whole ? out.expected + j * count : blockOut_.data() + 2 * F;
    const double* totalK = blockTotal_.data() + k * F;
    const double* totalL = blockTotal_.data() + l * F;
    const double* xK = blockFirst_.data() + k * F;
    const double* xL = blockFirst_.data() + l * F;
    const double* yK = blockSecond_.data() + k * F;
    const double* yL = blockSecond_.data() + l * F;
    if (tabled) {
      // Those of one subject, then those of two.
      for (const auto& [from, to, n] : {std::array<size_t, 3>{0, ones, 1}, {ones, F, 2}}) {
        if (from == to) continue;
        const Table& table = *tableOf[n];
        const size_t c = table.classes;
        PairFromTable(table.entries.data() + q * c * c, c, to - from, classes + k * F + from,
                      classes + l * F + from, static_cast<double>(n - 1), totalK + from,
                      totalL + from, xK + from, xL + from, yK + from, yL + from, within + from,
                      between + from, expected + from);
      }
    } else {
      PairOfObjects(terms_.data() + q * stride_, m, F, blockPass_.data() + k * m * F,
                    blockPass_.data() + l * m * F, blockSubjects_.data(), totalK, totalL, xK, xL,
                    yK, yL, within, between, expected);
    }
    if (whole) continue;
    for (size_t f = 0; f < F; ++f) {
      out.within[j * count + blockAt_[f]] = within[f];
      out.between[j * count + blockAt_[f]] = between[f];
      out.expected[j * count + blockAt_[f]] = expected[f];
    }
  }
}

void ObjectShares::Of(size_t first, size_t count, std::span<const size_t> wanted, Columns out) {
  Block(
      first, count, [wanted](size_t j) { return wanted[j]; }, wanted.size(), out);
}

void ObjectShares::Of(size_t first, size_t count, Columns out) {
  Block(first, count, AllPairs{}, store_.pairs(), out);
}
