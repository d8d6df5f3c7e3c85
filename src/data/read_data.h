// The data file reader: subjects grouped into objects, accumulated and pooled.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "state/state.h"

// Reads the open data file `file` to its end, closes it, leaves the counts, the
// per-object tables and the notes for the report, the console and the
// warnings (readNotes) in `st`: the notes as far as the reading has come, also
// when it stops early; returns the pooled estimates of the raw scores.
PooledEstimates ReadData(AnalysisState& st, InputFile& file);

// The number of responses on the first data line of `file`, as ReadData will
// count them, without checking the entries: 0 when the file holds no data or
// only a code on its first line. Consumes nothing: the file is afterwards read
// from its start.
int32_t CountFirstLineItems(InputFile& file);

// The first line of `file` without its line end, at most `limit` bytes of
// it. Consumes nothing.
std::string PeekFirstLine(InputFile& file, size_t limit = 4096);

// Codes that began more than one object, in order of first appearance, each
// with the number of objects it began.
std::vector<std::pair<int32_t, int32_t>> RepeatedCodes(std::span<const int32_t> codes);
