// The data stage on the largest file the limits allow: 500 objects of 200
// subjects each, 20 items (100,000 lines).
//
//   BareLoop: the bare read-and-convert loop of read_and_convert.h on the file,
//             the floor for any reader of it;
//   ReadData: the whole data stage: ReadData on a fresh analysis state, all
//             items used, one cut-off point, console on /dev/null.
//             Its counter vs_bare_loop is its time over BareLoop's median.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_data.h"
#include "console/console.h"
#include "data/read_data.h"
#include "read_and_convert.h"
#include "report/read_notes.h"
#include "simulation.h"
#include "state/run_end.h"
#include "state/state.h"

namespace {

std::string dataPath;             // the generated file
size_t dataBytes = 0;             // its size
int64_t dataEntries = 0;          // its entries: codes and responses
std::vector<double> bareSeconds;  // the bare loop's time per pass, every repetition

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

bool WriteDataFile() {
  const SimulationOptions opt = LargestDataSet();
  const std::string text = SimulateDataSet(opt);
  dataPath = WriteTemporaryFile(text);
  dataBytes = text.size();
  dataEntries = int64_t{opt.objects} * opt.maxSubjects * (opt.items + 1);
  return !dataPath.empty();
}

// Peak resident memory of this process so far, in MiB.
double PeakMemoryMiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BareLoop(benchmark::State& state) {
  Clock::duration spent{};
  for (auto _ : state) {
    const auto start = Clock::now();
    FILE* file = std::fopen(dataPath.c_str(), "rb");
    if (file == nullptr) {
      state.SkipWithError("cannot open the data file");
      break;
    }
    const EntryTotals totals = ReadAndConvert(file);
    std::fclose(file);
    spent += Clock::now() - start;
    benchmark::DoNotOptimize(totals.sum);
    if (totals.count != dataEntries) {
      state.SkipWithError("wrong number of entries");
      break;
    }
  }
  if (state.iterations() > 0) {
    bareSeconds.push_back(Seconds(spent) / static_cast<double>(state.iterations()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(dataBytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * dataEntries);
}

void ReadDataStage(benchmark::State& state) {
  FILE* null = std::fopen("/dev/null", "w");
  if (null == nullptr) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  Console console(null, null, false, false);
  Clock::duration spent{};
  for (auto _ : state) {
    state.PauseTiming();
    auto answers = std::make_unique<SetUpAnswers>();
    auto st = std::make_unique<AnalysisState>(*answers);
    AnswerForBenchmarks(*answers);
    InputFile file;
    file.Open(dataPath);
    state.ResumeTiming();

    const auto start = Clock::now();
    try {
      ReadData(*st, file);
      ShowObjectCodes(st->readNotes, console, console);
    } catch (const OrderlyStop& stop) {
      state.SkipWithError(("orderly stop: " + stop.lines).c_str());
      break;
    } catch (const RunError& error) {
      state.SkipWithError(error.message.c_str());
      break;
    }

    spent += Clock::now() - start;
    state.PauseTiming();
    const bool complete = st->nObjects == imax && st->nSubjectsTotal == imax * jmax &&
                          st->nItems == kmax && !file.IsOpen();
    state.ResumeTiming();
    if (!complete) {
      state.SkipWithError("the data stage did not read the whole file");
      break;
    }
  }
  std::fclose(null);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(dataBytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * dataEntries);
  state.counters["peak_MiB"] = PeakMemoryMiB();
  const double bare = Median(bareSeconds);
  if (bare > 0 && state.iterations() > 0) {
    state.counters["vs_bare_loop"] =
        Seconds(spent) / static_cast<double>(state.iterations()) / bare;
  }
}

BENCHMARK(BareLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadDataStage)->Name("ReadData")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!WriteDataFile()) {
    std::perror("nescal_data_bench: cannot write the data file");
    return 1;
  }
  benchmark::AddCustomContext("data file", dataPath);
  benchmark::AddCustomContext("data bytes", std::to_string(dataBytes));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(dataPath.c_str());
  return 0;
}
