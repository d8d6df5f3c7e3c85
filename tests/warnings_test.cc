// Whole command-line runs on files made to show each warning: an item every
// subject passes or fails at its cut-off point, an item step nobody or
// everybody reaches. Each warning stands on standard error, as a report line
// after the counts of items, and in the JSON; the bundled example has none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e.h"

namespace {

// Four items scored 1 to 3: item 2 always 3, item 4 never above 2.
const std::string kData = "1 1 3 2 1\n1 2 3 1 2\n1 3 3 2 1\n2 1 3 3 2\n2 2 3 1 1\n2 3 3 2 2\n";
// Holds the same six rows as kData under a header, so its warnings add the column name, as in
// "item 2 (b)".
const std::string kTable =
    "id,a,b,c,d\n1,1,3,2,1\n1,2,3,1,2\n1,3,3,2,1\n2,1,3,3,2\n2,2,3,1,1\n2,3,3,2,2\n";

// Only the cut-off cases append this; the --polytomous texts end with the unused category instead.
const std::string kFit = ", so its coefficients are 1 or undefined by construction, not by fit";

std::string Joined(const std::vector<std::string>& lines, const std::string& before,
                   const std::string& after) {
  std::string text;
  for (const std::string& line : lines) text += before + line + after;
  return text;
}

}  // namespace

// One list of texts per case drives all three checks, so wording and order must agree in standard
// error, report and JSON. The cut-off is strict: with --cut-offs=0,1,3,2, item 3 peaks at 3 and
// nobody is above 3, while item 1 bottoms at 1 and everybody is above 0. With --polytomous, scores
// start at 1, so step 2 means scoring 3 or more.
TEST(Warnings, ItemsDecidedByConstructionAreNamedWhereverTheRunReports) {
  const struct {
    std::string options;
    bool table;
    std::vector<std::string> texts;  // without "Warning: " and the full stop
    // Runs parallel to texts: kinds[w] is read for each texts[w], so both need the same length.
    std::vector<std::string> kinds;
  } cases[] = {
      {"--cut-off=2",
       false,
       {"item 2: every subject scores above the cut-off point 2" + kFit,
        "item 4: no subject scores above the cut-off point 2" + kFit},
       {"every_subject_passes", "no_subject_passes"}},
      {"--cut-offs=0,1,3,2",
       false,
       {"item 1: every subject scores above the cut-off point 0" + kFit,
        "item 2: every subject scores above the cut-off point 1" + kFit,
        "item 3: no subject scores above the cut-off point 3" + kFit,
        "item 4: no subject scores above the cut-off point 2" + kFit},
       {"every_subject_passes", "every_subject_passes", "no_subject_passes", "no_subject_passes"}},
      {"--polytomous",
       false,
       {"item 2: everybody scores 3 or more (step 2), an unused lowest category",
        "item 4: nobody scores 3 or more (step 2), an unused highest category"},
       {"unused_lowest_category", "unused_highest_category"}},
      {"--format=csv --items=d,b,a,c --cut-off=1",
       true,
       {"item 2 (b): every subject scores above the cut-off point 1" + kFit},
       {"every_subject_passes"}},
      {"--format=csv --polytomous --weighting=subjects",
       true,
       {"item 2 (b): everybody scores 3 or more (step 2), an unused lowest category",
        "item 4 (d): nobody scores 3 or more (step 2), an unused highest category"},
       {"unused_lowest_category", "unused_highest_category"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("d.txt", c.table ? kTable : kData);
    const RunResult r = RunNescal(dir, "", c.options + " -q -o r.out --json=r.json d.txt");
    ASSERT_EQ(0, r.status) << c.options << ": " << r.err;
    // Whole-string equality also fails on any extra output, such as a second warning for an item.
    EXPECT_EQ(Joined(c.texts, "Warning: ", ".\n"), r.err) << c.options;
    const std::string report = dir.Read("r.out");
    // The warnings must follow directly after this line, which differs between table and plain
    // input.
    const std::string counts =
        c.table ? "Subjects left out for a missing answer: 0.\n" : "Scale consists of 4 items.\n";
    const size_t at = report.find(counts);
    // Has to stop the test: npos plus the length would wrap round to a small offset and compare
    // the wrong part of the report.
    ASSERT_NE(std::string::npos, at) << c.options;
    const std::string after = report.substr(at + counts.size());
    // Once standard error has matched, its length is that of the expected block, so the rest of
    // the report is ignored.
    EXPECT_EQ(Joined(c.texts, "Warning: ", ".\n"), after.substr(0, r.err.size())) << c.options;
    std::string json;
    for (size_t w = 0; w < c.texts.size(); ++w) {
      // Skips the five characters of "item " and takes one digit, so item numbers must stay below
      // 10.
      const std::string item = c.texts[w].substr(5, 1);
      json += std::string(w == 0 ? "" : ",\n") + "    {\"item\": " + item + ", \"kind\": \"" +
              c.kinds[w] + "\", \"text\": \"" + c.texts[w] + "\"}";
    }
    // Including both brackets pins the complete list, so an additional entry fails too.
    EXPECT_NE(std::string::npos, dir.Read("r.json").find("\"warnings\": [\n" + json + "\n  ]"))
        << c.options << "\n"
        << dir.Read("r.json");
  }
}

TEST(Warnings, NoneOnTheBundledExample) {
  const std::string example = ReadFile(std::string(NESCAL_SOURCE_DIR) + "/examples/NESCAL.IN");
  ASSERT_FALSE(example.empty());
  for (const char* options : {"--cut-off=2 --scores", "--cut-off=2 --select", "--polytomous --se",
                              "--cut-off=2 --weighting=subjects"}) {
    TempDir dir;
    dir.Write("NESCAL.IN", example);
    // Without -o the report is read back from NESCAL.OUT.
    const RunResult r = RunNescal(dir, "", std::string(options) + " -q --json=r.json NESCAL.IN");
    EXPECT_EQ(0, r.status) << options;
    EXPECT_EQ("", r.err) << options;
    EXPECT_EQ(std::string::npos, dir.Read("NESCAL.OUT").find("Warning")) << options;
    // The key must be present with an empty list, not left out.
    EXPECT_NE(std::string::npos, dir.Read("r.json").find("\"warnings\": []")) << options;
  }
}
