// The table of estimated object scores: raw and empirical Bayes.
#pragma once

#include <string>

#include "state/state.h"

// The whole table, header to closing blank line.
std::string ScoresTable(const AnalysisState& st);

// Appends the table to the report.
void ReportScores(const AnalysisState& st, TextOut& report);
