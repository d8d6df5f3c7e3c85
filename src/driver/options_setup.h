// The set-up of a command-line run, from its options instead of the dialogue.
#pragma once

#include "driver/options.h"
#include "state/state.h"

// Records the file names in `files`, refuses a data file named like the report (an
// orderly stop), opens the data file and counts the items of its first line.
void OpenDataFile(SetUpAnswers& answers, AnalysisState& st, RunFiles& files, const CommandLine& cl);

// Fills the set-up answers `answers`, which `st` reads, from the options, as the dialogue would for
// the same answers; a usage error when a list does not fit the data file's
// items, an orderly stop for more than kmax items. Lifts the limits on
// objects and subjects.
void SetUpFromOptions(SetUpAnswers& answers, AnalysisState& st, const CommandLine& cl);
