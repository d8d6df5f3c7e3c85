// The outputs of a command-line run.
#include "driver/outputs.h"

#include <string>

#include "console/prompts.h"
#include "data/read_table.h"
#include "report/figure.h"
#include "report/fit_figure.h"
#include "report/item_names.h"
#include "report/json.h"
#include "report/open_report.h"
#include "report/report_errors.h"
#include "report/report_fit.h"
#include "report/setup_lines.h"
#include "state/run_end.h"

namespace {

// Turns the options of a command-line run into optional results and carries them to the console,
// the report and the result files. The standard errors feed the selection, and the selection feeds
// the checks of fit; each is null when nothing asks for it. ResultsAskedFor then joins them into
// the one view that the report sections and WriteResults read. PublishOutputs or DiscardOutputs
// ends the run. Along the way memoryNeededFor records the work in progress, so that RunCommandLine
// can name it when memory runs out.
bool JsonToConsole(const CommandLine& cl) { return cl.jsonFileName == "-"; }

const char* memoryNeededFor = nullptr;  // see MemoryNeededFor

}  // namespace

void CreateOutputs(const AnalysisState& st, const CommandLine& cl, RunFiles& files,
                   RunOutputs& out) {
  if (HasRowNames(st)) {
    out.warnings.Line("Column 1 of " + ShownText(files.dataFileName) +
                      " has no name: read as row names, neither object codes nor an item.");
  }
  // Otherwise the console stays a default TextOut without a file, so later functions write to it
  // without testing cl.quiet, and no summary line mixes with JSON on standard output.
  if (!cl.quiet && !JsonToConsole(cl)) out.console = TextOut(stdout, "standard output");
  CreateReport(files);
  ReportSetUp(st, files);
  // A file not asked for is never created, yet PublishOutputs and DiscardOutputs still call its
  // Finish or Discard.
  if (!cl.jsonFileName.empty() && !JsonToConsole(cl)) out.json.Create(cl.jsonFileName);
  if (!cl.figureFileName.empty()) out.figure.Create(cl.figureFileName);
  if (!cl.fitFigureFileName.empty()) out.fitFigure.Create(cl.fitFigureFileName);
}

void ShowItems(const AnalysisState& st, RunOutputs& out) {
  if (ReadsTable(st)) out.console.Write(ItemTableLines(st));
}

void ReportWarnings(const AnalysisState& st, TextOut& report, RunOutputs& out) {
  // Kept beyond this call because WriteResults adds the same warnings to the JSON results.
  out.found = ItemWarnings(st, CheckItems(st));
  const std::string lines = WarningLines(out.found);
  out.warnings.Write(lines);
  report.Write(lines);
}

std::unique_ptr<const StandardErrors> StandardErrorsAskedFor(const AnalysisState& st,
                                                             const ItemOrdering& ordering,
                                                             const CommandLine& cl) {
  // FigureOfResults dereferences r.errors, so a figure needs the standard errors even without
  // --se.
  if (!cl.se && cl.jsonFileName.empty() && cl.figureFileName.empty()) return nullptr;
  memoryNeededFor = "the standard errors";
  // Large at a large kmax: built in place on the heap, not on the stack.
  return std::unique_ptr<const StandardErrors>(new StandardErrors(
      ComputeStandardErrors(st, ordering.scale, ordering.coefficients, cl.errors)));
}

void ReportErrors(const Results& r, const CommandLine& cl, TextOut& report) {
  // Set again because ResultsAskedFor has cleared it, and forming the section takes memory too.
  if (r.errors != nullptr) memoryNeededFor = "the standard errors";
  if (cl.se) report.Write(StandardErrorSection(r));
}

std::unique_ptr<const Selection> SelectionAskedFor(const AnalysisState& st,
                                                   const ItemOrdering& ordering,
                                                   const CommandLine& cl,
                                                   const StandardErrors* errors) {
  if (!cl.select) return nullptr;
  memoryNeededFor = "the selection of items";
  // `errors` may be null: with --select but no --se, JSON or figure, StandardErrorsAskedFor
  // returns null.
  return std::make_unique<const Selection>(
      SelectItems(st, ordering.scale, cl.selection, cl.errors, errors));
}

void ReportSelection(const Results& r, const CommandLine& cl, TextOut& report, RunOutputs& out) {
  if (r.selection == nullptr) return;
  memoryNeededFor = "the selection of items";
  report.Write(SelectionSection(r, cl.errors));
  out.console.Write(SelectionSummary(r));
}

std::unique_ptr<const FitRun> FitAskedFor(const AnalysisState& st, const ItemOrdering& ordering,
                                          const CommandLine& cl, const Selection* sel) {
  if (!cl.fit) return nullptr;
  memoryNeededFor = "the checks of fit";
  return std::make_unique<const FitRun>(
      FitOfAnalysis(st, ordering.scale, ordering.coefficients, sel, cl.fitSettings));
}

void ReportFit(const Results& r, TextOut& report, RunOutputs& out) {
  if (r.fit == nullptr) return;
  memoryNeededFor = "the checks of fit";
  report.Write(FitSection(r));
  out.console.Write(FitSummary(*r.fit));
}

Results ResultsAskedFor(AnalysisState& st, const PooledEstimates& pooled,
                        const ItemOrdering& ordering, const CommandLine& cl,
                        const StandardErrors* se, const Selection* sel, const FitRun* fit) {
  const bool figure = !cl.figureFileName.empty();
  // FigureOfResults reads r.scores, so a figure needs the scores even when cl.scores is false.
  const bool scores = cl.scores || figure || !cl.jsonFileName.empty();
  // The estimated scores count as part of the first output that shows them;
  // the report's lines up to the standard errors are "the report".
  if (scores && !cl.scores) memoryNeededFor = figure ? "the figure" : "the JSON results";
  Results r = ResultsOf(st, pooled, ordering.scale, ordering.coefficients, {scores, se, sel, fit});
  // Cleared so that a later shortage is not blamed on a finished stage; RunCommandLine chooses its
  // own wording for null.
  memoryNeededFor = nullptr;
  st.objectCounts = StepStore{};  // every result is formed: the outputs read the view
  return r;
}

void WriteResults(const Results& r, const CommandLine& cl, RunOutputs& out) {
  if (!cl.figureFileName.empty()) {
    memoryNeededFor = "the figure";
    out.figure.Write(FigureSvg(FigureOfResults(r, cl.dataFileName)));
  }
  if (!cl.fitFigureFileName.empty()) {
    memoryNeededFor = "the fit figure";
    // Needs r.fit to be set, thus a run with cl.fit: FitAskedFor returns null otherwise.
    out.fitFigure.Write(FitFigureSvg(FitFigureOfRun(r.run, *r.fit, cl.dataFileName)));
  }
  if (cl.jsonFileName.empty()) return;
  memoryNeededFor = "the JSON results";
  JsonWriter results;
  results.BeginObject();
  AddResults(results, r, {cl.dataFileName, cl.reportFileName});
  AddStandardErrors(results, r);
  AddSelection(results, r.selection);
  AddFit(results, r.fit);
  AddWarnings(results, out.found);
  results.End();
  if (JsonToConsole(cl)) {
    // Held back, not printed: PublishOutputs takes a text that is not empty as the sign to write
    // it, once the files are in place.
    out.jsonText = std::move(results).Text();
  } else {
    out.json.Write(std::move(results).Text());
  }
}

void PublishOutputs(OutputFile& report, const CommandLine& cl, RunOutputs& out) {
  // Every file is finished before the first is moved, so an error here leaves the earlier files
  // under their names.
  report.Finish();
  out.json.Finish();
  out.figure.Finish();
  out.fitFigure.Finish();
  out.console.Flush();  // a console that fails, fails before any file is replaced
  Publication publication;
  publication.Publish({&report, &out.json, &out.figure, &out.fitFigure});
  // Results and the report's name only once every file is there; a run whose
  // last line fails changes no file.
  try {
    if (!out.jsonText.empty()) {
      TextOut results(stdout, "standard output");
      results.Write(out.jsonText);
      results.Flush();
    }
    // Does not reach standard output when the JSON went there, as CreateOutputs then left this
    // console without a file.
    out.console.Line();
    ShowReportName(out.console, cl.reportFileName);
    out.console.Flush();
  } catch (const RunError&) {
    // Puts the earlier files back before the error goes on to RunCommandLine, which reports it and
    // returns its status. With a console of 8 bytes, for example, the line naming the report fails
    // and the old report returns.
    publication.Undo();
    throw;
  }
}

const char* MemoryNeededFor() { return memoryNeededFor; }

void DiscardOutputs(RunFiles& files, RunOutputs& out) {
  files.dataFile.Close();
  files.report.Discard();
  out.json.Discard();
  out.figure.Discard();
  out.fitFigure.Discard();
}
