// Fuzz target: the command line, read by the option parser and turned into
// the set-up of a run against a small data file of four items.
//
// The input is the argument vector: its arguments separated by NUL bytes,
// after the program's name and before the data file's name, which is always
// last (an option that takes it as its value leaves the run without a data
// file, or an argument of the input as the data file). A usage error is a
// normal end, and so are the orderly stop for a report named like the data
// file and a data file of another name that cannot be opened; anything else
// aborts: a crash, a sanitizer report, a message of more than one line,
// --help or --version accepted beside other arguments, any other input or
// output error, or a set-up that does not do what the options say.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver/options.h"
#include "driver/options_setup.h"
#include "fuzz_checks.h"
#include "scaling/order_items.h"
#include "state/run_end.h"
#include "state/state.h"

namespace {

constexpr const char* kDataName = "d.in";
constexpr int32_t kItemsInFile = 4;
constexpr size_t kMaxArguments = 64;

// The set-up against the options that made it.
void CheckSetUp(const AnalysisState& st, const CommandLine& cl) {
  Check(st.nItemsInFile == kItemsInFile, "the items of the data file miscounted");
  Check(st.nItems >= 2 && st.nItems <= kItemsInFile, "nItems out of range");
  int32_t used = 0;
  for (size_t p = 1; p <= static_cast<size_t>(kItemsInFile); ++p)
    used += st.setUp.useItem[p] ? 1 : 0;
  Check(used == st.nItems, "useItem differs from nItems");
  Check(cl.items.given || st.nItems == kItemsInFile, "not every item used without --items");
  Check(st.setUp.polytomous == cl.polytomous, "the kind of item differs from the options");
  Check(st.setUp.weighting == cl.weighting, "the weighting differs from its option");
  if (cl.polytomous) {
    Check(st.setUp.orderOption == 2, "a polytomous run not in popularity order");
    return;
  }
  if (cl.cutOffs.given) {
    Check(cl.cutOffs.numbers.size() == static_cast<size_t>(st.nItems), "cut-off points miscounted");
    for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k)
      Check(st.setUp.cutOff[k] == cl.cutOffs.numbers[k - 1],
            "a cut-off point differs from its option");
  } else {
    Check(st.setUp.sameCutOff && st.setUp.cutOff[1] == cl.cutOff, "the one cut-off point differs");
  }
  Check(st.setUp.orderOption == cl.orderOption, "the scale order option differs");
  if (st.setUp.orderOption == 3)
    Check(IsPermutation(st.setUp.typedRank, st.nItems), "a typed order accepted");
}

// The folder of the data file, removed with it when the fuzzer ends.
std::string folder;

void RemoveFolder() {
  unlink((folder + "/" + kDataName).c_str());
  rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A folder of its own holding the data file, and the current folder: file
  // names in the options are looked up there, and nothing is written.
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                     "/nescal-fuzz-command-line-XXXXXX";
  Check(mkdtemp(name.data()) != nullptr && chdir(name.c_str()) == 0, "no folder for the data file");
  folder = name;
  Check(std::atexit(RemoveFolder) == 0, "no removal of the folder at exit");
  FILE* data = std::fopen(kDataName, "w");
  Check(data != nullptr, "the data file cannot be written");
  std::fputs("1 1 0 2 3\n1 0 0 1 3\n2 1 1 2 0\n2 0 1 0 1\n3 1 1 1 1\n", data);
  std::fclose(data);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  std::vector<std::string> arguments = {"nescal"};
  for (size_t start = 0; start <= input.size() && arguments.size() <= kMaxArguments;) {
    const size_t end = std::min(input.find('\0', start), input.size());
    arguments.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  arguments.emplace_back(kDataName);
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Large fixed tables: kept off the stack.
  static SetUpAnswers answers;
  static AnalysisState st(answers);
  RunFiles files;
  CommandLine cl;
  try {
    const Request request = ParseCommandLine(static_cast<int>(arguments.size()), argv.data(), cl);
    Check(request == Request::kAnalysis, "--help or --version beside the data file");
    OpenDataFile(answers, st, files, cl);
    SetUpFromOptions(answers, st, cl);
    CheckSetUp(st, cl);
  } catch (const UsageError& error) {
    Check(!error.message.empty() && error.message.find('\n') == std::string::npos,
          "a usage error not of one line");
  } catch (const OrderlyStop& stop) {
    Check(stop.lines.rfind("The data file and the output file must be different", 0) == 0,
          "an orderly stop other than a report named like the data file");
  } catch (const RunError& error) {
    // Only a data file other than ours, named where our name was taken as a
    // value, may be missing; ours is no table, so reading it as one fails.
    std::fprintf(stderr, "%s\n", error.message.c_str());
    Check(error.status == kExitInputError &&
              (cl.dataFileName != kDataName || cl.format != DataFormat::kPlain),
          "an input or output error");
    Check(error.message.find('\n') == std::string::npos, "an input error not of one line");
  }
  files.dataFile.Close();
  return 0;
}
