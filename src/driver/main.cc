// nescal: two-level cumulative (Mokken) scale analysis at the console.
#include "data/read_data.h"
#include "console/prompts.h"
#include "driver/run.h"
#include "report/open_report.h"
#include "report/report_scale.h"
#include "report/report_scores.h"
#include "scaling/order_items.h"
#include "setup/setup.h"

namespace {

// One analysis: every stage once, in this order.
void RunStages(AnalysisState& st, Console& console) {
  ShowTitle(console);
  console.ClearScreen();
  OpenReport(st, console);              // report name, header
  SetUpRun(st, console);                // data file, items, cut-off points, scale order option
  ReadData(st, console);                // objects, accumulation, pooled estimates
  OrderItems(st);                       // scale order in force, scalability coefficients
  ReportScale(st, st.report, console);  // summary report and console summary
  console.Line();
  console.Write("Do you want output of estimated scores? (Y/N :) ");
  if (AskYesNo(console)) ReportScores(st, st.report);
  console.Line();
  st.report.Commit();
  console.Line("Output is on file " + st.reportFileName + " .");
  console.Line();
  WaitForKey(console);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return RunWithArguments(argc, argv);
  return RunGuarded(RunStages);
}
