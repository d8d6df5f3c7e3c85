// The outputs of a command-line run: console streams and result files, all
// written beside their final names and moved into place together at the end.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "driver/options.h"
#include "report/results.h"
#include "report/warnings.h"
#include "scaling/fit_run.h"
#include "scaling/order_items.h"
#include "scaling/select_items.h"
#include "scaling/standard_errors.h"
#include "state/files.h"
#include "state/state.h"

struct RunOutputs {
  TextOut console;                             // the summary; no file when quiet or JSON goes there
  TextOut warnings{stderr, "standard error"};  // notes on the data
  TextOut none;                                // what a command-line run does not show
  OutputFile json;                             // the JSON results, when they go to a file
  OutputFile figure;                           // the figure, when asked for
  OutputFile fitFigure;                        // the figure of the checks of fit, when asked for
  std::vector<Warning> found;                  // the warnings, for the JSON results
  std::string jsonText;  // JSON results for standard output, written once every file is in place
};

// Creates the report with its header and set-up lines, and the result files.
void CreateOutputs(const AnalysisState& st, const CommandLine& cl, RunFiles& files,
                   RunOutputs& out);

// The warnings on the items once the data are read: on standard error and as
// lines of the report.
void ReportWarnings(const AnalysisState& st, TextOut& report, RunOutputs& out);

// A table's used items with their names on the console, before the summary.
void ShowItems(const AnalysisState& st, RunOutputs& out);

// The standard errors of the ordering's coefficients, when the report or the
// results need them; else null.
std::unique_ptr<const StandardErrors> StandardErrorsAskedFor(const AnalysisState& st,
                                                             const ItemOrdering& ordering,
                                                             const CommandLine& cl);

// Appends the section of standard errors to the report when --se asks for it.
void ReportErrors(const Results& r, const CommandLine& cl, TextOut& report);

// The selection of items into scales with --select, in the ordering's scale
// order; else null. `errors`: the run's standard errors, if computed, which
// the selection reuses.
std::unique_ptr<const Selection> SelectionAskedFor(const AnalysisState& st,
                                                   const ItemOrdering& ordering,
                                                   const CommandLine& cl,
                                                   const StandardErrors* errors);

// Appends the selection's section to the report and its lines to the console.
void ReportSelection(const Results& r, const CommandLine& cl, TextOut& report, RunOutputs& out);

// The checks of fit with --fit, on the scale of the ordering's coefficients
// and each scale of `sel`; else null.
std::unique_ptr<const FitRun> FitAskedFor(const AnalysisState& st, const ItemOrdering& ordering,
                                          const CommandLine& cl, const Selection* sel);

// Appends the section "Model fit" to the report and its lines to the console.
void ReportFit(const Results& r, TextOut& report, RunOutputs& out);

// The results view of the run, once its scaling stages have run, with the
// pooled estimates and the ordering's scale order and coefficients: with the
// estimated scores where
// the report, the JSON results or the figure show them. The per-object store
// is released: no output reads it.
Results ResultsAskedFor(AnalysisState& st, const PooledEstimates& pooled,
                        const ItemOrdering& ordering, const CommandLine& cl,
                        const StandardErrors* se, const Selection* sel, const FitRun* fit);

// Writes the results asked for besides the report.
void WriteResults(const Results& r, const CommandLine& cl, RunOutputs& out);

// Finishes every file, moves them all into place (or none, and an output
// error), then writes the JSON results to standard output when they go there
// and shows where the report is; a failure there puts the earlier files back.
void PublishOutputs(OutputFile& report, const CommandLine& cl, RunOutputs& out);

// What the run was computing when its memory ran out, as the message names
// it: "the standard errors", "the selection of items", "the checks of fit",
// "the figure", "the fit figure" or "the JSON results"; null before any of
// them, while the data's objects are held.
const char* MemoryNeededFor();

// Removes every file of the run still being written; earlier files stay.
void DiscardOutputs(RunFiles& files, RunOutputs& out);
