// A test-only stand-in for `nescal --figure=FILE`: a command-line run of the
// program's own stages that also writes the figure, for the figure's whole-run
// test while the program itself has no such option. Every other argument is
// the program's.
#include <cstring>
#include <string>
#include <vector>

#include "data/read_data.h"
#include "driver/options.h"
#include "driver/options_setup.h"
#include "driver/outputs.h"
#include "driver/run.h"
#include "report/figure.h"
#include "report/report_scale.h"
#include "report/report_scores.h"
#include "scaling/order_items.h"
#include "scaling/standard_errors.h"
#include "state/files.h"

namespace {

std::string figureName;  // from --figure=FILE; empty: no figure

void Stages(AnalysisState& st, const CommandLine& cl, RunOutputs& out) {
  OpenDataFile(st, cl);
  SetUpFromOptions(st, cl);
  CreateOutputs(st, cl, out);
  ReadData(st, out.none, out.warnings);
  OrderItems(st);
  ReportScale(st, st.report, out.console);
  if (cl.scores) ReportScores(st, st.report);
  const auto errors = StandardErrorsAskedFor(st, cl);
  ReportErrors(st, cl, errors);
  WriteResults(st, cl, errors, out);
  OutputFile figure;
  if (!figureName.empty()) {
    figure.Create(figureName);
    const StandardErrors se = ComputeStandardErrors(st, cl.errors);
    figure.Write(FigureSvg(FigureOfAnalysis(st, se, cl.dataFileName)));
    figure.Finish();
  }
  PublishOutputs(st, cl, out);
  figure.Publish();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--figure=", 9) == 0) {
      figureName = argv[i] + 9;
    } else {
      args.push_back(argv[i]);
    }
  }
  args.push_back(nullptr);
  return RunCommandLine(static_cast<int>(args.size()) - 1, args.data(), Stages);
}
