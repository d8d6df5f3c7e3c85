// The set-up dialogue: which data file, which items, where to cut the
// responses into "no" and "yes", and which scale order to assume.
#include "setup/setup.h"

#include <string>
#include <vector>

#include "console/prompts.h"
#include "data/read_table.h"
#include "report/item_names.h"
#include "state/field.h"
#include "state/run_end.h"

namespace {

std::string DataFileLine(const std::string& name) { return "Data file " + name + "."; }

const char* const kSelectionLines[] = {"A selection of items in the input file is used.",
                                       "  item    use   new number  "};

// The selection table's row of the item at data-file position p.
std::string ItemUseRow(int32_t p, bool used, int32_t newNumber) {
  return used ? IntField(p, 5) + "      Y  " + IntField(newNumber, 6) : IntField(p, 5) + "      N ";
}

// The report line of one cut-off point, after its lead words.
std::string ScoringLine(const std::string& lead, int32_t cut) {
  const std::string c = IntField(cut);
  return lead + " <= " + c + " are scored as \"no\", values > " + c + " as \"yes\".";
}

std::string ItemScoringLine(int32_t k, int32_t cut) {
  return ScoringLine("For item " + IntField(k) + ", values", cut);
}

// The weighting, where the report does not imply it: in a polytomous run, or
// with every subject weighed alike.
void ReportWeighting(AnalysisState& st) {
  if (!st.polytomous && st.weighting == Weighting::kObjects) return;
  st.report.Line();
  st.report.Line("Weighting of the pooled proportions : ");
  st.report.Line(st.weighting == Weighting::kObjects
                     ? "  objects: every object weighs the same (means of its own proportions)."
                     : "  subjects: every subject weighs the same (counts pooled over objects).");
}

void ReportOrderOption(AnalysisState& st) {
  static const char* const kOptionLines[] = {
      "  1: The order of the items in the data file.",
      "  2: The empirical popularity order in these data. ",
      "  3: An order indicated by input to be given from the keyboard."};
  st.report.Line();
  st.report.Line("Option used for scale order : ");
  st.report.Line(kOptionLines[st.orderOption - 1]);
}

// The typed scale order: the report lines and scaleOrder from scaleRank.
void RecordTypedOrder(AnalysisState& st) {
  st.report.Line("Scale order for items is ");
  std::string ranks;
  for (int32_t k = 1; k <= st.nItems; ++k)
    ranks += IntField(st.scaleRank[static_cast<size_t>(k)], ItemNumberWidth(st.nItems, 3));
  st.report.Line(ranks);
  st.report.Line();
  for (int32_t k = 1; k <= st.nItems; ++k) {
    st.scaleOrder[static_cast<size_t>(st.scaleRank[static_cast<size_t>(k)])] = k;
  }
}

// Part one: the data file and the items to use.
void ChooseDataAndItems(AnalysisState& st, Console& console) {
  st.useItem.fill(false);
  st.itemCountGiven = false;
  console.Line("The input data file must have one line for each subject,");
  console.Line("starting with the object identification code,");
  console.Line("and followed by the item responses for this subject,");
  console.Line("all these entries being separated by blanks.");
  console.Line("All subjects responding about the same object should have");
  console.Line("their responses in consecutive data lines.");
  console.Line();
  console.Write("Give filename for input (default = NESCAL.IN) :");
  st.dataFileName = console.ReadLine("input file name prompt");
  if (st.dataFileName.empty()) st.dataFileName = kDefaultDataName;
  console.Line();
  OpenDataFile(st);
  st.report.Line(DataFileLine(st.dataFileName));
  console.Line();
  st.report.Line();

  console.Line("Do you want to use all items, or only a subset?");
  console.Write("Use all items (Y/N) :");
  st.useAllItems = AskYesNo(console);
  console.Line();
  if (st.useAllItems) {
    st.useItem.fill(true);
  } else {
    console.Write("Give the number of items in the data set: ");
    st.nItemsGiven = console.ReadNumber("number of items");
    st.itemCountGiven = true;
    if (st.nItemsGiven > kmax) {
      throw OrderlyStop{"\nToo many items.\n" + LimitLine("kmax", kmax) + "The program stops.\n"};
    }
    st.report.Line(kSelectionLines[0]);
    console.Line("Indicate for each item whether it must be used: ");
    st.nItems = 0;
    st.report.Line(kSelectionLines[1]);
    for (int32_t p = 1; p <= st.nItemsGiven; ++p) {
      console.Write("Use item " + IntField(p) + " (Y/N) : ");
      const bool used = AskYesNo(console);
      st.useItem[static_cast<size_t>(p)] = used;
      console.Line();
      if (used) ++st.nItems;
      st.report.Line(ItemUseRow(p, used, st.nItems));
    }
    if (st.nItems < 2) {
      throw OrderlyStop{
          "You need at the very least 2 items for the analysis.\n"
          "The program stops.\n"};
    }
  }
  st.report.Line();
  console.Line();
}

// The count of items when item-dependent answers need it and it is not known yet.
void AskItemCount(AnalysisState& st, Console& console) {
  console.Write("Give the number of items : ");
  st.nItemsGiven = console.ReadNumber("number of items");
  st.itemCountGiven = true;
  st.nItems = st.nItemsGiven;
}

// Part two: the dichotomisation cut-off points.
void ChooseCutOffs(AnalysisState& st, Console& console) {
  console.Line("Do you want to use the same cut-off point for all items,");
  console.Line("or item-dependent cut-off points?");
  console.Write("The same cut-off point for all items (Y/N) :");
  st.sameCutOff = AskYesNo(console);
  console.Line();
  console.Line("Values less than or equal to the cut-off point are scored as \"no\",");
  console.Line("values higher than the cut-off point are scored as \"yes\".");
  if (st.sameCutOff) {
    console.Line("Give the cut-off point for the dichotomization of the scores : ");
    const int32_t cut = console.ReadNumber("cut-off point");
    st.cutOff.fill(cut);
    st.report.Line("Dichotomization point: ");
    st.report.Line(ScoringLine("Values", cut));
    console.Line();
    return;
  }
  if (st.itemCountGiven) {
    console.Line("There are " + IntField(st.nItems) + " items in the scale.");
  } else {
    AskItemCount(st, console);
    if (st.nItemsGiven > kmax) {
      throw OrderlyStop{"\n" + IntField(st.nItemsGiven) + " is too many items.\n" +
                        LimitLine("kmax", kmax) + "The program stops.\n"};
    }
  }
  st.report.Line("Dichotomization points: ");
  for (int32_t k = 1; k <= st.nItems; ++k) {
    console.Write("Cut-off point for item " + IntField(k) + " : ");
    const int32_t cut = console.ReadNumber("cut-off point");
    st.cutOff[static_cast<size_t>(k)] = cut;
    st.report.Line(ItemScoringLine(k, cut));
  }
}

// The faults of a typed scale order, one block of lines per item.
bool CheckTypedOrder(const AnalysisState& st, Console& console) {
  bool fault = false;
  for (int32_t i = 1; i <= st.nItems; ++i) {
    const int32_t rank = st.scaleRank[static_cast<size_t>(i)];
    if (rank < 1) {
      console.Line("Order for item " + IntField(i) + " is less than 1");
      fault = true;
    }
    if (rank > st.nItems) {
      console.Line("Order for item " + IntField(i) + " is greater than " + IntField(st.nItems));
      fault = true;
    }
    for (int32_t j = 1; j < i; ++j) {
      if (st.scaleRank[static_cast<size_t>(j)] == rank) {
        console.Line("Scale orders for items " + IntField(j) + " and " + IntField(i) +
                     " are equal");
        fault = true;
      }
    }
    if (fault) console.Line("This is not allowed for the scale order of the items!");
    console.Line();
  }
  return fault;
}

// Part three, option 3: the scale order typed at the keyboard.
void ReadTypedOrder(AnalysisState& st, Console& console) {
  do {
    if (!st.itemCountGiven) {
      AskItemCount(st, console);
      if (st.nItemsGiven > kmax) throw OrderlyStop{"\nToo many items.\n" + LimitLine("kmax", kmax)};
    }
    console.Line();
    console.Line("Input of the scale order of the items. ");
    const std::string n = IntField(st.nItems);
    if (!st.useAllItems) {
      console.Line("(Indicate the items by their rank numbers among the " + n +
                   " selected items.)");
    }
    console.Line("1 = the hardest item; " + n + " = the easiest (most popular) item");
    console.Line("Give the scale orders for the items from item 1 to item " + n + " : ");
    for (int32_t k = 1; k <= st.nItems; ++k) {
      st.scaleRank[static_cast<size_t>(k)] = console.ReadInteger("scale order");
    }
    if (st.nItems >= 1) console.DiscardRestOfLine();
  } while (CheckTypedOrder(st, console));
  RecordTypedOrder(st);
}

// Part three: the scale order option.
void ChooseScaleOrder(AnalysisState& st, Console& console) {
  console.Line("You have three options for the scale order of the items: ");
  console.Line("  1: The order of the items in the data file");
  console.Line("  2: The empirical popularity order in these data ");
  console.Line("  3: An order indicated by input to be given from the keyboard");
  console.Line("Advice: choose option 2.");
  console.Line();
  int key;
  do {
    console.Write("Make your choice (1, 2, or 3) : ");
    key = console.ReadKey();
    if (key == Console::kEnd) ThrowInputError("end of input at the scale order choice");
    const char shown = static_cast<char>(key);
    console.Line(std::string_view(&shown, 1));
  } while (key < '1' || key > '3');

  st.orderOption = key - '0';
  ReportOrderOption(st);
  console.Line("Mode " + IntField(st.orderOption) + " .");
  console.Line();
  if (st.orderOption == 3) ReadTypedOrder(st, console);
}

}  // namespace

void OpenDataFile(AnalysisState& st) {
  if (SameFile(st.dataFileName, st.reportFileName)) {
    throw OrderlyStop{
        "The data file and the output file must be different files.\n"
        "The program stops.\n",
        false};
  }
  st.dataFile.Open(st.dataFileName);
}

void SetUpRun(AnalysisState& st, Console& console) {
  ChooseDataAndItems(st, console);
  ChooseCutOffs(st, console);
  ChooseScaleOrder(st, console);
}

namespace {

// Codes as the report lists them: "9, -99".
std::string CodeList(const std::vector<int32_t>& codes) {
  std::string list;
  for (size_t c = 0; c < codes.size(); ++c) list += (c > 0 ? ", " : "") + IntField(codes[c]);
  return list;
}

// What marks a missing answer, and what becomes of its subject.
void ReportMissing(AnalysisState& st) {
  if (!HandlesMissing(st)) return;
  std::string marks;
  if (ReadsTable(st)) marks = "empty fields, \"NA\" and \".\"";
  if (!st.missingCodes.empty()) {
    marks += (marks.empty() ? "the codes " : ", and the codes ") + CodeList(st.missingCodes);
  }
  st.report.Line("Missing answers: " + marks + ".");
  st.report.Line("A subject with a missing answer on a used item is left out.");
}

// A table's format, object column and items with their names.
void ReportTable(AnalysisState& st) {
  const bool tabs = st.dataFormat == DataFormat::kTsv;
  std::string format = tabs ? "Format tsv: a header line, fields separated by tabs."
                            : "Format csv: a header line, fields separated by \"?\".";
  if (!tabs) format[format.size() - 3] = st.separator;
  st.report.Line(format);
  if (HasRowNames(st)) st.report.Line("Row names in column 1, without a name: not used.");
  st.report.Line("Object codes in column " + IntField(st.objectColumn + 1) + ", \"" +
                 ReportText(st.columnNames[static_cast<size_t>(st.objectColumn)]) + "\".");
  ReportMissing(st);
  st.report.Write(ItemTableLines(st));
}

}  // namespace

void ReportSetUp(AnalysisState& st) {
  st.report.Line(DataFileLine(st.dataFileName));
  st.report.Line();
  if (ReadsTable(st)) {
    ReportTable(st);
  } else {
    ReportMissing(st);
  }
  if (!st.useAllItems && !ReadsTable(st)) {
    st.report.Line(kSelectionLines[0]);
    st.report.Line(kSelectionLines[1]);
    int32_t k = 0;
    for (int32_t p = 1; p <= st.nItemsGiven; ++p) {
      const bool used = st.useItem[static_cast<size_t>(p)];
      if (used) ++k;
      st.report.Line(ItemUseRow(p, used, k));
    }
  }
  st.report.Line();
  if (st.polytomous) {
    st.report.Line("Ordered answer categories: the steps of the items are analysed.");
  } else if (st.sameCutOff) {
    st.report.Line("Dichotomization point: ");
    st.report.Line(ScoringLine("Values", st.cutOff[1]));
  } else {
    st.report.Line("Dichotomization points: ");
    for (int32_t k = 1; k <= st.nItems; ++k) {
      st.report.Line(ItemScoringLine(k, st.cutOff[static_cast<size_t>(k)]));
    }
  }
  ReportOrderOption(st);
  if (st.orderOption == 3) RecordTypedOrder(st);
  ReportWeighting(st);
}
