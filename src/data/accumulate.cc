// Per-object accumulation and pooling. Every contribution except 1/n is a
// within-object relative frequency, mean or variance, so each object weighs
// the same in the pooled estimates however many subjects it has. An object
// with a single subject has no pair of subjects: it weighs in everything but
// the between-subject error frequencies.
#include "data/accumulate.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "state/exact_sums.h"
#include "state/guards.h"
#include "state/run_end.h"

namespace {

constexpr size_t kBlock = 64;  // subjects of one bit set word

// One step of the transposition below: the blocks of s x s bits above the
// diagonal of every 2s x 2s block swap with those below it.
template <size_t s>
void SwapBlocks(std::array<uint64_t, 32>& a, uint64_t low) {
  for (size_t first = 0; first < 32; first += 2 * s) {
    for (size_t j = first; j < first + s; ++j) {
      const uint64_t t = ((a[j] >> s) ^ a[j + s]) & low;
      a[j] ^= t << s;
      a[j + s] ^= t;
    }
  }
}

// Transposes two 32 x 32 bit matrices at once, one in the low and one in the
// high halves of the words: afterwards bit j of a[k] is what bit k of a[j]
// was, and bit 32 + j of a[k] what bit 32 + k of a[j] was. No bit crosses a
// half. The masks select the low s bits of every 2s bits.
void TransposeHalves(std::array<uint64_t, 32>& a) {
  SwapBlocks<16>(a, 0x0000FFFF0000FFFF);
  SwapBlocks<8>(a, 0x00FF00FF00FF00FF);
  SwapBlocks<4>(a, 0x0F0F0F0F0F0F0F0F);
  SwapBlocks<2>(a, 0x3333333333333333);
  SwapBlocks<1>(a, 0x5555555555555555);
}

// Adds the subjects of one block that score 1 on item k, and on both k and l
// for k < l, to the counts; items[k - 1] is the set of the block's subjects
// scoring 1 on item k.
NESCAL_WITH_BIT_COUNT void AddBlockCounts(const uint64_t* items, size_t K,
                                          ItemTable<int32_t>& positive, ItemMatrix<int32_t>& both) {
  for (size_t k = 1; k <= K; ++k) {
    positive[k] += BitCount(items[k - 1]);
    const auto row = both[k];
    for (size_t l = k + 1; l <= K; ++l) row[l] += BitCount(items[k - 1] & items[l - 1]);
  }
}

}  // namespace

void ObjectResponses::CountPositive(ItemTable<int32_t>& positive, ItemMatrix<int32_t>& both) const {
  positive = {};
  both = {};
  // Per block of 64 subjects, the set of subjects scoring 1 on each item: the
  // block's masks transposed, 32 items at a time, the low and the high half
  // of each word in turn. Subjects j and 32 + j of the block share a word of
  // the result, in its low and high half.
  const size_t groups = (k_ + 31) / 32;
  std::array<uint64_t, 64> oneWord;  // [k - 1] for item k, where the items take one word
  std::vector<uint64_t> several(words_ > 1 ? 32 * groups : 0);
  uint64_t* items = words_ > 1 ? several.data() : oneWord.data();
  const size_t subjects = masks_.size() / words_;
  for (size_t first = 0; first < subjects; first += kBlock) {
    const size_t count = std::min(kBlock, subjects - first);
    const ItemMask* mask = masks_.data() + first * words_;
    for (size_t group = 0; group < groups; ++group) {
      const size_t word = group / 2;
      const size_t shift = 32 * (group % 2);
      std::array<uint64_t, 32> words{};
      for (size_t j = 0; j < count; ++j) {
        const uint64_t bits = mask[j * words_ + word] >> shift & 0xFFFFFFFF;
        words[j % 32] |= bits << (32 * (j / 32));
      }
      TransposeHalves(words);
      std::copy(words.begin(), words.end(), items + 32 * group);
    }
    AddBlockCounts(items, k_, positive, both);
  }
  for (size_t k = 1; k <= k_; ++k) both[k][k] = positive[k];
}

namespace {

// The scores of one object's subjects: their lowest and highest.
struct ScoreRange {
  int32_t low = INT32_MAX, high = INT32_MIN;
  void Add(int32_t s) {
    low = std::min(low, s);
    high = std::max(high, s);
  }
};

// Adds object i's raw score moments: its n subjects' scores sum to `total`,
// their squared relative scores to Q, and lie in `range`; a score of s is
// s * invItems relative. Subjects of one score have a variance of 0 exactly.
void AddScoreMoments(AnalysisState& st, size_t obj, int32_t n, int64_t total, double Q,
                     ScoreRange range, double invItems) {
  const double invSubjects = 1.0 / n;
  const auto S = static_cast<double>(total);
  const double m = (S * invSubjects) * invItems;
  st.rawScore[obj] = m;
  st.lowestScore = std::min(st.lowestScore, range.low);
  st.highestScore = std::max(st.highestScore, range.high);
  if (n > 1) {
    const double v = range.low == range.high ? 0.0 : (Q - n * m * m) / (n - 1);
    st.rawVar[obj] = v;
    st.scoreSums.variance += v;
    st.scoreSums.pq = (st.scoreSums.pq + m * (1 - m)) + v / n;
  } else {
    st.rawVar[obj] = kNoRawVar;
  }
  st.scoreSums.score += m;
  st.scoreSums.squares += m * m;
  st.scoreSums.inverseSubjects += invSubjects;
}

// The squared relative scores (s * invItems)^2, s = 0..highest, into `squared`.
void SquaredScores(std::span<double> squared, size_t highest, double invItems) {
  for (size_t s = 0; s <= highest; ++s) {
    const double y = static_cast<double>(s) * invItems;
    squared[s] = y * y;
  }
}

// The pooled raw score moments, from their running sums.
PooledEstimates PoolScoreMoments(const AnalysisState& st) {
  const ScoreSums& sums = st.scoreSums;
  const double N = st.nObjects;
  PooledEstimates p;
  p.cParam = SafeDivide(sums.variance, sums.pq);
  p.meanRawVar = sums.variance / st.nMultiObjects;
  p.meanRawScore = sums.score / N;
  // Objects whose subjects all have one score have equal means exactly.
  p.varRawScore = st.lowestScore == st.highestScore
                      ? 0.0
                      : (sums.squares - N * p.meanRawScore * p.meanRawScore) / (N - 1);
  p.nuHarmonic = N / sums.inverseSubjects;
  const double nu = p.nuHarmonic;
  p.sigma0Sq = ((nu - 1) / nu) * p.meanRawVar + p.varRawScore;
  p.rho = SafeDivide(p.varRawScore - p.meanRawVar / nu, p.sigma0Sq);
  return p;
}

// The places of one object's tables of pairs, and what it adds to the sums.
struct PairSums {
  const int32_t* positive;  // [k]: subjects positive on k
  const double* negative;   // [l]: subjects negative on l
  const int32_t* both;      // [k * side + l], k <= l: subjects positive on both
  int32_t* within;          // [k * side + l]: subjects positive on k, negative on l
  int64_t* between;         // [k * side + l]: ordered pairs apart so
  double* withinSum;        // [k * side + l]: the pooled sums
  double* betweenSum;
  double* positiveSum;  // [k]
  double perSubject, perPair;
};

// Adds one object's pair counts of K items to the sums: every table is `side`
// entries a row, a side known when compiling where kSide is not 0, so that
// the loops over the items of the dialogue's size run as tight as they can.
template <size_t kSide>
void AddPairSums(const PairSums& t, size_t K, size_t side) {
  if constexpr (kSide != 0) side = kSide;
  for (size_t k = 1; k <= K; ++k) {
    t.positiveSum[k] += t.perSubject * t.positive[k];
    int32_t* const within = t.within + k * side;
    int64_t* const between = t.between + k * side;
    double* const withinSum = t.withinSum + k * side;
    double* const betweenSum = t.betweenSum + k * side;
    const int32_t* const both = t.both + k * side;
    const int32_t positiveCount = t.positive[k];
    for (size_t l = 1; l < k; ++l) within[l] = positiveCount - t.both[l * side + k];
    for (size_t l = k; l <= K; ++l) within[l] = positiveCount - both[l];
    const double positive = positiveCount;
    for (size_t l = 1; l <= K; ++l) {
      const double apart = positive * t.negative[l] - within[l];
      between[l] = static_cast<int64_t>(apart);
      withinSum[l] += t.perSubject * within[l];
      betweenSum[l] += t.perPair * apart;
    }
  }
}

}  // namespace

ExactCounts::ExactCounts(int32_t nItems)
    : k_(static_cast<size_t>(nItems)),
      row_(ProductSums::StrideOf(k_)),
      rows_(kRows * row_.size()) {}

bool ExactCounts::Takes(int32_t n, const ObjectWeight& w) {
  // An object so large that it could fill an entry of the products' 32-bit
  // sums alone is added directly.
  if (int64_t{n} * n > INT32_MAX) joined_.Close();
  // Every term is a count: within at most n, between at most n^2.
  const auto size = static_cast<double>(n);
  current_ = joined_.Join(w, 0, size * size + size);
  if (current_ == ExactGroups::kNone) return false;
  if (current_ == groups_.size()) groups_.emplace_back(k_);
  others_ = n - 1;
  return true;
}

void ExactCounts::AddPositive(Group& g, const ItemTable<int32_t>& positive) {
  for (size_t k = 0; k < k_; ++k) {
    row_[k] = positive[k + 1];
    g.positive[k] += row_[k];
    g.positiveOthers[k] += int64_t{row_[k]} * others_;
  }
  const int64_t n = others_ + 1;
  g.products.AddRows(row_.data(), 1, n * n);
}

void ExactCounts::AddAnswers(std::span<const uint8_t> answers, const ItemTable<int32_t>& positive) {
  Group& g = groups_[current_];
  // The subjects' answers kRows at a time.
  const size_t subjects = answers.size() / k_, stride = row_.size();
  for (size_t first = 0; first < subjects; first += kRows) {
    const size_t rows = std::min(kRows, subjects - first);
    for (size_t r = 0; r < rows; ++r) {
      for (size_t k = 0; k < k_; ++k) rows_[r * stride + k] = answers[(first + r) * k_ + k];
    }
    g.both.AddRows(rows_.data(), rows, static_cast<int64_t>(rows));
  }
  AddPositive(g, positive);
}

void ExactCounts::AddCounts(const ItemTable<int32_t>& positive, const ItemMatrix<int32_t>& both) {
  Group& g = groups_[current_];
  for (size_t k = 0; k < k_; ++k) {
    const auto row = both[k + 1];
    for (size_t l = k; l < k_; ++l) g.both.Add(k, l, row[l + 1]);
  }
  AddPositive(g, positive);
}

void ExactCounts::AddTo(AnalysisState& st) {
  joined_.Close();
  if (added_) return;
  added_ = true;
  for (size_t group = 0; group < groups_.size(); ++group) {
    Group& g = groups_[group];
    const ObjectWeight& w = joined_.weight(group);
    for (size_t k = 1; k <= k_; ++k) {
      st.pItem[k] += w.subject * static_cast<double>(g.positive[k - 1]);
      for (size_t l = 1; l <= k_; ++l) {
        const size_t low = std::min(k, l) - 1, high = std::max(k, l) - 1;
        const int64_t both = g.both.At(low, high);
        // As object by object: within, yes to k and no to l; between, the
        // ordered pairs of two subjects, the first saying yes to k, the
        // second no to l: (n - 1) yes(k) - yes(k) yes(l) + both.
        if (k != l) {
          st.errWithin[k][l] += w.subject * static_cast<double>(g.positive[k - 1] - both);
        }
        st.errBetween[k][l] +=
            w.pair * static_cast<double>(g.positiveOthers[k - 1] - g.products.At(low, high) + both);
      }
    }
  }
}

void GrowObjectTables(AnalysisState& st, size_t i) {
  if (i < st.objectId.size()) return;
  const size_t rows = 2 * i;
  st.objectId.resize(rows);
  st.nSubjects.resize(rows);
  st.rawScore.resize(rows);
  st.rawVar.resize(rows);
  st.nLeftOut.resize(rows);
}

void AccumulateObject(AnalysisState& st, int32_t i, const ObjectResponses& object, double invItems,
                      ExactCounts* exact) {
  const auto K = static_cast<size_t>(st.nItems);
  const int32_t n = object.size();
  // What one subject, and one ordered pair of subjects, adds to the sums.
  const ObjectWeight weight = WeightOf(st.setUp.weighting, n);
  const double perSubject = weight.subject;
  const double perPair = weight.pair;
  st.nSubjectPairs += int64_t{n} * (n - 1);
  const bool exactly = exact != nullptr && exact->Takes(n, weight);
  // The sums so far are the exact sums' before the first object added to
  // them directly.
  if (exact != nullptr && !exactly) exact->AddTo(st);

  // Subjects positive on k, and of those the ones negative on l; the tables
  // are kept from object to object, with the room of the run's tables.
  auto& within = st.errCountWithin;
  auto& between = st.errCountBetween;
  const auto room = static_cast<int32_t>(within.size()) - 1;
  thread_local ItemTable<int32_t> posCount;
  thread_local ItemMatrix<int32_t> both;
  thread_local ItemTable<double> squared;
  thread_local ItemTable<double> negative;  // subjects negative on l
  posCount.Resize(room);
  both.Resize(room);
  squared.Resize(room);
  negative.Resize(room);
  StepStore& store = st.objectCounts;
  const bool answers = store.WantsAnswers(n);
  thread_local std::vector<uint8_t> yes;
  if (answers) {
    // The object's answers at once, a word of each subject's mask at a time.
    yes.resize(K * static_cast<size_t>(n));
    const std::span<const ItemMask> masks = object.masks();
    const size_t words = object.words();
    for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
      uint8_t* row = yes.data() + j * K;
      for (size_t w = 0; w < words; ++w) {
        const ItemMask mask = masks[j * words + w];
        const size_t first = 64 * w, count = std::min<size_t>(64, K - first);
        for (size_t k = 0; k < count; ++k) row[first + k] = static_cast<uint8_t>(mask >> k & 1);
      }
    }
  }
  if (exactly && answers && !store.StoresPairs(n)) {
    // An object whose pairs the store forms from its answers: its counts
    // from them too, its pairs' only into the exact sums.
    posCount.fill(0);
    for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
      const uint8_t* row = yes.data() + j * K;
      for (size_t k = 0; k < K; ++k) posCount[k + 1] += row[k];
    }
    exact->AddAnswers(yes, posCount);
  } else {
    object.CountPositive(posCount, both);
    if (exactly) exact->AddCounts(posCount, both);
  }
  // The sum of the subjects' scores, exact, and of their squared relative
  // scores, in file order: a score of s adds (s / K)^2.
  SquaredScores(squared, K, invItems);
  int64_t total = 0;
  double Q = 0;
  ScoreRange range;
  const double* squares = squared.data();
  object.ForEachScore([&](int32_t score) {
    Q += squares[static_cast<size_t>(score)];
    range.Add(score);
  });
  for (size_t k = 1; k <= K; ++k) total += posCount[k];

  if (!exactly) {
    // Ordered pairs of two different subjects, the first positive on k and
    // the second negative on l: all ordered pairs less those of a subject
    // with itself. Counts are below 2^53, so their products and differences
    // are exact in double, as is the conversion of the 64-bit count to double.
    for (size_t l = 1; l <= K; ++l) negative[l] = n - posCount[l];
    const size_t side = within.size();
    const PairSums sums{posCount.data(),
                        negative.data(),
                        both[0].data(),
                        within[0].data(),
                        between[0].data(),
                        st.errWithin[0].data(),
                        st.errBetween[0].data(),
                        st.pItem.data(),
                        perSubject,
                        perPair};
    constexpr auto kDialogueSide = static_cast<size_t>(kmax) + 1;
    // The run's tables of pairs all have one room.
    assert(both.size() == side && between.size() == side && st.errWithin.size() == side &&
           st.errBetween.size() == side);
    if (side == kDialogueSide) {
      AddPairSums<kDialogueSide>(sums, K, side);
    } else {
      AddPairSums<0>(sums, K, side);
    }
  }
  if (answers) store.AddAnswers(yes);
  store.Add(n, posCount, both);
  AddScoreMoments(st, static_cast<size_t>(i), n, total, Q, range, invItems);
}

PooledEstimates PoolEstimates(AnalysisState& st) {
  // Means over the objects, or over the subjects and their ordered pairs.
  const PoolDivisors divisors = DivisorsOf(st);
  const double N = divisors.subjects;
  const double N2 = divisors.pairs;
  const auto K = static_cast<size_t>(st.nItems);
  for (size_t k = 1; k <= K; ++k) {
    st.pItem[k] /= N;
    for (size_t l = 1; l <= K; ++l) {
      st.errWithin[k][l] /= N;
      st.errBetween[k][l] /= N2;
    }
  }
  return PoolScoreMoments(st);
}

void FixSteps(AnalysisState& st) {
  StepAnalysis& sa = st.steps;
  const int32_t lowest = sa.responses.Lowest();
  const int32_t highest = sa.responses.Highest();
  const int64_t m = int64_t{highest} - lowest;
  if (m > kMaxSteps || m < 1) {
    const std::string range =
        "The scores range from " + std::to_string(lowest) + " to " + std::to_string(highest) + ": ";
    throw OrderlyStop{
        "\n" + range +
        (m < 1 ? std::string("every item has a single score.\nAt least two scores are needed.\n")
               : std::to_string(m) + " steps per item.\nAt most " + std::to_string(kMaxSteps) +
                     " steps (" + std::to_string(kMaxSteps + 1) + " scores) are possible.\n") +
        "The program stops.\n"};
  }
  sa.lowest = lowest;
  sa.highest = highest;
  sa.m = static_cast<int32_t>(m);
}

namespace {

// The sums of the counts passing the steps of a run's first objects while
// the terms they add to the pooled popularities are exact in double, per
// object weight; the objects whose counts the store does not keep give
// their categories instead.
class ExactPassing {
 public:
  ExactPassing(size_t K, size_t m) : K_(K), m_(m) {}
  // The group of an object of n subjects and weight w, or kNone where its
  // terms would make a sum round; once one is not taken, none is.
  size_t Join(int32_t n, const ObjectWeight& w) {
    const size_t g = joined_.Join(w, 0, n);
    if (g == pass_.size()) {
      pass_.emplace_back(K_ * m_, 0);
      byCategory_.emplace_back(K_ * (m_ + 1), 0);
    }
    return g;
  }
  void AddCounts(size_t g, std::span<const int32_t> pass) {
    int64_t* sum = pass_[g].data();
    for (size_t s = 0; s < pass.size(); ++s) sum[s] += pass[s];
  }
  // Adds subjects' categories on items 1..K, subject after subject.
  void AddCategories(size_t g, std::span<const uint8_t> categories) {
    int64_t* count = byCategory_[g].data();
    for (size_t first = 0; first < categories.size(); first += K_) {
      for (size_t k = 0; k < K_; ++k) ++count[k * (m_ + 1) + categories[first + k]];
    }
  }
  // Adds the sums, weighted, to the popularities' running sums, once.
  void AddTo(StepPopularity& popularity) {
    joined_.Close();
    for (size_t g = 0; g < pass_.size(); ++g) {
      const double w = joined_.weight(g).subject;
      for (size_t k = 0; k < K_; ++k) {
        int64_t above = 0;
        for (size_t a = m_; a >= 1; --a) {
          above += byCategory_[g][k * (m_ + 1) + a];
          popularity[k + 1][a] += w * static_cast<double>(pass_[g][k * m_ + a - 1] + above);
        }
      }
    }
    pass_.clear();
    byCategory_.clear();
  }

 private:
  size_t K_, m_;
  ExactGroups joined_;
  std::vector<std::vector<int64_t>> pass_;        // per group [k * m + a - 1]
  std::vector<std::vector<int64_t>> byCategory_;  // per group [k * (m + 1) + x]
};

}  // namespace

PooledEstimates AccumulateSteps(AnalysisState& st) {
  StepAnalysis& sa = st.steps;
  const auto K = static_cast<size_t>(st.nItems);
  const auto m = static_cast<size_t>(sa.m);
  const double invItems = 1.0 / static_cast<double>(K * m);
  std::vector<double> squared(K * m + 1);
  SquaredScores(squared, K * m, invItems);
  for (auto& row : sa.popularity) row.fill(0);
  StepCounts counts;
  std::vector<int32_t> scores;
  std::vector<int64_t> cross;
  std::vector<uint8_t> categories;
  StepStore& store = st.objectCounts;
  store.Reset(st.nItems, sa.m);
  size_t withPairs = 0, subjects = 0;
  for (size_t i = 1; i <= static_cast<size_t>(st.nObjects); ++i) {
    withPairs += store.StoresPairs(sa.responses.Subjects(i)) ? 1 : 0;
    subjects += static_cast<size_t>(sa.responses.Subjects(i));
  }
  store.Reserve(static_cast<size_t>(st.nObjects), withPairs);
  store.ReserveAnswers(subjects);
  ExactPassing exact(K, m);
  for (size_t i = 1; i <= static_cast<size_t>(st.nObjects); ++i) {
    const int32_t n = sa.responses.Subjects(i);
    const ObjectWeight weight = WeightOf(st.setUp.weighting, n);
    const size_t group = exact.Join(n, weight);
    // The popularities' sums so far are the exact sums' before the first
    // object added to them directly.
    if (group == ExactGroups::kNone) exact.AddTo(sa.popularity);
    const bool answers = store.WantsAnswers(n);
    // An object of exact sums whose counts the store forms from its answers
    // needs none here.
    const bool counted = group == ExactGroups::kNone || !answers || store.KeepsCounts(n);
    if (counted) {
      sa.responses.CountSteps(i, sa.lowest, sa.m, counts);
    } else {
      counts.subjects = n;
      counts.pass.clear();
    }
    // An object whose pairs' sums the store forms from its answers needs none here.
    if (store.StoresPairs(n)) {
      sa.responses.CrossProducts(i, sa.lowest, cross);
    } else {
      cross.clear();
    }
    if (answers) {
      sa.responses.Categories(i, sa.lowest, categories);
      store.AddAnswers(categories);
    }
    store.Add(n, counts.pass, cross);
    sa.responses.Scores(i, sa.lowest, scores);
    int64_t total = 0;
    if (group == ExactGroups::kNone) {
      const double perSubject = weight.subject;
      for (size_t k = 1; k <= K; ++k) {
        for (size_t a = 1; a <= m; ++a) {
          const int32_t passing = counts.pass[(k - 1) * m + a - 1];
          sa.popularity[k][a] += perSubject * passing;
        }
      }
    } else if (counted) {
      exact.AddCounts(group, counts.pass);
    } else {
      exact.AddCategories(group, categories);
    }
    double Q = 0;
    ScoreRange range;
    for (const int32_t s : scores) {
      Q += squared[static_cast<size_t>(s)];
      range.Add(s);
      total += s;
    }
    st.nSubjectPairs += int64_t{n} * (n - 1);
    AddScoreMoments(st, i, n, total, Q, range, invItems);
  }
  if (store.KeepsRows()) {
    const uint8_t zero = sa.responses.Byte(sa.lowest);
    store.TakeRows(std::move(sa.responses), zero);
  }
  sa.responses.Release();
  exact.AddTo(sa.popularity);
  const double N = DivisorsOf(st).subjects;
  for (size_t k = 1; k <= K; ++k) {
    for (size_t a = 1; a <= m; ++a) sa.popularity[k][a] /= N;
  }
  return PoolScoreMoments(st);
}
