// The data reader on in-memory files.
#include "data/read_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "state/run_end.h"
#include "test_util.h"

namespace {

// At most one of `stop` and `error` gets text, as a read ends in at most one caught exception;
// both empty means that ReadData returned. `counted` keeps -1 when no count was asked for, so it
// cannot be confused with a count of 0.
struct ReadOutcome {
  std::string report;
  std::string console;
  std::string stop;      // lines of an orderly stop
  std::string error;     // message of an input error
  int32_t counted = -1;  // CountFirstLineItems before ReadData, when asked for
};

// Reads `data` with all items used and cut-off point 0, or with `setup` applied,
// into `keep` where given. With `countFirst`, the items of the first line are
// counted first.
ReadOutcome Read(const std::string& data, HeldState* keep = nullptr,
                 const std::function<void(HeldState&)>& setup = {}, bool countFirst = false) {
  ReportedState files;
  // Owns the state only when the caller gave none; the reference below then refers to it until
  // Read returns.
  const auto own = keep != nullptr ? nullptr : std::make_unique<HeldState>();
  HeldState& st = keep != nullptr ? *keep : *own;
  // These defaults go in before `setup` runs, so a test can override them, and they also replace
  // whatever a caller left in these fields of `keep`.
  st.answers.useAllItems = true;
  st.answers.useItem.fill(true);
  st.answers.cutOff.fill(0);
  if (setup) setup(st);
  files.data().OpenText(data, "d.txt");
  ScriptedConsole con("");
  ReadOutcome outcome;
  try {
    // Counting works on the same open file as the read that follows, so anything it consumed would
    // show up in the outcome of ReadData.
    if (countFirst) outcome.counted = CountFirstLineItems(files.data());
    ReadData(st, files.data());
  } catch (const OrderlyStop& stop) {
    outcome.stop = stop.lines;
  } catch (const RunError& error) {
    outcome.error = error.message;
  }
  // Collected after a stop or an error too, so tests can compare what was written before the
  // reading ended.
  outcome.report = files.Report();
  outcome.console = con.Output();
  return outcome;
}

// Repeats `line` exactly as given and adds no line end, so it serves for whole lines as well as
// for entries within one: Lines(3, " 1") gives " 1 1 1".
std::string Lines(int count, const std::string& line) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

}  // namespace

// An object is a run of neighbouring lines with the same code, not all lines of that code: 7, 7,
// 3, 7 gives three objects with 2, 1 and 1 subjects. Only the first counts as a multi-subject
// object, and the per-object tables are indexed from 1.
TEST(ReadData, ReturningCodeBeginsAnotherObject) {
  HeldState st;
  const auto out = Read("7 1 0\n7 0 1\n3 1 1\n7 1 1\n", &st);
  EXPECT_EQ("", out.stop + out.error);
  EXPECT_EQ(3, st.nObjects);
  EXPECT_EQ(1, st.nMultiObjects);
  EXPECT_EQ(4, st.nSubjectsTotal);
  EXPECT_EQ(7, st.objectId[1]);
  EXPECT_EQ(3, st.objectId[2]);
  EXPECT_EQ(7, st.objectId[3]);
  EXPECT_EQ(2, st.nSubjects[1]);
  EXPECT_EQ(2, st.readNotes.itemsInFile);
  EXPECT_EQ(2, st.readNotes.itemsInScale);
  // The console's listing of these notes is held in the notes' tests.
  EXPECT_EQ((std::vector<int32_t>{7, 3, 7}), st.readNotes.listedCodes);
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{7, 2}}), st.readNotes.repeatedCodes);
  EXPECT_TRUE(st.readNotes.listing && st.readNotes.allRead);
}

TEST(ReadData, LineEndsBlanksAndEndOfFileVariantsReadAlike) {
  HeldState reference;
  Read("12 1 0 1\n12 0 0 1\n-45 1 1 1\n-45 0 1 0\n", &reference);
  // An octal escape takes at most three digits, so \03299 is character 26 followed by the text 99.
  // If that tail were read, the last variant would have a fifth subject and a third object. In the
  // same variant $C is 12 and -$2D is -45.
  const char* variants[] = {
      "12 1 0 1\r\n12 0 0 1\r\n-45 1 1 1\r\n-45 0 1 0\r\n",    // CR LF
      "12 1 0 1\r12 0 0 1\r-45 1 1 1\r-45 0 1 0\r",            // CR
      "12 1 0 1 \t\n12\t0 0 1\n\n-45 1 1 1\n-45 0 1 0\n\n\n",  // blanks, empty lines
      "12 1 0 1\n12 0 0\n1\n-45 1 1 1 9 9\n-45 0 1 0",         // continued line, extra entries
      "$C 1 0 1\n+12 0 0 1\n-$2D 1 1 1\n-45 0 1 0\n\03299 9 9 9\n",  // hex, end-of-file char
  };
  for (const char* data : variants) {
    HeldState st;
    const auto out = Read(data, &st);
    EXPECT_EQ("", out.stop + out.error) << data;
    EXPECT_EQ(2, st.nObjects) << data;
    EXPECT_EQ(4, st.nSubjectsTotal) << data;
    EXPECT_EQ(3, st.nItems) << data;
    // The tables are compared without tolerance: equal scores must pass through the same
    // arithmetic and give identical doubles.
    EXPECT_EQ(reference.pItem, st.pItem) << data;
    EXPECT_EQ(reference.errBetween, st.errBetween) << data;
    EXPECT_EQ(reference.rawScore, st.rawScore) << data;
  }
}

TEST(ReadData, EverySpellingOfAResponseScoresAlike) {
  // Three objects of 5, 7 and 6 subjects, nine responses a line, read with
  // several choices of items and cut-off points (in and beyond 0..9).
  constexpr size_t kPositions = 9;
  const struct {
    std::vector<size_t> used;      // positions of the used items
    // Entry k - 1 belongs to the k-th used item, not to position k: in the first setup the third
    // cut-off point, 3, applies to position 4. A response scores 1 only when it is above the
    // cut-off point, so -1 lets a 0 score and 9 lets no single digit score.
    std::vector<int32_t> cutOffs;  // by input number
  } setups[] = {
      {{1, 2, 4, 5, 6, 8, 9}, {-1, 0, 3, 5, 9, 2, 4}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {-5, -1, 0, 3, 5, 8, 9, 12, 2}},
      {{2, 3, 4, 5, 6, 7, 8}, {4, 4, 0, 7, 1, 6, 3}},
  };
  const int32_t subjects[] = {5, 7, 6};
  // Gives a digit from 0 to 9: object 1, j = 2, p = 4 gives (14 + 12 + 1) % 10 = 7. Staying below
  // 10 matters for the hexadecimal spelling, where a $ before the decimal digit leaves its value
  // unchanged.
  const auto response = [](int32_t object, int32_t j, size_t p) {
    return static_cast<int32_t>((7 * j + 3 * static_cast<int32_t>(p) + object) % 10);
  };
  // One way of writing each response, and of separating and ending lines.
  const struct {
    const char* name;
    std::string (*entry)(int32_t);
    const char* blank;
    const char* lineEnd;
  } spellings[] = {
      {"one blank", [](int32_t v) { return std::to_string(v); }, " ", "\n"},
      {"tabs, CR LF", [](int32_t v) { return std::to_string(v); }, "\t", "\r\n"},
      {"two blanks, CR", [](int32_t v) { return std::to_string(v); }, "  ", "\r"},
      // Odd responses with a plus sign, even ones made negative.
      {"signs", [](int32_t v) { return (v % 2 ? "+" : "-") + std::to_string(v); }, " ", "\n"},
      {"hexadecimal", [](int32_t v) { return "$" + std::to_string(v); }, " ", "\n"},
      {"leading zeros", [](int32_t v) { return "00" + std::to_string(v); }, " ", "\n"},
  };
  for (const auto& setup : setups) {
    // Read calls this after setting its own defaults, so the flags for all items must be cleared
    // before the chosen positions are marked. nItems is kept equal to the number of marked
    // positions.
    const auto apply = [&setup](HeldState& s) {
      s.answers.useAllItems = false;
      s.answers.useItem.fill(false);
      for (const size_t p : setup.used) s.answers.useItem[p] = true;
      s.nItems = static_cast<int32_t>(setup.used.size());
      for (size_t k = 1; k <= setup.used.size(); ++k) s.answers.cutOff[k] = setup.cutOffs[k - 1];
    };
    // Filled by the first spelling and compared with the later ones, so "one blank" must stay
    // first in the table. Each setup starts a new reference because its scores differ.
    std::unique_ptr<HeldState> reference;
    for (const auto& spelling : spellings) {
      const std::string name = spelling.name;
      std::string data;
      for (int32_t object = 0; object < 3; ++object) {
        for (int32_t j = 0; j < subjects[object]; ++j) {
          data += std::to_string(100 + object);
          for (size_t p = 1; p <= kPositions; ++p) {
            // The separator goes before each response, which also parts the first one from the
            // code and leaves no blank at the line's end.
            data += spelling.blank + spelling.entry(response(object, j, p));
          }
          data += spelling.lineEnd;
        }
      }
      // Held by pointer so that the state can be handed to `reference` without being copied; `st`
      // stays valid after the move, since the object itself does not move.
      auto held = std::make_unique<HeldState>();
      HeldState& st = *held;
      const auto out = Read(data, &st, apply);
      ASSERT_EQ("", out.stop + out.error) << name;
      ASSERT_EQ(3u, st.objectCounts.size()) << name;
      // The scores counted directly from the responses.
      for (int32_t object = 0; object < 3; ++object) {
        const auto i = static_cast<size_t>(object + 1);
        for (size_t k = 1; k <= setup.used.size(); ++k) {
          int32_t positive = 0;
          for (int32_t j = 0; j < subjects[object]; ++j) {
            int32_t v = response(object, j, setup.used[k - 1]);
            // Repeats the sign change of the spelling: a 4 with cut-off point 3 scores 1 when
            // written plainly, but 0 when written as -4.
            if (name == "signs" && v % 2 == 0) v = -v;
            positive += v > setup.cutOffs[k - 1];
          }
          EXPECT_EQ(positive, st.objectCounts.Positive(i, k)) << name << " " << i << "," << k;
        }
      }
      // With the even responses negative the scores may differ from the reference, so this
      // spelling is checked only against the direct count above.
      if (name == "signs") continue;  // other responses
      if (name == "one blank") reference = std::move(held);
      const AnalysisState& read = name == "one blank" ? *reference : st;
      EXPECT_EQ(reference->pItem, read.pItem) << name;
      EXPECT_EQ(reference->errWithin, read.errWithin) << name;
      EXPECT_EQ(reference->errBetween, read.errBetween) << name;
      EXPECT_EQ(reference->rawScore, read.rawScore) << name;
      EXPECT_EQ(reference->rawVar, read.rawVar) << name;
    }
  }
}

TEST(ReadData, AnEntryOfTwoDigitsAfterOneDigitEntriesReadsWhole) {
  // Eight items, cut-off point 5; the last response of line 2 has two digits,
  // line 3 holds a sign, line 4 ends in a tab. (The first line is read apart.)
  HeldState st;
  const auto out =
      Read("1 9 9 9 9 9 9 9 9\n1 1 2 3 4 5 6 7 10\n2 0 0 0 0 +6 0 0 0\n2 6 0 0 0 0 0 0 0\t\n", &st,
           [](HeldState& s) { s.answers.cutOff.fill(5); });
  ASSERT_EQ("", out.stop + out.error);
  const int32_t positive1[] = {1, 1, 1, 1, 1, 2, 2, 2};
  const int32_t positive2[] = {1, 0, 0, 0, 1, 0, 0, 0};
  for (size_t k = 1; k <= 8; ++k) {
    EXPECT_EQ(positive1[k - 1], st.objectCounts.Positive(1, k)) << k;
    EXPECT_EQ(positive2[k - 1], st.objectCounts.Positive(2, k)) << k;
  }
}

TEST(ReadData, ShortLinesContinueAndTheEndOfFileReadsZeros) {
  HeldState st;
  // Line 2 takes its last two responses (2, 0) from line 3; the last line
  // ends after two responses, the third reads as 0.
  Read("1 1 1 1\n1 1\n2 0 0 0\n2 1 1", &st);
  EXPECT_EQ(2, st.nObjects);
  EXPECT_EQ(3, st.nSubjectsTotal);
  // The first subject scores on 3 of 3 items and the second on 2 of 3, so the object's mean is
  // 5/6.
  EXPECT_DOUBLE_EQ((1.0 + 2.0 / 3) / 2, st.rawScore[1]);
  EXPECT_DOUBLE_EQ(2.0 / 3, st.rawScore[2]);
}

TEST(ReadData, SubsetKeepsUsedPositionsInOrder) {
  HeldState st;
  Read("1 5 0 7\n1 0 6 8\n2 0 0 0\n", &st, [](HeldState& s) {
    s.answers.useAllItems = false;
    s.answers.useItem.fill(false);
    s.answers.useItem[1] = s.answers.useItem[3] = true;
    // The given count, 3, is that of the responses on a line, while nItems is the 2 of them that
    // are used.
    s.answers.itemCountGiven = true;
    s.answers.nItemsGiven = 3;
    s.nItems = 2;
  });
  EXPECT_EQ(2, st.nItems);
  // The proportion is averaged over objects, not over subjects: 1/2 in object 1 and 0 in object 2
  // give 0.25, where pooling the three subjects would give 1/3.
  EXPECT_EQ(0.25, st.pItem[1]);  // item at position 1: one of two in object 1
  EXPECT_EQ(0.5, st.pItem[2]);   // item at position 3
}

TEST(ReadData, InputErrors) {
  const struct {
    const char* data;
    const char* message;
  } cases[] = {
      {"", "data file d.txt holds no data"},
      {" \n\n\t", "data file d.txt holds no data"},
      {"5   \n5 1\n", "data file d.txt, line 1: no response follows the object code"},
      {"\n\n5\n", "data file d.txt, line 3: no response follows the object code"},
      {"1 2 3\n1 2 x3\n", "data file d.txt, line 2: entry \"x3\" is not an integer"},
      {"1 2 3\r\n1 2 3\r\n1.5 2 3\r\n", "data file d.txt, line 3: entry \"1.5\" is not an integer"},
      // Written as an integer but beyond 32 bits: out of range.
      {"1 2 3\r1 2147483648 0\r", "data file d.txt, line 2: entry \"2147483648\" is out of range"},
      {"1 2 3\n1 0 -2147483649\n",
       "data file d.txt, line 2: entry \"-2147483649\" is out of range"},
      {"1 2 3\n$100000000 0 1\n", "data file d.txt, line 2: entry \"$100000000\" is out of range"},
      {"1 2 3\n1 0 $\n", "data file d.txt, line 2: entry \"$\" is not an integer"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message, Read(c.data).error) << c.data;
}

TEST(ReadData, LimitsAndStops) {
  const std::string items20 = "1" + Lines(20, " 1") + "\n";
  const std::string items21 = "1" + Lines(21, " 1") + "\n";
  // Each limit is tried at its last allowed value and then one beyond. The accepted files also
  // need a second object and an object with two subjects, or the pooling would stop them for
  // another reason.
  EXPECT_EQ("", Read(items20 + items20 + "2" + Lines(20, " 0") + "\n").stop);
  EXPECT_EQ("\nToo many items.\nAdapt constant kmax (now equal to 20).\n", Read(items21).stop);

  EXPECT_EQ("", Read(Lines(200, "4 1 0\n") + "5 0 1\n").stop);
  EXPECT_EQ("\nToo many subjects for object 4\nAdapt constant jmax (now equal to 200).\n",
            Read(Lines(201, "4 1 0\n")).stop);

  std::string objects;
  for (int i = 1; i <= 500; ++i)
    objects += std::to_string(i) + " 1 0\n" + std::to_string(i) + " 0 1\n";
  EXPECT_EQ("", Read(objects).stop);
  const auto tooMany = Read(objects + "501 1 1\n");
  EXPECT_EQ("\nToo many objects. \nAdapt constant imax (now equal to 500).\n", tooMany.stop);

  // The count given beforehand is 4, but the line holds three responses behind its code.
  const auto incompatible = Read("1 1 1 1\n", nullptr, [](HeldState& s) {
    s.answers.itemCountGiven = true;
    s.answers.nItemsGiven = 4;
    s.nItems = 4;
  });
  EXPECT_EQ(
      "\nNumber of items was given before as4\nThis is not compatible.\n"
      "You should specify the same number of items as there are in the data file.\n"
      "The program stops.\n",
      incompatible.stop);
}

TEST(ReadData, WithoutTableLimitsTheTablesGrowWithTheFile) {
  // 10,000 objects of two subjects, (1, 0) and (0, 1), then object 0 with
  // 5,000 subjects, half (1, 1) and half (0, 0).
  std::string data;
  for (int i = 1; i <= 10000; ++i) {
    data += std::to_string(i) + " 1 0\n" + std::to_string(i) + " 0 1\n";
  }
  // Object 0 comes last and so has number 10001; a code of 0 is an ordinary code. Its 5,000
  // subjects and the 10,001 objects exceed the limits of 200 and 500 that apply when limitTables
  // is on.
  data += Lines(2500, "0 1 1\n") + Lines(2500, "0 0 0\n");
  HeldState st;
  const auto out = Read(data, &st, [](HeldState& s) { s.answers.limitTables = false; });
  EXPECT_EQ("", out.stop + out.error);
  EXPECT_EQ(10001, st.nObjects);
  EXPECT_EQ(10001, st.nMultiObjects);
  EXPECT_EQ(25000, st.nSubjectsTotal);
  EXPECT_EQ(9999, st.objectId[9999]);
  EXPECT_EQ(2, st.nSubjects[9999]);
  EXPECT_EQ(0.5, st.rawScore[9999]);
  EXPECT_EQ(0, st.objectId[10001]);
  EXPECT_EQ(5000, st.nSubjects[10001]);
  EXPECT_EQ(0.5, st.rawScore[10001]);
  // The sum of squared scores is 2,500, less n times the squared mean, 5,000 x 0.25 = 1,250,
  // divided by n - 1.
  EXPECT_EQ((2500.0 - 5000 * 0.25) / 4999, st.rawVar[10001]);
  EXPECT_EQ(0.5, st.pItem[1]);
  // (1, 2): no pair in the small objects, 2,500 x 2,500 in the large one.
  EXPECT_EQ((1.0 / 24995000) * 6250000 / 10001, st.errBetween[1][2]);
  ASSERT_EQ(10001u, st.objectCounts.size());
  EXPECT_EQ(5000, st.objectCounts.Subjects(10001));
  EXPECT_EQ(2500, st.objectCounts.Positive(10001, 2));
  // This count underlies errBetween above: it is divided by the 5,000 x 4,999 = 24,995,000 ordered
  // pairs of different subjects, then averaged over the 10,001 objects.
  EXPECT_EQ(6250000, st.objectCounts.Between(10001, 1, 2));
}

// Each file breaks one condition only: the first has two subjects but a single object, the second
// three objects of one subject each.
TEST(ReadData, PoolingNeedsTwoObjectsAndOneWithTwoSubjects) {
  EXPECT_EQ(
      "Only one object was found in the data file.\n"
      "At least two objects are needed for the analysis.\nThe program stops.\n",
      Read("1 1 0\n1 0 1\n\n").stop);
  EXPECT_EQ(
      "No object has more than one subject.\n"
      "At least one object with two or more subjects is needed.\nThe program stops.\n",
      Read("1 1 0\n2 0 1\n3 1 1\n").stop);
}

TEST(RepeatedCodes, CountsCodesThatComeBack) {
  // Each entry stands for one object, so equal neighbours count separately: 7 began three objects
  // and 3 began two, while 1 began a single one and is left out.
  const int32_t codes[] = {7, 7, 3, 7, 3, 1};
  const std::vector<std::pair<int32_t, int32_t>> expected = {{7, 3}, {3, 2}};
  EXPECT_EQ(expected, RepeatedCodes(codes));
}

TEST(RepeatedCodes, ManyObjectsInOrderOfFirstAppearance) {
  // 30,000 objects: codes 1..10,000, then 10,000 down to 1, then the odd codes
  // 1, 3, ..., 19,999, of which those above 10,000 are new and appear once.
  std::vector<int32_t> codes;
  for (int32_t c = 1; c <= 10000; ++c) codes.push_back(c);
  for (int32_t c = 10000; c >= 1; --c) codes.push_back(c);
  for (int32_t c = 1; c < 20000; c += 2) codes.push_back(c);
  const auto repeated = RepeatedCodes(codes);
  // Checked before the loop, which indexes up to entry 9,999.
  ASSERT_EQ(10000u, repeated.size());
  for (int32_t c = 1; c <= 10000; ++c) {
    EXPECT_EQ(c, repeated[static_cast<size_t>(c - 1)].first);
    // Every code up to 10,000 occurs in both the rising and the falling stretch; the odd ones
    // occur a third time.
    EXPECT_EQ(c % 2 ? 3 : 2, repeated[static_cast<size_t>(c - 1)].second) << c;
  }
}

TEST(CountFirstLineItems, CountsAsTheReaderAndConsumesNothing) {
  const std::string long21 = "1" + Lines(21, " 1") + "\n" + "1" + Lines(21, " 0") + "\n";
  const struct {
    std::string data;
    int32_t count;
  } cases[] = {
      {"", 0},
      {" \n\n\t", 0},
      {"5\n5 1\n", 0},                           // a code alone
      {"5   \r\n5 1 1\r\n", 0},                  // a code and blanks
      {"\n\r\n  7 1 2 3\n7 1 2 3\n8 0 0 0", 3},  // empty lines before it
      {"7 1 2 3 \t\r\n7 1\r\n", 3},              // blanks behind the last response
      {"7 1 2\r3 4 5\r", 2},                     // CR ends the line
      {"7 1 2\x1a 3 4\n", 2},                    // code 26 ends the file
      {"7\t1\t2", 2},                            // no line end at all
      {"7 1 x $Z\n7 1 2 3\n", 3},                // entries are not checked
      {"\x80\xff 1 2\n", 2},                     // bytes above 127 are entry bytes
      {long21, 21},
  };
  for (const auto& c : cases) {
    HeldState counted;
    HeldState plain;
    // The same data is read with and without a count beforehand, and everything the two reads
    // leave behind must agree, also when they end in a stop or an error.
    const ReadOutcome withCount = Read(c.data, &counted, nullptr, true);
    const ReadOutcome without = Read(c.data, &plain);
    EXPECT_EQ(c.count, withCount.counted) << c.data;
    EXPECT_EQ(without.error, withCount.error) << c.data;
    EXPECT_EQ(without.stop, withCount.stop) << c.data;
    EXPECT_EQ(without.report, withCount.report) << c.data;
    EXPECT_TRUE(plain.readNotes == counted.readNotes) << c.data;
    EXPECT_EQ(without.console, withCount.console) << c.data;
    EXPECT_EQ(plain.pItem, counted.pItem) << c.data;
    // An early end may leave the item count unset, so it is compared only after a full read, such
    // as that of the file with codes 7 and 8.
    if (without.error.empty() && without.stop.empty()) {
      EXPECT_EQ(c.count, counted.nItemsInFile) << c.data;
    }
  }
}

TEST(CountFirstLineItems, ReplaysAPipeWhoseFirstLineOutgrowsTheBuffer) {
  // Twenty responses of 4,000 leading zeros each: a first line of 80 kB.
  std::string data = "1";
  for (int p = 0; p < 20; ++p) data += " " + std::string(4000, '0') + (p % 2 ? "1" : "0");
  // The faulty entry is the very last one, so the error arises only if everything before it was
  // replayed and read correctly.
  data += "\n1" + Lines(20, " 1") + "\n2" + Lines(20, " 0") + "\n2" + Lines(19, " 1") + " x\n";
  ASSERT_GT(data.size(), InputFile::kBufferSize);
  char dir[] = "/tmp/nescal-pipe-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string fifo = std::string(dir) + "/data";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // Opening a pipe for writing waits until a reader opens it, so writing from the test's own
  // thread would never get past fopen.
  std::thread writer([&] {
    FILE* out = std::fopen(fifo.c_str(), "w");
    if (out == nullptr) return;
    std::fwrite(data.data(), 1, data.size(), out);
    std::fclose(out);
  });
  ReportedState st;
  st.answers().useAllItems = true;
  st.answers().useItem.fill(true);
  st.data().Open(fifo);
  EXPECT_EQ(20, CountFirstLineItems(st.data()));
  ScriptedConsole con("");
  std::string error;
  try {
    ReadData(*st, st.data());
  } catch (const RunError& e) {
    error = e.message;
  }
  // Closed before the join: a writer still waiting on a full pipe would otherwise keep join from
  // ever returning.
  st.data().Close();
  writer.join();
  // The pipe goes first, since rmdir removes only an empty directory.
  std::remove(fifo.c_str());
  rmdir(dir);
  EXPECT_EQ("data file " + fifo + ", line 4: entry \"x\" is not an integer", error);
  EXPECT_EQ(20, st->nItemsInFile);
}
