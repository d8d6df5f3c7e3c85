// The command line: what a run without dialogue is asked to do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scaling/select_items.h"
#include "scaling/standard_errors.h"
#include "state/state.h"

// What the arguments ask for.
enum class Request { kHelp, kVersion, kAnalysis };

// An entry a-b of a list of positions; a single number n is n-n.
struct Range {
  int32_t from;
  int32_t to;
};

// A list option as given on the command line, and its numbers.
struct ListOption {
  bool given = false;
  std::string shown;             // the option and its value as given, e.g. "--items=1,2,5-7"
  std::vector<int32_t> numbers;  // the value of a list of numbers
  std::vector<Range> ranges;     // the value of a list with ranges, as given: written out
                                 // only once it lies within the data file's items
};

// The options of a command-line analysis, each checked on its own.
struct CommandLine {
  std::string dataFileName;
  std::string reportFileName = kDefaultReportName;
  ListOption items;  // data-file positions of the used items; not given: all items
  bool cutOffGiven = false;
  int32_t cutOff = 0;                         // one cut-off point for every item
  ListOption cutOffs;                         // one cut-off point per used item
  bool polytomous = false;                    // the items' steps instead of cut-off points
  Weighting weighting = Weighting::kObjects;  // how the pooled proportions weigh the subjects
  int32_t orderOption = 2;                    // 1 input order, 2 popularity order, 3 typed order
  ListOption order;            // the typed order: the scale position of each used item
  std::string orderShown;      // --order as given, when given
  bool scores = false;         // the table of estimated scores in the report
  std::string jsonFileName;    // results as JSON; "-" for standard output; empty: none
  std::string figureFileName;  // the figure as SVG; empty: none
  bool quiet = false;          // no console output but errors and warnings
  bool se = false;             // the section of standard errors in the report
  ErrorSettings errors;        // level and type of the intervals, bound of the tests

  // The test-guided selection of items into scales, with its lower bound and level.
  bool select = false;
  SelectionSettings selection;

  // The data file's format, and how a table is read.
  DataFormat format = DataFormat::kPlain;
  char separator = ',';        // between the fields of a csv line
  std::string separatorShown;  // --separator as given; empty: not given
  std::string objectColumn;    // the name of a table's object column; empty: the first column
  std::string objectShown;     // --object as given
  std::vector<std::string> itemEntries;  // a table's --items: names or positions, as given
  ListOption missing;                    // responses that mark a missing answer
};

// A command line that cannot be run; `message` names the option and its value.
struct UsageError {
  std::string message;
};

// The usage line, shown after every usage error.
extern const char* const kUsageLine;

// Reads the arguments (argc > 1). Fills `cl` for an analysis; throws
// UsageError for anything that is not a valid command line.
Request ParseCommandLine(int argc, char** argv, CommandLine& cl);

// The text of --help.
std::string HelpText();
