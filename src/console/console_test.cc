// Scripted console input: keys, lines, number entry and their echo.
#include "console/console.h"

#include <gtest/gtest.h>

#include "console/prompts.h"
#include "state/run_end.h"
#include "test_util.h"

namespace {

// Runs the read and returns the message of its RunError. When nothing is thrown, the test fails
// here and gets an empty text, which the callers' comparisons refuse as well.
std::string InputErrorOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const RunError& error) {
    EXPECT_EQ(kExitInputError, error.status);
    return error.message;
  }
  ADD_FAILURE() << "no input error";
  return "";
}

}  // namespace

TEST(AskYesNo, IgnoresOtherKeysAndEchoesCapital) {
  // The keys x and 5 are passed over without a trace in the output.
  ScriptedConsole con("x5n");
  EXPECT_FALSE(AskYesNo(*con));
  EXPECT_EQ("N ", con.Output());
  ScriptedConsole yes("\r\ny");
  EXPECT_TRUE(AskYesNo(*yes));
  EXPECT_EQ("Y ", yes.Output());
}

TEST(AskYesNo, EndOfInputIsAnInputError) {
  // The x is no answer and ReadKey skips the LF, so the next key is the end of the input.
  ScriptedConsole con("x\n");
  EXPECT_NE("", InputErrorOf([&] { AskYesNo(*con); }));
}

TEST(WaitForKey, ShowsPromptAndAcceptsEndOfInput) {
  ScriptedConsole con("");
  WaitForKey(*con);
  EXPECT_EQ("\n                 Press a key ..... \n", con.Output());
}

TEST(ShowTitle, PlainLinesWithoutControlSequences) {
  ScriptedConsole con("");
  ShowTitle(*con);
  const std::string out = con.Output();
  EXPECT_EQ(std::string::npos, out.find('\x1b'));
  // Column 10 becomes nine spaces in plain output.
  EXPECT_EQ(0u, out.find(std::string(9, ' ') + std::string(64, '*') + "\n"));
  // Nine spaces come from MoveTo and ten from the title's own text.
  std::string title(19, ' ');
  title += "TWO-LEVEL CUMULATIVE (MOKKEN) SCALING     \n";
  EXPECT_NE(std::string::npos, out.find(title));
}

TEST(ReadLine, WholeLineAsTypedAndEchoed) {
  ScriptedConsole con(" my data.txt \r\n\nlast");
  EXPECT_EQ(" my data.txt ", (*con).ReadLine("name"));
  EXPECT_EQ("", (*con).ReadLine("name"));
  EXPECT_EQ("last", (*con).ReadLine("name"));
  // The CR before the first LF is gone, and the last line gets an LF although the input has none.
  EXPECT_EQ(" my data.txt \n\nlast\n", con.Output());
  EXPECT_NE("", InputErrorOf([&] { (*con).ReadLine("name"); }));
}

TEST(ReadLine, NamesLongerThan255AreRefused) {
  ScriptedConsole ok(std::string(255, 'a') + "\n");
  EXPECT_EQ(255u, (*ok).ReadLine("name").size());
  // Without a CR, the 256 characters pass the limit inside the loop and are refused by the check
  // after it.
  ScriptedConsole tooLong(std::string(256, 'a') + "\n");
  EXPECT_NE(std::string::npos, InputErrorOf([&] { (*tooLong).ReadLine("name"); }).find("255"));
}

TEST(ReadNumber, SkipsBlanksAndEmptyLinesDiscardsRestOfLine) {
  // Blanks before an entry are not echoed, while the discarded 34 is. The $ marks hexadecimal
  // digits: 1F is 31, hence -31.
  ScriptedConsole con(" \t\n\n  12 34\n-$1F\n7");
  EXPECT_EQ(12, (*con).ReadNumber("n"));
  EXPECT_EQ(-31, (*con).ReadNumber("n"));
  EXPECT_EQ(7, (*con).ReadNumber("n"));
  EXPECT_EQ("12 34\n-$1F\n7\n", con.Output());
}

TEST(ReadNumber, ValuesMaySpreadOverLinesUntilTheLastIsRead) {
  // The line end put back after 3 is skipped as a separator by the next ReadInteger. The 9 is left
  // over and goes with the rest of its line, so 5 comes next.
  ScriptedConsole con("3\n1   2 9\n5\n");
  EXPECT_EQ(3, (*con).ReadInteger("n"));
  EXPECT_EQ(1, (*con).ReadInteger("n"));
  EXPECT_EQ(2, (*con).ReadInteger("n"));
  (*con).DiscardRestOfLine();
  EXPECT_EQ(5, (*con).ReadNumber("n"));
}

TEST(ReadNumber, BadEntryOrEndOfInputIsAnInputError) {
  ScriptedConsole bad("  1x 2\n");
  EXPECT_NE(std::string::npos,
            InputErrorOf([&] { (*bad).ReadNumber("number of items"); }).find("\"1x\""));
  ScriptedConsole empty(" \n\n");
  EXPECT_NE("", InputErrorOf([&] { (*empty).ReadNumber("number of items"); }));
  // One more than the largest 32-bit signed integer, 2147483647.
  ScriptedConsole range("2147483648\n");
  EXPECT_NE("", InputErrorOf([&] { (*range).ReadNumber("number of items"); }));
}
