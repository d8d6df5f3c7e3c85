// The summary report and its console summary, laid out from the analysis state.
#include "report/report_scale.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "report/item_names.h"
#include "report/results.h"
#include "scaling/order_items.h"
#include "state/field.h"
#include "state/guards.h"

namespace {

// Lays out the scale summary as two texts, one for the report and one for the console, from a
// finished analysis; coefficients are taken as given and only reliabilities and their rounding
// bound are computed here. SummaryReport picks one of two layouts by whether the run is
// polytomous, and ReportScale writes the two finished texts. Layout and StepLayout hold references
// to the state and the scale order and turn item tables into rows, while Lines collects the rows.
// Items are numbered from 1; order maps a scale position to an item and rank maps an item to its
// position, so the two must stay inverse to each other.
constexpr int kCell = 7;      // columns of a coefficient cell
constexpr int kDecimals = 3;  // decimals of probabilities and coefficients

// Text built line by line.
class Lines {
 public:
  // Each piece ends its own line, so a << b gives two lines; text meant for one line has to be
  // joined with + before it is passed.
  Lines& operator<<(const std::string& line) {
    text_ += line;
    text_ += '\n';
    return *this;
  }
  Lines& Blank(int count = 1) {
    text_.append(static_cast<size_t>(count), '\n');
    return *this;
  }
  // Callable only on an rvalue, hence the std::move(out).Text() at the callers: the text is moved
  // out and the object is not to be read afterwards.
  std::string Text() && { return std::move(text_); }

 private:
  std::string text_;
};

// The tables of one summary, with its item count and scale order.
struct Layout {
  const AnalysisState& st;
  const ScaleOrder& positions;
  size_t n() const { return static_cast<size_t>(st.nItems); }
  // The item at scale position s. With item 2 the hardest of two, At(1) is 2.
  size_t At(size_t s) const { return static_cast<size_t>(positions.order[s]); }

  std::string Values(const ItemTable<double>& v, bool scaleOrder) const {
    std::string row;
    // The cells run over s = 1..n in both cases; only the item looked up changes. For values (0.5,
    // 0.25) and the order 2, 1 the input row is 0.500 0.250 and the scale row 0.250 0.500.
    for (size_t s = 1; s <= n(); ++s) row += CellField(v[scaleOrder ? At(s) : s], kCell, kDecimals);
    return row;
  }
  std::string HeaderRow() const {
    // Indented by two where the value rows are indented by four: a one-digit number then ends in
    // column 9, over the middle decimal of a value such as 0.400 in columns 7 to 11.
    std::string row = "  ";
    for (size_t k = 1; k <= n(); ++k) row += IntField(static_cast<int64_t>(k), kCell);
    return row;
  }
  std::string InputRow(const ItemTable<double>& v) const { return "    " + Values(v, false); }
  std::string ScaleRow(const ItemTable<double>& v) const { return "    " + Values(v, true); }

  void ItemBlock(Lines& out, const ItemTable<double>& v) const {
    out << "Items" << HeaderRow() << ScaleRow(v);
  }
  // Rows and columns are both scale positions, not input numbers. With the order 2, 1 the cell in
  // row 1, column 2 is m[2][1]. The matrix need not be symmetric, as both halves are printed.
  void PairMatrix(Lines& out, const ItemMatrix<double>& m) const {
    out << "Item pairs " << HeaderRow();
    for (size_t r = 1; r <= n(); ++r) {
      std::string row = IntField(static_cast<int64_t>(r), ItemLabelWidth(st.nItems, 2)) + "  ";
      for (size_t s = 1; s <= n(); ++s) {
        // The diagonal is never read from the matrix; its dashes fill the same seven columns as a
        // number, so the cells after them stay aligned.
        row += s == r ? "   --- " : CellField(m[At(r)][At(s)], kCell, kDecimals);
      }
      out << row;
    }
  }
};

const char* const kCaveat[] = {
    "(upper right half matrix in scale order should be large;",
    " lower left half matrix is meaningless for this scale order,",
    " potentially meaningful only when you consider a different order.)"};

void Caveat(Lines& out) { out << kCaveat[0] << kCaveat[1] << kCaveat[2]; }

// How the pooled proportions were formed, in words.
const char* FrequencyKind(const AnalysisState& st) {
  return st.setUp.weighting == Weighting::kObjects ? "(averaged relative frequencies)"
                                                   : "(pooled relative frequencies)";
}

// A coefficient's cell; --- where it does not exist.
std::string CoefficientCell(double h) {
  // NaN marks a coefficient that does not exist. The dashes take six columns and the padding fills
  // up to kCell, so kCell must not fall below 6.
  return std::isnan(h) ? "   ---" + std::string(kCell - 6, ' ') : CellField(h, kCell, kDecimals);
}

std::string ScaleLine(const char* order, double h) {
  return std::string("Scalability coefficient for the whole scale in ") + order + " " +
         CoefficientCell(h);
}

// The numbers of objects, of objects with more than one subject and of subjects.
void Totals(const AnalysisState& st, Lines& report) {
  report << "Total number of objects is " + IntField(st.nObjects) + "."
         << "Total number of objects with more than one subject is " + IntField(st.nMultiObjects) +
                "."
         << "Total number of subjects is " + IntField(st.nSubjectsTotal) + ".";
}

std::string StatisticsBlock(const PooledEstimates& pooled) {
  // The labels are padded to one length, so the equals signs line up; a value is rounded to three
  // decimals, 0.3126 to 0.313.
  const auto row = [](const char* label, double x) { return label + RealField(x, 8, 3); };
  Lines out;
  out << "Some other statistics for this scale "
      << "------------------------------------ ";
  out.Blank();
  out << row("Mean raw object score                        = ", pooled.meanRawScore)
      << row("Harmonic mean of number of level-1 units nu  = ", pooled.nuHarmonic)
      << row("Estimated raw score variance sigma0-squared  = ", pooled.sigma0Sq)
      << row("Estimated w-object b-subject correlation rho = ", pooled.rho)
      << row("Estimated conditional variance parameter c   = ", pooled.cParam);
  out.Blank(2);
  return std::move(out).Text();
}

}  // namespace

std::string PopularityTable(const ItemOrdering& ordering) {
  // Returning before any heading is built lets a caller append the result without asking which
  // kind of items it has.
  if (!ordering.hasPopularityTable) return "";
  std::string numbers = "Input rank number ";
  std::string ranks = "Scale order       ";
  std::string popularity = "Popularity        ";
  // Columns are items in input order, and rank gives each one its position. Popularities (0.5,
  // 0.25, 0.75) give the ranks 2, 1, 3, as position 1 belongs to the hardest item.
  for (size_t k = 1; k <= static_cast<size_t>(ordering.nItems); ++k) {
    numbers += IntField(static_cast<int64_t>(k), 6);
    ranks += IntField(ordering.scale.rank[k], 6);
    popularity += RealField(ordering.popularity[k], 6, 3);
  }
  Lines out;
  out << "Order of items according to empirical popularity is as follows." << numbers << ranks
      << popularity;
  out.Blank();
  return std::move(out).Text();
}

void ReportOrdering(const ItemOrdering& ordering, TextOut& report) {
  report.Write(PopularityTable(ordering));
}

// The divisor is not checked here, so call HasAlpha first where rho may be negative. For n = 2 and
// rho = 0.5 the result is 1 / 1.5 = 0.6667; for n = 4 and rho = -1 it is -4 / -2 = 2, so values
// above 1 do occur.
double Alpha(int n, double rho) { return n * rho / ((n - 1) * rho + 1); }

double RhoRounding(const AnalysisState& st, const PooledEstimates& pooled) {
  const double N = st.nObjects;
  const double sigma = pooled.sigma0Sq;
  // Two objects are the least for which N / (N - 1) below is defined. The negated comparison also
  // catches a NaN variance, which a plain sigma <= 1e-20 would let through.
  if (N < 2 || !(sigma > 1e-20)) return 0;
  // Raw scores lie in 0..1, so a subject's squared score is at most its score:
  // the sums of squares that cancel in the variances are at most the sum of
  // the object means over the objects they are averaged over.
  const double squares =
      pooled.varRawScore + N / (N - 1) * pooled.meanRawScore * pooled.meanRawScore;
  // Without an object of more than one subject the divisor becomes 1, which keeps the bound
  // finite.
  const double multi = st.nMultiObjects > 0 ? st.nMultiObjects : 1;
  // For 3 objects, 2 of them with more than one subject, and a mean score of 0.375, the second
  // addend is 4 * 3 * 0.375 / 2 = 2.25.
  const double magnitude = squares + 4 * N * pooled.meanRawScore / multi;
  // The error grows with the number of additions, so the bound scales with objects plus subjects
  // and a small constant: 3 objects and 7 subjects give 18.
  const double terms = N + st.nSubjectsTotal + 8;
  const double sigmaError = 4 * terms * std::numeric_limits<double>::epsilon() * magnitude;
  // A variance no larger than its own error has no reliable digit, so a quotient bound on it would
  // say nothing.
  if (sigma <= sigmaError) return 0;
  // The error of a quotient: an error of sigmaError in the numerator shifts rho by sigmaError /
  // sigma, and the same error in the divisor by |rho| times that. The last addend allows for the
  // rounding of the few operations that remain.
  return sigmaError * (1 + std::abs(pooled.rho)) / sigma +
         4 * std::numeric_limits<double>::epsilon() * (1 + std::abs(pooled.rho));
}

bool HasAlpha(int n, double rho, double rhoRounding) {
  // An error in rho reaches the divisor multiplied by n - 1; the factor n leaves a little more
  // room. The comparison is strict, so with a bound of 0 only a divisor of exactly 0 is refused,
  // as for n = 2 and rho = -1. A NaN rho compares false and is shown as dashes too.
  return std::abs((n - 1) * rho + 1) > n * rhoRounding;
}

std::string ReliabilityTable(double rho, double rhoRounding) {
  std::string sizes;
  std::string alphas;
  for (const int n : kReliabilityGroupSizes) {
    sizes += IntField(n, 8);
    // HasAlpha is asked before Alpha divides. Both kinds of cell are eight columns wide, under the
    // group size; a longer number such as -132.0000 (n = 4, rho = -0.33) widens its row instead of
    // being cut.
    alphas += HasAlpha(n, rho, rhoRounding) ? CellField(Alpha(n, rho), 8, 4) : "     ---";
  }
  Lines out;
  out << "Reliability coefficient alpha for various values of n[i] :" << sizes << alphas;
  out.Blank(2);
  return std::move(out).Text();
}

namespace {

// A polytomous run's tables: items labelled by their input numbers.
struct StepLayout {
  const AnalysisState& st;
  const ScaleOrder& positions;
  size_t n() const { return static_cast<size_t>(st.nItems); }
  size_t At(size_t s) const { return static_cast<size_t>(positions.order[s]); }

  // The input numbers of the items, in scale order or in input order.
  std::string Numbers(bool scaleOrder) const {
    // These numbers head the columns, so the flag must match the one passed to Values for the row
    // beneath, or values would stand under the wrong items.
    std::string row;
    for (size_t s = 1; s <= n(); ++s) {
      row += IntField(static_cast<int64_t>(scaleOrder ? At(s) : s), kCell);
    }
    return row;
  }
  std::string Values(const ItemTable<double>& v, bool scaleOrder) const {
    std::string row;
    // Cells go through CoefficientCell, so an item without a coefficient shows dashes and keeps
    // its column.
    for (size_t s = 1; s <= n(); ++s) row += CoefficientCell(v[scaleOrder ? At(s) : s]);
    return row;
  }
  void StepPopularities(Lines& out) const {
    out << "Items   " + Numbers(false);
    for (size_t a = 1; a <= static_cast<size_t>(st.steps.m); ++a) {
      // The row label is 4 + 3 + 1 = 8 columns, as wide as the heading "Items   ", which keeps the
      // values under their item numbers. Steps count from 1, and so does the second index of
      // popularity.
      std::string row = "Step" + IntField(static_cast<int64_t>(a), 3) + " ";
      for (size_t k = 1; k <= n(); ++k)
        row += CellField(st.steps.popularity[k][a], kCell, kDecimals);
      out << row;
    }
  }
  void StepOrder(Lines& out) const {
    constexpr size_t kPerLine = 10;
    const auto& order = st.steps.order;
    out << "Step order (1 = hardest step; item.step) :";
    // The step order is indexed from 0, unlike the item tables, so the position printed at the
    // start of a line is first + 1. With 23 steps the lines start at 1, 11 and 21, and std::min
    // ends the last one after three entries.
    for (size_t first = 0; first < order.size(); first += kPerLine) {
      std::string row = IntField(static_cast<int64_t>(first + 1), 5) + ": ";
      for (size_t s = first; s < std::min(order.size(), first + kPerLine); ++s) {
        const std::string step = std::to_string(order[s][0]) + "." + std::to_string(order[s][1]);
        // Right-aligns the label in a cell: item 12, step 3 becomes "12.3" after three blanks.
        row += std::string(kCell - step.size(), ' ') + step;
      }
      out << row;
    }
  }
  // The upper triangle of a symmetric pair matrix, items in scale order.
  void PairTriangle(Lines& out, const ItemMatrix<double>& m) const {
    out << "Item pairs "
        << "     " + Numbers(true);
    // Only cells with s >= r are filled, and those below the diagonal become blanks that hold the
    // columns in place. Leaving them out loses nothing because the matrix is symmetric. Trailing
    // blanks, such as the one after the diagonal's dashes, are cut before the row is added.
    for (size_t r = 1; r <= n(); ++r) {
      std::string row = IntField(static_cast<int64_t>(At(r)), 4) + " ";
      for (size_t s = 1; s <= n(); ++s) {
        if (s < r) {
          row += std::string(kCell, ' ');
        } else {
          row += s == r ? "   --- " : CoefficientCell(m[At(r)][At(s)]);
        }
      }
      while (!row.empty() && row.back() == ' ') row.pop_back();
      out << row;
    }
  }
  // One block for either kind of coefficient: title, rule, triangle, item row and whole-scale
  // line. Matrix and item row share the scale order, so a column means the same item in both.
  void Coefficients(Lines& out, const std::string& title, const std::string& rule,
                    const ItemMatrix<double>& pair, const ItemTable<double>& item,
                    double scale) const {
    out << title << rule;
    out.Blank();
    PairTriangle(out, pair);
    out.Blank();
    out << "Items"
        << "     " + Numbers(true) << "     " + Values(item, true);
    out.Blank();
    out << ScaleLine("scale order", scale);
    out.Blank(2);
  }
};

// The polytomous layout. The report shows coefficients by input number in scale order, while the
// console repeats only the item and whole-scale coefficients, in input order. Both layouts end in
// the same statistics and reliability blocks.
SummaryTexts StepSummaryReport(const Results& r) {
  const AnalysisState& st = r.run;
  const ScaleCoefficients& h = r.coefficients;
  const StepLayout t{st, r.order};
  const StepAnalysis& sa = st.steps;
  Lines report;
  Lines console;
  // Steps are counted relative to the lowest score: with scores from 1 to 4 there are three steps,
  // and step 2 means a score of at least 3.
  report << "Number of items is " + IntField(st.nItems) + "."
         << "Ordered answer categories: scores from " + IntField(sa.lowest) + " to " +
                IntField(sa.highest) + ", category 0 the lowest;"
         << "each item has " + IntField(sa.m) + " steps \"score >= " + IntField(sa.lowest) +
                " + x\", x = 1.." + IntField(sa.m) + ".";
  report.Blank();
  Totals(st, report);
  report.Blank();
  report << std::string("Estimated step popularities ") + FrequencyKind(st) + " :";
  t.StepPopularities(report);
  report.Blank();
  t.StepOrder(report);
  report.Blank();
  std::string items = "Item (order in input file) ";
  std::string ranks = "Scale order                ";
  for (size_t k = 1; k <= t.n(); ++k) {
    items += IntField(static_cast<int64_t>(k), ItemNumberWidth(st.nItems, 3));
    ranks += IntField(r.order.rank[k], ItemNumberWidth(st.nItems, 3));
  }
  report << "Scale order is as follows " << items << ranks
         << "Scale order is the order of the items' sums of step popularities"
         << " (1 = hardest item, " + IntField(st.nItems) + " = easiest item).";
  report.Blank(2);
  report << "Pairs and items by their input numbers, in scale order; a pair's"
         << "coefficient is the same in either order of its items.";
  report.Blank();
  t.Coefficients(report, "Estimated within-subject scalability coefficients :",
                 "------------------------------------------------  ", h.within.pair, h.within.item,
                 h.within.scale);
  t.Coefficients(report, "Estimated between-subject scalability coefficients :",
                 "-------------------------------------------------  ", h.between.pair,
                 h.between.item, h.between.scale);
  report << "Between - to - within ratios of scalability coefficients :"
         << "--------------------------------------------------------  ";
  report.Blank();
  report << "Items"
         << "     " + t.Numbers(true) << "     " + t.Values(h.ratio, true);
  report.Blank();
  // CoefficientCell rather than a plain number, so that a whole-scale ratio that does not exist
  // prints as dashes.
  report << "Whole scale " + CoefficientCell(r.scaleRatio);
  report.Blank(2);

  console.Blank();
  console << "SUMMARY OF RESULTS"
          << "Items in input order. ";
  console.Blank();
  console << "Estimated within-subject scalability coefficients :"
          << "  " + t.Numbers(false);
  // The names go between the numbers and the values, with the same indent and cell width, so each
  // stands in its item's column.
  if (ReadsTable(st)) console << NameRow(st, "  ", kCell);
  console << "  " + t.Values(h.within.item, false);
  console.Blank();
  console << ScaleLine("scale order", h.within.scale);
  console.Blank();
  console << "Estimated between-subject scalability coefficients :"
          << "  " + t.Numbers(false);
  if (ReadsTable(st)) console << NameRow(st, "  ", kCell);
  console << "  " + t.Values(h.between.item, false);
  console.Blank();
  console << ScaleLine("scale order", h.between.scale);
  console.Blank();
  return {std::move(report).Text() + StatisticsBlock(r.pooled) +
              ReliabilityTable(r.pooled.rho, r.rhoRounding),
          std::move(console).Text()};
}

}  // namespace

SummaryTexts SummaryReport(const Results& r) {
  // Polytomous runs leave here, so everything below deals with yes/no items and st.pItem.
  if (r.run.setUp.polytomous) return StepSummaryReport(r);
  const AnalysisState& st = r.run;
  const ScaleCoefficients& h = r.coefficients;
  const Layout t{st, r.order};
  // With option 1 position and input number coincide, so a second set of rows would repeat the
  // first; the flag leaves those rows and their headings out.
  const bool reordered = st.setUp.orderOption >= 2;
  Lines report;
  Lines console;

  // Scale description.
  std::string items = "Item (order in input file) ";
  std::string ranks = "Scale order                ";
  for (size_t k = 1; k <= t.n(); ++k) {
    items += IntField(static_cast<int64_t>(k), ItemNumberWidth(st.nItems, 3));
    ranks += IntField(r.order.rank[k], ItemNumberWidth(st.nItems, 3));
  }
  report << "Number of items is " + IntField(st.nItems) + "."
         << "Scale order is as follows " << items << ranks;
  if (st.setUp.orderOption == 1) {
    report << "Scale order is the input order of items.";
  } else if (st.setUp.orderOption == 2) {
    report << "Scale order is the empirical popularity order of items"
           << " (1 = hardest item, " + IntField(st.nItems) + " = easiest item).";
  } else if (st.setUp.orderOption == 3) {
    report << "Scale order is the order provided by the user.";
  }
  report.Blank();
  Totals(st, report);
  report.Blank();

  // Item probabilities.
  const std::string probabilities =
      std::string("Estimated item probabilities ") + FrequencyKind(st) + " :";
  report << probabilities;
  if (reordered)
    report << " in input order  : " << t.Values(st.pItem, false) << " in scale order : ";
  // The scale-order row is printed in either case: alone under the title when nothing was
  // reordered, otherwise as the second of two rows.
  report << t.Values(st.pItem, true);

  console.Blank();
  console << "SUMMARY OF RESULTS";
  if (reordered) console << "Items in input order. ";
  console.Blank();
  console << probabilities;
  if (reordered) console << " in input order  : ";
  console << t.Values(st.pItem, false);

  // Within-subject coefficients.
  const std::string withinTitle = "Estimated within-subject scalability coefficients :";
  console << withinTitle;
  report.Blank(2);
  report << withinTitle << "------------------------------------------------  ";
  report.Blank();
  Caveat(report);
  report.Blank();
  // Only the item coefficients are repeated in input order. The pair matrix appears once, in scale
  // order, since the caveat about its two halves refers to that order.
  if (reordered) {
    report << " items in input order : ";
    report.Blank(2);
    report << "Items" << t.HeaderRow() << t.InputRow(h.within.item);
    report.Blank();
    report << " items in scale order : ";
    report.Blank();
  }
  t.PairMatrix(report, h.within.pair);
  report.Blank();
  t.ItemBlock(report, h.within.item);
  report.Blank();
  report << ScaleLine("this order", h.within.scale);
  report.Blank(2);
  console << t.HeaderRow();
  if (ReadsTable(st)) console << NameRow(st, "    ", kCell);
  console << t.InputRow(h.within.item);
  console.Blank();
  console << ScaleLine("scale order", h.within.scale);
  console.Blank();

  // Between-subject coefficients.
  const std::string betweenTitle = "Estimated between-subject scalability coefficients :";
  report << betweenTitle << "-------------------------------------------------  ";
  report.Blank();
  console << betweenTitle;
  Caveat(report);
  report.Blank();
  if (reordered) {
    report << " items in input order : ";
    report.Blank(2);
    report << "Items" << t.HeaderRow() << t.InputRow(h.between.item);
    report.Blank();
    report << " items in scale order : ";
  }
  // Outside the condition, unlike in the within-subject block: without reordering, two blank lines
  // separate the caveat from the matrix here. The exact spacing is compared in the tests, so keep
  // the blocks' differences when changing either.
  report.Blank();
  t.PairMatrix(report, h.between.pair);
  report.Blank();
  t.ItemBlock(report, h.between.item);
  report.Blank(2);
  report << ScaleLine("this order", h.between.scale);
  console << t.HeaderRow();
  if (ReadsTable(st)) console << NameRow(st, "    ", kCell);
  console << t.InputRow(h.between.item);
  console.Blank();
  console << ScaleLine("scale order", h.between.scale);
  console.Blank();

  // Between-to-within ratios.
  report.Blank(2);
  report << "Between - to - within ratios of scalability coefficients :"
         << "--------------------------------------------------------  ";
  report.Blank();
  // The ratios are shown in both orders whatever the order option, so the two rows are equal under
  // option 1.
  report << "Items" << t.HeaderRow() << " in input order : " << t.InputRow(h.ratio);
  report.Blank();
  report << " in scale order : " << t.ScaleRow(h.ratio);
  report.Blank();
  report << "Whole scale in this order " + RealField(r.scaleRatio, kCell, kDecimals);
  report.Blank(2);

  return {std::move(report).Text() + StatisticsBlock(r.pooled) +
              ReliabilityTable(r.pooled.rho, r.rhoRounding),
          std::move(console).Text()};
}

SummaryTexts SummaryReport(const AnalysisState& st, const PooledEstimates& pooled,
                           const ScaleOrder& order, const ScaleCoefficients& coefficients) {
  // The Results built here is a temporary that lives until the call returns; the texts handed back
  // own their characters and do not depend on it.
  return SummaryReport(ResultsOf(st, pooled, order, coefficients));
}

void ReportScale(const Results& r, TextOut& report, TextOut& console) {
  // Both texts are complete before either is written, so nothing is output while the layout is
  // still being worked out.
  const SummaryTexts texts = SummaryReport(r);
  report.Write(texts.report);
  console.Write(texts.console);
}
