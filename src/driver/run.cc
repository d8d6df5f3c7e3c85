// How a run ends: normally, by an orderly stop, or by an input or output error.
#include "driver/run.h"

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <new>
#include <string>

#include "console/console.h"
#include "console/prompts.h"
#include "driver/options.h"
#include "state/files.h"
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
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_mask = HandledSignals();  // one handler at a time
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction before {};
    if (sigismember(&HandledSignals(), s) != 1 || sigaction(s, nullptr, &before) != 0) continue;
    // A signal ignored from the start (as under nohup) stays ignored.
    if (before.sa_handler != SIG_IGN) sigaction(s, &action, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);  // a closed console is a failed write, not a silent death
  std::signal(SIGXFSZ, SIG_IGN);  // likewise a write beyond the limit on a file's size
}

// Closes both files; the report keeps what was written unless told otherwise.
void CloseFiles(RunFiles& files, bool keepReport) {
  files.dataFile.Close();
  if (keepReport) {
    files.report.Commit();
  } else {
    files.report.Discard();
  }
}

// One line on standard error for a failed run.
void ReportFailure(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "nescal: %s\n", message.c_str());
}

int ReportUsageError(const UsageError& error) {
  ReportFailure(error.message);
  std::fprintf(stderr, "%s\n", kUsageLine);
  return kExitUsageError;
}

// The lines of an orderly stop on standard error, without its empty lines.
void ReportStop(const std::string& lines) {
  std::fflush(stdout);
  size_t start = 0;
  for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end > start) std::fprintf(stderr, "%.*s\n", static_cast<int>(end - start), &lines[start]);
  }
}

int ShowText(const std::string& text) {
  try {
    TextOut out(stdout, "standard output");
    out.Write(text);
    out.Flush();
    return kExitNormal;
  } catch (const RunError& error) {
    ReportFailure(error.message);
    return error.status;
  }
}

}  // namespace

int RunDialogue(DialogueRun stages) {
  OpenClosedStandardDescriptors();  // before any file is opened
  InstallSignalHandlers();
  Console& console = StandardConsole();
  // Large fixed tables: kept off the stack.
  static SetUpAnswers answers;
  static AnalysisState st(answers);
  RunFiles files;
  int status = kExitNormal;
  try {
    try {
      stages(answers, st, files, console);
    } catch (const OrderlyStop& stop) {
      console.Write(stop.lines);
      WaitForKey(console);
      CloseFiles(files, stop.keepReport);
    }
    console.Flush();
  } catch (const RunError& error) {
    ReportFailure(error.message);
    status = error.status;
    try {
      CloseFiles(files, true);
    } catch (const RunError&) {
      // The run has failed already; its first error is the one reported.
    }
  }
  RestoreTerminal();
  return status;
}

int RunCommandLine(int argc, char** argv, CommandLineRun stages) {
  OpenClosedStandardDescriptors();  // before any file is opened
  InstallSignalHandlers();
  CommandLine cl;
  try {
    const Request request = ParseCommandLine(argc, argv, cl);
    if (request == Request::kHelp) return ShowText(HelpText());
    if (request == Request::kVersion)
      return ShowText(std::string("nescal ") + NESCAL_VERSION + "\n");
  } catch (const UsageError& error) {
    return ReportUsageError(error);
  }
  static SetUpAnswers answers;
  static AnalysisState st(answers);
  RunFiles files;
  RunOutputs out;
  // Any failure leaves no output file behind and every earlier file as it was.
  try {
    stages(answers, st, cl, files, out);
    return kExitNormal;
  } catch (const UsageError& error) {
    DiscardOutputs(files, out);
    return ReportUsageError(error);
  } catch (const OrderlyStop& stop) {
    DiscardOutputs(files, out);
    ReportStop(stop.lines);
    return kExitStop;
  } catch (const RunError& error) {
    DiscardOutputs(files, out);
    ReportFailure(error.message);
    return error.status;
  } catch (const std::bad_alloc&) {
    // Without table limits a data file can outgrow the memory at hand: its
    // objects, or what is computed from them.
    DiscardOutputs(files, out);
    // Once the data file is read to its end and closed, the objects are held.
    const char* what = MemoryNeededFor();
    if (what == nullptr && !files.dataFile.IsOpen() && st.nObjects > 0) what = "the report";
    ReportFailure(
        "data file " + ShownText(files.dataFileName) + ": not enough memory " +
        (what == nullptr ? std::string("to hold its objects") : "for " + std::string(what)));
    return kExitInputError;
  }
}
