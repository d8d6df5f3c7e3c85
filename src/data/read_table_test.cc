// The table reader on in-memory files: fields, quotes, line ends, objects by
// code in any order of lines, missing answers.
#include "data/read_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/read_data.h"
#include "state/run_end.h"
#include "test_util.h"

namespace {

struct TableOutcome {
  std::string error;  // message of an input error
  std::string report;
  std::unique_ptr<HeldState> st;
  PooledEstimates pooled;  // what the reading handed on
};

// Reads `data` as a table of `format` whose first column holds the codes and
// every other column an item, cut-off point 0; `setup` may change that after
// the header is read.
TableOutcome ReadCsv(const std::string& data, DataFormat format = DataFormat::kCsv,
                     const std::function<void(HeldState&)>& setup = {}) {
  ReportedState st;
  st.answers().dataFormat = format;
  st.answers().separator = format == DataFormat::kTsv ? '\t' : ',';
  st.answers().limitTables = false;
  st.answers().cutOff.fill(0);
  st.data().OpenText(data, "d.csv");
  ScriptedConsole con("");
  TableOutcome outcome;
  try {
    ReadHeaderAllItems(st.answers(), *st, st.data());
    if (setup) setup(st.held());
    outcome.pooled = ReadData(*st, st.data());
  } catch (const RunError& error) {
    outcome.error = error.message;
  } catch (const OrderlyStop& stop) {
    outcome.error = "stop: " + stop.lines;
  }
  outcome.report = st.Report();
  outcome.st = st.Release();
  return outcome;
}

std::vector<std::string> Codes(const AnalysisState& st) {
  std::vector<std::string> codes;
  for (size_t i = 1; i <= static_cast<size_t>(st.nObjects); ++i) codes.push_back(st.objectCode[i]);
  return codes;
}

std::vector<int32_t> Subjects(const AnalysisState& st) {
  return {st.nSubjects.begin() + 1, st.nSubjects.begin() + 1 + st.nObjects};
}

// The same pooled figures to the last bit.
void ExpectSameFigures(const TableOutcome& readA, const TableOutcome& readB,
                       const std::string& what) {
  const AnalysisState& a = *readA.st;
  const AnalysisState& b = *readB.st;
  EXPECT_EQ(a.nObjects, b.nObjects) << what;
  EXPECT_EQ(a.nSubjectsTotal, b.nSubjectsTotal) << what;
  EXPECT_TRUE(a.pItem == b.pItem) << what;
  EXPECT_TRUE(a.errWithin == b.errWithin) << what;
  EXPECT_TRUE(a.errBetween == b.errBetween) << what;
  EXPECT_EQ(readA.pooled.meanRawScore, readB.pooled.meanRawScore) << what;
  EXPECT_EQ(readA.pooled.sigma0Sq, readB.pooled.sigma0Sq) << what;
  EXPECT_EQ(readA.pooled.rho, readB.pooled.rho) << what;
  EXPECT_EQ(readA.pooled.cParam, readB.pooled.cParam) << what;
}

}  // namespace

TEST(ParseScore, WholeNumbersWithBlanksAndNothingElse) {
  struct Case {
    const char* field;
    bool valid;
    int32_t value;
  };
  for (const Case c :
       {Case{"3", true, 3}, Case{" 12 ", true, 12}, Case{"\t-4", true, -4}, Case{"+7", true, 7},
        Case{"007", true, 7}, Case{"2147483647", true, INT32_MAX},
        Case{"-2147483648", true, INT32_MIN}, Case{"2147483648", false, 0},
        Case{"-2147483649", false, 0}, Case{"99999999999999999999", false, 0},
        Case{"3.5", false, 0}, Case{"1 2", false, 0}, Case{"-", false, 0}, Case{"+-1", false, 0},
        Case{"$1F", false, 0}, Case{"x", false, 0}, Case{"", false, 0}, Case{"1e3", false, 0}}) {
    const auto score = ParseScore(c.field);
    EXPECT_EQ(c.valid, score.has_value()) << '"' << c.field << '"';
    if (score) {
      EXPECT_EQ(c.value, *score) << c.field;
    }
  }
}

TEST(IsMissingField, EmptyNaAndDotOnly) {
  for (const char* field : {"", " ", "\t", "NA", " NA ", ".", " . "})
    EXPECT_TRUE(IsMissingField(field)) << '"' << field << '"';
  for (const char* field : {"na", "N/A", "0", "..", "-", "NaN"})
    EXPECT_FALSE(IsMissingField(field)) << '"' << field << '"';
}

TEST(ReadTable, QuotedFieldsHoldSeparatorsQuotesAndLineEnds) {
  // A BOM, CR LF, LF and CR line ends, codes with a comma, a doubled quote and
  // a line end inside quotes, quoted scores with blanks after the quote, and a
  // last line without its line end.
  const std::string data =
      "\xEF\xBB\xBF"
      "code,\"a\",b\r\n"
      "\"T,1\",1,0\n"
      "\"say \"\"x\"\"\",0,1\r"
      "\"two\r\nlines\",\"1\" ,0\r\n"
      "\"T,1\",1,1";
  const TableOutcome r = ReadCsv(data);
  ASSERT_EQ("", r.error);
  EXPECT_EQ((std::vector<std::string>{"code", "a", "b"}), r.st->setUp.columnNames);
  EXPECT_EQ((std::vector<std::string>{"T,1", "say \"x\"", "two\r\nlines"}), Codes(*r.st));
  EXPECT_EQ((std::vector<int32_t>{2, 1, 1}), Subjects(*r.st));
  EXPECT_EQ(2, r.st->nItems);
}

TEST(ReadTable, TabsSeparateAndQuotesAreText) {
  const TableOutcome r = ReadCsv("id\tq1\tq2\n\"a\t1\t0\n\"a\t0\t1\nb,c\t1\t1\n", DataFormat::kTsv);
  ASSERT_EQ("", r.error);
  EXPECT_EQ((std::vector<std::string>{"\"a", "b,c"}), Codes(*r.st));
}

TEST(ReadTable, LinesOfAnObjectApartGiveTheFiguresOfTheLinesTogether) {
  const std::string header = "id,q1,q2,q3\n";
  const std::string apart = header + "B,1,0,1\nA,1,1,0\nB,0,0,1\nC,1,1,1\nA,0,1,0\nB,1,1,1\n";
  const std::string together = header + "B,1,0,1\nB,0,0,1\nB,1,1,1\nA,1,1,0\nA,0,1,0\nC,1,1,1\n";
  const TableOutcome a = ReadCsv(apart);
  const TableOutcome t = ReadCsv(together);
  ASSERT_EQ("", a.error);
  ASSERT_EQ("", t.error);
  EXPECT_EQ((std::vector<std::string>{"B", "A", "C"}), Codes(*a.st));
  EXPECT_EQ((std::vector<int32_t>{3, 2, 1}), Subjects(*a.st));
  ExpectSameFigures(a, t, "apart against together");
}

TEST(ReadTable, AnswersKeptWhenAskedForByObjectInFileOrder) {
  // Objects B, A, C with their lines apart; categories counted from the
  // lowest score of the file (yes/no: 1 for a response above the cut-off).
  struct Case {
    const char* name;
    std::string data;
    bool polytomous;
    std::vector<std::vector<std::vector<int>>> answers;  // [object][subject][item]
  };
  const std::string header = "id,q1,q2,q3\n";
  const std::vector<Case> cases = {
      {"yes/no",
       header + "B,1,0,1\nA,1,1,0\nB,0,0,1\nC,1,1,1\nA,0,1,0\nB,1,1,1\n",
       false,
       {{{1, 0, 1}, {0, 0, 1}, {1, 1, 1}}, {{1, 1, 0}, {0, 1, 0}}, {{1, 1, 1}}}},
      {"item steps",
       header + "B,2,1,4\nA,3,3,1\nB,1,1,2\nC,4,2,2\nA,2,4,1\nB,3,2,3\n",
       true,
       {{{1, 0, 3}, {0, 0, 1}, {2, 1, 2}}, {{2, 2, 0}, {1, 3, 0}}, {{3, 1, 1}}}},
  };
  for (const Case& c : cases) {
    const TableOutcome r = ReadCsv(c.data, DataFormat::kCsv, [&c](HeldState& st) {
      st.answers.polytomous = c.polytomous;
      st.objectCounts.KeepAnswers();
    });
    ASSERT_EQ("", r.error) << c.name;
    const StepStore& store = r.st->objectCounts;
    ASSERT_TRUE(store.KeepsAnswers()) << c.name;
    ASSERT_EQ(c.answers.size(), store.size()) << c.name;
    for (size_t i = 1; i <= store.size(); ++i) {
      const auto& subjects = c.answers[i - 1];
      ASSERT_EQ(subjects.size(), static_cast<size_t>(store.Subjects(i))) << c.name;
      for (size_t j = 1; j <= subjects.size(); ++j) {
        const std::span<const uint8_t> got = store.Answers(i, j);
        EXPECT_EQ(subjects[j - 1], std::vector<int>(got.begin(), got.end()))
            << c.name << " object " << i << " subject " << j;
      }
    }
  }
}

TEST(ReadTable, SubjectsWithAMissingAnswerAreLeftOut) {
  // Line 3 misses an answer of a used item, line 5 one of an unused column,
  // lines 6 and 7 hold the code 9 and NA; object C keeps no subject.
  const std::string data =
      "id,q1,q2,age\n"
      "A,1,0,30\n"
      "A,,1,31\n"
      "B,1,1,40\n"
      "B,0,1,\n"
      "C,9,1,50\n"
      "C,NA,1,51\n"
      "A,0,0,32\n";
  const auto setup = [](HeldState& st) {
    st.nItems = 2;
    st.answers.missingCodes = {9};
  };
  const TableOutcome r = ReadCsv(data, DataFormat::kCsv, setup);
  ASSERT_EQ("", r.error);
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), Codes(*r.st));
  EXPECT_EQ((std::vector<int32_t>{2, 2}), Subjects(*r.st));
  EXPECT_EQ(3, r.st->nSubjectsLeftOut);
  EXPECT_EQ(1, r.st->nLeftOut[1]);
  EXPECT_EQ(0, r.st->nLeftOut[2]);
  EXPECT_EQ(3, r.st->readNotes.leftOut);
  const TableOutcome kept = ReadCsv("id,q1,q2\nA,1,0\nB,1,1\nB,0,1\nA,0,0\n");
  ExpectSameFigures(r, kept, "left out against never there");
}

TEST(ReadTable, ErrorsNameTheLineWhereTheFieldBegins) {
  struct Case {
    std::string data;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"id,q1,q2\n\"a\nb\",1,x\n",
       "data file d.csv, line 3, column \"q2\": the field \"x\" is not a whole number"},
      {"id,q1,q2\nA,1,1\nA,\"1,1\n",
       "data file d.csv, line 3, column \"q1\": the quote opened on this line is never closed"},
      {"id,q1,q2\r\rA,1\r",
       "data file d.csv, line 3, column \"q2\": the line ends after 2 of the header's 3 fields"},
      {"id,q1,q2\nA,1,1,\n",
       "data file d.csv, line 2, column 4: the line has more fields than the header's 3"},
      {"id,q1,q2\nA,\"1\"2,1\n",
       "data file d.csv, line 2, column \"q1\": text follows the closing quote of the field \"1\""},
      {std::string("id,q1,q2\nA,1,\0\n", 15),
       "data file d.csv, line 2, column \"q2\": the field holds a NUL byte"},
      {",q1,q2\n,1,1\n", "data file d.csv, line 2, column 1: the object code is empty"},
      {"id,q1,q2\n", "data file d.csv holds a header and no data line"},
      {"id,q1,q2\nA,1,\nB,0,NA\n",
       "data file d.csv, line 1, column \"q2\": no line holds a whole number in the column"},
      {"", "data file d.csv holds no header line"},
      // Whole numbers beyond 32 bits are out of range, not malformed.
      {"id,q1,q2\nA,1,2147483648\n",
       "data file d.csv, line 2, column \"q2\": the field \"2147483648\" is out of range"},
      {"id,q1,q2\nA, -2147483649 ,1\n",
       "data file d.csv, line 2, column \"q1\": the field \" -2147483649 \" is out of range"},
      {"id,q1,q2\nA,1,$7F\n",
       "data file d.csv, line 2, column \"q2\": the field \"$7F\" is not a whole number"},
      // The header is the first line, even when that is empty.
      {"\nid,q1,q2\nA,1,1\n",
       "data file d.csv, line 1: the first line is empty, where the header must stand"},
      {" \r\nid,q1,q2\r\nA,1,1\r\n",
       "data file d.csv, line 1: the first line is empty, where the header must stand"},
      // Names and fields shown as they are, but for line ends, control
      // characters and bytes of no UTF-8 character.
      {"id,Gr\xc3\xb6\xc3\x9f"
       "e,q2\nA,\"1\n2\",1\n",
       "data file d.csv, line 2, column \"Gr\xc3\xb6\xc3\x9f"
       "e\": the field \"1\\n2\" is not a whole number"},
      {"id,\"q\r\n1\",q\xff\nA,1,x\xc3\n",
       "data file d.csv, line 3, column \"q\\xFF\": the field \"x\\xC3\" is not a whole number"},
      // A quoted field ends within 1 MiB: otherwise its quote is taken for one
      // that is never closed, at the line where it opened.
      {"id,q1,q2\nA,1,1\n\"" + std::string(1 << 20, 'x') + "x\",1,1\n",
       "data file d.csv, line 3, column \"id\": the quote opened on this line is not closed within "
       "1048576 bytes"},
      {"id,q1,q2\nA,1,1\nA,\"1,1\n" + std::string(1 << 21, '\n') + "B,1,1\n",
       "data file d.csv, line 3, column \"q1\": the quote opened on this line is not closed "
       "within 1048576 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message, ReadCsv(c.data).error) << c.data;
}

TEST(ReadTable, AQuotedFieldOfOneMebibyteIsRead) {
  const std::string code(1 << 20, 'x');
  const TableOutcome r = ReadCsv("id,q1,q2\n\"" + code + "\",1,0\n\"" + code + "\",0,1\nB,1,1\n");
  EXPECT_EQ("", r.error);
  EXPECT_EQ((std::vector<std::string>{code, "B"}), Codes(*r.st));
}

TEST(ReadTable, LinesAreCountedBeyond32Bits) {
  // As if the header were followed by 2^31 - 3 empty lines.
  const auto far = [](HeldState& st) { st.answers.firstDataLine = INT32_MAX; };
  EXPECT_EQ(
      "data file d.csv, line 2147483648, column \"q1\": the field \"x\" is not a whole number",
      ReadCsv("id,q1,q2\nA,1,1\nA,x,1\n", DataFormat::kCsv, far).error);
  EXPECT_EQ(
      "data file d.csv, line 2147483650, column \"q2\": the field \"y\" is not a whole number",
      ReadCsv("id,q1,q2\nA,1,1\r\n\"A\n\n\",0,y\n", DataFormat::kCsv, far).error);
}

TEST(ReadTable, BlanksAroundAQuotedFieldAreDroppedAndACodeOfBlanksIsMissing) {
  const TableOutcome r = ReadCsv(
      "id,a,b\n\"T12\",1,0\n \"T12\",0,1\n\"T12\" ,1,1\nT13,0,0\nT13,1,1\n"
      "\t\"T13\"\t,1,0\n  ,1,1\n\" \",0,0\n\t,1,0\n");
  ASSERT_EQ("", r.error);
  EXPECT_EQ((std::vector<std::string>{"T12", "T13"}), Codes(*r.st));
  EXPECT_EQ((std::vector<int32_t>{3, 3}), Subjects(*r.st));
  EXPECT_EQ(3, r.st->nSubjectsLeftOut);  // the codes of blanks only
  EXPECT_EQ(3, r.st->readNotes.leftOut);
  const TableOutcome plain =
      ReadCsv("id,a,b\nT12,1,0\nT12,0,1\nT12,1,1\nT13,0,0\nT13,1,1\nT13,1,0\n");
  ExpectSameFigures(plain, r, "blanks around quotes");
  // Blanks before a quote in a score field too; unquoted codes keep theirs.
  const TableOutcome s = ReadCsv("id,a,b\n T1 , \"1\",0\n T1 ,0,\t\"1\" \nT2,1,1\nT2,0,0\n");
  ASSERT_EQ("", s.error);
  EXPECT_EQ((std::vector<std::string>{" T1 ", "T2"}), Codes(*s.st));
}

TEST(ReadTable, FieldsAndLineEndsAcrossTheBufferReadAlike) {
  // Lines long enough for two buffers; shifted by 1 to 31 bytes, a buffer
  // ends at every place of a line: inside fields and quotes, and between the
  // CR and the LF of a line end.
  std::string base;
  for (int i = 0; i < 9000; ++i) {
    base += "\"T" + std::to_string(i % 37) + "\"," + std::to_string(i % 3) + "," +
            std::to_string(i % 5 < 2) + ",\"note " + std::to_string(i) + "\"\r\n";
  }
  const auto setup = [](HeldState& st) { st.nItems = 2; };
  const TableOutcome reference = ReadCsv("id,q1,q2,note\r\n" + base, DataFormat::kCsv, setup);
  ASSERT_EQ("", reference.error);
  ASSERT_GT(base.size(), 2 * InputFile::kBufferSize);
  for (size_t shift = 1; shift < 32; ++shift) {
    const std::string header = "id,q1,q2," + std::string(shift, 'n') + "\r\n";
    const TableOutcome r = ReadCsv(header + base, DataFormat::kCsv, setup);
    ASSERT_EQ("", r.error) << shift;
    EXPECT_EQ(Codes(*reference.st), Codes(*r.st)) << shift;
    ExpectSameFigures(reference, r, "shift " + std::to_string(shift));
  }
  // Blanks in front of the quoted codes, which a buffer's end may split from
  // their quote, are dropped all the same.
  std::string padded;
  for (size_t at = 0; at < base.size();) {
    const size_t end = base.find('\n', at) + 1;
    padded += " \t " + base.substr(at, end - at);
    at = end;
  }
  for (size_t shift = 1; shift < 8; ++shift) {
    const std::string header = "id,q1,q2," + std::string(shift, 'n') + "\r\n";
    const TableOutcome r = ReadCsv(header + padded, DataFormat::kCsv, setup);
    ASSERT_EQ("", r.error) << shift;
    EXPECT_EQ(Codes(*reference.st), Codes(*r.st)) << shift;
    ExpectSameFigures(reference, r, "padded, shift " + std::to_string(shift));
  }
}

namespace {

// Reads plain `data` with cut-off point 0, the items at `used` positions
// (all when empty) and the missing codes `missing`.
TableOutcome ReadPlain(const std::string& data, std::vector<int32_t> missing,
                       std::vector<size_t> used = {}) {
  ReportedState st;
  st.answers().useAllItems = used.empty();
  st.answers().useItem.fill(used.empty());
  for (const size_t p : used) st.answers().useItem[p] = true;
  st->nItems = static_cast<int32_t>(used.size());
  st.answers().cutOff.fill(0);
  st.answers().missingCodes = std::move(missing);
  st.data().OpenText(data, "d.txt");
  ScriptedConsole con("");
  TableOutcome outcome;
  outcome.pooled = ReadData(*st, st.data());
  outcome.st = st.Release();
  return outcome;
}

}  // namespace

TEST(ReadData, PlainLinesWithAMissingCodeAreLeftOut) {
  // The first line, a line inside object 1, one of object 2, and every line
  // of object 3 hold a missing code on a used item.
  const std::string data =
      "1 9 0 1\n1 1 0 1\n1 9 1 0\n1 0 1 1\n2 1 1 0\n2 -99 0 0\n3 9 9 9\n"
      "4 1 0 0\n4 0 0 1\n";
  const auto r = ReadPlain(data, {9, -99});
  const auto kept = ReadPlain("1 1 0 1\n1 0 1 1\n2 1 1 0\n4 1 0 0\n4 0 0 1\n", {9, -99});
  EXPECT_EQ(3, r.st->nObjects);
  EXPECT_EQ((std::vector<int32_t>{1, 2, 4}),
            std::vector<int32_t>(r.st->objectId.begin() + 1, r.st->objectId.begin() + 4));
  EXPECT_EQ((std::vector<int32_t>{2, 1, 0}),
            std::vector<int32_t>(r.st->nLeftOut.begin() + 1, r.st->nLeftOut.begin() + 4));
  EXPECT_EQ(4, r.st->nSubjectsLeftOut);
  ExpectSameFigures(r, kept, "left out against never there");
  // A missing code at a position that is not used is an answer like any other.
  const auto unused = ReadPlain("1 1 9 1\n1 0 9 1\n2 1 9 0\n2 1 1 1\n", {9}, {1, 3});
  EXPECT_EQ(0, unused.st->nSubjectsLeftOut);
  EXPECT_EQ(4, unused.st->nSubjectsTotal);
}
