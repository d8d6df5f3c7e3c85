// How a run ends: normally, by an orderly stop, or by an input or output error.
#include "driver/run.h"

#include <csignal>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/prompts.h"
#include "state/run_end.h"

namespace {

// An interrupted run leaves the terminal and any earlier report as they were.
void OnSignal(int signal) {
  RestoreTerminal();
  RemovePendingOutputs();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void InstallSignalHandlers() {
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(s, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);  // a closed console is a failed write, not a silent death
}

// Closes both files; the report keeps what was written unless told otherwise.
void CloseFiles(AnalysisState& st, bool keepReport) {
  st.dataFile.Close();
  if (keepReport) {
    st.report.Commit();
  } else {
    st.report.Discard();
  }
}

constexpr const char* kUsage = "usage: nescal [--help | --version]";

constexpr const char* kHelp =
    "nescal: two-level cumulative (Mokken) scale analysis.\n"
    "\n"
    "Subjects (level 1) answer the same items about one object (level 2). nescal\n"
    "dichotomises the responses, computes within- and between-subject scalability\n"
    "coefficients of item pairs, items and the scale, their ratios, a variance\n"
    "decomposition with a reliability table, and empirical Bayes object scores,\n"
    "and writes them to a plain-text report.\n"
    "\n"
    "Data file: one line per subject: the object's code, then one integer response\n"
    "per item, separated by blanks; the lines of one object consecutive. At most\n"
    "%d items, %d objects and %d subjects per object.\n"
    "\n"
    "Run without arguments, nescal asks its questions at the terminal. With standard\n"
    "input not a terminal it reads the answers from it, one per line:\n"
    "  nescal < answers.txt\n"
    "\n"
    "Options:\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

int RunGuarded(void (*stages)(AnalysisState&, Console&)) {
  InstallSignalHandlers();
  Console& console = StandardConsole();
  static AnalysisState st;  // large fixed tables: kept off the stack
  int status = kExitNormal;
  try {
    try {
      stages(st, console);
    } catch (const OrderlyStop& stop) {
      console.Write(stop.lines);
      WaitForKey(console);
      CloseFiles(st, stop.keepReport);
    }
    console.Flush();
  } catch (const RunError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "nescal: %s\n", error.message.c_str());
    status = error.status;
    try {
      CloseFiles(st, true);
    } catch (const RunError&) {
      // The run has failed already; its first error is the one reported.
    }
  }
  RestoreTerminal();
  return status;
}

int RunWithArguments(int argc, char** argv) {
  const std::string arg = argv[1];
  if (argc == 2 && arg == "--help") {
    std::printf(kHelp, kmax, imax, jmax);
  } else if (argc == 2 && arg == "--version") {
    std::printf("nescal %s\n", NESCAL_VERSION);
  } else {
    std::fprintf(stderr, "%s\n", kUsage);
    return kExitOutputError;
  }
  return std::fflush(stdout) == 0 ? kExitNormal : kExitOutputError;
}
