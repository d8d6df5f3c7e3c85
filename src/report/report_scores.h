// The table of estimated object scores: raw and empirical Bayes.
#pragma once

#include <cstdint>
#include <string>

#include "state/state.h"

// One object's raw score standard error, shrinkage weight, empirical Bayes
// estimate and its standard error.
struct ObjectScore {
  double se = 0;
  double lambda = 0;
  double eb = 0;
  double ebse = 0;
};
ObjectScore EstimateScore(int32_t n, double rawScore, double cParam, double tauSq, double mean);

// The estimates of object i of the analysis.
ObjectScore ScoreOfObject(const AnalysisState& st, size_t i);

// The whole table, header to closing blank line.
std::string ScoresTable(const AnalysisState& st);

// Appends the table to the report.
void ReportScores(const AnalysisState& st, TextOut& report);
