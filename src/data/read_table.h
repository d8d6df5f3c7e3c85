// Data files kept as tables (csv, tsv): a header line of column names, then
// one line per subject holding its object's code and its answers, the lines
// in any order, answers possibly missing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/state.h"

// Whether `response` is one of the codes of a missing answer.
inline bool IsMissing(int32_t response, std::span<const int32_t> codes) {
  return std::find(codes.begin(), codes.end(), response) != codes.end();
}

// Whether a table's header begins with an empty name: an export with row
// names, whose first column is neither the object column nor an item.
inline bool HasRowNames(const AnalysisState& st) {
  return st.setUp.columnNames.size() > 1 && st.setUp.columnNames[0].empty();
}

// A score field of a table: an optional sign and decimal digits, blanks
// around them allowed, in the signed 32-bit range. nullopt for anything else.
std::optional<int32_t> ParseScore(std::string_view field);

// Whether a score field marks a missing answer by itself: empty (or blank),
// "NA" or ".".
bool IsMissingField(std::string_view field);

// A table's header: its column names in file order, and the number of the
// line after it.
struct TableHeader {
  std::vector<std::string> columnNames;
  int64_t firstDataLine = 2;
};

// Reads the header line of the open data file (blanks around each name
// dropped), skipping a UTF-8 byte order mark, and leaves the file at the
// next line; the set-up keeps what it found.
TableHeader ReadHeader(const AnalysisState& st, InputFile& file);

// Reads the lines after the header to the end of the file and closes it. An
// object is identified by its code, the object column's text exactly, and the
// objects keep the order of their first line; each object's subjects keep
// their file order and are accumulated once every line has been read. A
// subject with a missing answer on a used item is left out, and so is one
// whose code is blanks only, a missing code: it belongs to no object. An
// object left without subjects is no object. Notes the counts of items for
// the report (readNotes). Returns the number of subjects left out for their code
// (nSubjectsLeftOut counts them too).
int32_t ReadTable(AnalysisState& st, InputFile& file);
