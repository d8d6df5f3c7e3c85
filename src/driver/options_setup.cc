// The set-up of a command-line run: the options give the answers that the
// dialogue would ask for, checked against the data file's first line before
// any output file is created.
#include "driver/options_setup.h"

#include <algorithm>
#include <string>
#include <vector>

#include "data/read_data.h"
#include "data/read_table.h"
#include "scaling/order_items.h"
#include "setup/setup.h"
#include "state/integer.h"
#include "state/run_end.h"

namespace {

[[noreturn]] void Refuse(const ListOption& option, const std::string& why) {
  throw UsageError{option.shown + ": " + why};
}

// A list with one number per used item.
void CheckLength(const ListOption& list, int32_t nItems, const char* what) {
  const auto n = static_cast<int32_t>(list.numbers.size());
  if (n != nItems) {
    Refuse(list, std::to_string(n) + " " + what + " for " + std::to_string(nItems) + " items");
  }
}

// The items: all of them, or the dialogue's subset path with the listed positions.
void ChooseItems(AnalysisState& st, const CommandLine& cl) {
  st.useItem.fill(false);
  st.useAllItems = !cl.items.given;
  st.itemCountGiven = cl.items.given;
  st.nItemsGiven = st.nItemsInFile;
  if (st.useAllItems) {
    st.useItem.fill(true);
    st.nItems = st.nItemsInFile;
    return;
  }
  st.nItems = 0;
  for (const Range r : cl.items.ranges) {
    if (r.to > st.nItemsInFile) {
      const int32_t beyond = std::max(r.from, st.nItemsInFile + 1);
      Refuse(cl.items, "position " + std::to_string(beyond) + " is beyond the " +
                           std::to_string(st.nItemsInFile) + " items of the data file");
    }
    for (int32_t p = r.from; p <= r.to; ++p) st.useItem[static_cast<size_t>(p)] = true;
    st.nItems += r.to - r.from + 1;
  }
}

void ChooseCutOffs(AnalysisState& st, const CommandLine& cl) {
  if (st.polytomous) return;
  st.sameCutOff = cl.cutOffGiven;
  if (st.sameCutOff) {
    st.cutOff.fill(cl.cutOff);
    return;
  }
  CheckLength(cl.cutOffs, st.nItems, "cut-off points");
  st.itemCountGiven = true;  // the dialogue asks for the count here
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k)
    st.cutOff[k] = cl.cutOffs.numbers[k - 1];
}

void ChooseScaleOrder(AnalysisState& st, const CommandLine& cl) {
  st.orderOption = cl.orderOption;
  if (st.orderOption != 3) return;
  CheckLength(cl.order, st.nItems, "scale positions");
  st.itemCountGiven = true;
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k)
    st.scaleRank[k] = cl.order.numbers[k - 1];
  if (!IsPermutation(st.scaleRank, st.nItems)) {
    Refuse(cl.order,
           "the scale positions must be 1 to " + std::to_string(st.nItems) + ", each once");
  }
}

// The column of a table whose name is `name`; -1 when there is none, and a
// usage error, naming `shown`, when two columns have that name.
int32_t ColumnNamed(const AnalysisState& st, const std::string& name, const std::string& shown) {
  int32_t found = -1;
  for (size_t c = 0; c < st.columnNames.size(); ++c) {
    if (st.columnNames[c] != name) continue;
    if (found >= 0)
      throw UsageError{shown + ": two columns of the header are named " + ShownText(name)};
    found = static_cast<int32_t>(c);
  }
  return found;
}

// The column of the item at position p (from 1) among a table's item columns.
int32_t ItemPositionColumn(const AnalysisState& st, int32_t p) {
  return p <= st.objectColumn ? p - 1 : p;
}

// The columns of a --items entry: a position, a range of positions, or a name.
std::vector<int32_t> EntryColumns(const AnalysisState& st, const CommandLine& cl,
                                  const std::string& entry) {
  const auto positions = [&](int32_t from, int32_t to) {
    std::vector<int32_t> columns;
    for (int32_t p = from; p <= to; ++p) {
      if (p < 1 || p > st.nItemsInFile) {
        Refuse(cl.items, "position " + std::to_string(p) + " is not one of the " +
                             std::to_string(st.nItemsInFile) + " item columns");
      }
      columns.push_back(ItemPositionColumn(st, p));
    }
    return columns;
  };
  if (const auto p = ParseInteger(entry)) return positions(*p, *p);
  const size_t dash = entry.find('-', 1);
  if (dash != std::string::npos) {
    const auto from = ParseInteger(std::string_view(entry).substr(0, dash));
    const auto to = ParseInteger(std::string_view(entry).substr(dash + 1));
    if (from && to && *from <= *to && int64_t{*to} - *from <= kmax) return positions(*from, *to);
  }
  const int32_t c = ColumnNamed(st, entry, cl.items.shown);
  if (c < 0) Refuse(cl.items, "no column of the header is named " + ShownText(entry));
  if (c == st.objectColumn) Refuse(cl.items, ShownText(entry) + " is the object column");
  return {c};
}

// The columns of a table's items: those --items names, in its order, or all
// columns but the object column.
std::vector<int32_t> ItemColumns(const AnalysisState& st, const CommandLine& cl) {
  std::vector<int32_t> columns;
  if (!cl.items.given) {
    for (int32_t c = 0; c < static_cast<int32_t>(st.columnNames.size()); ++c) {
      if (c != st.objectColumn) columns.push_back(c);
    }
    return columns;
  }
  for (const std::string& entry : cl.itemEntries) {
    for (const int32_t c : EntryColumns(st, cl, entry)) {
      if (std::find(columns.begin(), columns.end(), c) != columns.end()) {
        Refuse(cl.items, ShownText(st.columnNames[static_cast<size_t>(c)]) + " is given twice");
      }
      columns.push_back(c);
    }
  }
  if (columns.size() < 2) Refuse(cl.items, "at least two items are needed");
  return columns;
}

// The used columns of a table have names, each its own.
void CheckUsedNames(const AnalysisState& st, const std::vector<int32_t>& used) {
  for (size_t u = 0; u < used.size(); ++u) {
    const std::string& name = st.columnNames[static_cast<size_t>(used[u])];
    if (name.empty()) {
      ThrowInputError("data file " + ShownText(st.dataFileName) + ", line 1, column " +
                      std::to_string(used[u] + 1) + ": the used column has no name");
    }
    for (size_t v = 0; v < u; ++v) {
      if (st.columnNames[static_cast<size_t>(used[v])] == name) {
        throw UsageError{"two used columns of the header of " + ShownText(st.dataFileName) +
                         " are named " + ShownText(name)};
      }
    }
  }
}

// A table's object column and items, from the header and the options.
void ChooseColumns(AnalysisState& st, const CommandLine& cl) {
  st.objectColumn = 0;
  if (!cl.objectColumn.empty()) {
    st.objectColumn = ColumnNamed(st, cl.objectColumn, cl.objectShown);
    if (st.objectColumn < 0) {
      throw UsageError{cl.objectShown + ": no column of the header is named " +
                       ShownText(cl.objectColumn)};
    }
  }
  st.nItemsInFile = static_cast<int32_t>(st.columnNames.size()) - 1;
  if (st.nItemsInFile == 0) {
    ThrowInputError("data file " + ShownText(st.dataFileName) +
                    ", line 1: the header names no column besides the object column");
  }
  const std::vector<int32_t> columns = ItemColumns(st, cl);
  if (columns.size() > static_cast<size_t>(kmax)) {
    throw OrderlyStop{"Too many items.\n" + LimitLine("kmax", kmax)};
  }
  std::vector<int32_t> used = columns;
  used.push_back(st.objectColumn);
  CheckUsedNames(st, used);
  st.useAllItems = !cl.items.given;
  st.useItem.fill(false);
  st.itemCountGiven = false;
  st.nItems = static_cast<int32_t>(columns.size());
  for (size_t k = 1; k <= columns.size(); ++k) st.itemColumn[k] = columns[k - 1];
}

}  // namespace

void OpenDataFile(AnalysisState& st, const CommandLine& cl) {
  st.dataFileName = cl.dataFileName;
  st.reportFileName = cl.reportFileName;
  st.dataFormat = cl.format;
  st.separator = cl.separator;
  st.missingCodes = cl.missing.numbers;
  OpenDataFile(st);
  if (ReadsTable(st)) {
    ReadHeader(st);
  } else {
    st.nItemsInFile = CountFirstLineItems(st.dataFile);
  }
}

void SetUpFromOptions(AnalysisState& st, const CommandLine& cl) {
  st.limitTables = false;
  st.polytomous = cl.polytomous;
  st.weighting = cl.weighting;
  st.keepScores = cl.fit;
  if (ReadsTable(st)) {
    ChooseColumns(st, cl);
    ChooseCutOffs(st, cl);
    ChooseScaleOrder(st, cl);
    return;
  }
  if (st.nItemsInFile > kmax) throw OrderlyStop{"Too many items.\n" + LimitLine("kmax", kmax)};
  if (st.nItemsInFile == 0) {
    // No data line with responses: the reader reports what is wrong.
    st.useAllItems = true;
    st.useItem.fill(true);
    st.sameCutOff = true;
    st.orderOption = cl.orderOption == 3 ? 2 : cl.orderOption;
    return;
  }
  ChooseItems(st, cl);
  ChooseCutOffs(st, cl);
  ChooseScaleOrder(st, cl);
}
