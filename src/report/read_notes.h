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

// The listing of the objects' codes under "Object numbers", as far as the
// reader came, ended by an empty line once every object is read.
std::string ObjectCodeLines(const ReadNotes& notes);

// The warnings' lines on codes whose lines are not consecutive.
std::string RepeatedCodeWarnings(const ReadNotes& notes);

// Shows the listing on `console` with the notes on repeated codes on
// `warnings` after its last code, as the reading leaves them.
void ShowObjectCodes(const ReadNotes& notes, TextOut& console, TextOut& warnings);
