// The report file: its name, its creation and its header.
#pragma once

#include <string>

#include "console/console.h"
#include "state/state.h"

// A reading of the clock.
struct DateTime {
  int day = 1, month = 1, year = 1970;
  int hours = 0, minutes = 0, seconds = 0;
};

DateTime CurrentDateTime();

// The 21 header lines of a report called `name`, analysed at `when`.
std::string ReportHeader(const std::string& name, const DateTime& when);

// Asks for the report name, creates the report and writes its header.
void OpenReport(RunFiles& files, Console& console);

// Creates the report named reportFileName and writes its header.
void CreateReport(RunFiles& files);
