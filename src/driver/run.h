// How a run ends: normally, by an orderly stop, or by an input or output error.
#pragma once

#include "console/console.h"
#include "state/state.h"

// Runs `stages` on the process's console and ends the run: an orderly stop
// shows its lines, waits for a key and closes the files (status 0); an input
// or output error is reported on standard error (status 1 or 2). Returns the
// exit status.
int RunGuarded(void (*stages)(AnalysisState&, Console&));

// Handles the command-line arguments of a run that has any; returns the exit status.
int RunWithArguments(int argc, char** argv);
