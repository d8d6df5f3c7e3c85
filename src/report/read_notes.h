// What the data reader found, as the report and the warnings show it.
#pragma once

#include <string>

#include "state/state.h"

// The report's lines: the items of the data file and of the scale, and the
// subjects left out for a missing answer; each where the reader found it.
std::string ReadNoteLines(const ReadNotes& notes);

// The warnings' lines on the subjects left out: for a missing answer on a
// used item, and for a table's object code of blanks only.
std::string LeftOutWarnings(const ReadNotes& notes);

// Writes both.
void ReportReadNotes(const ReadNotes& notes, TextOut& report, TextOut& warnings);
