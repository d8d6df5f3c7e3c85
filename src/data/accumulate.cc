// Per-object accumulation and pooling. Every contribution except 1/n is a
// within-object relative frequency, mean or variance, so each object weighs
// the same in the pooled estimates however many subjects it has.
#include "data/accumulate.h"

#include "state/guards.h"

void AccumulateObject(AnalysisState& st, int32_t i, int32_t n, const Responses& responses,
                      double invItems) {
  const auto K = static_cast<size_t>(st.nItems);
  const auto& cut = st.cutOff;
  const double invSubjects = 1.0 / n;
  // Exact in 64 bits for any number of subjects.
  const int64_t pairs = int64_t{n} * (n - 1);
  const double invPairs = n > 1 ? 1.0 / static_cast<double>(pairs) : 0.0;

  ItemTable<int32_t> posCount{};
  auto& within = st.errCountWithin;
  auto& between = st.errCountBetween;
  for (auto& row : within) row.fill(0);
  double S = 0;
  double Q = 0;

  // Subjects positive on k, and of those the ones negative on l.
  for (size_t j = 1; j <= static_cast<size_t>(n); ++j) {
    const auto& x = responses[j];
    ItemTable<int32_t> negative{};  // 1 where the subject scores "no"
    for (size_t l = 1; l <= K; ++l) negative[l] = x[l] <= cut[l] ? 1 : 0;
    int32_t score = 0;
    for (size_t k = 1; k <= K; ++k) {
      if (negative[k]) continue;
      ++posCount[k];
      ++score;
      for (size_t l = 1; l <= K; ++l) within[k][l] += negative[l];
    }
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
