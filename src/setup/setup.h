// The set-up dialogue: data file, item selection, cut-off points, scale order.
#pragma once

#include "console/console.h"
#include "state/state.h"

// Opens the data file dataFileName; a stop, which leaves any earlier report
// as it was, when it is named like the report.
void OpenDataFile(RunFiles& files);

// Runs the whole dialogue: opens the data file of `files` under the name typed
// and records the answers in `answers`, which `st` reads, and how far it has
// come in answers.answered, also when it stops early; the numbers of items
// go to `st`.
void SetUpRun(SetUpAnswers& answers, AnalysisState& st, RunFiles& files, Console& console);
