// Items as the outputs name them: by input number, and by the name of their
// column where the data file is a table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "state/state.h"

// The name of used item k (from 1): its table column's name; empty for a
// plain file, whose items have no names.
std::string ItemName(const AnalysisState& st, size_t k);

// "item 3 (Explain)" for a table, "item 3" for a plain file.
std::string ItemShown(const AnalysisState& st, size_t k);

// A row of the names of the items in input order, each shortened to
// `width` - 1 characters and right-aligned in `width` columns, after `lead`.
std::string NameRow(const AnalysisState& st, std::string_view lead, int width);

// A table's items with their columns and whole names, under "Items in the
// scale:", one line each.
std::string ItemTableLines(const AnalysisState& st);

// A name in at most `width` characters: as it is when it fits, else its
// first width - 1 characters and "~".
std::string ShortName(std::string_view name, size_t width);

// `text` followed by blanks to `width` characters (of UTF-8), where it is shorter.
std::string PadCharacters(std::string text, size_t width);

// Items as a list: " 2 4 7" for a plain file, " 2 Explain, 4 Trust" for a table.
std::string NumbersAndNames(const AnalysisState& st, const std::vector<int32_t>& items);
