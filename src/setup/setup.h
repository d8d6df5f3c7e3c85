// The set-up dialogue: data file, item selection, cut-off points, scale order.
#pragma once

#include <string>

#include "console/console.h"
#include "state/state.h"

// Opens the data file dataFileName; a stop, which leaves any earlier report
// as it was, when it is named like the report, `reportFileName`.
void OpenDataFile(AnalysisState& st, const std::string& reportFileName);

// Runs the whole dialogue: opens the data file and records the answers in `st`,
// and how far it has come in st.answered, also when it stops early.
// The report is named `reportFileName`.
void SetUpRun(AnalysisState& st, const std::string& reportFileName, Console& console);
