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
#include "report/setup_lines.h"
#include "scaling/order_items.h"
#include "setup/setup.h"
#include "state/run_end.h"

namespace {

// Runs `stage`, then `notes`, which writes what the stage hands on: also when
// the stage stops early, so that a kept report and the console show what was
// found before the stop.
template <typename Stage, typename Notes>
void WithNotes(Stage stage, Notes notes) {
  try {
    stage();
  } catch (...) {
    try {
      notes();
    } catch (const RunError&) {
      // The first failure is the one reported.
    }
    throw;
  }
  notes();
}

// The set-up dialogue, which writes the answers; the lines of what was
// answered go to the report.
void SetUpStage(SetUpAnswers& answers, AnalysisState& st, RunFiles& files, Console& console) {
  WithNotes([&] { SetUpRun(answers, st, files, console); }, [&] { ReportSetUp(st, files); });
}

// Reads the data file and returns the pooled estimates; what the reader found
// goes to the console, the report and the warnings.
PooledEstimates ReadStage(AnalysisState& st, RunFiles& files, TextOut& console, TextOut& warnings) {
  PooledEstimates pooled;
  WithNotes([&] { pooled = ReadData(st, files.dataFile); },
            [&] {
              ShowObjectCodes(st.readNotes, console, warnings);
              ReportReadNotes(st.readNotes, files.report, warnings);
            });
  return pooled;
}

// The dialogue: every stage once, in this order.
void DialogueStages(SetUpAnswers& answers, AnalysisState& st, RunFiles& files, Console& console) {
  ShowTitle(console);
  console.ClearScreen();
  OpenReport(files, console);               // report name, header
  SetUpStage(answers, st, files, console);  // data file, items, cut-off points, scale order option
  // Objects, accumulation, pooled estimates.
  const PooledEstimates pooled = ReadStage(st, files, console, console);
  const ItemOrdering ordering = OrderItems(st);  // scale order in force, scalability coefficients
  ReportOrdering(ordering, files.report);        // the popularity table of yes/no items
  // What the report reads.
  Results results = ResultsOf(st, pooled, ordering.scale, ordering.coefficients);
  ReportScale(results, files.report, console);  // summary report and console summary
  console.Line();
  console.Write("Do you want output of estimated scores? (Y/N :) ");
  if (AskYesNo(console)) {
    results.scores = EstimatedScores(st, pooled);
    ReportScores(results, files.report);
  }
  console.Line();
  files.report.Commit();
  ShowReportName(console, files.reportFileName);
  console.Line();
  WaitForKey(console);
}

// A command-line run: the options answer the set-up, then the same stages.
void CommandLineStages(SetUpAnswers& answers, AnalysisState& st, const CommandLine& cl,
                       RunFiles& files, RunOutputs& out) {
  OpenDataFile(answers, st, files, cl);  // data file, items on its first line
  SetUpFromOptions(answers, st, cl);     // items, cut-off points, scale order option
  CreateOutputs(st, cl, files, out);     // report header and set-up lines, result files
  // Objects, accumulation, pooled estimates.
  const PooledEstimates pooled = ReadStage(st, files, out.none, out.warnings);
  ReportWarnings(st, files.report, out);         // items decided by construction, not by fit
  const ItemOrdering ordering = OrderItems(st);  // scale order, scalability coefficients
  const auto errors =
      StandardErrorsAskedFor(st, ordering, cl);  // standard errors of the coefficients
  const auto sel =
      SelectionAskedFor(st, ordering, cl, errors.get());      // items into scales, with --select
  const auto fit = FitAskedFor(st, ordering, cl, sel.get());  // checks of fit, with --fit
  const Results results =
      ResultsAskedFor(st, pooled, ordering, cl, errors.get(), sel.get(), fit.get());
  ShowItems(st, out);                               // a table's items with their names
  ReportOrdering(ordering, files.report);           // the popularity table of yes/no items
  ReportScale(results, files.report, out.console);  // summary report and console summary
  if (cl.scores) ReportScores(results, files.report);
  ReportErrors(results, cl, files.report);          // the standard errors' section, with --se
  ReportSelection(results, cl, files.report, out);  // the selection's section and console lines
  ReportFit(results, files.report, out);            // the checks of fit's section and console lines
  WriteResults(results, cl, out);                   // JSON results, figures
  PublishOutputs(files.report, cl, out);            // every file into place at once
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return RunDialogue(DialogueStages);
  return RunCommandLine(argc, argv, CommandLineStages);
}
