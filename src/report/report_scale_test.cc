// The summary report's layout, written out by hand for a small state.
#include "report/report_scale.h"

#include <gtest/gtest.h>

#include "scaling/order_items.h"
#include "state/field.h"
#include "test_util.h"

namespace {

// Compares the summary texts with expected output written out literally, so a changed blank, rule
// or empty line makes a test fail. TwoItems builds a small state with chosen figures, and the
// local SummaryReport passes it to the overload that takes the separate parts; no analysis is run.
// The whole text is compared for input order and popularity order, while other cases search for
// the few lines they concern. The reliability table is called directly with its rho, and the
// popularity table is checked on an ordering that OrderItems computes.
const char* const kCaveat =
    "(upper right half matrix in scale order should be large;\n"
    " lower left half matrix is meaningless for this scale order,\n"
    " potentially meaningful only when you consider a different order.)\n";

// A state, its pooled estimates, its scale order and its coefficients.
struct StateAndCoefficients {
  // The state lives on the heap and st refers to it, so the reference stays valid when the struct
  // is moved. held has to be declared before st, because members are initialised in order of
  // declaration and st is bound to *held.
  std::unique_ptr<HeldState> held = std::make_unique<HeldState>();
  HeldState& st = *held;
  PooledEstimates pooled;
  ScaleOrder order;
  ScaleCoefficients h;
};

// Two items; item 2 is the harder one.
StateAndCoefficients TwoItems(int option) {
  // The figures are set by hand and chosen to differ, so that a value read from the wrong cell or
  // in the wrong order changes the text.
  StateAndCoefficients run;
  AnalysisState& st = run.st;
  ScaleCoefficients& h = run.h;
  st.nItems = 2;
  // Set through the held answers; the report reads the option from the state's setUp.
  run.st.answers.orderOption = option;
  ScaleOrder& order = run.order;
  // Option 1 keeps the input order, and any other option swaps the two items. A swap is its own
  // inverse, which is why order and rank can be given the same values.
  if (option == 1) {
    order.order[1] = order.rank[1] = 1;
    order.order[2] = order.rank[2] = 2;
  } else {
    order.order[1] = order.rank[1] = 2;
    order.order[2] = order.rank[2] = 1;
  }
  st.nObjects = 3;
  st.nMultiObjects = 2;
  st.nSubjectsTotal = 7;
  // The lower probability makes item 2 the harder one, hence position 1 in the swapped order.
  st.pItem[1] = 0.5, st.pItem[2] = 0.25;
  // The diagonals hold real numbers although the report shows dashes there; one of them appearing
  // in the text would mean the diagonal was read.
  h.within.pair[1][1] = h.within.pair[2][2] = 1;
  // The two halves differ on purpose: 0.2 for (1, 2) and 0.6 for (2, 1) tell a transposed matrix
  // from a correct one.
  h.within.pair[1][2] = 0.2, h.within.pair[2][1] = 0.6;
  h.between.pair[1][1] = 0.9, h.between.pair[2][2] = 0.8;
  h.between.pair[1][2] = 0.1, h.between.pair[2][1] = 0.3;
  h.within.item[1] = 0.4, h.within.item[2] = 0.5;
  h.between.item[1] = 0.2, h.between.item[2] = 0.25;
  // The second ratio is not 0.25 / 0.5 = 0.5, so the expected 0.600 shows that the item ratios are
  // printed as stored and not worked out again from the rows above.
  h.ratio[1] = 0.5, h.ratio[2] = 0.6;
  // The whole-scale ratio is not set in this fixture; the expected 0.500 is 0.225 / 0.45, formed
  // on the way to the report.
  h.within.scale = 0.45;
  h.between.scale = 0.225;
  run.pooled.meanRawScore = 0.375;
  run.pooled.nuHarmonic = 2.5;
  // Four decimals, so that the expected 0.313 also checks the rounding to three.
  run.pooled.sigma0Sq = 0.3126;
  run.pooled.rho = 0.5;
  run.pooled.cParam = 0.5;
  return run;
}

SummaryTexts SummaryReport(const StateAndCoefficients& run) {
  // The leading :: names the global function and sets it apart from this helper of the same name.
  return ::SummaryReport(run.st, run.pooled, run.order, run.h);
}

// These blocks depend on the pooled estimates alone, so both full-text tests share them. With rho
// = 0.5 the first reliability is 2 * 0.5 / 1.5 = 0.6667 and the last 30 * 0.5 / 15.5 = 0.9677.
const std::string kClosingBlocks =
    "Some other statistics for this scale \n"
    "------------------------------------ \n"
    "\n"
    "Mean raw object score                        =    0.375\n"
    "Harmonic mean of number of level-1 units nu  =    2.500\n"
    "Estimated raw score variance sigma0-squared  =    0.313\n"
    "Estimated w-object b-subject correlation rho =    0.500\n"
    "Estimated conditional variance parameter c   =    0.500\n"
    "\n"
    "\n"
    "Reliability coefficient alpha for various values of n[i] :\n"
    "       2       4       6       8      10      15      20      25      30\n"
    "  0.6667  0.8000  0.8571  0.8889  0.9091  0.9375  0.9524  0.9615  0.9677\n"
    "\n"
    "\n";

}  // namespace

// With the input order kept, the probabilities and item coefficients appear once and no line names
// an order for them; the ratios are still listed under both headings.
TEST(SummaryReport, InputOrder) {
  const SummaryTexts texts = SummaryReport(TwoItems(1));
  EXPECT_EQ(std::string("Number of items is 2.\n"
                        "Scale order is as follows \n"
                        "Item (order in input file)   1  2\n"
                        "Scale order                  1  2\n"
                        "Scale order is the input order of items.\n"
                        "\n"
                        "Total number of objects is 3.\n"
                        "Total number of objects with more than one subject is 2.\n"
                        "Total number of subjects is 7.\n"
                        "\n"
                        "Estimated item probabilities (averaged relative frequencies) :\n"
                        "  0.500  0.250\n"
                        "\n"
                        "\n"
                        "Estimated within-subject scalability coefficients :\n"
                        "------------------------------------------------  \n"
                        "\n") +
                kCaveat +
                "\n"
                "Item pairs \n"
                "        1      2\n"
                " 1     ---   0.200\n"
                " 2    0.600   --- \n"
                "\n"
                "Items\n"
                "        1      2\n"
                "      0.400  0.500\n"
                "\n"
                "Scalability coefficient for the whole scale in this order   0.450\n"
                "\n"
                "\n"
                "Estimated between-subject scalability coefficients :\n"
                "-------------------------------------------------  \n"
                "\n" +
                kCaveat +
                "\n"
                "\n"
                "Item pairs \n"
                "        1      2\n"
                " 1     ---   0.100\n"
                " 2    0.300   --- \n"
                "\n"
                "Items\n"
                "        1      2\n"
                "      0.200  0.250\n"
                "\n"
                "\n"
                "Scalability coefficient for the whole scale in this order   0.225\n"
                "\n"
                "\n"
                "Between - to - within ratios of scalability coefficients :\n"
                "--------------------------------------------------------  \n"
                "\n"
                "Items\n"
                "        1      2\n"
                " in input order : \n"
                "      0.500  0.600\n"
                "\n"
                " in scale order : \n"
                "      0.500  0.600\n"
                "\n"
                "Whole scale in this order   0.500\n"
                "\n"
                "\n" +
                kClosingBlocks,
            texts.report);
  // The console has no pair matrices, ratios or statistics, and it says "scale order" where the
  // report says "this order".
  EXPECT_EQ(
      "\n"
      "SUMMARY OF RESULTS\n"
      "\n"
      "Estimated item probabilities (averaged relative frequencies) :\n"
      "  0.500  0.250\n"
      "Estimated within-subject scalability coefficients :\n"
      "        1      2\n"
      "      0.400  0.500\n"
      "\n"
      "Scalability coefficient for the whole scale in scale order   0.450\n"
      "\n"
      "Estimated between-subject scalability coefficients :\n"
      "        1      2\n"
      "      0.200  0.250\n"
      "\n"
      "Scalability coefficient for the whole scale in scale order   0.225\n"
      "\n",
      texts.console);
}

// The swapped order adds the rows in input order and turns the matrix round: row 1, column 2 now
// holds pair[2][1], 0.600 within and 0.300 between subjects. Whole-scale values do not change.
TEST(SummaryReport, PopularityOrder) {
  const SummaryTexts texts = SummaryReport(TwoItems(2));
  EXPECT_EQ(std::string("Number of items is 2.\n"
                        "Scale order is as follows \n"
                        "Item (order in input file)   1  2\n"
                        "Scale order                  2  1\n"
                        "Scale order is the empirical popularity order of items\n"
                        " (1 = hardest item, 2 = easiest item).\n"
                        "\n"
                        "Total number of objects is 3.\n"
                        "Total number of objects with more than one subject is 2.\n"
                        "Total number of subjects is 7.\n"
                        "\n"
                        "Estimated item probabilities (averaged relative frequencies) :\n"
                        " in input order  : \n"
                        "  0.500  0.250\n"
                        " in scale order : \n"
                        "  0.250  0.500\n"
                        "\n"
                        "\n"
                        "Estimated within-subject scalability coefficients :\n"
                        "------------------------------------------------  \n"
                        "\n") +
                kCaveat +
                "\n"
                " items in input order : \n"
                "\n"
                "\n"
                "Items\n"
                "        1      2\n"
                "      0.400  0.500\n"
                "\n"
                " items in scale order : \n"
                "\n"
                "Item pairs \n"
                "        1      2\n"
                " 1     ---   0.600\n"
                " 2    0.200   --- \n"
                "\n"
                "Items\n"
                "        1      2\n"
                "      0.500  0.400\n"
                "\n"
                "Scalability coefficient for the whole scale in this order   0.450\n"
                "\n"
                "\n"
                "Estimated between-subject scalability coefficients :\n"
                "-------------------------------------------------  \n"
                "\n" +
                kCaveat +
                "\n"
                " items in input order : \n"
                "\n"
                "\n"
                "Items\n"
                "        1      2\n"
                "      0.200  0.250\n"
                "\n"
                " items in scale order : \n"
                "\n"
                "Item pairs \n"
                "        1      2\n"
                " 1     ---   0.300\n"
                " 2    0.100   --- \n"
                "\n"
                "Items\n"
                "        1      2\n"
                "      0.250  0.200\n"
                "\n"
                "\n"
                "Scalability coefficient for the whole scale in this order   0.225\n"
                "\n"
                "\n"
                "Between - to - within ratios of scalability coefficients :\n"
                "--------------------------------------------------------  \n"
                "\n"
                "Items\n"
                "        1      2\n"
                " in input order : \n"
                "      0.500  0.600\n"
                "\n"
                " in scale order : \n"
                "      0.600  0.500\n"
                "\n"
                "Whole scale in this order   0.500\n"
                "\n"
                "\n" +
                kClosingBlocks,
            texts.report);
  // Every item row on the console stays in input order, so the coefficients equal those of the
  // input-order test; only the notes on the order are added.
  EXPECT_EQ(
      "\n"
      "SUMMARY OF RESULTS\n"
      "Items in input order. \n"
      "\n"
      "Estimated item probabilities (averaged relative frequencies) :\n"
      " in input order  : \n"
      "  0.500  0.250\n"
      "Estimated within-subject scalability coefficients :\n"
      "        1      2\n"
      "      0.400  0.500\n"
      "\n"
      "Scalability coefficient for the whole scale in scale order   0.450\n"
      "\n"
      "Estimated between-subject scalability coefficients :\n"
      "        1      2\n"
      "      0.200  0.250\n"
      "\n"
      "Scalability coefficient for the whole scale in scale order   0.225\n"
      "\n",
      texts.console);
}

TEST(SummaryReport, UserOrderOneItemAndWideCells) {
  StateAndCoefficients st = TwoItems(3);
  // Option 3 uses the same swapped order as option 2, so only the sentence that describes it
  // differs. The two line ends at the close check that no further line of description follows.
  EXPECT_NE(std::string::npos,
            SummaryReport(st).report.find("Scale order                  2  1\n"
                                          "Scale order is the order provided by the user.\n\n"));
  // Rounded to -123.457 this takes eight characters in a cell of seven. The cell has to grow and
  // still keep a blank before the number. Under the swapped order pair[2][1] appears in row 1,
  // column 2.
  st.h.within.pair[2][1] = -123.4567;
  st.h.within.scale = -0.5;  // no positive within coefficient: the whole-scale ratio is 0
  const std::string report = SummaryReport(st).report;
  EXPECT_NE(std::string::npos, report.find("\n 1     ---  -123.457\n 2    0.200   --- \n"));
  EXPECT_NE(std::string::npos, report.find("\nWhole scale in this order   0.000\n"));

  StateAndCoefficients one = TwoItems(1);
  // The figures of item 2 stay in the state, but the loops end at nItems, so the matrix shrinks to
  // its diagonal cell and a single column.
  one.st.nItems = 1;
  EXPECT_NE(std::string::npos,
            SummaryReport(one).report.find("Item pairs \n        1\n 1     --- \n\nItems\n"));
}

// A row of the pair matrix starts with its scale position in two columns and
// two blanks, as wide as the largest position needs beyond 99 items.
TEST(SummaryReport, PairMatrixRowLabels) {
  // 12 items need two columns for a label and 100 need three, so the two sizes lie on either side
  // of the change in width.
  for (const int32_t n : {12, 100}) {
    StateAndCoefficients run = TwoItems(1);
    AnalysisState& st = run.st;
    st.nItems = n;
    // The fixture fills in two items only; the state, the coefficients and both order tables need
    // room for n items before the loop below writes to them and the report reads them.
    MakeItemRoom(run.st.answers, st, n);
    run.h.Resize(n);
    run.order.order.Resize(n);
    run.order.rank.Resize(n);
    for (int32_t k = 1; k <= n; ++k) run.order.order[k] = run.order.rank[k] = k;
    const std::string report = SummaryReport(run).report;
    // Position 1 gets one leading blank in a two-column label and two in a three-column one. Each
    // search string starts with a line end, so it matches only at the start of a row.
    const std::string first = n < 100 ? "\n 1     --- " : "\n  1     --- ";
    const std::string tenth = n < 100 ? "\n10    0.000" : "\n 10    0.000";
    EXPECT_NE(std::string::npos, report.find(first)) << n;
    EXPECT_NE(std::string::npos, report.find(tenth)) << n;
    if (n == 100) {
      // The largest position fills its label completely, so its row starts without a blank.
      EXPECT_NE(std::string::npos, report.find("\n100    0.000"));
    }
  }
}

// The rounding bound is passed as 0 throughout, so dashes appear only where the divisor is exactly
// 0. For rho = -1 that is n = 2; from n = 4 on the divisor is negative and the coefficients fall
// from 4 / 2 = 2 towards 1, ending at 30 / 28 = 1.0714.
TEST(ReliabilityTable, RowsForSeveralRho) {
  const struct {
    double rho;
    const char* row;
  } cases[] = {
      {0.5, "  0.6667  0.8000  0.8571  0.8889  0.9091  0.9375  0.9524  0.9615  0.9677"},
      {0.2, "  0.3333  0.5000  0.6000  0.6667  0.7143  0.7895  0.8333  0.8621  0.8824"},
      {0.0, "  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000"},
      {1.0, "  1.0000  1.0000  1.0000  1.0000  1.0000  1.0000  1.0000  1.0000  1.0000"},
      {-1.0, "     ---  2.0000  1.5000  1.3333  1.2500  1.1538  1.1111  1.0870  1.0714"},
  };
  for (const auto& c : cases) {
    // The row is followed by three line ends: its own and the two blank lines that close the
    // table.
    EXPECT_EQ(
        std::string("Reliability coefficient alpha for various values of n[i] :\n"
                    "       2       4       6       8      10      15      20      25      30\n") +
            c.row + "\n\n\n",
        ReliabilityTable(c.rho, 0))
        << c.rho;
  }
  // Without a table around it: 2 * -0.1 / (1 - 0.1) = -0.2222, so a negative rho gives a negative
  // coefficient as long as the divisor stays positive.
  EXPECT_EQ("-0.2222", RealField(Alpha(2, -0.1), 7, 4));
  // Here the divisor is 0 at n = 4, as 3 * (-1/3) + 1 = 0, and not at n = 2, where the result is
  // -0.6667 / 0.6667 = -1. The dashes therefore have to appear in the second column only. The
  // slightly larger rho of -0.33 in the next check leaves a divisor of 0.01 at n = 4 and so -1.32
  // / 0.01 = -132.
  EXPECT_NE(std::string::npos, ReliabilityTable(-1.0 / 3, 0).find("\n -1.0000     ---  "));
  // A coefficient wider than its 8 columns keeps a blank before it.
  EXPECT_NE(std::string::npos, ReliabilityTable(-0.33, 0).find("\n -0.9851 -132.0000  3.0462"));
}

// The popularity table of the three-item example, p = (0.5, 0.25, 0.75),
// from the ordering's figures.
TEST(PopularityTable, FromTheOrderingOfTheItems) {
  ReportedState st;
  st->nItems = 3;
  st.answers().orderOption = 2;
  // No two popularities are equal, so the order is settled without a rule for ties: item 2, then
  // 1, then 3, which gives the ranks 2, 1, 3 by input number.
  st->pItem[2] = 0.25, st->pItem[1] = 0.5, st->pItem[3] = 0.75;
  // The ordering comes from OrderItems and is not filled in by hand, so the ranks and the flag
  // that enables the table are checked along with the layout.
  ReportOrdering(OrderItems(*st), st.report());
  EXPECT_EQ(
      "Order of items according to empirical popularity is as follows.\n"
      "Input rank number      1     2     3\n"
      "Scale order            2     1     3\n"
      "Popularity         0.500 0.250 0.750\n\n",
      st.Report());
  // Item steps have no such table.
  ItemOrdering steps;
  // With three items set, the empty result can only come from the flag for the table, which is
  // left at its default, and not from an empty loop.
  steps.nItems = 3;
  EXPECT_EQ("", PopularityTable(steps));
}
