// The steps of items with ordered answer categories: their order, the Guttman
// weights of every pair of answers, and the within- and between-subject
// scalability coefficients formed from them.
#pragma once

#include <cstdint>
#include <vector>

#include "state/state.h"

// The chance that the p-th of a chain of r steps comes before the q-th of a
// chain of s steps when the two chains are interleaved at random, each kept
// in its own order (1 <= p <= r, 1 <= q <= s).
double PrecedesChance(int32_t p, int32_t r, int32_t q, int32_t s);

// The Guttman weights w(x, y) of the answers x on item k and y on item l,
// from the popularities of their steps 1..m: w[x * (m + 1) + y]. The pair's
// 2m steps are taken from the easiest to the hardest; every step passed adds
// the number of easier steps failed. Steps of equal popularity get the mean
// weight over every order of their block that keeps each item's steps in
// their own order.
std::vector<double> GuttmanWeights(const std::array<double, kMaxSteps + 1>& popK,
                                   const std::array<double, kMaxSteps + 1>& popL, int32_t m);

// The terms of every pair k < l of K items of `m` steps, from the
// popularities of the steps and the pairs' Guttman weights (laid out as
// StepAnalysis::weights has them).
std::vector<PairTerms> PairTermsOf(size_t K, int32_t m, const StepPopularity& popularity,
                                   const std::vector<double>& weights);
// The Guttman weights of yes/no items, one step each, from the scale order
// in force: yes to the harder item of a pair and no to the easier is an
// error, laid out as StepAnalysis::weights has them.
std::vector<double> YesNoWeights(const AnalysisState& st);
// The terms of every pair of yes/no items, from their popularities and
// YesNoWeights.
std::vector<PairTerms> YesNoPairTerms(const AnalysisState& st);
// Object i's shares of the q-th pair k < l (q = PairIndex(k, l)), from its
// counts of subjects passing steps and its sum of products of the pair, by
// the pair's terms: O(m).
PairShare PairShareOf(const PairTerms& t, const StepStore& store, size_t i, size_t q);

// A polytomous run after reading: the step order, the scale order (ascending
// sum of the step popularities, hardest first), the weights and terms of
// every pair and the pooled error weights, and the coefficients of the pairs
// (symmetric), the items and the scale.
void AnalyseSteps(AnalysisState& st);
