// How a run ends: normally, by an orderly stop, or by an input or output error.
#pragma once

#include "console/console.h"
#include "driver/options.h"
#include "driver/outputs.h"
#include "state/state.h"

// The stages of a dialogue: the set-up writes the answers, which the state
// reads.
using DialogueRun = void (*)(SetUpAnswers&, AnalysisState&, RunFiles&, Console&);

// Runs `stages` on the process's console and ends the run: an orderly stop
// shows its lines, waits for a key and closes the files (status 0); an input
// or output error is reported on standard error (status 1 or 2). Returns the
// exit status.
int RunDialogue(DialogueRun stages);

// The stages of a command-line run, the same way.
using CommandLineRun = void (*)(SetUpAnswers&, AnalysisState&, const CommandLine&, RunFiles&,
                                RunOutputs&);

// Reads the arguments and answers --help and --version, or runs `stages`
// with the options: a usage error gives status 2, an orderly stop status 3,
// an input or output error status 1 or 2, and any of them leaves no output
// file. Returns the exit status.
int RunCommandLine(int argc, char** argv, CommandLineRun stages);
