// The data reader's notes as the report and the warnings show them, from
// the reader's own runs on in-memory files.
#include "report/read_notes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "data/read_data.h"
#include "data/read_table.h"
#include "state/run_end.h"
#include "test_util.h"

namespace {

struct Noted {
  std::string report;
  std::string warnings;
  std::string console;  // the listing of the codes, with its notes as the dialogue shows them
};

// Reads `data` as plain lines (every item used, cut-off point 0) or as a CSV
// table whose first column holds the codes and every other column an item;
// `setup` may change that before the reading. An orderly stop or an input
// error ends the reading; the notes are written as the driver writes them.
Noted ReadAndNote(const std::string& data, bool table,
                  const std::function<void(HeldState&)>& setup = {}) {
  ReportedState st;
  st.answers().useAllItems = true;
  st.answers().useItem.fill(true);
  st.answers().cutOff.fill(0);
  if (table) {
    st.answers().dataFormat = DataFormat::kCsv;
    st.answers().limitTables = false;
  }
  st.data().OpenText(data, table ? "d.csv" : "d.txt");
  ScriptedConsole con("");
  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  {
    TextOut warnings(file, "warnings");
    try {
      if (table) {
        ReadHeaderAllItems(st.answers(), *st, st.data());
      }
      if (setup) setup(st.held());
      ReadData(*st, st.data());
    } catch (const OrderlyStop&) {
    } catch (const RunError&) {
    }
    ShowObjectCodes(st->readNotes, *con, *con);
    ReportReadNotes(st->readNotes, st.report(), warnings);
  }
  std::fclose(file);
  Noted noted{st.Report(), std::string(buffer, size), con.Output()};
  std::free(buffer);
  return noted;
}

}  // namespace

TEST(ReadNotes, ItemsOfTheFileAndOfTheScale) {
  EXPECT_EQ("Number of items in datafile is 2.\nScale consists of 2 items.\n",
            ReadAndNote("7 1 0\n7 0 1\n3 1 1\n7 1 1\n", false).report);
  // Too many items: the stop comes before any figure is known.
  std::string items21 = "1";
  for (int i = 0; i < 21; ++i) items21 += " 1";
  EXPECT_EQ("", ReadAndNote(items21 + "\n", false).report);
  // A count of items given before that the file does not have: the items
  // of the file are known, those of the scale are not.
  const Noted incompatible = ReadAndNote("1 1 1 1\n", false, [](HeldState& s) {
    s.answers.itemCountGiven = true;
    s.answers.nItemsGiven = 4;
    s.nItems = 4;
  });
  EXPECT_EQ("Number of items in datafile is 3.\n", incompatible.report);
  EXPECT_EQ("", incompatible.warnings);
}

TEST(ReadNotes, SubjectsLeftOutForAMissingAnswerOrCode) {
  // Line 3 misses an answer of a used item, line 5 one of an unused column,
  // lines 6 and 7 hold the code 9 and NA.
  const Noted answers = ReadAndNote(
      "id,q1,q2,age\nA,1,0,30\nA,,1,31\nB,1,1,40\nB,0,1,\nC,9,1,50\nC,NA,1,51\nA,0,0,32\n", true,
      [](HeldState& st) {
        st.nItems = 2;
        st.answers.missingCodes = {9};
      });
  EXPECT_NE(std::string::npos, answers.report.find("Subjects left out for a missing answer: 3.\n"));
  EXPECT_EQ("3 subjects left out for a missing answer on a used item.\n", answers.warnings);
  // Three object codes of blanks only.
  const Noted codes = ReadAndNote(
      "id,a,b\n\"T12\",1,0\n \"T12\",0,1\n\"T12\" ,1,1\nT13,0,0\nT13,1,1\n"
      "\t\"T13\"\t,1,0\n  ,1,1\n\" \",0,0\n\t,1,0\n",
      true);
  EXPECT_NE(std::string::npos, codes.report.find("Subjects left out for a missing answer: 3.\n"));
  EXPECT_EQ("3 subjects left out for an object code of blanks only.\n", codes.warnings);
  // No missing answers looked for: nothing is said.
  EXPECT_EQ("", ReadAndNote("1 1 0\n1 0 1\n", false).warnings);
}

TEST(ReadNotes, TheListingOfTheCodesAsFarAsTheReadingCame) {
  // A code that returns begins another object.
  EXPECT_EQ(
      "\nObject numbers\n       7       3       7\n"
      "Object code 7 began 2 objects: its lines are not consecutive.\n\n",
      ReadAndNote("7 1 0\n7 0 1\n3 1 1\n7 1 1\n", false).console);
  // An entry that is no integer stops the reading within object 2: the codes
  // begun so far, without the listing's end.
  EXPECT_EQ("\nObject numbers\n       1       2",
            ReadAndNote("1 1 0\n1 0 1\n2 1 1\n2 x 1\n3 0 0\n", false).console);
  // Too many items: the stop comes before the listing.
  std::string items21 = "1";
  for (int i = 0; i < 21; ++i) items21 += " 1";
  EXPECT_EQ("", ReadAndNote(items21 + "\n", false).console);
}
