// The standard error section: one line per oriented item pair (the harder
// item first, in scale order), then one per item in scale order, then the
// whole scale, for the within- and between-subject coefficients and their
// ratios. Items are named by their input numbers.
#include "report/report_errors.h"

#include <cmath>
#include <cstdio>

#include "report/field.h"

namespace {

constexpr int kCell = 7;                 // columns of a number
constexpr int kDecimals = 3;             // decimals of every number
constexpr size_t kLabel = 12;            // columns of a line's label
const char* const kMissing = "    ---";  // a number that does not exist

std::string Cell(double x, bool exists) {
  return exists && std::isfinite(x) ? RealField(x, kCell, kDecimals) : kMissing;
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
