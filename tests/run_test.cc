// Whole runs of the program, scripted: the dialogue, the stops, the files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "e2e.h"

namespace {

// Two objects of three subjects, three items.
const char* const kData =
    "1 1 0 0\n"
    "1 1 1 0\n"
    "1 1 1 1\n"
    "2 0 0 0\n"
    "2 1 0 0\n"
    "2 1 1 0\n";

// Ends the output of a normal run and of an orderly stop, so the tests compare it as the tail of
// the output. A run that fails with an error must not print it.
const std::string kKeyPrompt = "\n                 Press a key ..... \n";

// Answers after the file names: all items, one cut-off 0, popularity order, no scores.
const std::string kRest = "y\ny\n0\n2\nn\n\n";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Counts bytes, not lines. A text no longer than `bytes` comes back whole: for a shorter one the
// unsigned subtraction would wrap round and substr would throw, whereas this way the comparison
// fails and shows the text.
std::string LastLines(const std::string& text, size_t bytes) {
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

}  // namespace

// Two empty answers take the default names: the report's name is asked for first, then the data
// file's.
TEST(Run, NormalEndWithDefaultNames) {
  TempDir dir;
  dir.Write("NESCAL.IN", kData);
  const RunResult run = RunNescal(dir, "\n\n" + kRest);
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);
  // 0x1b is the escape character that starts terminal control sequences; captured output must hold
  // none.
  EXPECT_EQ(std::string::npos, run.out.find('\x1b'));
  // The scripted answer is a small n, and the dialogue shows it as N.
  const std::string closing =
      "Do you want output of estimated scores? (Y/N :) N \n"
      "Output is on file NESCAL.OUT .\n\n" +
      kKeyPrompt;
  EXPECT_EQ(closing, LastLines(run.out, closing.size()));
  const std::string report = dir.Read("NESCAL.OUT");
  EXPECT_TRUE(Contains(report, "\nName of this output file is NESCAL.OUT.\n"));
  EXPECT_TRUE(Contains(report, "\n\n\nData file NESCAL.IN.\n\n\nDichotomization point: \n"));
  EXPECT_TRUE(Contains(run.out, "\nObject numbers\n       1       2\n\n"));
  EXPECT_FALSE(Contains(report, "Estimated scores"));
  // The whole listing is compared, so a temporary file left in the folder fails the test too.
  EXPECT_EQ("NESCAL.IN\nNESCAL.OUT\n", dir.Listing());
}

// Both names hold a blank, so a name has to be taken as the whole line and not as its first word.
// The later answers differ from kRest in the order choice, 1, and in the y that asks for scores.
TEST(Run, ScoresOnYesAndNamedFiles) {
  TempDir dir;
  dir.Write("my data.txt", kData);
  const RunResult run = RunNescal(dir, "out put.txt\nmy data.txt\ny\ny\n0\n1\ny\n\n");
  ASSERT_EQ(0, run.status) << run.err;
  const std::string report = dir.Read("out put.txt");
  EXPECT_TRUE(Contains(report, "\nName of this output file is out put.txt.\n"));
  EXPECT_TRUE(Contains(report, "\nData file my data.txt.\n"));
  EXPECT_TRUE(Contains(report,
                       "\nnumber  obj.  score    var.   error             score    s.e. \n"
                       "     1    3"));
  EXPECT_TRUE(Contains(run.out, "Output is on file out put.txt .\n"));
}

// The script reads: default names, n for not all items, 3 items in the file, y n y to keep items 1
// and 3, n for separate cut-off points, 0 and -1, order choice 3, ranks 2 1, no scores, and an
// empty line for the key.
TEST(Run, SetUpDialogueReportLines) {
  TempDir dir;
  dir.Write("NESCAL.IN", kData);
  // A subset of two of the three items, item-dependent cut-off points, a typed order.
  const RunResult run = RunNescal(dir, "\n\nn\n3\ny\nn\ny\nn\n0\n-1\n3\n2 1\nn\n\n");
  ASSERT_EQ(0, run.status) << run.err;
  const std::string report = dir.Read("NESCAL.OUT");
  // Item 3 of the file becomes item 2 of the scale, and the cut-off points are listed under the
  // new numbers. The data file is still reported with 3 items while the scale has 2.
  EXPECT_TRUE(Contains(report,
                       "\nData file NESCAL.IN.\n"
                       "\n"
                       "A selection of items in the input file is used.\n"
                       "  item    use   new number  \n"
                       "    1      Y       1\n"
                       "    2      N \n"
                       "    3      Y       2\n"
                       "\n"
                       "Dichotomization points: \n"
                       "For item 1, values <= 0 are scored as \"no\", values > 0 as \"yes\".\n"
                       "For item 2, values <= -1 are scored as \"no\", values > -1 as \"yes\".\n"
                       "\n"
                       "Option used for scale order : \n"
                       "  3: An order indicated by input to be given from the keyboard.\n"
                       "Scale order for items is \n"
                       "  2  1\n"
                       "\n"
                       "Number of items in datafile is 3.\n"
                       "Scale consists of 2 items.\n"
                       "Order of items according to empirical popularity is as follows.\n"))
      << report;
  EXPECT_TRUE(Contains(run.out,
                       "There are 2 items in the scale.\nCut-off point for item 1 : 0\n"
                       "Cut-off point for item 2 : -1\nYou have three options"));
  // With a subset the ranks run over the selected items only, here 1 to 2, and not over the 3
  // items of the file.
  EXPECT_TRUE(Contains(run.out,
                       "(Indicate the items by their rank numbers among the 2 selected items.)\n"
                       "1 = the hardest item; 2 = the easiest (most popular) item\n"
                       "Give the scale orders for the items from item 1 to item 2 : \n"
                       "2 1\n\n\n"));
}

// The order choice refuses x and 4 before it takes 3. The ranks 2 2 1 then fail for a tie and 0 1
// 2 for a rank below 1, and the third attempt, 3 1 2, is accepted although it is spread over three
// lines.
TEST(Run, ChoiceKeysAndFaultyTypedOrdersAreAskedAgain) {
  TempDir dir;
  dir.Write("NESCAL.IN", kData);
  const RunResult run = RunNescal(dir, "\n\ny\ny\n0\nx\n4\n3\n3\n2 2 1\n0 1 2\n3\n1\n2\nn\n\n");
  ASSERT_EQ(0, run.status) << run.err;
  // One unbroken piece of output is compared, which fixes the blank lines and the number of
  // refusal lines as well: two after the tie, three after the rank 0.
  EXPECT_TRUE(Contains(run.out,
                       "Make your choice (1, 2, or 3) : x\n"
                       "Make your choice (1, 2, or 3) : 4\n"
                       "Make your choice (1, 2, or 3) : 3\n"
                       "Mode 3 .\n"
                       "\n"
                       "Give the number of items : 3\n"
                       "\n"
                       "Input of the scale order of the items. \n"
                       "1 = the hardest item; 3 = the easiest (most popular) item\n"
                       "Give the scale orders for the items from item 1 to item 3 : \n"
                       "2 2 1\n"
                       "\n"
                       "Scale orders for items 1 and 2 are equal\n"
                       "This is not allowed for the scale order of the items!\n"
                       "\n"
                       "This is not allowed for the scale order of the items!\n"
                       "\n"
                       "\n"
                       "Input of the scale order of the items. \n"
                       "1 = the hardest item; 3 = the easiest (most popular) item\n"
                       "Give the scale orders for the items from item 1 to item 3 : \n"
                       "0 1 2\n"
                       "Order for item 1 is less than 1\n"
                       "This is not allowed for the scale order of the items!\n"
                       "\n"
                       "This is not allowed for the scale order of the items!\n"
                       "\n"
                       "This is not allowed for the scale order of the items!\n"
                       "\n"
                       "\n"
                       "Input of the scale order of the items. \n"))
      << run.out;
  // Ranks are typed in item order, so 3 1 2 makes item 1 the easiest and item 2 the hardest. The
  // accepted order must reach both places where the report prints it, with nothing left over from
  // the refused attempts.
  EXPECT_TRUE(Contains(dir.Read("NESCAL.OUT"), "Scale order for items is \n  3  1  2\n\n"));
  EXPECT_TRUE(Contains(dir.Read("NESCAL.OUT"), "\nScale order            3     1     2\n"));
}

// An orderly stop is not an error: the run explains itself on standard output, waits for the key
// and exits with status 0. The last case is found out only against the data, as 4 items are typed
// and kData has 3.
TEST(Run, OrderlyStopsOfTheDialogue) {
  const std::string kmaxLine = "Adapt constant kmax (now equal to 20).\n";
  const struct {
    // Typed after the two empty lines that take the default file names.
    const char* answers;
    // The end of the output, up to but not including the key prompt.
    std::string lines;
  } cases[] = {
      {"n\n21\n", "\nToo many items.\n" + kmaxLine + "The program stops.\n"},
      {"n\n0\n", "You need at the very least 2 items for the analysis.\nThe program stops.\n"},
      {"n\n-3\n", "You need at the very least 2 items for the analysis.\nThe program stops.\n"},
      {"n\n2\ny\nn\n",
       "You need at the very least 2 items for the analysis.\nThe program stops.\n"},
      {"y\nn\n21\n", "\n21 is too many items.\n" + kmaxLine + "The program stops.\n"},
      {"y\ny\n0\n3\n21\n", "\nToo many items.\n" + kmaxLine},
      {"y\nn\n4\n0\n0\n0\n0\n1\n",
       "\nNumber of items was given before as4\nThis is not compatible.\n"
       "You should specify the same number of items as there are in the data file.\n"
       "The program stops.\n"},
  };
  // Each case gets a fresh folder, so a report left by an earlier case cannot satisfy the check on
  // NESCAL.OUT.
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("NESCAL.IN", kData);
    // The line end added last answers the key prompt.
    const RunResult run = RunNescal(dir, std::string("\n\n") + c.answers + "\n");
    EXPECT_EQ(0, run.status) << c.answers;
    EXPECT_EQ(c.lines + kKeyPrompt, LastLines(run.out, c.lines.size() + kKeyPrompt.size()))
        << c.answers;
    // The report is kept after a stop, with at least the lines written before it.
    EXPECT_TRUE(Contains(dir.Read("NESCAL.OUT"), "Data file NESCAL.IN.")) << c.answers;
    EXPECT_EQ(kData, dir.Read("NESCAL.IN"));
  }
}

// Twenty is the largest number accepted; 21 is refused in OrderlyStopsOfTheDialogue. The number
// can be typed at three places, for a subset, for separate cut-off points and for a typed order,
// and each run here goes through one of them.
TEST(Run, TwentyItemsAreAccepted) {
  TempDir dir;
  std::string data;
  for (int j = 0; j < 4; ++j) {
    // Integer division puts two subjects in each object: j = 0, 1, 2, 3 gives objects 1, 1, 2, 2.
    data += std::to_string(j / 2 + 1);
    for (int k = 0; k < 20; ++k) data += (k + j) % 3 ? " 1" : " 0";
    data += "\n";
  }
  dir.Write("NESCAL.IN", data);
  // The twenty yes answers stand on one line, whereas other tests give them a line each; the
  // yes/no questions must take both forms.
  const RunResult subset =
      RunNescal(dir, "\n\nn\n20\n" + std::string(20, 'y') + "\ny\n0\n1\nn\n\n");
  EXPECT_EQ(0, subset.status) << subset.err;
  EXPECT_TRUE(Contains(dir.Read("NESCAL.OUT"), "Scale consists of 20 items."));
  std::string cutOffs;
  for (int k = 0; k < 20; ++k) cutOffs += "0\n";
  const RunResult typed = RunNescal(dir, "\n\ny\nn\n20\n" + cutOffs + "1\nn\n\n");
  EXPECT_EQ(0, typed.status) << typed.err;
  EXPECT_TRUE(Contains(dir.Read("NESCAL.OUT"), "Scale consists of 20 items."));
  std::string ranks;
  for (int k = 20; k >= 1; --k) ranks += std::to_string(k) + " ";
  // Ranks 20 down to 1, so item 1 is typed as the easiest item and item 20 as the hardest.
  const RunResult ordered = RunNescal(dir, "\n\ny\ny\n0\n3\n20\n" + ranks + "\nn\n\n");
  EXPECT_EQ(0, ordered.status) << ordered.err;
  EXPECT_TRUE(Contains(dir.Read("NESCAL.OUT"), "Scale order for items is \n 20 19 18 17"));
}

// The cut-off prompt passes over an empty line and a line of blanks, takes 1 from "1 7 8" and
// drops 7 and 8, so that the 2 on the next line answers the order choice. With a cut-off of 1
// every 0/1 answer of kData scores as "no", and the run must still end normally.
TEST(Run, NumberEntrySkipsEmptyLinesAndDiscardsTheRest) {
  TempDir dir;
  dir.Write("NESCAL.IN", kData);
  const RunResult run = RunNescal(dir, "\n\ny\ny\n\n  \n1 7 8\n2\nn\n\n");
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_TRUE(
      Contains(dir.Read("NESCAL.OUT"), "Values <= 1 are scored as \"no\", values > 1 as \"yes\"."));
}

// The two names are compared as files and not as text: equal names, a leading ./ and a detour
// through a folder must all be recognised, whether or not the file exists yet.
TEST(Run, DataFileNamedLikeTheReportIsLeftAlone) {
  for (const bool exists : {true, false}) {
    for (const char* names :
         {"NESCAL.OUT\nNESCAL.OUT\n", "\n./NESCAL.OUT\n", "d/../NESCAL.OUT\nNESCAL.OUT\n"}) {
      TempDir dir;
      if (exists) dir.Write("NESCAL.OUT", kData);
      // Without this folder the path d/../NESCAL.OUT would not resolve.
      std::filesystem::create_directory(dir.File("d"));
      // kRest gives a run that overlooked the clash the answers it needs to go on, so such a run
      // would show up in the checks below.
      const RunResult run = RunNescal(dir, names + kRest);
      EXPECT_EQ(0, run.status) << names << run.err;
      EXPECT_TRUE(Contains(run.out,
                           "The data file and the output file must be different files.\n"
                           "The program stops.\n" +
                               kKeyPrompt))
          << names;
      if (exists) {
        EXPECT_EQ(kData, dir.Read("NESCAL.OUT")) << names;
      }
      // When there was no such file before, the refused run must not have created one either.
      EXPECT_EQ(exists ? "NESCAL.OUT\nd\n" : "d\n", dir.Listing()) << names;
    }
  }
}

// Status 2 is for an output file that cannot be created, status 1 for faulty or missing input. The
// first case ends its input after the output name and still gets the file error, so the output
// file is tried before the data file's name is asked for. 2147483648 is one more than the largest
// 32-bit signed integer.
TEST(Run, InputAndOutputErrors) {
  const struct {
    const char* answers;
    int status;
    const char* message;
  } cases[] = {
      {"nodir/r.txt\n", 2,
       "nescal: cannot create output file nodir/r.txt: No such file or directory\n"},
      {"\nmissing.txt\n", 1,
       "nescal: cannot open data file missing.txt: No such file or directory\n"},
      {"\n\ny\ny\nzero\n", 1, "nescal: the cut-off point \"zero\" is not an integer\n"},
      {"\n\ny\ny\n2147483648\n", 1, "nescal: the cut-off point \"2147483648\" is out of range\n"},
      {"", 1, "nescal: end of input at the output file name prompt\n"},
      {"\n", 1, "nescal: end of input at the input file name prompt\n"},
      {"\n\n", 1, "nescal: end of input at a yes/no question\n"},
      {"\n\ny\ny\n", 1, "nescal: end of input at the cut-off point\n"},
      {"\n\ny\ny\n0\n", 1, "nescal: end of input at the scale order choice\n"},
      {"\n\ny\ny\n0\n3\n3\n1 2\n", 1, "nescal: end of input at the scale order\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("NESCAL.IN", kData);
    const RunResult run = RunNescal(dir, c.answers);
    EXPECT_EQ(c.status, run.status) << c.answers;
    // Compared with all of standard error, so a second message would fail too.
    EXPECT_EQ(c.message, run.err) << c.answers;
    EXPECT_FALSE(Contains(run.out, "Press a key")) << c.answers;
    EXPECT_EQ(kData, dir.Read("NESCAL.IN"));
    // The report is written under a temporary name that starts with a dot; a failed run has to
    // clear it away.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_NE('.', entry.path().filename().string()[0]) << "left behind: " << entry.path();
    }
  }
}

// The input ends at the scale order choice, after the cut-off point was accepted. The report must
// still appear under its own name, ending with the last line written before the error.
TEST(Run, ErrorKeepsWhatTheReportHeld) {
  TempDir dir;
  dir.Write("NESCAL.IN", kData);
  const RunResult run = RunNescal(dir, "\n\ny\ny\n0\n");
  EXPECT_EQ(1, run.status);
  const std::string report = dir.Read("NESCAL.OUT");
  const std::string tail = "Values <= 0 are scored as \"no\", values > 0 as \"yes\".\n";
  EXPECT_EQ(tail, LastLines(report, tail.size()));
}

// Uses popen instead of RunNescal, as the test has to look into the folder while the program is
// waiting for an answer.
TEST(Run, EarlierReportSurvivesUntilTheNewOneIsClosed) {
  TempDir dir;
  dir.Write("NESCAL.IN", kData);
  dir.Write("NESCAL.OUT", "earlier report\n");
  const std::string command = "cd '" + dir.path() + "' && '" NESCAL_BINARY "' > /dev/null";
  FILE* program = popen(command.c_str(), "w");
  ASSERT_NE(nullptr, program);
  // These answers bring the program to the cut-off prompt, where it waits because the pipe stays
  // open; a closed pipe would be an end of input.
  std::fputs("\n\ny\ny\n", program);
  // Without the flush the answers would stay in this process's buffer and the program would still
  // be waiting at its first prompt.
  std::fflush(program);
  // Wait until the new report is being written, then look at the old one.
  bool writing = false;
  // At most 500 waits of 10 ms, about 5 seconds, so a program that never starts its report fails
  // the test instead of hanging it.
  for (int i = 0; i < 500 && !writing; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      writing = writing || entry.path().filename().string().starts_with(".nescal-");
    }
  }
  // An EXPECT and not an ASSERT: leaving the test here would skip pclose and the rest of the
  // answers.
  EXPECT_TRUE(writing);
  EXPECT_EQ("earlier report\n", dir.Read("NESCAL.OUT"));
  std::fputs("0\n2\nn\n\n", program);
  // pclose closes the pipe and waits for the program, so the new report is in place before it is
  // read below.
  EXPECT_EQ(0, pclose(program));
  EXPECT_TRUE(Contains(dir.Read("NESCAL.OUT"), "Reliability coefficient alpha"));
  EXPECT_EQ("NESCAL.IN\nNESCAL.OUT\n", dir.Listing());
}

// The limit is tested from both sides: 255 characters are accepted and 256 are an input error. 255
// bytes is also the longest file name on common Linux file systems, so a temporary name made by
// lengthening the report's name would not fit.
TEST(Run, FileNamesUpTo255Characters) {
  TempDir dir;
  dir.Write("NESCAL.IN", kData);
  const std::string name255(255, 'r');
  EXPECT_EQ(0, RunNescal(dir, name255 + "\n\n" + kRest).status);
  EXPECT_TRUE(dir.Exists(name255));
  const RunResult tooLong = RunNescal(dir, std::string(256, 'r') + "\n\n" + kRest);
  EXPECT_EQ(1, tooLong.status);
  EXPECT_EQ("nescal: the name typed at the output file name prompt is longer than 255 characters\n",
            tooLong.err);
}

TEST(Run, Arguments) {
  TempDir dir;
  const RunResult help = RunNescal(dir, "", "--help");
  EXPECT_EQ(0, help.status);
  EXPECT_TRUE(Contains(help.out, "nescal < answers.txt"));
  const RunResult version = RunNescal(dir, "", "--version");
  EXPECT_EQ(0, version.status);
  // Position 0 means that the output starts with the program's name, whatever version follows.
  EXPECT_EQ(0u, version.out.find("nescal "));
  // The folder is empty, yet NESCAL.IN is answered with the request for a cut-off point: options
  // are checked before the data file is opened.
  const std::pair<const char*, const char*> bad[] = {
      {"-x", "nescal: unknown option -x\n"},
      {"--help extra", "nescal: --help takes no other arguments\n"},
      {"NESCAL.IN", "nescal: a cut-off point is needed: give --cut-off=N or --cut-offs=LIST\n"},
  };
  for (const auto& [args, message] : bad) {
    const RunResult run = RunNescal(dir, "", args);
    EXPECT_EQ(2, run.status) << args;
    EXPECT_EQ(std::string(message) + "usage: nescal [--help | --version | [OPTIONS] DATAFILE]\n",
              run.err)
        << args;
    EXPECT_EQ("", run.out) << args;
  }
  EXPECT_EQ("", dir.Listing());
}
