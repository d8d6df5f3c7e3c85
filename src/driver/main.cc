// nescal: two-level cumulative (Mokken) scale analysis, by a dialogue at the
// console or from command-line options.
#include "console/prompts.h"
#include "data/read_data.h"
#include "driver/options.h"
#include "driver/options_setup.h"
#include "driver/outputs.h"
#include "driver/run.h"
#include "report/open_report.h"
#include "report/read_notes.h"
#include "report/report_scale.h"
#include "report/report_scores.h"
#include "report/results.h"
#include "scaling/order_items.h"
#include "setup/setup.h"
#include "state/run_end.h"

namespace {

// Reads the data file; what the reader found goes to the report and the
// warnings, also when the reading stops early (the dialogue keeps its report).
void ReadStage(AnalysisState& st, TextOut& console, TextOut& warnings) {
  try {
    ReadData(st, console, warnings);
  } catch (...) {
    try {
      ReportReadNotes(st.readNotes, st.report, warnings);
    } catch (const RunError&) {
      // The first failure is the one reported.
    }
    throw;
  }
  ReportReadNotes(st.readNotes, st.report, warnings);
}

// The dialogue: every stage once, in this order.
void DialogueStages(AnalysisState& st, Console& console) {
  ShowTitle(console);
  console.ClearScreen();
  OpenReport(st, console);          // report name, header
  SetUpRun(st, console);            // data file, items, cut-off points, scale order option
  ReadStage(st, console, console);  // objects, accumulation, pooled estimates
  ReportOrdering(OrderItems(st), st.report);  // scale order in force, scalability coefficients
  Results results = ResultsOf(st);            // what the report reads
  ReportScale(results, st.report, console);   // summary report and console summary
  console.Line();
  console.Write("Do you want output of estimated scores? (Y/N :) ");
  if (AskYesNo(console)) {
    results.scores = EstimatedScores(st);
    ReportScores(results, st.report);
  }
  console.Line();
  st.report.Commit();
  ShowReportName(console, st.reportFileName);
  console.Line();
  WaitForKey(console);
}

// A command-line run: the options answer the set-up, then the same stages.
void CommandLineStages(AnalysisState& st, const CommandLine& cl, RunOutputs& out) {
  OpenDataFile(st, cl);                          // data file, items on its first line
  SetUpFromOptions(st, cl);                      // items, cut-off points, scale order option
  CreateOutputs(st, cl, out);                    // report header and set-up lines, result files
  ReadStage(st, out.none, out.warnings);         // objects, accumulation, pooled estimates
  ReportWarnings(st, out);                       // items decided by construction, not by fit
  const ItemOrdering ordering = OrderItems(st);  // scale order, scalability coefficients
  const auto errors = StandardErrorsAskedFor(st, cl);  // standard errors of the coefficients
  const auto sel = SelectionAskedFor(st, cl);          // items into scales, with --select
  const auto fit = FitAskedFor(st, cl, sel.get());     // checks of fit, with --fit
  const Results results = ResultsAskedFor(st, cl, errors.get(), sel.get(), fit.get());
  ShowItems(st, out);                            // a table's items with their names
  ReportOrdering(ordering, st.report);           // the popularity table of yes/no items
  ReportScale(results, st.report, out.console);  // summary report and console summary
  if (cl.scores) ReportScores(results, st.report);
  ReportErrors(results, cl, st.report);          // the standard errors' section, with --se
  ReportSelection(results, cl, st.report, out);  // the selection's section and console lines
  ReportFit(results, st.report, out);            // the checks of fit's section and console lines
  WriteResults(results, cl, out);                // JSON results, figures
  PublishOutputs(st, cl, out);                   // every file into place at once
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return RunDialogue(DialogueStages);
  return RunCommandLine(argc, argv, CommandLineStages);
}
