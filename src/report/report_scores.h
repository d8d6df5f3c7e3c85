// The table of estimated object scores: raw and empirical Bayes.
#pragma once

#include <string>

#include "report/results.h"
#include "state/state.h"

// The whole table, header to closing blank line, from a view that holds the
// estimated scores.
std::string ScoresTable(const Results& r);
// The same from the state of an analysis and its pooled estimates alone.
std::string ScoresTable(const AnalysisState& st, const PooledEstimates& pooled);

// Appends the table to the report.
void ReportScores(const Results& r, TextOut& report);
