// Reads the command line with getopt_long; every value is checked where it is read.
#include "driver/options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "state/files.h"
#include "state/integer.h"
#include "state/limits.h"

// Turns the program's arguments into a filled CommandLine, or into a request for the help text or
// the version, and throws UsageError with a message that shows the offending option.
// ParseCommandLine first looks through a copy of the arguments for the data format, since the
// meaning of --items depends on it, then takes the real arguments one by one and passes each
// analysis option to ReadOption, which checks and stores its value. Rules that join several
// options wait for CheckWhole, once the data file's name is stored. getopt_long keeps its place in
// the globals optind, optarg and optopt, so a refused option's message must be built before the
// next call.
const char* const kUsageLine = "usage: nescal [--help | --version | [OPTIONS] DATAFILE]";

namespace {

// The codes start at 1000, above any character value, so a long option without a short form cannot
// be mistaken for 'o', 'q' or the '?' and ':' that getopt_long returns for errors. Shown relies on
// this when it takes codes below 256 for letters.
enum OptionCode : int {
  kHelpCode = 1000,
  kVersionCode,
  kItemsCode,
  kCutOffCode,
  kCutOffsCode,
  kOrderCode,
  kScoresCode,
  kJsonCode,
  kSeCode,
  kCiCode,
  kCiTypeCode,
  kLowerBoundCode,
  kFigureCode,
  kPolytomousCode,
  kWeightingCode,
  kSelectCode,
  kAlphaCode,
  kFormatCode,
  kSeparatorCode,
  kObjectCode,
  kMissingCode,
  kFitCode,
  kMinviCode,
  kMinsizeCode,
  kFitFigureCode,
};

// The row of nulls ends the table for getopt_long, and the loops over the table here skip it by
// its null name. --report and --quiet carry the codes of -o and -q, so both spellings reach the
// same case of ReadOption. --select takes its value only after an equals sign: in "--select 0.3"
// the 0.3 is an operand, that is, a data file's name.
const option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelpCode},
    {"version", no_argument, nullptr, kVersionCode},
    {"report", required_argument, nullptr, 'o'},
    {"items", required_argument, nullptr, kItemsCode},
    {"cut-off", required_argument, nullptr, kCutOffCode},
    {"cut-offs", required_argument, nullptr, kCutOffsCode},
    {"order", required_argument, nullptr, kOrderCode},
    {"scores", no_argument, nullptr, kScoresCode},
    {"json", required_argument, nullptr, kJsonCode},
    {"quiet", no_argument, nullptr, 'q'},
    {"se", no_argument, nullptr, kSeCode},
    {"ci", required_argument, nullptr, kCiCode},
    {"ci-type", required_argument, nullptr, kCiTypeCode},
    {"lower-bound", required_argument, nullptr, kLowerBoundCode},
    {"figure", required_argument, nullptr, kFigureCode},
    {"polytomous", no_argument, nullptr, kPolytomousCode},
    {"weighting", required_argument, nullptr, kWeightingCode},
    {"select", optional_argument, nullptr, kSelectCode},
    {"alpha", required_argument, nullptr, kAlphaCode},
    {"format", required_argument, nullptr, kFormatCode},
    {"separator", required_argument, nullptr, kSeparatorCode},
    {"object", required_argument, nullptr, kObjectCode},
    {"missing", required_argument, nullptr, kMissingCode},
    {"fit", no_argument, nullptr, kFitCode},
    {"minvi", required_argument, nullptr, kMinviCode},
    {"minsize", required_argument, nullptr, kMinsizeCode},
    {"fit-figure", required_argument, nullptr, kFitFigureCode},
    {nullptr, 0, nullptr, 0},
};
constexpr const char* kShortOptions = ":o:q";  // leading ':': a missing value is told apart

// Being noreturn, it lets callers use a value straight after the check that refused a bad one, as
// Integer does with its optional.
[[noreturn]] void Refuse(const std::string& shown, const std::string& why) {
  throw UsageError{shown + ": " + why};
}

// The option just read, as given: "--name=value" or "-o value", its value as
// messages show it.
std::string Shown(int code, const char* value, bool asLong) {
  // An abbreviated option is shown by its full name, as the name comes from the table: --rep=x
  // appears as --report=x.
  for (const option& o : kLongOptions) {
    if (o.name != nullptr && o.val == code) {
      // 'o' and 'q' each have two spellings, and only the caller knows which was typed: -o x is
      // shown as "-o x", --report=x as "--report=x".
      const bool isShort = code < 256 && !asLong;
      const std::string name =
          isShort ? std::string("-") + static_cast<char>(code) : std::string("--") + o.name;
      if (value == nullptr) return name;
      return name + (isShort ? " " : "=") + ShownText(value);
    }
  }
  // Reached only with a code that has no row in the table.
  return "?";
}

// The quotes keep an empty value visible in a message.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted += ShownText(text);
  quoted += '"';
  return quoted;
}

// ParseInteger returns nothing for both kinds of bad text; IsIntegerText then decides whether the
// message blames the size of the number or its form.
int32_t Integer(std::string_view text, const std::string& shown) {
  const std::optional<int32_t> value = ParseInteger(text);
  if (!value) {
    Refuse(shown, Quoted(text) + (IsIntegerText(text) ? " is out of range" : " is not an integer"));
  }
  return *value;
}

// A finite real number written in decimal, with an optional sign.
double Real(std::string_view text, const std::string& shown) {
  // std::from_chars takes a minus sign but no plus, so one leading plus is dropped first. In "+-1"
  // the plus stays, and so the text is refused; otherwise it would be read as -1.
  const std::string_view digits =
      text.size() > 1 && text[0] == '+' && text[1] != '-' ? text.substr(1) : text;
  double value = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  // For a number beyond the range of double, from_chars still moves ptr past the whole number.
  // Asking for ptr == end keeps "1e999" out of range but leaves "1e999x" to the next check, as not
  // a number.
  if (!digits.empty() && ec == std::errc::result_out_of_range && ptr == end) {
    Refuse(shown, Quoted(text) + " is out of range");
  }
  // from_chars stops at the first character it cannot use, so ptr != end catches "0.5x". It also
  // accepts inf and nan, which isfinite refuses.
  if (digits.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
    Refuse(shown, Quoted(text) + " is not a number");
  }
  return value;
}

// The comma-separated entries of a list; an empty value is no list.
std::vector<std::string_view> Entries(std::string_view text, const std::string& shown) {
  if (text.empty()) Refuse(shown, "the list is empty");
  // The entries are views into the caller's text, which must outlive them. Empty entries are kept
  // for the caller to judge: "1,,2" gives "1", "" and "2", and a comma at the end gives a last
  // empty entry.
  std::vector<std::string_view> entries;
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    entries.push_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) return entries;
    start = comma + 1;
  }
}

// A comma-separated list of integers.
ListOption NumberList(const char* value, const std::string& shown) {
  ListOption list{true, shown, {}, {}};
  for (const std::string_view entry : Entries(value, shown))
    list.numbers.push_back(Integer(entry, shown));
  return list;
}

// A comma-separated list of integers and ranges a-b, the ranges not written out.
ListOption RangeList(const char* value, const std::string& shown) {
  ListOption list{true, shown, {}, {}};
  for (const std::string_view entry : Entries(value, shown)) {
    // The search starts at the second character, so that a leading minus is read as a sign. "-3"
    // is one number, and "-3--1" splits at its second dash into -3 and -1.
    const size_t dash = entry.find('-', 1);
    if (dash == std::string_view::npos) {
      const int32_t n = Integer(entry, shown);
      // A single number becomes a range with equal ends, so CheckItems handles one form only.
      list.ranges.push_back({n, n});
      continue;
    }
    const int32_t from = Integer(entry.substr(0, dash), shown);
    const int32_t to = Integer(entry.substr(dash + 1), shown);
    // Equal ends pass: 5-5 is the same as 5. CheckItems relies on from <= to in each range.
    if (to < from) Refuse(shown, "the range " + ShownText(entry) + " is reversed");
    list.ranges.push_back({from, to});
  }
  return list;
}

// A list option's value: with `ranges`, integers and ranges a-b, else integers.
ListOption List(const char* value, const std::string& shown, bool ranges) {
  return ranges ? RangeList(value, shown) : NumberList(value, shown);
}

// Item positions: at least two, increasing, each a position on a data line.
void CheckItems(const ListOption& items) {
  // The positions are counted from the ends of the ranges: 1,5-7 gives 1 + 3 = 4. How many
  // positions a data line has is not known here, so no upper bound is checked.
  int64_t count = 0;
  for (size_t i = 0; i < items.ranges.size(); ++i) {
    const Range r = items.ranges[i];
    if (r.from < 1)
      Refuse(items.shown, "position " + std::to_string(r.from) + " is not a position");
    // As no range is reversed, comparing each start with the end before it is enough to prove that
    // all positions increase. "1-3,3" is reported as given twice, while "1-5,3" falls to the next
    // check and is reported as out of order.
    if (i > 0 && r.from == items.ranges[i - 1].to) {
      Refuse(items.shown, "position " + std::to_string(r.from) + " is given twice");
    }
    if (i > 0 && r.from < items.ranges[i - 1].to)
      Refuse(items.shown, "the positions must increase");
    count += int64_t{r.to} - r.from + 1;
  }
  // Counts positions, not entries: 5-6 alone passes, 5 alone does not.
  if (count < 2) Refuse(items.shown, "at least two items are needed");
}

// A table's --items: comma-separated names or positions, kept as given until
// the header is read.
std::vector<std::string> ItemEntries(std::string_view text, const std::string& shown) {
  // Neither order nor number of items is checked here, since one entry such as 5-7 can stand for
  // several items.
  std::vector<std::string> entries;
  for (const std::string_view entry : Entries(text, shown)) {
    if (entry.empty()) Refuse(shown, "an item is empty");
    entries.emplace_back(entry);
  }
  return entries;
}

// The names must match exactly, in lower case. FormatAskedFor passes over a name that gives
// nullopt, and ReadOption refuses it later.
std::optional<DataFormat> FormatNamed(std::string_view name) {
  if (name == "plain") return DataFormat::kPlain;
  if (name == "csv") return DataFormat::kCsv;
  if (name == "tsv") return DataFormat::kTsv;
  return std::nullopt;
}

// The data format that the arguments ask for: --items is read by it wherever
// it stands, so the arguments are looked through for it first. getopt_long
// moves the operands behind the options as it goes, so it looks through a
// copy: moved in front of an option at the end that lacks its value, the data
// file's name would become that value when the arguments are read again.
DataFormat FormatAskedFor(int argc, char** argv) {
  DataFormat format = DataFormat::kPlain;
  // Only the pointers are copied, so the moves of getopt_long stay in the copy while optarg still
  // points into the original strings. The null added at the end matches the one that ends argv.
  std::vector<char*> copy(argv, argv + argc);
  copy.push_back(nullptr);
  optind = 0;
  for (int code;
       (code = getopt_long(argc, copy.data(), kShortOptions, kLongOptions, nullptr)) != -1;) {
    // Errors returned as '?' or ':' are passed over as well; ParseCommandLine meets them again on
    // its own pass and reports them there.
    if (code != kFormatCode) continue;
    // The last valid format wins. After "--format=csv --format=xyz" this still holds csv, but the
    // run ends when ReadOption refuses xyz.
    if (const auto named = FormatNamed(optarg)) format = *named;
  }
  optind = 0;  // the options are read again from the start
  return format;
}

// `shown` ends in the name as messages show it.
std::string FileName(const char* value, const std::string& shown) {
  const std::string name = value;
  if (name.empty()) Refuse(shown, "the file name is empty");
  // The long name is cut off the end of `shown` and its first 20 bytes put in its place. The cut
  // is measured on ShownText(name), because the shown form can differ in length from the name
  // itself.
  if (name.size() > kMaxNameLength) {
    Refuse(shown.substr(0, shown.size() - ShownText(name).size()) + ShownText(name.substr(0, 20)) +
               "...",
           "the file name is longer than 255 characters");
  }
  return name;
}

// Whether the decimal number `text` is 1 exactly ("1", "+1.00", "0.1e1"),
// rather than a number that only its nearest double makes 1.
bool WrittenAsOne(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  // The number is held as digits times ten to the power of exponent. "0.1e1" gives the digits 01
  // and the exponent -1 + 1 = 0; without the leading zero that is 1 with exponent 0, so it is one.
  std::string digits;  // of the mantissa, its point left out
  int64_t exponent = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits += text[i];
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      digits += text[i];
      --exponent;
    }
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    const std::optional<int32_t> e = ParseInteger(text.substr(i + 1));
    // An exponent with a $ in it is not decimal, whatever ParseInteger makes of it.
    if (!e || text.substr(i + 1).find('$') != std::string_view::npos) return false;
    exponent += *e;
    // ParseInteger has judged the whole rest of the text, so nothing is left over for the check
    // below.
    i = text.size();
  }
  if (i != text.size()) return false;
  // If all digits are zeros, find_first_not_of returns npos and the erase empties the string,
  // which then fails the comparison with "1".
  digits.erase(0, digits.find_first_not_of('0'));
  // Each zero dropped at the end is paid back in the exponent: "1.00" has the digits 100 and
  // exponent -2, and ends as 1 with exponent 0.
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  return digits == "1" && exponent == 0;
}

// A real number between 0 and 1, 1 excluded and 0 only where `zeroAllowed`;
// `what` names it in the refusal.
double Fraction(const char* value, const std::string& shown, const std::string& what,
                bool zeroAllowed = false) {
  const double x = Real(value, shown);
  // A value such as 0.99999999999999999999 lies below 1 but its nearest double is 1. It gets a
  // message of its own, because being told to stay below 1 would puzzle the user who did. A plain
  // 1 goes on to the range check.
  if (x == 1 && !WrittenAsOne(value)) {
    Refuse(shown, Quoted(value) + " rounds to 1; " + what + " must lie below 1");
  }
  // Zero is accepted for --select, where the bound may be 0, and refused for --ci and --alpha.
  if (!((x > 0 || (zeroAllowed && x == 0)) && x < 1)) {
    Refuse(shown, what + (zeroAllowed ? " must be at least 0 and less than 1"
                                      : " must lie between 0 and 1"));
  }
  return x;
}

// One option of an analysis.
void ReadOption(int code, const char* value, bool asLong, CommandLine& cl) {
  // `value` is null for options that take none and for --select without a bound. Where an option
  // that stores a value is repeated, the later value replaces the earlier one.
  const std::string shown = Shown(code, value, asLong);
  switch (code) {
    case 'o':
      cl.reportFileName = FileName(value, shown);
      break;
    case kItemsCode:
      // The format is already final here, even when --format stands behind --items. For a table
      // the entries go to itemEntries and the ranges stay empty, so CheckItems has nothing to work
      // on and is not called.
      if (cl.format != DataFormat::kPlain) {
        cl.items = {true, shown, {}, {}};
        cl.itemEntries = ItemEntries(value, shown);
        break;
      }
      cl.items = List(value, shown, true);
      CheckItems(cl.items);
      break;
    case kCutOffCode:
      // Any integer, 0 and negative ones included, can be a cut-off point, so no value of cutOff
      // could mean "not given"; the flag says so instead.
      cl.cutOffGiven = true;
      cl.cutOff = Integer(value, shown);
      break;
    case kCutOffsCode:
      cl.cutOffs = List(value, shown, false);
      break;
    case kOrderCode: {
      const std::string_view order = value;
      // Clears the list of an earlier --order, so that "--order=3,1,2 --order=input" leaves no
      // positions behind.
      cl.order = {};
      cl.orderShown = shown;
      if (order == "input") {
        cl.orderOption = 1;
      } else if (order == "popularity") {
        cl.orderOption = 2;
      } else {
        // Whatever is not one of the two words is read as a list, so a misspelt word is refused as
        // not being an integer.
        cl.orderOption = 3;
        cl.order = List(value, shown, false);
      }
      break;
    }
    case kScoresCode:
      cl.scores = true;
      break;
    case kJsonCode:
      cl.jsonFileName = std::string_view(value) == "-" ? "-" : FileName(value, shown);
      break;
    case 'q':
      cl.quiet = true;
      break;
    case kSeCode:
      cl.se = true;
      break;
    case kCiCode:
      cl.errors.level = Fraction(value, shown, "the level");
      break;
    case kCiTypeCode: {
      const std::string_view type = value;
      if (type == "wald") {
        cl.errors.type = IntervalType::kWald;
      } else if (type == "range-preserving") {
        cl.errors.type = IntervalType::kRangePreserving;
      } else {
        Refuse(shown, "the interval type is wald or range-preserving");
      }
      break;
    }
    case kLowerBoundCode:
      // Any finite number is taken, negative ones too.
      cl.errors.lowerBound = Real(value, shown);
      break;
    case kFigureCode:
      cl.figureFileName = FileName(value, shown);
      break;
    case kPolytomousCode:
      cl.polytomous = true;
      break;
    case kWeightingCode: {
      const std::string_view weighting = value;
      if (weighting == "objects") {
        cl.weighting = Weighting::kObjects;
      } else if (weighting == "subjects") {
        cl.weighting = Weighting::kSubjects;
      } else {
        Refuse(shown, "the weighting is objects or subjects");
      }
      break;
    }
    case kSelectCode:
      cl.select = true;
      // Without a value the bound is left as it was: "--select=0.5 --select" keeps 0.5.
      if (value != nullptr)
        cl.selection.lowerBound = Fraction(value, shown, "the lower bound", true);
      break;
    case kAlphaCode:
      cl.selection.alpha = Fraction(value, shown, "the significance level");
      break;
    case kFitCode:
      cl.fit = true;
      break;
    case kMinviCode:
      cl.fitSettings.minvi = ParseExactReal(value);
      // Since the refusal throws, minvi holds a value whenever parsing goes on past this option.
      if (!cl.fitSettings.minvi)
        Refuse(shown, "minvi is a decimal number >= 0 (at most 1000000, 12 decimals)");
      break;
    case kMinsizeCode: {
      const auto n = ParseInteger(value);
      if (!n || *n < 1) Refuse(shown, "minsize is a whole number >= 1");
      cl.fitSettings.minsize = *n;
      break;
    }
    case kFitFigureCode:
      cl.fitFigureFileName = FileName(value, shown);
      break;
    case kFormatCode:
      // FormatAskedFor has already stored the format, so what remains is to refuse a name that it
      // passed over.
      if (!FormatNamed(value)) Refuse(shown, "the format is plain, csv or tsv");
      break;  // read before every other option
    case kSeparatorCode: {
      const std::string_view c = value;
      // One character means one byte, so a character that UTF-8 writes in several bytes is
      // refused.
      if (c.size() != 1) Refuse(shown, "the separator is one character");
      if (c[0] == '"' || c[0] == '\r' || c[0] == '\n' || c[0] == '\0')
        Refuse(shown, "a quote or a line end cannot separate fields");
      // These characters can be part of a score or stand around it: with '-' as separator, the
      // score -4 would fall apart into an empty field and 4.
      if ((c[0] >= '0' && c[0] <= '9') || c[0] == '+' || c[0] == '-' || c[0] == ' ')
        Refuse(shown, "a digit, a sign or a blank cannot separate fields");
      cl.separator = c[0];
      cl.separatorShown = shown;
      break;
    }
    case kObjectCode:
      cl.objectColumn = value;
      cl.objectShown = shown;
      if (cl.objectColumn.empty()) Refuse(shown, "the column name is empty");
      break;
    case kMissingCode:
      cl.missing = List(value, shown, false);
      break;
  }
}

// The long options whose names begin with `prefix`.
std::vector<std::string> Matches(const std::string& prefix) {
  // Repeats the prefix matching of getopt_long, which does not tell the candidates it found. "fi"
  // gives --figure, --fit and --fit-figure, in the order of the table.
  std::vector<std::string> names;
  for (const option& o : kLongOptions) {
    if (o.name != nullptr && std::string_view(o.name).substr(0, prefix.size()) == prefix)
      names.push_back(std::string("--") + o.name);
  }
  return names;
}

// Whether getopt_long refused the long option `given`, the argument it took
// last, rather than a character of a cluster of short options behind it
// (as the = of -q=1), which it refuses before it takes that cluster.
bool RefusedLongOption(const std::string& given) {
  if (given.rfind("--", 0) != 0) return false;
  if (optopt == 0) return true;  // unknown or ambiguous
  // A value for an option that takes none: optopt is that option's code.
  const size_t eq = given.find('=');
  // Only a long option with an equals sign can have been refused for its value; without one, the
  // refused character belongs to the cluster behind it.
  if (eq == std::string::npos) return false;
  const std::vector<std::string> matches = Matches(given.substr(2, eq - 2));
  // The code in optopt must belong to an option that `given` can mean. For --quiet=1 it is 'q' and
  // matches. For "--report=a -xz" it is 'x' while `given` is still --report=a, whose code is 'o',
  // so the refusal is laid to -x.
  for (const option& o : kLongOptions) {
    if (o.name != nullptr && o.val == optopt &&
        std::find(matches.begin(), matches.end(), std::string("--") + o.name) != matches.end())
      return true;
  }
  return false;
}

// The message for an option that getopt_long refused: `given` is the
// argument it took last.
std::string Unknown(const std::string& given) {
  if (RefusedLongOption(given)) {
    const size_t eq = given.find('=');
    // Without an equals sign, eq is npos and substr takes the whole argument.
    const std::string name = given.substr(0, eq);
    if (optopt != 0) return "option " + ShownText(name) + " takes no value";
    const std::vector<std::string> matches = Matches(name.substr(2));
    // With the three matches of --fi the list reads "--figure, --fit or --fit-figure". No match at
    // all means that the option is unknown.
    if (matches.size() > 1) {
      std::string list = matches[0];
      for (size_t i = 1; i < matches.size(); ++i)
        list += (i + 1 < matches.size() ? ", " : " or ") + matches[i];
      return "option " + ShownText(name) + " is ambiguous: it may be " + list;
    }
    return "unknown option " + ShownText(given);
  }
  // Names the one refused character, not its whole cluster.
  return "unknown option -" + ShownText(std::string(1, static_cast<char>(optopt)));
}

// Checks that need every option: the cut-off points and the names of the files.
void CheckWhole(const CommandLine& cl) {
  // The shown text of an option doubles as the sign that it was given: it is empty unless
  // ReadOption set it.
  if (!cl.separatorShown.empty() && cl.format != DataFormat::kCsv) {
    Refuse(cl.separatorShown, "a separator is given only with --format=csv");
  }
  if (!cl.objectShown.empty() && cl.format == DataFormat::kPlain) {
    Refuse(cl.objectShown, "an object column is named only with --format=csv or tsv");
  }
  if (cl.polytomous) {
    if (cl.cutOffGiven || cl.cutOffs.given) {
      throw UsageError{"--polytomous: give either --polytomous or a cut-off point, not both"};
    }
    // Option 2 is the popularity order, the default by the help text, so another value comes from
    // --order and orderShown names it.
    if (cl.orderOption != 2) {
      Refuse(cl.orderShown, "a run with --polytomous has the popularity order only");
    }
  } else if (cl.cutOffGiven && cl.cutOffs.given) {
    throw UsageError{"give either --cut-off or --cut-offs, not both"};
  }
  if (!cl.fitFigureFileName.empty() && !cl.fit) {
    Refuse("--fit-figure=" + ShownText(cl.fitFigureFileName), "the fit figure needs --fit");
  }
  // Together with the refusals above, this leaves exactly one of --cut-off, --cut-offs and
  // --polytomous in force.
  if (!cl.polytomous && !cl.cutOffGiven && !cl.cutOffs.given) {
    throw UsageError{"a cut-off point is needed: give --cut-off=N or --cut-offs=LIST"};
  }
  // Each result file has a name of its own: not the data file's, the
  // report's, or that of a result file before it.
  struct Named {
    const char* what;
    // A reference to a string inside cl, which outlives the lists built here.
    const std::string& name;
  };
  std::vector<Named> taken = {{"the data file", cl.dataFileName},
                              {"the report", cl.reportFileName}};
  const struct {
    const char* option;
    Named file;
  } results[] = {{"--json=", {"the JSON file", cl.jsonFileName}},
                 {"--figure=", {"the figure", cl.figureFileName}},
                 {"--fit-figure=", {"the fit figure", cl.fitFigureFileName}}};
  for (const auto& [option, file] : results) {
    // An empty name means that the file was not asked for, and "-" names no file that could clash.
    if (file.name.empty() || file.name == "-") continue;
    for (const Named& other : taken) {
      if (SameFile(file.name, other.name))
        Refuse(option + ShownText(file.name), std::string("that is ") + other.what);
    }
    // Each accepted name counts as taken for the files after it, so with "--json=a --figure=a" the
    // figure is refused as being the JSON file.
    taken.push_back(file);
  }
  // JSON results on standard output go there alone.
  if (cl.jsonFileName != "-") return;
  // Only JSON on standard output gets this far; a report or figure sent there too would mix with
  // it.
  if (IsStandardOutput(cl.reportFileName)) Refuse("--json=-", "standard output is the report");
  if (!cl.figureFileName.empty() && IsStandardOutput(cl.figureFileName)) {
    Refuse("--figure=" + ShownText(cl.figureFileName),
           "that is standard output, where the JSON results go");
  }
  if (!cl.fitFigureFileName.empty() && IsStandardOutput(cl.fitFigureFileName)) {
    Refuse("--fit-figure=" + ShownText(cl.fitFigureFileName),
           "that is standard output, where the JSON results go");
  }
}

}  // namespace

// Returns kAnalysis once every check has passed. For kHelp and kVersion, and after a UsageError,
// cl may be partly filled and has not been through CheckWhole, so it must not be used for a run.
Request ParseCommandLine(int argc, char** argv, CommandLine& cl) {
  // Keeps getopt_long from printing messages of its own; errors leave here as UsageError instead.
  opterr = 0;
  optind = 0;                    // 0, not 1: getopt_long starts afresh, forgetting an earlier parse
  std::optional<Request> alone;  // --help or --version
  std::string aloneShown;
  std::vector<std::string> data;
  // Must come before the loop below, which needs the format for --items. It also leaves optind at
  // 0, so the loop starts at the first argument.
  cl.format = FormatAskedFor(argc, argv);
  // A --separator given with tsv would overwrite this tab, but CheckWhole refuses that pair.
  if (cl.format == DataFormat::kTsv) cl.separator = '\t';
  for (;;) {
    // getopt_long sets this for long options only. Starting each round at -1 keeps a short option
    // from being taken for a long one after an earlier long option.
    int longIndex = -1;
    const int code = getopt_long(argc, argv, kShortOptions, kLongOptions, &longIndex);
    if (code == -1) break;
    // The argument taken last: for "-o x" that is x, not -o. It serves the error messages and the
    // text shown for --help and --version.
    const std::string given = argv[optind - 1];
    if (code == '?') throw UsageError{Unknown(given)};
    if (code == ':') {
      // A short option ends the cluster it needs a value after (-qo): it is named alone.
      const std::string name =
          given.rfind("--", 0) == 0 ? given : "-" + std::string(1, static_cast<char>(optopt));
      throw UsageError{"option " + ShownText(name) + " needs a value"};
    }
    if (code == kHelpCode || code == kVersionCode) {
      // The loop goes on, so that a faulty option after --help is still reported.
      alone = code == kHelpCode ? Request::kHelp : Request::kVersion;
      aloneShown = given;
      continue;
    }
    ReadOption(code, optarg, longIndex >= 0, cl);
  }
  // getopt_long has moved the operands behind the options, and optind is at the first of them.
  // After "--" they may begin with a dash.
  for (int i = optind; i < argc; ++i) data.emplace_back(argv[i]);
  if (alone) {
    // The program's name and the one option make two; anything more is refused.
    if (argc != 2) throw UsageError{aloneShown + " takes no other arguments"};
    return *alone;
  }
  if (data.empty()) throw UsageError{"no data file given"};
  if (data.size() > 1)
    throw UsageError{"more than one data file given: " + ShownText(data[0]) + ", " +
                     ShownText(data[1])};
  // Checked ahead of FileName, whose message would begin with the shown name and here have nothing
  // to show.
  if (data[0].empty()) throw UsageError{"the data file's name is empty"};
  cl.dataFileName = FileName(data[0].c_str(), ShownText(data[0]));
  // Comes after dataFileName is set, because the result files are compared with it.
  CheckWhole(cl);
  return Request::kAnalysis;
}

std::string HelpText() {
  // The fixed text takes about 150 characters, which leaves some 50 for the three numbers;
  // snprintf would cut off anything longer.
  char limits[200];
  std::snprintf(limits, sizeof limits,
                "The dialogue allows at most %d items, %d objects and %d subjects per object;\n"
                "a command-line run has no such limits: it takes as many as the memory holds.\n",
                kmax, imax, jmax);
  // The first part is made a std::string so that the array `limits` can be joined to it with +.
  // The limits follow their constants, but defaults such as 0.95 and 0.3 are written into the text
  // and must be changed by hand when the settings change.
  return std::string(
             "nescal: two-level cumulative (Mokken) scale analysis.\n"
             "\n"
             "Subjects (level 1) answer the same items about one object (level 2). nescal\n"
             "dichotomises the responses (or analyses the steps of their ordered categories),\n"
             "computes within- and between-subject scalability coefficients of item pairs,\n"
             "items and the scale, their ratios, a variance decomposition with a\n"
             "reliability table, and empirical Bayes object scores, and writes them to a\n"
             "plain-text report.\n"
             "\n"
             "Data file: one line per subject: the object's code, then one integer response\n"
             "per item, separated by blanks; the lines of one object consecutive.\n") +
         limits +
         "\n"
         "Run without arguments, nescal asks its questions at the terminal. With standard\n"
         "input not a terminal it reads the answers from it, one per line:\n"
         "  nescal < answers.txt\n"
         "\n"
         "Run with options and a data file, nescal asks nothing:\n"
         "  nescal [OPTIONS] DATAFILE\n"
         "\n"
         "Options:\n"
         "  -o, --report=FILE     the report (default NESCAL.OUT)\n"
         "      --items=LIST      the items to use by their positions among the item\n"
         "                        columns, e.g. 1,2,5-7 (default: all items); a table's\n"
         "                        also by the columns' names\n"
         "      --cut-off=N       one cut-off point for every item: responses <= N are\n"
         "                        \"no\", higher ones \"yes\"\n"
         "      --cut-offs=LIST   one cut-off point per used item, in order\n"
         "      --polytomous      analyse the items' steps (score >= lowest + x) with their\n"
         "                        ordered categories instead of cut-off points\n"
         "                        (exactly one of --cut-off, --cut-offs and --polytomous\n"
         "                        is needed)\n"
         "      --order=ORDER     scale order: popularity (default), input, or the scale\n"
         "                        position of each used item, e.g. 3,1,2 (1 = hardest)\n"
         "      --weighting=W     objects (default): every object weighs the same in the\n"
         "                        pooled proportions; subjects: every subject does\n"
         "      --scores          add the table of estimated scores to the report\n"
         "      --json=FILE       write the results as JSON to FILE (- = standard output)\n"
         "  -q, --quiet           no console output but errors and warnings\n"
         "      --se              add standard errors, confidence intervals and tests of\n"
         "                        every scalability coefficient to the report (the JSON\n"
         "                        results always hold them)\n"
         "      --ci=LEVEL        level of the confidence intervals (default 0.95)\n"
         "      --ci-type=TYPE    wald (default) or range-preserving\n"
         "      --lower-bound=C   bound of the one-sided tests z = (H - C) / SE (default 0)\n"
         "      --figure=FILE     write a figure as SVG: the objects' scores and the items'\n"
         "                        coefficients with their intervals\n"
         "      --select[=C]      select items into scales, each item's within-subject\n"
         "                        coefficient significantly above C, 0 <= C < 1\n"
         "                        (default 0.3)\n"
         "      --alpha=A         significance level of the selection's tests\n"
         "                        (default 0.05)\n"
         "      --fit             check the model's fit: monotonicity and invariant item\n"
         "                        ordering within and between subjects, and intraclass\n"
         "                        correlations, on the scale and on each scale selected\n"
         "      --minvi=X         the smallest violation that counts (default 0.03, for\n"
         "                        the item ordering 0.03 times the steps per item)\n"
         "      --minsize=N       the fewest subjects of a rest-score group (default by\n"
         "                        the number of subjects)\n"
         "      --fit-figure=FILE write the step response functions as SVG (with --fit)\n"
         "      --format=FORMAT   the data file: plain (default), or a table with a header\n"
         "                        line, csv (comma-separated) or tsv (tab-separated)\n"
         "      --separator=C     the character between the fields of a csv file\n"
         "      --object=NAME     a table's column of object codes (default: the first, or\n"
         "                        the first named one after row names)\n"
         "      --missing=LIST    responses that mark a missing answer, e.g. 9,-99; in a\n"
         "                        table also empty fields, NA and . (a subject with a\n"
         "                        missing answer on a used item is left out)\n"
         "      --help            show this text\n"
         "      --version         show the version\n"
         "\n"
         "Exit status: 0 done, 1 input error, 2 usage or output error, 3 the analysis\n"
         "stopped (too many items, too few objects); no file is changed unless it is 0.\n";
}
