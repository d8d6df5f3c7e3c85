// The set-up of a command-line run: the options give the answers that the
// dialogue would ask for, checked against the data file's first line before
// any output file is created.
#include "driver/options_setup.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/read_data.h"
#include "data/read_table.h"
#include "scaling/order_items.h"
#include "setup/setup.h"
#include "state/integer.h"
#include "state/memory.h"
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

// Room in the run's tables for `items` items, once the memory they need is
// known to be at hand.
void MakeRoomForItems(SetUpAnswers& a, AnalysisState& st, const CommandLine& cl, int32_t items) {
  PairTableUse use;
  use.polytomous = cl.polytomous;
  use.analyses = cl.se || cl.select || !cl.figureFileName.empty();
  use.json = !cl.jsonFileName.empty();
  use.fit = cl.fit;
  CheckItemMemory(items, use);
  MakeItemRoom(a, st, items);
}

// The items: all of them, or the dialogue's subset path with the listed positions.
void ChooseItems(SetUpAnswers& a, AnalysisState& st, const CommandLine& cl) {
  a.useItem.Resize(st.nItemsInFile);
  a.useItem.fill(false);
  a.useAllItems = !cl.items.given;
  a.itemCountGiven = cl.items.given;
  a.nItemsGiven = st.nItemsInFile;
  if (a.useAllItems) {
    a.useItem.fill(true);
    st.nItems = st.nItemsInFile;
    MakeRoomForItems(a, st, cl, st.nItems);
    return;
  }
  st.nItems = 0;
  for (const Range r : cl.items.ranges) {
    if (r.to > st.nItemsInFile) {
      const int32_t beyond = std::max(r.from, st.nItemsInFile + 1);
      Refuse(cl.items, "position " + std::to_string(beyond) + " is beyond the " +
                           std::to_string(st.nItemsInFile) + " items of the data file");
    }
    for (int32_t p = r.from; p <= r.to; ++p) a.useItem[static_cast<size_t>(p)] = true;
    st.nItems += r.to - r.from + 1;
  }
  MakeRoomForItems(a, st, cl, st.nItems);
}

void ChooseCutOffs(SetUpAnswers& a, AnalysisState& st, const CommandLine& cl) {
  if (a.polytomous) return;
  a.sameCutOff = cl.cutOffGiven;
  if (a.sameCutOff) {
    a.cutOff.fill(cl.cutOff);
    return;
  }
  CheckLength(cl.cutOffs, st.nItems, "cut-off points");
  a.itemCountGiven = true;  // the dialogue asks for the count here
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k)
    a.cutOff[k] = cl.cutOffs.numbers[k - 1];
}

void ChooseScaleOrder(SetUpAnswers& a, AnalysisState& st, const CommandLine& cl) {
  a.orderOption = cl.orderOption;
  if (a.orderOption != 3) return;
  CheckLength(cl.order, st.nItems, "scale positions");
  a.itemCountGiven = true;
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k)
    a.typedRank[k] = cl.order.numbers[k - 1];
  if (!IsPermutation(a.typedRank, st.nItems)) {
    Refuse(cl.order,
           "the scale positions must be 1 to " + std::to_string(st.nItems) + ", each once");
  }
}

// The column of a table whose name is `name`; -1 when there is none, and a
// usage error, naming `shown`, when two columns have that name.
int32_t ColumnNamed(const SetUpAnswers& a, const std::string& name, const std::string& shown) {
  int32_t found = -1;
  for (size_t c = 0; c < a.columnNames.size(); ++c) {
    if (a.columnNames[c] != name) continue;
    if (found >= 0)
      throw UsageError{shown + ": two columns of the header are named " + ShownText(name)};
    found = static_cast<int32_t>(c);
  }
  return found;
}

// A table's item columns: every column but the object column and the row names.
std::vector<int32_t> ItemColumnsOf(const SetUpAnswers& a, const AnalysisState& st) {
  std::vector<int32_t> columns;
  for (int32_t c = HasRowNames(st) ? 1 : 0; c < static_cast<int32_t>(a.columnNames.size()); ++c) {
    if (c != a.objectColumn) columns.push_back(c);
  }
  return columns;
}

// Names as a message lists them, shortened where there are many.
std::string NameList(const std::vector<std::string>& names) {
  constexpr size_t kShown = 8;  // names shown whole; of more, the first 6 and the last
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names.size() > kShown && i == kShown - 2) {
      list += ", ...";
      i = names.size() - 1;
    }
    list += (list.empty() ? "" : ", ") + names[i];
  }
  return list;
}

// The item columns a position may choose: "1 = Listen, 2 = Choose, ...".
std::string ItemPositionList(const SetUpAnswers& a, const AnalysisState& st) {
  std::vector<std::string> entries;
  const std::vector<int32_t> columns = ItemColumnsOf(a, st);
  for (size_t p = 0; p < columns.size(); ++p) {
    entries.push_back(std::to_string(p + 1) + " = " +
                      ShownText(a.columnNames[static_cast<size_t>(columns[p])]));
  }
  return NameList(entries);
}

// A name without case and blanks, to find the column a user meant.
std::string Folded(std::string_view name) {
  std::string folded;
  for (const char c : name) {
    if (c == ' ' || c == '\t') continue;
    folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return folded;
}

// Why `name` names no column: the header's names, and the one meant where it
// differs only by case or blanks.
std::string NotInHeader(const SetUpAnswers& a, const std::string& name) {
  std::string why = "no column of the header is named " + ShownText(name);
  std::vector<std::string> names;
  for (const std::string& column : a.columnNames) {
    if (column.empty()) continue;
    if (Folded(column) == Folded(name) && why.find("did you mean") == std::string::npos)
      why += " (did you mean " + ShownText(column) + "?)";
    names.push_back(ShownText(column));
  }
  return why + "; the header names " + NameList(names);
}

// The columns of a --items entry: a position, a range of positions, or a
// name; `itemColumns` are the columns that positions count.
std::vector<int32_t> EntryColumns(const SetUpAnswers& a, const AnalysisState& st,
                                  const CommandLine& cl, const std::vector<int32_t>& itemColumns,
                                  const std::string& entry) {
  const auto positions = [&](int32_t from, int32_t to) {
    std::vector<int32_t> columns;
    for (int32_t p = from; p <= to; ++p) {
      if (p < 1 || p > st.nItemsInFile) {
        Refuse(cl.items, "position " + std::to_string(p) + " is not one of the " +
                             std::to_string(st.nItemsInFile) +
                             " item columns: " + ItemPositionList(a, st));
      }
      columns.push_back(itemColumns[static_cast<size_t>(p - 1)]);
    }
    return columns;
  };
  if (const auto p = ParseInteger(entry)) return positions(*p, *p);
  const size_t dash = entry.find('-', 1);
  if (dash != std::string::npos) {
    const auto from = ParseInteger(std::string_view(entry).substr(0, dash));
    const auto to = ParseInteger(std::string_view(entry).substr(dash + 1));
    if (from && to && *from <= *to) return positions(*from, *to);
  }
  const int32_t c = ColumnNamed(a, entry, cl.items.shown);
  if (c < 0) Refuse(cl.items, NotInHeader(a, entry));
  if (c == a.objectColumn) Refuse(cl.items, ShownText(entry) + " is the object column");
  return {c};
}

// The columns of a table's items: those --items names, in its order, or all
// columns but the object column.
std::vector<int32_t> ItemColumns(const SetUpAnswers& a, const AnalysisState& st,
                                 const CommandLine& cl) {
  const std::vector<int32_t> itemColumns = ItemColumnsOf(a, st);
  if (!cl.items.given) return itemColumns;
  std::vector<int32_t> columns;
  std::vector<bool> given(a.columnNames.size());
  for (const std::string& entry : cl.itemEntries) {
    for (const int32_t c : EntryColumns(a, st, cl, itemColumns, entry)) {
      if (given[static_cast<size_t>(c)]) {
        Refuse(cl.items, ShownText(a.columnNames[static_cast<size_t>(c)]) + " is given twice");
      }
      given[static_cast<size_t>(c)] = true;
      columns.push_back(c);
    }
  }
  if (columns.size() < 2) Refuse(cl.items, "at least two items are needed");
  return columns;
}

// The used columns of a table have names, each its own.
void CheckUsedNames(const SetUpAnswers& a, const CommandLine& cl,
                    const std::vector<int32_t>& used) {
  for (size_t u = 0; u < used.size(); ++u) {
    const std::string& name = a.columnNames[static_cast<size_t>(used[u])];
    if (name.empty()) {
      ThrowInputError("data file " + ShownText(cl.dataFileName) + ", line 1, column " +
                      std::to_string(used[u] + 1) +
                      ": the used column has no name; choose the columns with --object and "
                      "--items");
    }
    for (size_t v = 0; v < u; ++v) {
      if (a.columnNames[static_cast<size_t>(used[v])] == name) {
        throw UsageError{"two used columns of the header of " + ShownText(cl.dataFileName) +
                         " are named " + ShownText(name)};
      }
    }
  }
}

// A table's object column and items, from the header and the options.
void ChooseColumns(SetUpAnswers& a, AnalysisState& st, const CommandLine& cl) {
  a.objectColumn = HasRowNames(st) ? 1 : 0;  // the first named column
  if (!cl.objectColumn.empty()) {
    a.objectColumn = ColumnNamed(a, cl.objectColumn, cl.objectShown);
    if (a.objectColumn < 0)
      throw UsageError{cl.objectShown + ": " + NotInHeader(a, cl.objectColumn)};
  }
  st.nItemsInFile = static_cast<int32_t>(ItemColumnsOf(a, st).size());
  if (st.nItemsInFile == 0) {
    ThrowInputError("data file " + ShownText(cl.dataFileName) +
                    ", line 1: the header names no column besides the object column");
  }
  const std::vector<int32_t> columns = ItemColumns(a, st, cl);
  MakeRoomForItems(a, st, cl, static_cast<int32_t>(columns.size()));
  std::vector<int32_t> used = columns;
  used.push_back(a.objectColumn);
  CheckUsedNames(a, cl, used);
  a.useAllItems = !cl.items.given;
  a.useItem.fill(false);
  a.itemCountGiven = false;
  st.nItems = static_cast<int32_t>(columns.size());
  for (size_t k = 1; k <= columns.size(); ++k) a.itemColumn[k] = columns[k - 1];
}

// A separator as a message names it.
std::string SeparatorName(char c) {
  if (c == '\t') return "tabs";
  const char quoted[] = {'"', c, '"', '\0'};
  return quoted;
}

// For a table's header that does not split on the separator in force but on
// another likely one, what it splits on and the option to give; else empty.
std::string SeparatorHint(const SetUpAnswers& a, std::string_view header) {
  const bool tabs = a.dataFormat == DataFormat::kTsv;
  const char inForce = tabs ? '\t' : a.separator;
  if (header.find(inForce) != std::string_view::npos) return {};
  for (const char c : {',', ';', '\t', '|'}) {
    if (c == inForce || header.find(c) == std::string_view::npos) continue;
    std::string option;
    if (c == '\t') {
      option = "--format=tsv";
    } else {
      option = tabs ? "--format=csv" : "";
      if (c != ',') option += std::string(option.empty() ? "" : " ") + "--separator='" + c + "'";
    }
    return "the header splits on " + SeparatorName(c) + ", not on " + SeparatorName(inForce) +
           ": give " + option;
  }
  return {};
}

// For a plain file whose first line looks like a table's header (its first
// entry no integer, a letter, and commas, semicolons or tabs), the options
// that read it as a table; else empty.
std::string TableHint(std::string_view line) {
  const size_t end = line.find_first_of(" \t");
  if (ParseInteger(line.substr(0, end))) return {};
  if (std::none_of(line.begin(), line.end(),
                   [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
    return {};
  if (line.find(',') != std::string_view::npos) return "--format=csv";
  if (line.find(';') != std::string_view::npos) return "--format=csv --separator=';'";
  if (line.find('\t') != std::string_view::npos) return "--format=tsv";
  return {};
}

// Reads a table's header, and says which separator it splits on where it
// does not split on the one in force.
void ReadHeaderWithHint(SetUpAnswers& a, AnalysisState& st, InputFile& file) {
  const std::string hint = SeparatorHint(a, PeekFirstLine(file));
  const std::string where = "data file " + ShownText(file.path()) + ", line 1: ";
  try {
    TableHeader header = ReadHeader(st, file);
    a.columnNames = std::move(header.columnNames);
    a.firstDataLine = header.firstDataLine;
  } catch (const RunError&) {
    if (hint.empty()) throw;
    ThrowInputError(where + hint);
  }
  // A header of one column: the separator in force is not the file's.
  if (!hint.empty() && a.columnNames.size() == 1) ThrowInputError(where + hint);
}

}  // namespace

void OpenDataFile(SetUpAnswers& a, AnalysisState& st, RunFiles& files, const CommandLine& cl) {
  files.dataFileName = cl.dataFileName;
  files.reportFileName = cl.reportFileName;
  a.dataFormat = cl.format;
  a.separator = cl.separator;
  a.missingCodes = cl.missing.numbers;
  OpenDataFile(files);
  if (ReadsTable(st)) {
    ReadHeaderWithHint(a, st, files.dataFile);
    return;
  }
  const std::string first = PeekFirstLine(files.dataFile);
  if (const std::string hint = TableHint(first); !hint.empty()) {
    ThrowInputError("data file " + ShownText(cl.dataFileName) +
                    ", line 1 looks like the header of a table: give " + hint);
  }
  st.nItemsInFile = CountFirstLineItems(files.dataFile);
}

namespace {

// The options answer the whole set-up at once.
void AnswerFromOptions(SetUpAnswers& a, AnalysisState& st, const CommandLine& cl) {
  a.limitTables = false;
  a.listObjectCodes = false;  // the console of a command-line run shows no listing
  a.polytomous = cl.polytomous;
  a.weighting = cl.weighting;
  // The checks of fit read every kept subject's categories after the read:
  // of ordered categories the responses as read, item by item.
  if (cl.fit && cl.polytomous) st.objectCounts.KeepRows();
  if (cl.fit && !cl.polytomous) st.objectCounts.KeepAnswers();
  if (ReadsTable(st)) {
    ChooseColumns(a, st, cl);
    ChooseCutOffs(a, st, cl);
    ChooseScaleOrder(a, st, cl);
    return;
  }
  if (st.nItemsInFile == 0) {
    // No data line with responses: the reader reports what is wrong.
    a.useAllItems = true;
    a.useItem.fill(true);
    a.sameCutOff = true;
    a.orderOption = cl.orderOption == 3 ? 2 : cl.orderOption;
    return;
  }
  ChooseItems(a, st, cl);
  ChooseCutOffs(a, st, cl);
  ChooseScaleOrder(a, st, cl);
}

}  // namespace

void SetUpFromOptions(SetUpAnswers& a, AnalysisState& st, const CommandLine& cl) {
  AnswerFromOptions(a, st, cl);
  a.answered = {.dataFile = true,
                .itemRows = a.nItemsGiven,
                .items = true,
                .cutOffs = st.nItems,
                .orderOption = true,
                .typedOrder = true};
}
