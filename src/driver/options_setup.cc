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
void MakeRoomForItems(AnalysisState& st, const CommandLine& cl, int32_t items) {
  PairTableUse use;
  use.polytomous = cl.polytomous;
  use.analyses = cl.se || cl.select || !cl.figureFileName.empty();
  use.json = !cl.jsonFileName.empty();
  use.fit = cl.fit;
  CheckItemMemory(items, use);
  MakeItemRoom(st, items);
}

// The items: all of them, or the dialogue's subset path with the listed positions.
void ChooseItems(AnalysisState& st, const CommandLine& cl) {
  st.setUp.useItem.Resize(st.nItemsInFile);
  st.setUp.useItem.fill(false);
  st.setUp.useAllItems = !cl.items.given;
  st.setUp.itemCountGiven = cl.items.given;
  st.setUp.nItemsGiven = st.nItemsInFile;
  if (st.setUp.useAllItems) {
    st.setUp.useItem.fill(true);
    st.nItems = st.nItemsInFile;
    MakeRoomForItems(st, cl, st.nItems);
    return;
  }
  st.nItems = 0;
  for (const Range r : cl.items.ranges) {
    if (r.to > st.nItemsInFile) {
      const int32_t beyond = std::max(r.from, st.nItemsInFile + 1);
      Refuse(cl.items, "position " + std::to_string(beyond) + " is beyond the " +
                           std::to_string(st.nItemsInFile) + " items of the data file");
    }
    for (int32_t p = r.from; p <= r.to; ++p) st.setUp.useItem[static_cast<size_t>(p)] = true;
    st.nItems += r.to - r.from + 1;
  }
  MakeRoomForItems(st, cl, st.nItems);
}

void ChooseCutOffs(AnalysisState& st, const CommandLine& cl) {
  if (st.setUp.polytomous) return;
  st.setUp.sameCutOff = cl.cutOffGiven;
  if (st.setUp.sameCutOff) {
    st.setUp.cutOff.fill(cl.cutOff);
    return;
  }
  CheckLength(cl.cutOffs, st.nItems, "cut-off points");
  st.setUp.itemCountGiven = true;  // the dialogue asks for the count here
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k)
    st.setUp.cutOff[k] = cl.cutOffs.numbers[k - 1];
}

void ChooseScaleOrder(AnalysisState& st, const CommandLine& cl) {
  st.setUp.orderOption = cl.orderOption;
  if (st.setUp.orderOption != 3) return;
  CheckLength(cl.order, st.nItems, "scale positions");
  st.setUp.itemCountGiven = true;
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k)
    st.setUp.typedRank[k] = cl.order.numbers[k - 1];
  if (!IsPermutation(st.setUp.typedRank, st.nItems)) {
    Refuse(cl.order,
           "the scale positions must be 1 to " + std::to_string(st.nItems) + ", each once");
  }
}

// The column of a table whose name is `name`; -1 when there is none, and a
// usage error, naming `shown`, when two columns have that name.
int32_t ColumnNamed(const AnalysisState& st, const std::string& name, const std::string& shown) {
  int32_t found = -1;
  for (size_t c = 0; c < st.setUp.columnNames.size(); ++c) {
    if (st.setUp.columnNames[c] != name) continue;
    if (found >= 0)
      throw UsageError{shown + ": two columns of the header are named " + ShownText(name)};
    found = static_cast<int32_t>(c);
  }
  return found;
}

// A table's item columns: every column but the object column and the row names.
std::vector<int32_t> ItemColumnsOf(const AnalysisState& st) {
  std::vector<int32_t> columns;
  for (int32_t c = HasRowNames(st) ? 1 : 0; c < static_cast<int32_t>(st.setUp.columnNames.size());
       ++c) {
    if (c != st.setUp.objectColumn) columns.push_back(c);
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
std::string ItemPositionList(const AnalysisState& st) {
  std::vector<std::string> entries;
  const std::vector<int32_t> columns = ItemColumnsOf(st);
  for (size_t p = 0; p < columns.size(); ++p) {
    entries.push_back(std::to_string(p + 1) + " = " +
                      ShownText(st.setUp.columnNames[static_cast<size_t>(columns[p])]));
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
std::string NotInHeader(const AnalysisState& st, const std::string& name) {
  std::string why = "no column of the header is named " + ShownText(name);
  std::vector<std::string> names;
  for (const std::string& column : st.setUp.columnNames) {
    if (column.empty()) continue;
    if (Folded(column) == Folded(name) && why.find("did you mean") == std::string::npos)
      why += " (did you mean " + ShownText(column) + "?)";
    names.push_back(ShownText(column));
  }
  return why + "; the header names " + NameList(names);
}

// The columns of a --items entry: a position, a range of positions, or a name.
std::vector<int32_t> EntryColumns(const AnalysisState& st, const CommandLine& cl,
                                  const std::string& entry) {
  const auto positions = [&](int32_t from, int32_t to) {
    std::vector<int32_t> columns;
    for (int32_t p = from; p <= to; ++p) {
      if (p < 1 || p > st.nItemsInFile) {
        Refuse(cl.items, "position " + std::to_string(p) + " is not one of the " +
                             std::to_string(st.nItemsInFile) +
                             " item columns: " + ItemPositionList(st));
      }
      columns.push_back(ItemColumnsOf(st)[static_cast<size_t>(p - 1)]);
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
  const int32_t c = ColumnNamed(st, entry, cl.items.shown);
  if (c < 0) Refuse(cl.items, NotInHeader(st, entry));
  if (c == st.setUp.objectColumn) Refuse(cl.items, ShownText(entry) + " is the object column");
  return {c};
}

// The columns of a table's items: those --items names, in its order, or all
// columns but the object column.
std::vector<int32_t> ItemColumns(const AnalysisState& st, const CommandLine& cl) {
  if (!cl.items.given) return ItemColumnsOf(st);
  std::vector<int32_t> columns;
  for (const std::string& entry : cl.itemEntries) {
    for (const int32_t c : EntryColumns(st, cl, entry)) {
      if (std::find(columns.begin(), columns.end(), c) != columns.end()) {
        Refuse(cl.items,
               ShownText(st.setUp.columnNames[static_cast<size_t>(c)]) + " is given twice");
      }
      columns.push_back(c);
    }
  }
  if (columns.size() < 2) Refuse(cl.items, "at least two items are needed");
  return columns;
}

// The used columns of a table have names, each its own.
void CheckUsedNames(const AnalysisState& st, const CommandLine& cl,
                    const std::vector<int32_t>& used) {
  for (size_t u = 0; u < used.size(); ++u) {
    const std::string& name = st.setUp.columnNames[static_cast<size_t>(used[u])];
    if (name.empty()) {
      ThrowInputError("data file " + ShownText(cl.dataFileName) + ", line 1, column " +
                      std::to_string(used[u] + 1) +
                      ": the used column has no name; choose the columns with --object and "
                      "--items");
    }
    for (size_t v = 0; v < u; ++v) {
      if (st.setUp.columnNames[static_cast<size_t>(used[v])] == name) {
        throw UsageError{"two used columns of the header of " + ShownText(cl.dataFileName) +
                         " are named " + ShownText(name)};
      }
    }
  }
}

// A table's object column and items, from the header and the options.
void ChooseColumns(AnalysisState& st, const CommandLine& cl) {
  st.setUp.objectColumn = HasRowNames(st) ? 1 : 0;  // the first named column
  if (!cl.objectColumn.empty()) {
    st.setUp.objectColumn = ColumnNamed(st, cl.objectColumn, cl.objectShown);
    if (st.setUp.objectColumn < 0)
      throw UsageError{cl.objectShown + ": " + NotInHeader(st, cl.objectColumn)};
  }
  st.nItemsInFile = static_cast<int32_t>(ItemColumnsOf(st).size());
  if (st.nItemsInFile == 0) {
    ThrowInputError("data file " + ShownText(cl.dataFileName) +
                    ", line 1: the header names no column besides the object column");
  }
  const std::vector<int32_t> columns = ItemColumns(st, cl);
  MakeRoomForItems(st, cl, static_cast<int32_t>(columns.size()));
  std::vector<int32_t> used = columns;
  used.push_back(st.setUp.objectColumn);
  CheckUsedNames(st, cl, used);
  st.setUp.useAllItems = !cl.items.given;
  st.setUp.useItem.fill(false);
  st.setUp.itemCountGiven = false;
  st.nItems = static_cast<int32_t>(columns.size());
  for (size_t k = 1; k <= columns.size(); ++k) st.setUp.itemColumn[k] = columns[k - 1];
}

// A separator as a message names it.
std::string SeparatorName(char c) {
  if (c == '\t') return "tabs";
  const char quoted[] = {'"', c, '"', '\0'};
  return quoted;
}

// For a table's header that does not split on the separator in force but on
// another likely one, what it splits on and the option to give; else empty.
std::string SeparatorHint(const AnalysisState& st, std::string_view header) {
  const bool tabs = st.setUp.dataFormat == DataFormat::kTsv;
  const char inForce = tabs ? '\t' : st.setUp.separator;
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
void ReadHeaderWithHint(AnalysisState& st, InputFile& file) {
  const std::string hint = SeparatorHint(st, PeekFirstLine(file));
  const std::string where = "data file " + ShownText(file.path()) + ", line 1: ";
  try {
    TableHeader header = ReadHeader(st, file);
    st.setUp.columnNames = std::move(header.columnNames);
    st.setUp.firstDataLine = header.firstDataLine;
  } catch (const RunError&) {
    if (hint.empty()) throw;
    ThrowInputError(where + hint);
  }
  // A header of one column: the separator in force is not the file's.
  if (!hint.empty() && st.setUp.columnNames.size() == 1) ThrowInputError(where + hint);
}

}  // namespace

void OpenDataFile(AnalysisState& st, RunFiles& files, const CommandLine& cl) {
  files.dataFileName = cl.dataFileName;
  files.reportFileName = cl.reportFileName;
  st.setUp.dataFormat = cl.format;
  st.setUp.separator = cl.separator;
  st.setUp.missingCodes = cl.missing.numbers;
  OpenDataFile(files);
  if (ReadsTable(st)) {
    ReadHeaderWithHint(st, files.dataFile);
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
void AnswerFromOptions(AnalysisState& st, const CommandLine& cl) {
  st.setUp.limitTables = false;
  st.setUp.listObjectCodes = false;  // the console of a command-line run shows no listing
  st.setUp.polytomous = cl.polytomous;
  st.setUp.weighting = cl.weighting;
  // The checks of fit read every kept subject's categories after the read.
  if (cl.fit) st.objectCounts.KeepAnswers();
  if (ReadsTable(st)) {
    ChooseColumns(st, cl);
    ChooseCutOffs(st, cl);
    ChooseScaleOrder(st, cl);
    return;
  }
  if (st.nItemsInFile == 0) {
    // No data line with responses: the reader reports what is wrong.
    st.setUp.useAllItems = true;
    st.setUp.useItem.fill(true);
    st.setUp.sameCutOff = true;
    st.setUp.orderOption = cl.orderOption == 3 ? 2 : cl.orderOption;
    return;
  }
  ChooseItems(st, cl);
  ChooseCutOffs(st, cl);
  ChooseScaleOrder(st, cl);
}

}  // namespace

void SetUpFromOptions(AnalysisState& st, const CommandLine& cl) {
  AnswerFromOptions(st, cl);
  st.setUp.answered = {.dataFile = true,
                       .itemRows = st.setUp.nItemsGiven,
                       .items = true,
                       .cutOffs = st.nItems,
                       .orderOption = true,
                       .typedOrder = true};
}
