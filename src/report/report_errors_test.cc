// The standard error section laid out from hand-made estimates.
#include "report/report_errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>

#include "test_util.h"

namespace {

// Three items in the scale order 2, 3, 1.
std::unique_ptr<HeldState> ThreeItems() {
  // With nothing but the item count set, the section takes the run as one without a table: labels
  // are 12 columns wide and items appear as numbers.
  auto st = std::make_unique<HeldState>();
  st->nItems = 3;
  return st;
}
// The two arrays are inverses with indices from 1: order maps a place to an item and rank an item
// to its place, so order[1] = 2 goes with rank[2] = 1. Change them together.
ScaleOrder ThreeItemsOrder() {
  ScaleOrder order;
  order.order[1] = 2, order.order[2] = 3, order.order[3] = 1;
  order.rank[2] = 1, order.rank[3] = 2, order.rank[1] = 3;
  return order;
}

// The results view of a state, its scale order and its standard errors.
Results View(const AnalysisState& st, const ScaleOrder& order, const StandardErrors& se,
             const Selection* sel = nullptr) {
  // The errors and the selection go in by address, so both must outlive the use of the view. A
  // null selection suits StandardErrorSection, which does not read it, but SelectionSection
  // dereferences it.
  return ResultsOf(st, PooledEstimates{}, order, ScaleCoefficients{}, {false, &se, sel, nullptr});
}

// The braces follow Estimate's field order: value, exists, se, lower, upper, tested, z, p. The two
// flags, not the numbers, decide which cells become "---".
Estimate Tested(double value, double se, double lower, double upper, double z, double p) {
  return {value, true, se, lower, upper, true, z, p};
}
// The zeros for z and p must not reach the page: with tested false both cells print "---", while
// the standard error and the limits are still shown.
Estimate Untested(double value, double se, double lower, double upper) {
  return {value, true, se, lower, upper, false, 0, 0};
}
// Just the value is printed; with exists and tested false, the other cells become "---", whatever
// numbers stand behind them.
Estimate Missing(double value) { return {value, false, 0, 0, 0, false, 0, 0}; }

}  // namespace

// Compares the whole section as one string, so a change of a blank, a width or a heading in any
// block fails here. The estimates mix tested, untested, missing and non-finite numbers.
TEST(StandardErrorSection, LinesInScaleOrderWithMissingNumbers) {
  const auto st = ThreeItems();
  const ScaleOrder order = ThreeItemsOrder();
  StandardErrors se;
  se.settings = {0.9, IntervalType::kRangePreserving, 0.3};
  // The numbers agree with the bound 0.3: z = (0.5 - 0.3) / 0.1 = 2, whose upper tail is 0.02275,
  // printed as 0.023. The section formats what it is given and computes none of them itself.
  se.within.pair[2][3] = Tested(0.5, 0.1, 0.304, 0.696, 2, 0.02275);
  se.within.pair[2][1] = Untested(1, 0, 1, 1);
  se.within.pair[3][1] = Missing(-0.25);
  // A p of 9.9e-10 is a number that exists, so it prints as 0.000 at three decimals and not as
  // "---".
  se.within.item[2] = Tested(0.6, 0.05, 0.5024, 0.6976, 6, 9.9e-10);
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // Although both flags are true, nan and -inf turn into "---", since Cell also demands a finite
  // number. The value needs 8 characters, so with its leading blank the cell grows from 7 to 9
  // columns and shifts the rest of the line.
  se.within.item[3] = Tested(-123.4567, nan, -inf, 0.1, nan, 0.5);  // widens; no nan or inf
  se.within.item[1] = Missing(0.2);
  se.within.scale = Tested(0.35, 0.0456, 0.2606, 0.4394, 1.0967, 0.13643);
  se.between.pair[2][3] = Tested(0.1, 0.2, -0.292, 0.492, -1, 0.84134);
  se.between.pair[2][1] = Missing(1);
  se.between.pair[3][1] = Tested(0.3, 0.15, 0.006, 0.594, 0, 0.5);
  // A standard error of 0 with exists set prints as 0.000, which differs from a missing one. The
  // between items are left unset, so their lines show 0.000 followed by "---".
  se.between.scale = Untested(0.1234, 0, 0.1234, 0.1234);
  se.ratio.pair[2][3] = Untested(0.2, 0.35, -0.486, 0.886);
  se.ratio.item[2] = Missing(0);
  se.ratio.scale = Untested(0.352571, 0.7, -1.0194, 1.7246);
  // Entries outside the oriented pairs are never shown.
  se.within.pair[3][2] = se.within.pair[1][1] = Tested(9, 9, 9, 9, 9, 9);

  // The pairs come out as 2-3, 2-1 and 3-1: the order 2, 3, 1 is walked with the earlier place
  // first, so an entry is looked up as pair[2][1], not pair[1][2].
  const std::string expected =
      "Standard errors and 90% confidence intervals (range-preserving) :\n"
      "---------------------------------------------------------------  \n"
      "\n"
      "Standard errors from the spread of the objects' contributions to each\n"
      "coefficient (linearised), the objects taken as independent units.\n"
      "Items by their input numbers, in scale order; the harder item of a pair first.\n"
      "z = (H - C) / s.e. tests H against the lower bound C = 0.3; p = P(Z > z).\n"
      "--- : no standard error (no errors expected, or a ratio whose\n"
      "      within-subject coefficient is 0 or below).\n"
      "\n"
      "Within-subject scalability coefficients :\n"
      "\n"
      "                  H   s.e.  lower  upper      z      p\n"
      "Item pairs\n"
      "   2   3      0.500  0.100  0.304  0.696  2.000  0.023\n"
      "   2   1      1.000  0.000  1.000  1.000    ---    ---\n"
      "   3   1     -0.250    ---    ---    ---    ---    ---\n"
      "Items\n"
      "   2          0.600  0.050  0.502  0.698  6.000  0.000\n"
      "   3         -123.457    ---    ---  0.100    ---  0.500\n"
      "   1          0.200    ---    ---    ---    ---    ---\n"
      "Whole scale   0.350  0.046  0.261  0.439  1.097  0.136\n"
      "\n"
      "\n"
      "Between-subject scalability coefficients :\n"
      "\n"
      "                  H   s.e.  lower  upper      z      p\n"
      "Item pairs\n"
      "   2   3      0.100  0.200 -0.292  0.492 -1.000  0.841\n"
      "   2   1      1.000    ---    ---    ---    ---    ---\n"
      "   3   1      0.300  0.150  0.006  0.594  0.000  0.500\n"
      "Items\n"
      "   2          0.000    ---    ---    ---    ---    ---\n"
      "   3          0.000    ---    ---    ---    ---    ---\n"
      "   1          0.000    ---    ---    ---    ---    ---\n"
      "Whole scale   0.123  0.000  0.123  0.123    ---    ---\n"
      "\n"
      "\n"
      "Between - to - within ratios of scalability coefficients (Wald intervals) :\n"
      "\n"
      "              ratio   s.e.  lower  upper\n"
      "Item pairs\n"
      "   2   3      0.200  0.350 -0.486  0.886\n"
      "   2   1      0.000    ---    ---    ---\n"
      "   3   1      0.000    ---    ---    ---\n"
      "Items\n"
      "   2          0.000    ---    ---    ---\n"
      "   3          0.000    ---    ---    ---\n"
      "   1          0.000    ---    ---    ---\n"
      "Whole scale   0.353  0.700 -1.019  1.725\n"
      "\n"
      "\n";
  EXPECT_EQ(expected, StandardErrorSection(View(*st, order, se)));
}

// Covers the parts of the heading text that depend on the settings: the level as a percentage
// (0.999 gives 99.9%), the interval type, and a lower bound that is zero, negative or positive.
TEST(StandardErrorSection, TitleNamesLevelIntervalTypeAndLowerBound) {
  const auto st = ThreeItems();
  const ScaleOrder order = ThreeItemsOrder();
  const struct {
    ErrorSettings settings;
    const char* title;
    const char* test;
  } cases[] = {
      {{0.95, IntervalType::kWald, 0},
       "Standard errors and 95% confidence intervals (Wald) :",
       "z = (H - C) / s.e. tests H against the lower bound C = 0; p = P(Z > z)."},
      {{0.999, IntervalType::kRangePreserving, -0.25},
       "Standard errors and 99.9% confidence intervals (range-preserving) :",
       "z = (H - C) / s.e. tests H against the lower bound C = -0.25; p = P(Z > z)."},
      {{0.5, IntervalType::kWald, 0.3},
       "Standard errors and 50% confidence intervals (Wald) :",
       "z = (H - C) / s.e. tests H against the lower bound C = 0.3; p = P(Z > z)."},
  };
  for (const auto& c : cases) {
    StandardErrors se;
    se.settings = c.settings;
    const std::string text = StandardErrorSection(View(*st, order, se));
    const std::string title = c.title;
    // The first newline stands at title.size(), so the search from one further on finds the end of
    // the underline. The hyphens are two fewer than the title's characters because the closing "
    // :" is not underlined; two blanks fill the gap.
    EXPECT_EQ(title + "\n" + std::string(title.size() - 2, '-') + "  \n",
              text.substr(0, text.find('\n', title.size() + 1) + 1));
    // The newlines on both sides make this match a whole line, so a bound printed with extra
    // digits would not pass.
    EXPECT_NE(std::string::npos, text.find(std::string("\n") + c.test + "\n")) << c.test;
  }
}

// With K = 1 the inner pair loop would start at 2 and does not run, but its heading stays: "Item
// pairs" is followed at once by "Items".
TEST(StandardErrorSection, OneItemHasNoPairLines) {
  HeldState st;
  st.nItems = 1;
  ScaleOrder order;
  order.order[1] = order.rank[1] = 1;
  StandardErrors se;
  se.within.item[1] = se.between.item[1] = se.within.scale = Missing(1);
  const std::string text = StandardErrorSection(View(st, order, se));
  EXPECT_NE(std::string::npos,
            text.find("Item pairs\nItems\n   1          1.000    ---    ---    ---    ---    ---\n"
                      "Whole scale   1.000    ---"));
}

// Every blank-separated token of a section that holds a digit is one number
// (its brackets, commas and percent sign aside): a cell that ran into its neighbour would
// make a token that is none.
void ExpectCellsApart(const std::string& text) {
  // Reading by blanks gives one token per cell as long as the cells are apart; words and marks
  // such as "---" and "***" hold no digit and are skipped.
  std::istringstream in(text);
  for (std::string token; in >> token;) {
    const size_t from = token.find_first_not_of("(");
    const size_t to = token.find_last_not_of("),;%");
    if (token.find_first_of("0123456789") == std::string::npos || from > to) continue;
    const std::string number = token.substr(from, to - from + 1);
    char* rest = nullptr;
    // strtod stops at the first character that cannot continue the number. For "1.500-2.000" it
    // leaves "-2.000", so the check for the end of the string fails, while "1234567.891)," has
    // lost its punctuation before and passes.
    std::strtod(number.c_str(), &rest);
    EXPECT_EQ('\0', *rest) << "cells run together: " << token;
  }
}

TEST(StandardErrorSection, HugeValuesInEveryColumnKeepABlankBeforeThem) {
  const auto st = ThreeItems();
  const ScaleOrder order = ThreeItemsOrder();
  StandardErrors se;
  // Apart from p, each number is too long for a 7-column cell, so a layout that relied on padding
  // alone would join neighbours.
  const Estimate huge = Tested(-4503599627370.5, 1234567.891, -98765432.1, 11269.06, -1e7, 0.5);
  for (ErrorTable* t : {&se.within, &se.between, &se.ratio}) {
    t->pair[2][3] = t->pair[2][1] = t->pair[3][1] = huge;
    t->item[1] = t->item[2] = t->item[3] = t->scale = huge;
  }
  const std::string text = StandardErrorSection(View(*st, order, se));
  EXPECT_NE(std::string::npos, text.find(" -4503599627370.500 1234567.891 -98765432.100 11269.060"
                                         " -10000000.000  0.500\n"));
  ExpectCellsApart(text);

  Selection sel;
  SelectedScale scale;
  scale.items = {2, 3, 1};
  // A step holds its items, h, z and z*. The first brings in a pair and the second a single item,
  // whose infinite z prints as "***".
  scale.steps = {{{2, 3}, 123456.789, -1e9, 11269.06}, {{1}, -0.5, HUGE_VAL, 3.2}};
  scale.estimates = {huge, huge, huge};
  // Two scales make the section and the console summary go through their loops more than once; no
  // unscalable items are set, so that line ends in "none".
  sel.scales = {scale, scale};
  const std::string section = SelectionSection(View(*st, order, se, &sel), se.settings);
  EXPECT_NE(std::string::npos, section.find(" 123456.789 -1000000000.000 11269.060\n"));
  ExpectCellsApart(section);
  // The summary writes its numbers at width 0 inside a sentence, so here the check has to see past
  // brackets, commas and semicolons.
  ExpectCellsApart(SelectionSummary(View(*st, order, se, &sel)));
}
