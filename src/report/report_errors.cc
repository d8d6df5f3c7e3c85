// The standard error section: one line per oriented item pair (the harder
// item first, in scale order), then one per item in scale order, then the
// whole scale, for the within- and between-subject coefficients and their
// ratios. Items are named by their input numbers.
#include "report/report_errors.h"

#include <cmath>
#include <cstdio>

#include "report/field.h"
#include "report/item_names.h"
#include "report/warnings.h"

namespace {

constexpr int kCell = 7;                 // columns of a number
constexpr int kDecimals = 3;             // decimals of every number
constexpr size_t kLabel = 12;            // columns of a line's label
const char* const kMissing = "    ---";  // a number that does not exist

std::string Cell(double x, bool exists) {
  return exists && std::isfinite(x) ? CellField(x, kCell, kDecimals) : kMissing;
}

std::string Label(std::string text) {
  if (text.size() < kLabel) text.resize(kLabel, ' ');
  return text;
}

// A title with its underline of hyphens, as the report's other blocks have.
std::string Title(const std::string& title) {
  return title + "\n" + std::string(title.size() - 2, '-') + "  \n\n";
}

std::string Line(const std::string& label, const Estimate& est, bool withTest) {
  std::string line = Label(label) + Cell(est.value, true) + Cell(est.se, est.exists) +
                     Cell(est.lower, est.exists) + Cell(est.upper, est.exists);
  if (withTest) line += Cell(est.z, est.tested) + Cell(est.p, est.tested);
  return line + "\n";
}

// One kind of coefficient: pairs, items and the scale, in scale order.
std::string Block(const AnalysisState& st, const std::string& title, const ErrorTable& t,
                  bool withTest) {
  const auto K = static_cast<size_t>(st.nItems);
  const auto at = [&st](size_t s) { return static_cast<size_t>(st.scaleOrder[s]); };
  std::string text = title + "\n\n" + Label("");
  text +=
      withTest ? "      H   s.e.  lower  upper      z      p\n" : "  ratio   s.e.  lower  upper\n";
  text += "Item pairs\n";
  for (size_t r = 1; r <= K; ++r) {
    for (size_t s = r + 1; s <= K; ++s) {
      const std::string label =
          IntField(static_cast<int64_t>(at(r)), 4) + IntField(static_cast<int64_t>(at(s)), 4);
      text += Line(label, t.pair[at(r)][at(s)], withTest);
    }
  }
  text += "Items\n";
  for (size_t s = 1; s <= K; ++s) {
    text += Line(IntField(static_cast<int64_t>(at(s)), 4), t.item[at(s)], withTest);
  }
  return text + Line("Whole scale", t.scale, withTest) + "\n\n";
}

}  // namespace

std::string StandardErrorSection(const AnalysisState& st, const StandardErrors& se) {
  const ErrorSettings& set = se.settings;
  std::string text = Title("Standard errors and " + LevelPercent(set.level) +
                           " confidence intervals (" + IntervalTypeName(set.type) + ") :");
  text +=
      "Standard errors from the spread of the objects' contributions to each\n"
      "coefficient (linearised), the objects taken as independent units.\n"
      "Items by their input numbers, in scale order; the harder item of a pair first.\n"
      "z = (H - C) / s.e. tests H against the lower bound C = " +
      PlainReal(set.lowerBound) +
      "; p = P(Z > z).\n"
      "--- : no standard error (no errors expected, or a ratio whose\n"
      "      within-subject coefficient is 0 or below).\n\n";
  text += Block(st, "Within-subject scalability coefficients :", se.within, true);
  text += Block(st, "Between-subject scalability coefficients :", se.between, true);
  text += Block(st, "Between - to - within ratios of scalability coefficients (Wald intervals) :",
                se.ratio, false);
  return text;
}

std::string LevelPercent(double level) { return PlainReal(100 * level) + "%"; }

const char* IntervalTypeName(IntervalType type) {
  return type == IntervalType::kWald ? "Wald" : "range-preserving";
}

namespace {

// A test statistic; *** for +infinity, a standard error of 0.
std::string TestCell(double z) { return z == HUGE_VAL ? "    ***" : Cell(z, true); }

std::string Items(const std::vector<int32_t>& items) {
  std::string text;
  for (const int32_t k : items) {
    text += ' ';
    text += IntField(k);
  }
  return text;
}

std::string UnscalableLine(const Selection& sel) {
  return "Unscalable items :" + (sel.unscalable.empty() ? " none" : Items(sel.unscalable)) + "\n";
}

std::string ScaleBlock(const SelectedScale& scale, size_t number) {
  std::string text = "Scale " + IntField(static_cast<int64_t>(number)) + " : items" +
                     Items(scale.items) + "\n\n" + Label("Steps") + "      H      z     z*\n";
  for (const SelectionStep& step : scale.steps) {
    std::string label;
    for (const int32_t k : step.items) label += IntField(k, 4);
    text += Label(label) + Cell(step.h, true) + TestCell(step.z) + Cell(step.zStar, true) + "\n";
  }
  text += Label("") + "      H   s.e.  lower  upper\n";
  text += Line("Within", scale.estimates.within, false);
  text += Line("Between", scale.estimates.between, false);
  return text + Line("Ratio", scale.estimates.ratio, false) + "\n";
}

}  // namespace

std::string SelectionSection(const AnalysisState& st, const Selection& sel,
                             const ErrorSettings& errors) {
  const char* weighting = st.weighting == Weighting::kSubjects ? "subjects" : "objects";
  std::string text = Title("Test-guided selection of items into scales :");
  text += "Lower bound C = " + PlainReal(sel.settings.lowerBound) +
          ", significance level A = " + PlainReal(sel.settings.alpha) + ", " + weighting +
          " weighted alike.\n"
          "A scale starts with the item pair of largest within-subject coefficient H\n"
          "among those whose z = (H - C) / s.e. reaches z*, then adds one item at a\n"
          "time: of the items whose coefficient in the enlarged scale reaches z*, the\n"
          "one that gives the enlarged scale the largest H. z* is the (1 - A/T)\n"
          "quantile of the standard normal, T the number of tests made for the scale.\n"
          "Items by their input numbers; z = *** : a standard error of 0 (z = +infinity).\n"
          "Scale coefficients with " +
          LevelPercent(errors.level) + " confidence intervals (" + IntervalTypeName(errors.type) +
          (errors.type == IntervalType::kWald ? "" : "; ratios Wald") + ").\n\n";
  if (sel.scales.empty()) text += "No scale found.\n\n";
  for (size_t s = 0; s < sel.scales.size(); ++s) text += ScaleBlock(sel.scales[s], s + 1);
  text += UnscalableLine(sel);
  for (size_t u = 0; u < sel.unscalable.size() && u < sel.why.size(); ++u) {
    text += "  " + ItemShown(st, static_cast<size_t>(sel.unscalable[u])) + ": " +
            UnscalableText(sel.why[u]) + "\n";
  }
  return text + "\n\n";
}

std::string SelectionSummary(const Selection& sel) {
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
            number(e.between.se, e.between.exists) + "); items" + Items(sel.scales[s].items) + "\n";
  }
  return text + UnscalableLine(sel);
}
