// The estimated object scores: each object's raw score with its standard
// error, and its empirical Bayes estimate, which pulls the raw score towards
// the mean the more the less precise it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// One object's raw score standard error, shrinkage weight, empirical Bayes
// estimate and its standard error.
struct ObjectScore {
  double se = 0;
  double lambda = 0;
  double eb = 0;
  double ebse = 0;
};

// The estimates of an object of n subjects with the mean fractional score
// rawScore, under the conditional variance parameter cParam, the objects'
// true-score variance tauSq and the mean raw object score `mean`.
ObjectScore EstimateScore(int32_t n, double rawScore, double cParam, double tauSq, double mean);

// The pooled estimates the object scores rest on.
struct ScorePooling {
  double cParam = 0;        // conditional variance parameter c
  double sigma0Sq = 0;      // raw score variance of a single subject
  double rho = 0;           // within-object between-subject correlation
  double meanRawScore = 0;  // mean raw object score
};

// The estimates of objects 1..nObjects from their numbers of subjects and
// raw scores (tables indexed from 1), at [1..nObjects]; entry 0 is unused.
std::vector<ObjectScore> EstimateScores(size_t nObjects, std::span<const int32_t> nSubjects,
                                        std::span<const double> rawScore,
                                        const ScorePooling& pooled);

// The estimates of every object of an analysis that has read its data, under
// the pooled estimates its reading handed on.
struct AnalysisState;
struct PooledEstimates;
std::vector<ObjectScore> EstimatedScores(const AnalysisState& st, const PooledEstimates& pooled);
