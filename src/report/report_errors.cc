// The standard error section: one line per oriented item pair (the harder
// item first, in scale order), then one per item in scale order, then the
// whole scale, for the within- and between-subject coefficients and their
// ratios. Items are named by their input numbers, or by their names,
// shortened, where the data file is a table.
#include "report/report_errors.h"

#include <cmath>
#include <cstdio>

#include "report/item_names.h"
#include "report/warnings.h"
#include "state/field.h"

namespace {

constexpr int kCell = 7;                 // columns of a number
constexpr int kDecimals = 3;             // decimals of every number
constexpr size_t kLabel = 12;            // columns of a line's label
constexpr size_t kName = 8;              // characters of an item's name in a label
const char* const kMissing = "    ---";  // a number that does not exist

std::string Cell(double x, bool exists) {
  return exists && std::isfinite(x) ? CellField(x, kCell, kDecimals) : kMissing;
}

// The columns of a line's label: two names and their blanks where items have names.
size_t LabelWidth(const AnalysisState& st) { return ReadsTable(st) ? 2 * (kName + 1) + 1 : kLabel; }

std::string Label(std::string text, size_t width = kLabel) { return PadCharacters(text, width); }

// An item in a label: its input number in 4 columns, or its name shortened
// and followed by a blank.
std::string LabelItem(const AnalysisState& st, size_t k) {
  if (!ReadsTable(st)) return IntField(static_cast<int64_t>(k), 4);
  return Label(ShortName(ItemName(st, k), kName), kName + 1);
}

// A title with its underline of hyphens, as the report's other blocks have.
std::string Title(const std::string& title) {
  return title + "\n" + std::string(title.size() - 2, '-') + "  \n\n";
}

std::string Line(const std::string& label, const Estimate& est, bool withTest,
                 size_t width = kLabel) {
  std::string line = Label(label, width) + Cell(est.value, true) + Cell(est.se, est.exists) +
                     Cell(est.lower, est.exists) + Cell(est.upper, est.exists);
  if (withTest) line += Cell(est.z, est.tested) + Cell(est.p, est.tested);
  while (line.back() == ' ') line.pop_back();  // a label without numbers
  return line + "\n";
}

// One kind of coefficient: pairs, items and the scale, in scale order.
std::string Block(const AnalysisState& st, const ScaleOrder& order, const std::string& title,
                  const ErrorTable& t, bool withTest) {
  const auto K = static_cast<size_t>(st.nItems);
  const auto at = [&order](size_t s) { return static_cast<size_t>(order.order[s]); };
  const size_t width = LabelWidth(st);
  std::string text = title + "\n\n" + Label("", width);
  text +=
      withTest ? "      H   s.e.  lower  upper      z      p\n" : "  ratio   s.e.  lower  upper\n";
  text += "Item pairs\n";
  for (size_t r = 1; r <= K; ++r) {
    for (size_t s = r + 1; s <= K; ++s) {
      const std::string label = LabelItem(st, at(r)) + LabelItem(st, at(s));
      text += Line(label, t.pair[at(r)][at(s)], withTest, width);
    }
  }
  text += "Items\n";
  for (size_t s = 1; s <= K; ++s) {
    text += Line(LabelItem(st, at(s)), t.item[at(s)], withTest, width);
  }
  return text + Line("Whole scale", t.scale, withTest, width) + "\n\n";
}

}  // namespace

std::string StandardErrorSection(const Results& r) {
  const AnalysisState& st = r.run;
  const ScaleOrder& order = r.order;
  const StandardErrors& se = *r.errors;
  const ErrorSettings& set = se.settings;
  std::string text = Title("Standard errors and " + LevelPercent(set.level) +
                           " confidence intervals (" + IntervalTypeName(set.type) + ") :");
  text +=
      "Standard errors from the spread of the objects' contributions to each\n"
      "coefficient (linearised), the objects taken as independent units.\n" +
      std::string(ReadsTable(st)
                      ? "Items by their names, shortened to 8 characters (the set-up lines list\n"
                        "them whole), in scale order; the harder item of a pair first.\n"
                      : "Items by their input numbers, in scale order; the harder item of a pair "
                        "first.\n") +
      "z = (H - C) / s.e. tests H against the lower bound C = " + PlainReal(set.lowerBound) +
      "; p = P(Z > z).\n"
      "--- : no standard error (no errors expected, or a ratio whose\n"
      "      within-subject coefficient is 0 or below).\n\n";
  text += Block(st, order, "Within-subject scalability coefficients :", se.within, true);
  text += Block(st, order, "Between-subject scalability coefficients :", se.between, true);
  text +=
      Block(st, order,
            "Between - to - within ratios of scalability coefficients (Wald intervals) :", se.ratio,
            false);
  return text;
}

std::string LevelPercent(double level) { return PlainReal(100 * level) + "%"; }

const char* IntervalTypeName(IntervalType type) {
  return type == IntervalType::kWald ? "Wald" : "range-preserving";
}

namespace {

// A test statistic; *** for +infinity, a standard error of 0.
std::string TestCell(double z) { return z == HUGE_VAL ? "    ***" : Cell(z, true); }

// A list of items: " 1 7 4", or with a table's names " 1 Listen, 7 Opinion, 4 Explain".
std::string UnscalableLine(const AnalysisState& st, const Selection& sel) {
  return "Unscalable items :" +
         (sel.unscalable.empty() ? " none" : NumbersAndNames(st, sel.unscalable)) + "\n";
}

std::string ScaleBlock(const AnalysisState& st, const SelectedScale& scale, size_t number) {
  const size_t width = LabelWidth(st);
  std::string text = "Scale " + IntField(static_cast<int64_t>(number)) + " : items" +
                     NumbersAndNames(st, scale.items) + "\n\n" + Label("Steps", width) +
                     "      H      z     z*\n";
  for (const SelectionStep& step : scale.steps) {
    std::string label;
    for (const int32_t k : step.items) label += LabelItem(st, static_cast<size_t>(k));
    text +=
        Label(label, width) + Cell(step.h, true) + TestCell(step.z) + Cell(step.zStar, true) + "\n";
  }
  text += Label("", width) + "      H   s.e.  lower  upper\n";
  text += Line("Within", scale.estimates.within, false, width);
  text += Line("Between", scale.estimates.between, false, width);
  return text + Line("Ratio", scale.estimates.ratio, false, width) + "\n";
}

}  // namespace

std::string SelectionSection(const Results& r, const ErrorSettings& errors) {
  const AnalysisState& st = r.run;
  const Selection& sel = *r.selection;
  const char* weighting = st.setUp.weighting == Weighting::kSubjects ? "subjects" : "objects";
  std::string text = Title("Test-guided selection of items into scales :");
  text += "Lower bound C = " + PlainReal(sel.settings.lowerBound) +
          ", significance level A = " + PlainReal(sel.settings.alpha) + ", " + weighting +
          " weighted alike.\n"
          "A scale starts with the item pair of largest within-subject coefficient H\n"
          "among those whose z = (H - C) / s.e. reaches z*, then adds one item at a\n"
          "time: of the items whose coefficient in the enlarged scale reaches z*, the\n"
          "one that gives the enlarged scale the largest H. z* is the (1 - A/T)\n"
          "quantile of the standard normal, T the number of tests made for the scale.\n" +
          std::string(ReadsTable(st)
                          ? "Items by their input numbers and names, steps by their names;\nz"
                          : "Items by their input numbers; z") +
          " = *** : a standard error of 0 (z = +infinity).\n"
          "Scale coefficients with " +
          LevelPercent(errors.level) + " confidence intervals (" + IntervalTypeName(errors.type) +
          (errors.type == IntervalType::kWald ? "" : "; ratios Wald") + ").\n\n";
  if (sel.scales.empty()) text += "No scale found.\n\n";
  for (size_t s = 0; s < sel.scales.size(); ++s) text += ScaleBlock(st, sel.scales[s], s + 1);
  text += UnscalableLine(st, sel);
  for (size_t u = 0; u < sel.unscalable.size() && u < sel.why.size(); ++u) {
    text += "  " + ItemShown(st, static_cast<size_t>(sel.unscalable[u])) + ": " +
            UnscalableText(sel.why[u]) + "\n";
  }
  return text + "\n\n";
}

std::string SelectionSummary(const Results& r) {
  const AnalysisState& st = r.run;
  const Selection& sel = *r.selection;
  // A number in as many columns as it needs.
  const auto number = [](double x, bool exists) {
    return exists && std::isfinite(x) ? RealField(x, 0, kDecimals) : std::string("---");
  };
  std::string text;
  for (size_t s = 0; s < sel.scales.size(); ++s) {
    const PairSetEstimates& e = sel.scales[s].estimates;
    text += "Scale " + IntField(static_cast<int64_t>(s + 1)) + " : H within " +
            number(e.within.value, true) + " (s.e. " + number(e.within.se, e.within.exists) +
            "), between " + number(e.between.value, true) + " (s.e. " +
            number(e.between.se, e.between.exists) + "); items" +
            NumbersAndNames(st, sel.scales[s].items) + "\n";
  }
  return text + UnscalableLine(st, sel);
}
