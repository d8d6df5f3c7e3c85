// The summary report: scale description, item probabilities, coefficient
// matrices, ratios, scale statistics and reliability; a summary on the console.
#pragma once

#include <string>

#include "state/state.h"

struct ItemOrdering;       // scaling/order_items.h
struct Results;            // report/results.h
struct ScaleCoefficients;  // scaling/coefficients.h
struct ScaleOrder;         // scaling/scale_order.h

// The table of the empirical popularity order of yes/no items, by input
// number: each item's scale position and popularity; empty for item steps.
std::string PopularityTable(const ItemOrdering& ordering);

// Appends that table to the report.
void ReportOrdering(const ItemOrdering& ordering, TextOut& report);

// Reliability of an object score resting on n subjects: n rho / ((n - 1) rho + 1).
double Alpha(int n, double rho);
// A bound on the rounding error of the pooled rho, from the sizes and
// magnitudes of the sums it is formed of; 0 where rho is 0 by the guard of its
// division or its divisor sigma0Sq is itself within its rounding error.
double RhoRounding(const AnalysisState& st, const PooledEstimates& pooled);
// False where that division is by zero (the report shows ---): where
// (n - 1) rho + 1 is 0 within the rounding error of rho, so that a divisor
// that is 0 in exact arithmetic is 0 whatever the rounding.
bool HasAlpha(int n, double rho, double rhoRounding);

// The group sizes of the report's reliability table.
inline constexpr int kReliabilityGroupSizes[] = {2, 4, 6, 8, 10, 15, 20, 25, 30};

// The report's reliability table: the nine group sizes and their alphas.
std::string ReliabilityTable(double rho, double rhoRounding);

struct SummaryTexts {
  std::string report;   // the report's blocks, from "Number of items is" to the reliability table
  std::string console;  // the summary of results
};
SummaryTexts SummaryReport(const Results& r);
// The summary of an analysis from its state, its pooled estimates, its scale
// order and its coefficients alone.
SummaryTexts SummaryReport(const AnalysisState& st, const PooledEstimates& pooled,
                           const ScaleOrder& order, const ScaleCoefficients& coefficients);

// Writes the summary to the report and to the console.
void ReportScale(const Results& r, TextOut& report, TextOut& console);
