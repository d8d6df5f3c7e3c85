// Whole runs on hostile input: broken data files, bad console answers, files
// that cannot be opened or written, and input that ends early. Every run must
// end with the right exit status and a clear message, write no nan or inf, and
// leave the data files exactly as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

constexpr int kNormal = 0;
constexpr int kInputError = 1;
constexpr int kOutputError = 2;

// Where the key parts of a case's message are looked for.
enum class Shown { kStderr, kConsole, kReport };

// Four subjects of three objects, three items, CR line ends: a complete run.
const std::string kGoodData = "1 1 0 1\r1 0 0 1\r2 1 1 1\r2 0 1 0\r3 1 1 0\r";

// The good data with the first response of line 3 replaced by `entry`.
std::string WithResponse(const std::string& entry) {
  return "1 1 0 1\r1 0 0 1\r2 " + entry + " 1 1\r2 0 1 0\r3 1 1 0\r";
}

// The good data with the code of the second object (lines 3 and 4) replaced by `entry`.
std::string WithCode(const std::string& entry) {
  return "1 1 0 1\r1 0 0 1\r" + entry + " 1 1 1\r" + entry + " 0 1 0\r3 1 1 0\r";
}

// Answers of a normal run: default report, default data file, all items,
// one cut-off point 0, popularity order, no estimated scores, final key.
const std::string kNormalRun = "\n\ny\ny\n0\n2\nn\n\n";

// A normal run with `cut` typed as the cut-off point.
std::string WithCutOff(const std::string& cut) { return "\n\ny\ny\n" + cut + "\n2\nn\n\n"; }

// A normal run with the report named `name` and the data file `data`.
std::string Named(const std::string& report, const std::string& data = "") {
  return report + "\n" + data + "\ny\ny\n0\n2\nn\n\n";
}

// Pseudo-random bytes, the same on every run; the first entry is not an integer.
std::string Garbage(size_t size) {
  std::string bytes = "\xFF\xFE";
  uint32_t x = 12345;
  while (bytes.size() < size) {
    x = x * 1103515245u + 12345u;
    bytes += static_cast<char>(x >> 24);
  }
  return bytes;
}

// 120 objects of two subjects: a report long enough to overflow any write buffer.
std::string ManyObjects() {
  std::string text;
  for (int i = 1; i <= 120; ++i) {
    const std::string code = std::to_string(i);
    text += code + " 1 " + std::to_string(i % 2) + " " + std::to_string(i % 3 == 0) + "\r";
    text += code + " " + std::to_string(i % 5 != 0) + " 0 1\r";
  }
  return text;
}

const std::string kLongName(255, 'd');  // the longest file name allowed: a data file
const std::string kLongReportName(255, 'o');
const std::string kTooLongName(256, 'r');
const std::string kMillion(1000000, '7');

struct Case {
  const char* name;
  std::string data;     // contents of NESCAL.IN
  std::string answers;  // standard input
  int status;
  Shown shown;
  std::vector<std::string> parts;  // each must appear where `shown` says
};

std::vector<Case> Cases() {
  const std::string nul("\0", 1);
  std::string nulData = kGoodData;
  for (char& c : nulData) {
    if (c == ' ') c = '\0';
  }
  // clang-format off
  return {
      // Broken data files.
      {"binary garbage", Garbage(4000), kNormalRun, kInputError, Shown::kStderr,
       {"NESCAL.IN", "line 1", "\"\\xFF\\xFE"}},
      {"a byte order mark before the first code", "\xEF\xBB\xBF" + kGoodData, kNormalRun,
       kInputError, Shown::kStderr, {"NESCAL.IN", "line 1", "entry \"\\xEF\\xBB\\xBF1\""}},
      {"NUL bytes separate entries", nulData, kNormalRun, kNormal, Shown::kConsole,
       {"Output is on file NESCAL.OUT ."}},
      {"NUL byte inside an entry", WithResponse("1" + nul + "x"), kNormalRun, kInputError,
       Shown::kStderr, {"NESCAL.IN", "line 3", "\"x\""}},
      {"a million-digit entry", WithResponse(kMillion), kNormalRun, kInputError, Shown::kStderr,
       {"NESCAL.IN", "line 3", "\"7777777777"}},
      {"a million blanks between lines",
       "1 1 0 1\r" + std::string(1000000, ' ') + kGoodData.substr(8), kNormalRun, kNormal,
       Shown::kConsole, {"Output is on file NESCAL.OUT ."}},
      {"a million extra entries on a line", "1 1 0 1\r1 0 0 1 " + std::string(500000, '5') +
       std::string(500000, ' ') + "x\r2 1 1 1\r2 0 1 0\r3 1 1 0\r",
       kNormalRun, kNormal, Shown::kConsole, {"Output is on file NESCAL.OUT ."}},
      {"response 2147483647", WithResponse("2147483647"), kNormalRun, kNormal, Shown::kConsole,
       {"Output is on file"}},
      {"response -2147483648", WithResponse("-2147483648"), kNormalRun, kNormal, Shown::kConsole,
       {"Output is on file"}},
      {"response 2147483648", WithResponse("2147483648"), kNormalRun, kInputError, Shown::kStderr,
       {"NESCAL.IN", "line 3", "\"2147483648\""}},
      {"response -2147483649", WithResponse("-2147483649"), kNormalRun, kInputError,
       Shown::kStderr, {"NESCAL.IN", "line 3", "\"-2147483649\""}},
      {"response $80000000", WithResponse("$80000000"), kNormalRun, kInputError, Shown::kStderr,
       {"NESCAL.IN", "line 3", "\"$80000000\""}},
      {"response -$80000001", WithResponse("-$80000001"), kNormalRun, kInputError,
       Shown::kStderr, {"NESCAL.IN", "line 3", "\"-$80000001\""}},
      {"code 2147483647", WithCode("2147483647"), kNormalRun, kNormal, Shown::kConsole,
       {"2147483647"}},
      {"code -2147483648", WithCode("-2147483648"), kNormalRun, kNormal, Shown::kConsole,
       {"-2147483648"}},
      {"code $7FFFFFFF", WithCode("$7FFFFFFF"), kNormalRun, kNormal, Shown::kConsole,
       {"2147483647"}},
      {"code -$80000000", WithCode("-$80000000"), kNormalRun, kNormal, Shown::kConsole,
       {"-2147483648"}},
      {"code 2147483648", WithCode("2147483648"), kNormalRun, kInputError, Shown::kStderr,
       {"NESCAL.IN", "line 3", "\"2147483648\""}},
      {"code -$80000001", WithCode("-$80000001"), kNormalRun, kInputError, Shown::kStderr,
       {"NESCAL.IN", "line 3", "\"-$80000001\""}},
      {"lone - in the data", WithResponse("-"), kNormalRun, kInputError, Shown::kStderr,
       {"NESCAL.IN", "line 3", "\"-\""}},
      {"lone + in the data", WithResponse("+"), kNormalRun, kInputError, Shown::kStderr,
       {"NESCAL.IN", "line 3", "\"+\""}},
      {"lone $ in the data", WithCode("$"), kNormalRun, kInputError, Shown::kStderr,
       {"NESCAL.IN", "line 3", "\"$\""}},
      {"empty data file", "", kNormalRun, kInputError, Shown::kStderr, {"NESCAL.IN"}},
      {"data file of separators only", "\r\n \t\r\r", kNormalRun, kInputError, Shown::kStderr,
       {"NESCAL.IN"}},
      {"a first line of one code", "5\r5 1 1\r", kNormalRun, kInputError, Shown::kStderr,
       {"NESCAL.IN", "line 1"}},
      {"one line of data", "1 1 0 1\r", kNormalRun, kNormal, Shown::kConsole,
       {"Press a key ....."}},
      {"end-of-file character hides the rest", kGoodData + "\x1a" + Garbage(100), kNormalRun,
       kNormal, Shown::kConsole, {"Output is on file NESCAL.OUT ."}},

      // Bad console answers.
      {"cut-off 2147483647", kGoodData, WithCutOff("2147483647"), kNormal, Shown::kReport,
       {"Values <= 2147483647 are"}},
      {"cut-off -2147483648", kGoodData, WithCutOff("-2147483648"), kNormal, Shown::kReport,
       {"Values <= -2147483648 are"}},
      {"cut-off $7FFFFFFF", kGoodData, WithCutOff("$7FFFFFFF"), kNormal, Shown::kReport,
       {"Values <= 2147483647 are"}},
      {"cut-off -$80000000", kGoodData, WithCutOff("-$80000000"), kNormal, Shown::kReport,
       {"Values <= -2147483648 are"}},
      {"cut-off 2147483648", kGoodData, WithCutOff("2147483648"), kInputError, Shown::kStderr,
       {"\"2147483648\""}},
      {"cut-off -2147483649", kGoodData, WithCutOff("-2147483649"), kInputError, Shown::kStderr,
       {"\"-2147483649\""}},
      {"cut-off $80000000", kGoodData, WithCutOff("$80000000"), kInputError, Shown::kStderr,
       {"\"$80000000\""}},
      {"cut-off -", kGoodData, WithCutOff("-"), kInputError, Shown::kStderr, {"\"-\""}},
      {"cut-off +", kGoodData, WithCutOff("+"), kInputError, Shown::kStderr, {"\"+\""}},
      {"cut-off $", kGoodData, WithCutOff("$"), kInputError, Shown::kStderr, {"\"$\""}},
      {"cut-off of garbage", kGoodData, WithCutOff(Garbage(60)), kInputError, Shown::kStderr,
       {"\"\\xFF\\xFE"}},
      {"cut-off after NUL bytes", kGoodData, WithCutOff(nul + nul + "4"), kNormal, Shown::kReport,
       {"Values <= 4 are"}},
      {"a million-digit cut-off", kGoodData, WithCutOff(kMillion), kInputError, Shown::kStderr,
       {"\"7777777777"}},
      {"number of items $7FFFFFFF", kGoodData, "\n\nn\n$7FFFFFFF\n\n", kNormal, Shown::kConsole,
       {"Too many items."}},
      {"number of items -2147483648", kGoodData, "\n\nn\n-2147483648\n\n", kNormal,
       Shown::kConsole, {"You need at the very least 2 items"}},
      {"item-dependent cut-offs for -$80000000 items", kGoodData, "\n\ny\nn\n-$80000000\n2\n\n",
       kNormal, Shown::kConsole, {"Number of items was given before as-2147483648"}},
      {"a million ignored keys at a yes/no question", kGoodData,
       "\n\n" + std::string(1000000, 'x') + "y\ny\n0\n2\nn\n\n", kNormal, Shown::kConsole,
       {"Output is on file NESCAL.OUT ."}},
      {"answers with CR LF line ends", kGoodData, "\r\n\r\ny\r\ny\r\n0\r\n2\r\nn\r\n\r\n", kNormal,
       Shown::kConsole, {"Output is on file NESCAL.OUT ."}},

      // Files that cannot be opened or written.
      {"data file is a folder", kGoodData, Named("", "folder"), kInputError, Shown::kStderr,
       {"folder"}},
      {"data file does not exist", kGoodData, Named("", "missing.in"), kInputError,
       Shown::kStderr, {"missing.in"}},
      {"report in a folder that does not exist", kGoodData, Named("nodir/out.txt"), kOutputError,
       Shown::kStderr, {"nodir/out.txt"}},
      {"report is a folder", kGoodData, Named("folder"), kOutputError, Shown::kStderr,
       {"folder"}},
      {"report on a full disk", kGoodData, Named("/dev/full"), kOutputError, Shown::kStderr,
       {"/dev/full"}},
      {"report named as the data file", kGoodData, Named("NESCAL.IN"), kNormal, Shown::kConsole,
       {"must be different files"}},
      {"report named as the data file by another path", kGoodData, Named("./NESCAL.IN"), kNormal,
       Shown::kConsole, {"must be different files"}},

      // Input that ends early.
      {"end of input at the report name", kGoodData, "", kInputError, Shown::kStderr,
       {"end of input"}},
      {"end of input at the data file name", kGoodData, "\n", kInputError, Shown::kStderr,
       {"end of input"}},
      {"end of input at a yes/no question", kGoodData, "\n\n", kInputError, Shown::kStderr,
       {"end of input"}},
      {"end of input at a number", kGoodData, "\n\ny\ny\n", kInputError, Shown::kStderr,
       {"end of input"}},
      {"end of input at a number after blank lines", kGoodData, "\n\ny\ny\n\n \t\n", kInputError,
       Shown::kStderr, {"end of input"}},
      {"end of input at the choice key", kGoodData, "\n\ny\ny\n0\n", kInputError, Shown::kStderr,
       {"end of input"}},
      {"end of input after an invalid choice key", kGoodData, "\n\ny\ny\n0\n7", kInputError,
       Shown::kStderr, {"end of input"}},
      {"end of input at the typed scale order", kGoodData, "\n\ny\ny\n0\n3\n", kInputError,
       Shown::kStderr, {"end of input"}},
      {"end of input at the scores question", kGoodData, "\n\ny\ny\n0\n2\n", kInputError,
       Shown::kStderr, {"end of input"}},
      {"end of input at the final key", kGoodData, "\n\ny\ny\n0\n2\nn", kNormal, Shown::kConsole,
       {"Output is on file NESCAL.OUT .", "Press a key ....."}},
      {"end of input at the key of an orderly stop", kGoodData, "\n\nn\n21\n", kNormal,
       Shown::kConsole, {"Too many items.", "Press a key ....."}},

      // File names at and beyond the longest allowed.
      {"report name of 255 characters", kGoodData, Named(kLongReportName), kNormal,
       Shown::kConsole, {"Output is on file " + kLongReportName + " ."}},
      {"report name of 256 characters", kGoodData, Named(kTooLongName), kInputError,
       Shown::kStderr, {"255"}},
      {"data file name of 255 characters", kGoodData, Named("", kLongName), kNormal,
       Shown::kReport, {"Data file " + kLongName + "."}},
      {"data file name of 256 characters", kGoodData, Named("", kTooLongName), kInputError,
       Shown::kStderr, {"255"}},
  };
  // clang-format on
}

bool HasNonFinite(const std::string& text) {
  return text.find("nan") != std::string::npos || text.find("inf") != std::string::npos;
}

// Runs `c` in a fresh folder holding NESCAL.IN, a copy of the good data under
// a 255-character name, and an empty folder named "folder".
void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  dir.Write("NESCAL.IN", c.data);
  dir.Write(kLongName, kGoodData);
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("folder")));

  const RunResult run = RunNescal(dir, c.answers);

  EXPECT_EQ(c.status, run.status);
  if (c.status == kNormal) {
    EXPECT_EQ("", run.err);
  } else {
    // One line on standard error, and no key wait.
    EXPECT_EQ(0u, run.err.rfind("nescal: ", 0)) << run.err;
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
    EXPECT_EQ('\n', run.err.empty() ? '\0' : run.err.back());
    EXPECT_EQ(std::string::npos, run.out.find("Press a key")) << "an error waits for a key";
  }
  const std::string report = dir.Exists("NESCAL.OUT") ? dir.Read("NESCAL.OUT") : "";
  const std::string& where = c.shown == Shown::kStderr    ? run.err
                             : c.shown == Shown::kConsole ? run.out
                                                          : report;
  for (const std::string& part : c.parts) {
    EXPECT_NE(std::string::npos, where.find(part)) << "missing \"" << part.substr(0, 80) << "\"";
  }
  EXPECT_FALSE(HasNonFinite(run.out)) << "nan or inf on the console";
  EXPECT_FALSE(HasNonFinite(report)) << "nan or inf in the report";

  EXPECT_EQ(c.data, dir.Read("NESCAL.IN")) << "the data file was changed";
  EXPECT_EQ(kGoodData, dir.Read(kLongName)) << "the long-named data file was changed";
  EXPECT_EQ(std::string::npos, dir.Listing().find(".nescal-")) << "a report was left half-written";
}

}  // namespace

TEST(Hostile, EveryCaseEndsCleanlyAndLeavesTheDataFile) {
  for (const Case& c : Cases()) RunCase(c);
}

// A report on a full disk whose failure shows before the report is closed:
// the run ends with one error line, not a second one from closing the report.
TEST(Hostile, FullDiskGivesOneErrorLine) {
  // clang-format off
  const Case cases[] = {
      {"long report on a full disk", ManyObjects(), "/dev/full\n\ny\ny\n0\n2\ny\n\n",
       kOutputError, Shown::kStderr, {"/dev/full"}},
      {"end of input with the report on a full disk", kGoodData, "/dev/full\n", kInputError,
       Shown::kStderr, {"end of input"}},
  };
  // clang-format on
  for (const Case& c : cases) RunCase(c);
}

// A file name is used as typed, so a NUL byte in it (which no file name can
// hold) must not be cut off silently to open or create a different file.
TEST(Hostile, FileNameWithNulByteIsRefused) {
  const std::string nul("\0", 1);
  {
    SCOPED_TRACE("data file name");
    TempDir dir;
    dir.Write("NESCAL.IN", kGoodData);
    const RunResult run = RunNescal(dir, Named("", "NESCAL.IN" + nul + "x"));
    EXPECT_EQ(kInputError, run.status);
    EXPECT_EQ(0u, run.err.rfind("nescal: ", 0)) << run.err;
    EXPECT_EQ(kGoodData, dir.Read("NESCAL.IN"));
  }
  {
    SCOPED_TRACE("report name");
    TempDir dir;
    dir.Write("NESCAL.IN", kGoodData);
    const RunResult run = RunNescal(dir, Named("out" + nul + "x"));
    EXPECT_EQ(kOutputError, run.status);
    EXPECT_EQ(0u, run.err.rfind("nescal: ", 0)) << run.err;
    EXPECT_FALSE(dir.Exists("out")) << "a report was written under a shortened name";
    EXPECT_EQ(kGoodData, dir.Read("NESCAL.IN"));
  }
}

// A data file that never ends (a device that yields separators for ever) must
// not keep the run reading; it ends as an input error naming the file.
TEST(Hostile, EndlessDataFileIsRefused) {
  TempDir dir;
  dir.Write(".answers", Named("", "/dev/zero"));
  const std::string command = "cd '" + dir.path() +
                              "' && timeout 5 '" NESCAL_BINARY
                              "' < .answers > .stdout 2> .stderr; echo $? > .status";
  ASSERT_EQ(0, std::system(command.c_str()));
  const int status = std::stoi(dir.Read(".status"));
  ASSERT_NE(124, status) << "the run was still reading /dev/zero after 5 seconds";
  EXPECT_EQ(kInputError, status);
  const std::string err = dir.Read(".stderr");
  EXPECT_EQ(0u, err.rfind("nescal: ", 0)) << err;
  EXPECT_NE(std::string::npos, err.find("/dev/zero")) << err;
}

// A dialogue interrupted while it waits for the data file's name, its report
// already created: no hidden file is left, and the earlier report stays.
TEST(Hostile, InterruptedDialogueLeavesTheEarlierReport) {
  TempDir dir;
  dir.Write("NESCAL.IN", kGoodData);
  dir.Write("NESCAL.OUT", "an earlier report\n");
  // The title shows for one second; the interrupt comes half a second later.
  const std::string command =
      "cd '" + dir.path() +
      "' && (printf '\\n'; sleep 3) | timeout --preserve-status -s INT 1.5 '" NESCAL_BINARY
      "' > .stdout 2> .stderr; echo $? > .status";
  ASSERT_EQ(0, std::system(command.c_str()));
  EXPECT_EQ(130, std::stoi(dir.Read(".status"))) << "not ended by the interrupt";
  EXPECT_NE(std::string::npos, dir.Read(".stdout").find("Give filename for input"));
  EXPECT_EQ("an earlier report\n", dir.Read("NESCAL.OUT"));
  EXPECT_EQ(std::string::npos, dir.Listing().find(".nescal-")) << dir.Listing();
}
