// Per-object accumulation and pooling. Every contribution except 1/n is a
// within-object relative frequency, mean or variance, so each object weighs
// the same in the pooled estimates however many subjects it has.
#include "data/accumulate.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "state/guards.h"

namespace {

constexpr size_t kBlock = 64;  // subjects of one bit set word

// Transposes a 64 x 64 bit matrix: afterwards bit j of a[k] is what bit k of
// a[j] was. Blocks of s x s bits swap across the diagonal, for s = 32 down to 1.
void Transpose(std::array<uint64_t, kBlock>& a) {
  uint64_t low = 0x00000000FFFFFFFF;  // the low s bits of every 2s bits
  for (size_t s = 32; s != 0; s >>= 1, low ^= low << s) {
    for (size_t j = 0; j < kBlock; j = (j + s + 1) & ~s) {
      const uint64_t t = ((a[j] >> s) ^ a[j + s]) & low;
      a[j] ^= t << s;
      a[j + s] ^= t;
    }
  }
}

}  // namespace

void ObjectResponses::CountPositive(ItemTable<int32_t>& positive, ItemMatrix<int32_t>& both) const {
  positive = {};
  both = {};
  // Per block of 64 subjects, the set of subjects scoring 1 on each item:
  // the block's masks transposed.
  for (size_t first = 0; first < masks_.size(); first += kBlock) {
    const size_t count = std::min(kBlock, masks_.size() - first);
    std::array<uint64_t, kBlock> items{};  // [k - 1] for item k
    std::copy_n(masks_.begin() + static_cast<std::ptrdiff_t>(first), count, items.begin());
    Transpose(items);
    for (size_t k = 1; k <= k_; ++k) {
      positive[k] += BitCount(items[k - 1]);
      for (size_t l = k + 1; l <= k_; ++l) both[k][l] += BitCount(items[k - 1] & items[l - 1]);
    }
  }
  for (size_t k = 1; k <= k_; ++k) {
    for (size_t l = 1; l < k; ++l) both[k][l] = both[l][k];
  }
}

void AccumulateObject(AnalysisState& st, int32_t i, const ObjectResponses& object,
                      double invItems) {
  const auto K = static_cast<size_t>(st.nItems);
  const int32_t n = object.size();
  const double invSubjects = 1.0 / n;
  // Exact in 64 bits for any number of subjects.
  const int64_t pairs = int64_t{n} * (n - 1);
  const double invPairs = n > 1 ? 1.0 / static_cast<double>(pairs) : 0.0;

  // Subjects positive on k, and of those the ones negative on l.
  ItemTable<int32_t> posCount;
  ItemMatrix<int32_t> both;
  object.CountPositive(posCount, both);
  auto& within = st.errCountWithin;
  auto& between = st.errCountBetween;
  for (auto& row : within) row.fill(0);
  for (size_t k = 1; k <= K; ++k) {
    for (size_t l = 1; l <= K; ++l) within[k][l] = l == k ? 0 : posCount[k] - both[k][l];
  }
  // The subjects' relative scores, summed in file order.
  double S = 0;
  double Q = 0;
  for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
    const int32_t score = object.Score(j);
    const double y = score * invItems;
    Q += y * y;
    S += score;
  }
  // Ordered pairs of two different subjects, the first positive on k and the
  // second negative on l: all ordered pairs less those of a subject with itself.
  for (size_t k = 1; k <= K; ++k) {
    for (size_t l = 1; l <= K; ++l) {
      between[k][l] = int64_t{posCount[k]} * (n - posCount[l]) - within[k][l];
    }
  }

  st.objectCounts.Add(n, posCount, within);

  const double m = (S * invSubjects) * invItems;
  const auto obj = static_cast<size_t>(i);
  st.rawScore[obj] = m;
  for (size_t k = 1; k <= K; ++k) {
    st.pItem[k] += invSubjects * posCount[k];
    for (size_t l = 1; l <= K; ++l) {
      st.errWithin[k][l] += invSubjects * within[k][l];
      st.errBetween[k][l] += invPairs * static_cast<double>(between[k][l]);
    }
  }
  if (n > 1) {
    const double v = (Q - n * m * m) / (n - 1);
    st.rawVar[obj] = v;
    st.meanRawVar += v;
    st.sumPQ = (st.sumPQ + m * (1 - m)) + v / n;
  } else {
    st.rawVar[obj] = kNoRawVar;
  }
  st.meanRawScore += m;
  st.varRawScore += m * m;
  st.nuHarmonic += invSubjects;
}

void PoolEstimates(AnalysisState& st) {
  const double N = st.nObjects;
  const auto K = static_cast<size_t>(st.nItems);
  for (size_t k = 1; k <= K; ++k) {
    st.pItem[k] /= N;
    for (size_t l = 1; l <= K; ++l) {
      st.errWithin[k][l] /= N;
      st.errBetween[k][l] /= N;
    }
  }
  st.cParam = SafeDivide(st.meanRawVar, st.sumPQ);
  st.meanRawVar /= st.nMultiObjects;
  st.meanRawScore /= N;
  st.varRawScore = (st.varRawScore - N * st.meanRawScore * st.meanRawScore) / (N - 1);
  st.nuHarmonic = N / st.nuHarmonic;
  const double nu = st.nuHarmonic;
  st.sigma0Sq = ((nu - 1) / nu) * st.meanRawVar + st.varRawScore;
  st.rho = SafeDivide(st.varRawScore - st.meanRawVar / nu, st.sigma0Sq);
}
