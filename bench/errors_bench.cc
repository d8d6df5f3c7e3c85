// The standard errors on the largest data set the limits allow (imax objects
// of jmax subjects, kmax items), next to the data stage that precedes them.
//
//   ReadAndOrder:   ReadData and OrderItems on a fresh analysis state, the
//                   console on /dev/null;
//   StandardErrors: ComputeStandardErrors on the state they leave.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "bench_data.h"
#include "console/console.h"
#include "data/read_data.h"
#include "report/read_notes.h"
#include "scaling/order_items.h"
#include "scaling/standard_errors.h"
#include "simulation.h"
#include "state/state.h"

namespace {

std::string dataPath;  // the simulated data file

bool WriteDataFile() {
  dataPath = WriteTemporaryFile(SimulateDataSet(LargestDataSet()));
  return !dataPath.empty();
}

// A read and ordered analysis, with what the ordering hands on.
struct Ordered {
  std::unique_ptr<SetUpAnswers> answers;  // that `st` reads
  std::unique_ptr<AnalysisState> st;
  ItemOrdering ordering;
};

Ordered ReadAndOrder(Console& console) {
  auto answers = std::make_unique<SetUpAnswers>();
  auto st = std::make_unique<AnalysisState>(*answers);
  AnswerForBenchmarks(*answers);
  InputFile file;
  file.Open(dataPath);
  ReadData(*st, file);
  ShowObjectCodes(st->readNotes, console, console);
  ItemOrdering ordering = OrderItems(*st);
  return {std::move(answers), std::move(st), std::move(ordering)};
}

void ReadAndOrderStage(benchmark::State& state) {
  FILE* null = std::fopen("/dev/null", "w");
  Console console(null, null, false, false);
  for (auto _ : state) benchmark::DoNotOptimize(ReadAndOrder(console));
  std::fclose(null);
}

void StandardErrorsStage(benchmark::State& state) {
  FILE* null = std::fopen("/dev/null", "w");
  Console console(null, null, false, false);
  const Ordered run = ReadAndOrder(console);
  const AnalysisState& st = *run.st;
  std::fclose(null);
  auto se = std::make_unique<StandardErrors>();
  for (auto _ : state) {
    *se = ComputeStandardErrors(st, run.ordering.scale, run.ordering.coefficients, {});
    benchmark::DoNotOptimize(se->within.scale.se);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * st.nObjects);
}

BENCHMARK(ReadAndOrderStage)->Name("ReadAndOrder")->Unit(benchmark::kMillisecond);
BENCHMARK(StandardErrorsStage)->Name("StandardErrors")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!WriteDataFile()) {
    std::perror("nescal_errors_bench: cannot write the data file");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(dataPath.c_str());
  return 0;
}
