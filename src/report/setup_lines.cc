// The set-up's answers in the report.
#include "report/setup_lines.h"

#include <vector>

#include "data/read_table.h"
#include "report/item_names.h"
#include "state/field.h"

namespace {

// The selection table's row of the item at data-file position p.
std::string ItemUseRow(int32_t p, bool used, int32_t newNumber) {
  return used ? IntField(p, 5) + "      Y  " + IntField(newNumber, 6) : IntField(p, 5) + "      N ";
}

// The report line of one cut-off point, after its lead words.
std::string ScoringLine(const std::string& lead, int32_t cut) {
  const std::string c = IntField(cut);
  return lead + " <= " + c + " are scored as \"no\", values > " + c + " as \"yes\".\n";
}

// Codes as the report lists them: "9, -99".
std::string CodeList(const std::vector<int32_t>& codes) {
  std::string list;
  for (size_t c = 0; c < codes.size(); ++c) list += (c > 0 ? ", " : "") + IntField(codes[c]);
  return list;
}

// What marks a missing answer, and what becomes of its subject.
std::string MissingLines(const AnalysisState& st) {
  if (!HandlesMissing(st)) return "";
  std::string marks;
  if (ReadsTable(st)) marks = "empty fields, \"NA\" and \".\"";
  if (!st.setUp.missingCodes.empty()) {
    marks += (marks.empty() ? "the codes " : ", and the codes ") + CodeList(st.setUp.missingCodes);
  }
  return "Missing answers: " + marks +
         ".\n"
         "A subject with a missing answer on a used item is left out.\n";
}

// A table's format, object column and items with their names.
std::string TableLines(const AnalysisState& st) {
  const bool tabs = st.setUp.dataFormat == DataFormat::kTsv;
  std::string text = tabs ? "Format tsv: a header line, fields separated by tabs.\n"
                          : "Format csv: a header line, fields separated by \"?\".\n";
  if (!tabs) text[text.size() - 4] = st.setUp.separator;
  if (HasRowNames(st)) text += "Row names in column 1, without a name: not used.\n";
  text += "Object codes in column " + IntField(st.setUp.objectColumn + 1) + ", \"" +
          ReportText(st.setUp.columnNames[static_cast<size_t>(st.setUp.objectColumn)]) + "\".\n";
  return text + MissingLines(st) + ItemTableLines(st);
}

// The item selection of a plain file, as far as it is answered.
std::string SelectionLines(const AnalysisState& st) {
  if (st.setUp.useAllItems || ReadsTable(st) || st.setUp.answered.itemRows < 0) return "";
  std::string text =
      "A selection of items in the input file is used.\n"
      "  item    use   new number  \n";
  int32_t k = 0;
  for (int32_t p = 1; p <= st.setUp.answered.itemRows; ++p) {
    const bool used = st.setUp.useItem[static_cast<size_t>(p)];
    if (used) ++k;
    text += ItemUseRow(p, used, k) + "\n";
  }
  return text;
}

// The item steps, or the cut-off points as far as they are given.
std::string ScoringLines(const AnalysisState& st) {
  if (st.setUp.polytomous)
    return "Ordered answer categories: the steps of the items are analysed.\n";
  if (st.setUp.answered.cutOffs < 0) return "";
  if (st.setUp.sameCutOff)
    return "Dichotomization point: \n" + ScoringLine("Values", st.setUp.cutOff[1]);
  std::string text = "Dichotomization points: \n";
  for (int32_t k = 1; k <= st.setUp.answered.cutOffs; ++k) {
    text += ScoringLine("For item " + IntField(k) + ", values",
                        st.setUp.cutOff[static_cast<size_t>(k)]);
  }
  return text;
}

std::string OrderOptionLines(const AnalysisState& st) {
  static const char* const kOptionLines[] = {
      "  1: The order of the items in the data file.",
      "  2: The empirical popularity order in these data. ",
      "  3: An order indicated by input to be given from the keyboard."};
  return "\nOption used for scale order : \n" +
         std::string(kOptionLines[st.setUp.orderOption - 1]) + "\n";
}

// The typed scale order: every item's scale position.
std::string TypedOrderLines(const AnalysisState& st) {
  std::string ranks;
  for (int32_t k = 1; k <= st.nItems; ++k)
    ranks += IntField(st.setUp.typedRank[static_cast<size_t>(k)], ItemNumberWidth(st.nItems, 3));
  return "Scale order for items is \n" + ranks + "\n\n";
}

// The weighting, where the report does not imply it: in a polytomous run, or
// with every subject weighed alike.
std::string WeightingLines(const AnalysisState& st) {
  if (!st.setUp.polytomous && st.setUp.weighting == Weighting::kObjects) return "";
  return std::string("\nWeighting of the pooled proportions : \n") +
         (st.setUp.weighting == Weighting::kObjects
              ? "  objects: every object weighs the same (means of its own proportions).\n"
              : "  subjects: every subject weighs the same (counts pooled over objects).\n");
}

}  // namespace

std::string SetUpLines(const AnalysisState& st, const std::string& dataFileName) {
  const SetUpProgress& a = st.setUp.answered;
  if (!a.dataFile) return "";
  std::string text = "Data file " + dataFileName + ".\n\n";
  text += ReadsTable(st) ? TableLines(st) : MissingLines(st);
  text += SelectionLines(st);
  if (!a.items) return text;
  text += '\n';
  text += ScoringLines(st);
  if (!a.orderOption) return text;
  text += OrderOptionLines(st);
  if (st.setUp.orderOption == 3) {
    if (!a.typedOrder) return text;
    text += TypedOrderLines(st);
  }
  return text + WeightingLines(st);
}

void ReportSetUp(const AnalysisState& st, RunFiles& files) {
  files.report.Write(SetUpLines(st, files.dataFileName));
}
