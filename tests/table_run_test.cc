// Whole command-line runs on data files kept as tables: broken tables are
// input errors naming file, line and column, options that do not fit the
// header are usage errors, and neither leaves a file changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e.h"

namespace {

// Known content for the output files, so that any write to them shows.
constexpr const char* kEarlier = "an earlier file\n";
// Names all three kinds of output, so one refused run tests the protection of each. The leading
// blank parts it from the options put before it.
constexpr const char* kOutputs = " -o r.out --json=r.json --figure=f.svg t.csv";

struct Case {
  std::string data;     // the table t.csv
  std::string options;  // before the outputs and the file
  // 1 when the table is at fault, 2 when the options are.
  int status;
  std::string message;  // standard error's first line, without "nescal: "
};

// Runs `c` in a folder that holds earlier outputs; everything must stay as it was.
void ExpectRefused(const Case& c) {
  TempDir dir;
  dir.Write("t.csv", c.data);
  for (const char* name : {"r.out", "r.json", "f.svg"}) dir.Write(name, kEarlier);
  // Taken after the files are written; the comparison below then catches a temporary file left
  // behind as well as a file removed.
  const std::string before = dir.Listing();
  const RunResult r = RunNescal(dir, "", c.options + kOutputs);
  EXPECT_EQ(c.status, r.status) << c.options << "\n" << c.data;
  // Only the first line is compared, since a usage error may print more after it. If there is no
  // line end, find gives npos and substr takes the whole text.
  EXPECT_EQ("nescal: " + c.message, r.err.substr(0, r.err.find('\n'))) << c.data;
  EXPECT_EQ("", r.out) << c.data;
  EXPECT_EQ(before, dir.Listing()) << c.data;
  // The listing shows names alone, so the contents need a check of their own.
  for (const char* name : {"r.out", "r.json", "f.svg"}) EXPECT_EQ(kEarlier, dir.Read(name)) << name;
  EXPECT_EQ(c.data, dir.Read("t.csv"));
}

// Without --items every column after the object column is an item, and the letters in "note" then
// make the table an input error. The option tests choose among its columns by name or position.
const std::string kGood = "id,q1,q2,note\nA,1,0,x\nA,0,1,y\nB,1,1,z\nB,0,0,w\n";

}  // namespace

TEST(TableRun, BrokenTablesAreInputErrorsNamingFileLineAndColumn) {
  const std::string csv = "--format=csv --cut-off=0";
  // Some rows sit exactly on a limit: -2147483649 is one below the lowest 32-bit integer, and the
  // long quoted field holds 1048577 bytes, one over the limit. The row with the NUL byte passes
  // its length, 22, because a plain literal would end at that byte. The literals with \x9f are
  // split before the "e", which would otherwise be read as part of the hex escape.
  const std::vector<Case> cases = {
      {"id,q1,q2\nA,1,0\nA,\"1,0\nB,1,1\n", csv, 1,
       "data file t.csv, line 3, column \"q1\": the quote opened on this line is never closed"},
      {"id,q1,q2\r\nA,1,0\r\nA,1\r\nB,1,1\r\n", csv, 1,
       "data file t.csv, line 3, column \"q2\": the line ends after 2 of the header's 3 fields"},
      {"id,q1,q2\nA,1,0\nA,1,0,1\n", csv, 1,
       "data file t.csv, line 3, column 4: the line has more fields than the header's 3"},
      {"id,,q2\nA,1,0\nB,0,1\n", csv, 1,
       "data file t.csv, line 1, column 2: the used column has no name; choose the columns with "
       "--object and --items"},
      {",id,\n1,A,1\n", csv, 1,
       "data file t.csv, line 1, column 3: the used column has no name; choose the columns with "
       "--object and --items"},
      // A header that splits on another separator than the one in force.
      {"\"id\";\"q1\";\"q2\"\nA;1;0\n", csv, 1,
       "data file t.csv, line 1: the header splits on \";\", not on \",\": give --separator=';'"},
      {"id;q1;q2\nA;1;0\n", csv, 1,
       "data file t.csv, line 1: the header splits on \";\", not on \",\": give --separator=';'"},
      {"id\tq1\tq2\nA\t1\t0\n", csv, 1,
       "data file t.csv, line 1: the header splits on tabs, not on \",\": give --format=tsv"},
      {"id|q1|q2\nA|1|0\n", csv, 1,
       "data file t.csv, line 1: the header splits on \"|\", not on \",\": give --separator='|'"},
      {kGood, "--format=tsv --cut-off=0", 1,
       "data file t.csv, line 1: the header splits on \",\", not on tabs: give --format=csv"},
      {"id;q1;q2\nA;1;0\n", "--format=tsv --cut-off=0", 1,
       "data file t.csv, line 1: the header splits on \";\", not on tabs: give --format=csv "
       "--separator=';'"},
      {"id;q1;q2\nA;1;0\n", csv + " --object=q1", 1,
       "data file t.csv, line 1: the header splits on \";\", not on \",\": give --separator=';'"},
      // A table read as a plain file.
      {"\"\",\"id\",\"q1\"\n\"1\",1,0\n", "--cut-off=0", 1,
       "data file t.csv, line 1 looks like the header of a table: give --format=csv"},
      {"id;q1;q2\nA;1;0\n", "--cut-off=0", 1,
       "data file t.csv, line 1 looks like the header of a table: give --format=csv "
       "--separator=';'"},
      {"id\tq1\tq2\nA\t1\t0\n", "--cut-off=0", 1,
       "data file t.csv, line 1 looks like the header of a table: give --format=tsv"},
      {"id,q1,q2\n", csv, 1, "data file t.csv holds a header and no data line"},
      {std::string("id,q1,q2\nA,1,0\nA,0\0,1\n", 22), csv, 1,
       "data file t.csv, line 3, column \"q1\": the field holds a NUL byte"},
      {"id,q1,q2\nA,1,NA\nA,0,\nB,1,.\n", csv, 1,
       "data file t.csv, line 1, column \"q2\": no line holds a whole number in the column"},
      {"id,q1,q2\nA,1,0\nB,1,yes\n", csv, 1,
       "data file t.csv, line 3, column \"q2\": the field \"yes\" is not a whole number"},
      {kGood, csv, 1,
       "data file t.csv, line 2, column \"note\": the field \"x\" is not a whole number"},
      {"id\tq1\tq2\nA\t1\t0\nA\t1 0\n", "--format=tsv --cut-off=0", 1,
       "data file t.csv, line 3, column \"q1\": the field \"1 0\" is not a whole number"},
      {"", csv, 1, "data file t.csv holds no header line"},
      {"\nid,q1,q2\nA,1,0\nA,0,1\n", csv, 1,
       "data file t.csv, line 1: the first line is empty, where the header must stand"},
      {"id,q1,q2\nA,1,0\nA,0,-2147483649\n", csv, 1,
       "data file t.csv, line 3, column \"q2\": the field \"-2147483649\" is out of range"},
      {"id,Gr\xc3\xb6\xc3\x9f"
       "e,q2\nA,1,0\nA,\"0\n1\",1\n",
       csv, 1,
       "data file t.csv, line 3, column \"Gr\xc3\xb6\xc3\x9f"
       "e\": the field \"0\\n1\" is not a whole number"},
      {"id,q1,q2\nA,1,0\n\"" + std::string((1 << 20) + 1, 'A') + "\",0,1\n", csv, 1,
       "data file t.csv, line 3, column \"id\": the quote opened on this line is not closed within "
       "1048576 bytes"},
  };
  // With --object=q1 the wrongly separated header is still reported as an input error: the
  // separator is judged before the option is looked up in the header.
  for (const Case& c : cases) ExpectRefused(c);
}

// Here the tables can be read and the options are wrong, hence status 2. Names are matched
// exactly, so Q2 does not find q2, though a name that differs only in case is suggested.
TEST(TableRun, OptionsThatDoNotFitTheHeaderAreUsageErrors) {
  const std::string csv = "--format=csv --cut-off=0 ";
  // A number in --items counts item columns, not file columns: in id, q1, q2, note position 1 is
  // q1 and position 4 does not exist. An unnamed first column is passed over, so in ",id,q1,q2"
  // the object is id and position 1 is again q1. Quotes around an option keep its blank or
  // semicolon from the shell and do not appear in the message.
  const std::vector<Case> cases = {
      {kGood, csv + "--items=q1,q3", 2,
       "--items=q1,q3: no column of the header is named q3; the header names id, q1, q2, note"},
      {kGood, csv + "--items=q1,Q2", 2,
       "--items=q1,Q2: no column of the header is named Q2 (did you mean q2?); the header names "
       "id, q1, q2, note"},
      {kGood, csv + "--items=q1,2,q1", 2, "--items=q1,2,q1: q1 is given twice"},
      {kGood, csv + "--items=q1,id", 2, "--items=q1,id: id is the object column"},
      {kGood, csv + "--items=1,4", 2,
       "--items=1,4: position 4 is not one of the 3 item columns: 1 = q1, 2 = q2, 3 = note"},
      {"id,a,b,c,d,e,f,g,h,i\nA,1,0,1,0,1,0,1,0,1\n", csv + "--items=1,10", 2,
       "--items=1,10: position 10 is not one of the 9 item columns: 1 = a, 2 = b, 3 = c, 4 = d, "
       "5 = e, 6 = f, ..., 9 = i"},
      {",id,q1,q2\n1,A,1,0\n", csv + "--items=1,3", 2,
       "--items=1,3: position 3 is not one of the 2 item columns: 1 = q1, 2 = q2"},
      {kGood, csv + "--items=q1", 2, "--items=q1: at least two items are needed"},
      {kGood, csv + "--object=teacher", 2,
       "--object=teacher: no column of the header is named teacher; the header names id, q1, q2, "
       "note"},
      {"Teacher ID,q1,q2\nA,1,0\n", csv + "'--object=teacher id'", 2,
       "--object=teacher id: no column of the header is named teacher id (did you mean Teacher "
       "ID?); the header names Teacher ID, q1, q2"},
      {"id,q,q\nA,1,0\n", csv, 2, "two used columns of the header of t.csv are named q"},
      {"id,q,q,id\nA,1,0,1\n", csv + "--items=1 --object=id", 2,
       "--object=id: two columns of the header are named id"},
      {kGood, "--format=tsv --cut-off=0 '--separator=;'", 2,
       "--separator=;: a separator is given only with --format=csv"},
      {kGood, "--cut-off=0 --object=id", 2,
       "--object=id: an object column is named only with --format=csv or tsv"},
      {kGood, "--format=xls --cut-off=0", 2, "--format=xls: the format is plain, csv or tsv"},
      {kGood, csv + "--separator=ab", 2, "--separator=ab: the separator is one character"},
      {kGood, csv + "--separator=-", 2,
       "--separator=-: a digit, a sign or a blank cannot separate fields"},
      {kGood, csv + "--missing=9,x", 2, "--missing=9,x: \"x\" is not an integer"},
  };
  for (const Case& c : cases) ExpectRefused(c);
}

TEST(TableRun, LeftOutSubjectsAreCountedOnStandardErrorAndInTheReport) {
  TempDir dir;
  // The second subject has an empty field and the fourth the code -99, so 2 of the 6 are left out
  // and each object keeps two.
  dir.Write("t.csv", "id;q1;q2\nA;1;0\nA;;1\nB;1;1\nB;0;-99\nB;0;1\nA;0;0\n");
  const RunResult r = RunNescal(
      dir, "", "--format=csv '--separator=;' --missing=-99 --cut-off=0 -q -o r.out t.csv");
  EXPECT_EQ(0, r.status) << r.err;
  // The notice comes even with -q, and nothing else may stand on standard error.
  EXPECT_EQ("2 subjects left out for a missing answer on a used item.\n", r.err);
  const std::string report = dir.Read("r.out");
  // The report repeats how the table was read: the empty field, "NA" and "." count as missing
  // without being asked for, and the --missing codes are added to them.
  EXPECT_NE(std::string::npos, report.find("Format csv: a header line, fields separated by \";\".\n"
                                           "Object codes in column 1, \"id\".\n"
                                           "Missing answers: empty fields, \"NA\" and \".\", and "
                                           "the codes -99.\n"));
  EXPECT_NE(std::string::npos, report.find("Scale consists of 2 items.\n"
                                           "Subjects left out for a missing answer: 2.\n"));
}

// "T12" is written plain, with a blank before its quotes and with one after them, and must stay a
// single object. The subject whose code is one blank is left out, but an entirely empty code is an
// error, even on a line that also misses an answer.
TEST(TableRun, CodesOfBlanksOnlyAreLeftOutAndBlanksAroundQuotesDropped) {
  TempDir dir;
  dir.Write("t.csv",
            "id,a,b\n\"T12\",1,0\n \"T12\",0,1\n\"T12\" ,1,1\nT13,0,0\nT13,1,1\n , 1,0\n,1,NA\n");
  const RunResult r =
      RunNescal(dir, "", "--format=csv --cut-off=0 -q --json=r.json -o r.out t.csv");
  EXPECT_EQ(1, r.status) << r.err;  // the empty code stays an error
  // The same table with the last line replaced: a known object with a missing answer takes the
  // place of the empty code, and the run goes through.
  dir.Write("t.csv",
            "id,a,b\n\"T12\",1,0\n \"T12\",0,1\n\"T12\" ,1,1\nT13,0,0\nT13,1,1\n , 1,0\n"
            "T13,1,NA\n");
  const RunResult s =
      RunNescal(dir, "", "--format=csv --cut-off=0 -q --json=r.json -o r.out t.csv");
  EXPECT_EQ(0, s.status) << s.err;
  EXPECT_EQ(
      "1 subject left out for a missing answer on a used item.\n"
      "1 subject left out for an object code of blanks only.\n",
      s.err);
  const std::string json = dir.Read("r.json");
  // T12 and T13; a blank kept beside the quotes would have split T12 into several objects.
  EXPECT_NE(std::string::npos, json.find("\"objects\": 2,")) << json;
  // One subject for the missing answer and one for the blank code. The report gives the same sum
  // on a single line, while standard error tells the two apart.
  EXPECT_NE(std::string::npos, json.find("\"subjects_left_out\": 2,")) << json;
  EXPECT_NE(std::string::npos,
            dir.Read("r.out").find("Subjects left out for a missing answer: 2.\n"));
}

// The JSON figures from the item probabilities to the scores, which name no
// file, item or left-out subject.
std::string FiguresOf(const std::string& json) {
  const size_t from = json.find("\"item_probabilities\":");
  const size_t to = json.find("\"scores\":");
  // A missing key gives an empty string, so a caller has to rule that out before it takes two
  // equal results as agreement.
  return from == std::string::npos || to == std::string::npos ? "" : json.substr(from, to - from);
}

// Ratings 1 to 3 in a table and in a plain file, with subjects missing an
// answer: the empty field, and the code -99, which stands first in each
// file. The range is over the kept subjects alone, and the figures are those
// of the plain file without the left-out subjects.
TEST(TableRun, PolytomousRunsTakeTablesAndMissingCodes) {
  TempDir dir;
  // The table starts with a UTF-8 byte order mark and has CRLF line ends, and its objects
  // alternate, whereas the plain files list them one after the other. Equal figures therefore also
  // show that the order of the lines does not matter.
  dir.Write("t.csv",
            "\xEF\xBB\xBFteacher,note,q1,q2,q3\r\n"
            "\"T2\",a,-99,1,2\r\nT1,b,1,2,3\r\nT2,c,2,2,1\r\nT1,d,3,1,2\r\n"
            "T2,e,1,,2\r\nT1,f,2,3,3\r\nT2,g,3,3,2\r\nT1,h,1,1,1\r\n");
  // The same eight subjects with T2 as 2 and T1 as 1; the empty field of the table is written as
  // -99 here.
  dir.Write("m.txt",
            "2 -99 1 2\n2 2 2 1\n2 1 -99 2\n2 3 3 2\n1 1 2 3\n1 3 1 2\n1 2 3 3\n1 1 1 1\n");
  // The same file without its two lines that hold -99.
  dir.Write("p.txt", "2 2 2 1\n2 3 3 2\n1 1 2 3\n1 3 1 2\n1 2 3 3\n1 1 1 1\n");
  const std::string common = " --polytomous --se --weighting=subjects -q ";
  const RunResult t = RunNescal(
      dir, "", "--format=csv --items=q1,q2,q3 --missing=-99" + common + "--json=t.json t.csv");
  const RunResult m = RunNescal(dir, "", "--missing=-99" + common + "--json=m.json m.txt");
  const RunResult p = RunNescal(dir, "", common + "--json=p.json p.txt");
  // The run on complete data is the reference for the other two, so the test ends here if it
  // fails.
  ASSERT_EQ(0, p.status) << p.err;
  for (const RunResult* r : {&t, &m}) {
    EXPECT_EQ(0, r->status) << r->err;
    EXPECT_EQ("2 subjects left out for a missing answer on a used item.\n", r->err);
  }
  const std::string plain = dir.Read("p.json");
  // Ratings 1 to 3 make a lowest score of 1 and 2 steps; a -99 taken as a rating would have become
  // the lowest score.
  EXPECT_NE(std::string::npos, plain.find("\"lowest_score\": 1,\n  \"steps\": 2,"));
  // Without this check two empty extracts would pass as equal below.
  EXPECT_NE("", FiguresOf(plain));
  EXPECT_EQ(FiguresOf(plain), FiguresOf(dir.Read("m.json")));
  EXPECT_EQ(FiguresOf(plain), FiguresOf(dir.Read("t.json")));
  // Eight subjects were read and two left out, so 6 are counted.
  for (const char* name : {"t.json", "m.json"}) {
    EXPECT_NE(std::string::npos,
              dir.Read(name).find("\"subjects\": 6,\n  \"subjects_left_out\": 2,"))
        << name;
  }
}
