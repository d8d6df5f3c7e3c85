// Whole command-line runs with --polytomous and --weighting: bad input ends
// with its status and message and leaves every file as it was; a good run
// names its analysis and weighting.
#include <gtest/gtest.h>

#include <string>

#include "e2e.h"

namespace {

// Stands in r.out before each failing run, so a report that was replaced, emptied or removed shows
// up as a changed text.
const std::string kEarlier = "an earlier report\n";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TEST(PolytomousRun, BadInputChangesNoFile) {
  const struct {
    const char* name;
    // Each line is an object code followed by one subject's scores, so "1 30 2" is a subject of
    // object 1 with scores 30 and 2.
    std::string data;
    // 1 when the text cannot be read as integers, 3 when it reads well but the analysis cannot be
    // done on it.
    int status;
    // Matched as a substring, so text around it may change freely. In the second case 2147483647 -
    // (-2147483648) = 4294967295 does not fit a signed 32-bit int, so a step count that wrapped
    // would fail here.
    const char* message;  // on standard error
  } cases[] = {
      {"a score range beyond the limit", "1 0 3\n1 30 2\n2 1 1\n2 2 0\n", 3,
       "The scores range from 0 to 30: 30 steps per item."},
      {"the largest and smallest integers", "1 2147483647 3\n1 -2147483648 2\n2 1 1\n2 2 0\n", 3,
       "The scores range from -2147483648 to 2147483647: 4294967295 steps per item."},
      {"one score only", "1 4 4\n1 4 4\n2 4 4\n2 4 4\n", 3, "every item has a single score."},
      {"an entry that is no integer", "1 0 3\n1 2 x\n2 1 1\n2 2 0\n", 1,
       "line 2: entry \"x\" is not an integer"},
      {"a single object", "1 0 3\n1 2 2\n1 1 1\n", 3, "At least two objects are needed"},
      {"no object with two subjects", "1 0 3\n2 2 2\n3 1 1\n", 3,
       "No object has more than one subject."},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("d.txt", c.data);
    dir.Write("r.out", kEarlier);
    // Standard input is empty, and three outputs are requested, so the checks below cover the
    // report, the JSON and the figure together.
    const RunResult run =
        RunNescal(dir, "", "--polytomous --se --json=j.json --figure=f.svg -o r.out d.txt");
    EXPECT_EQ(c.status, run.status) << c.name << ": " << run.err;
    EXPECT_TRUE(Contains(run.err, c.message)) << c.name << ": " << run.err;
    EXPECT_EQ(kEarlier, dir.Read("r.out")) << c.name;
    // The exact listing proves that neither j.json nor f.svg was created and that no other file
    // stayed behind.
    EXPECT_EQ("d.txt\nr.out\n", dir.Listing()) << c.name;
  }
}

TEST(PolytomousRun, ReportAndResultsNameTheAnalysisAndWeighting) {
  // Objects 1 and 2 have three subjects, object 3 only two, so the weighting matters: 5 of 8
  // subjects score at least 1 on the first item (0.625), while the mean of 2/3, 2/3 and 1/2 is
  // 0.611. Only wording and JSON fields are checked, not such figures.
  TempDir dir;
  // Scores 0 to 2, with entries of other forms than one digit behind a blank.
  dir.Write("d.txt",
            "1 0 2 1\n1\t2 1  0\n1 1 +2 2\n2 0 0 1\n2 2 2 2\n2 1 0 0\n3 +0 1 2\n3 2 2 1\n");
  const RunResult run =
      RunNescal(dir, "", "--polytomous --weighting=subjects --se --json=j.json -q -o r.out d.txt");
  // Stops here on failure, as the files read next may not exist.
  ASSERT_EQ(0, run.status) << run.err;
  const std::string json = dir.Read("j.json");
  EXPECT_TRUE(Contains(json, "\"analysis\": \"polytomous\""));
  EXPECT_TRUE(Contains(json, "\"weighting\": \"subjects\""));
  // The key must be present with a null value; leaving it out would fail.
  EXPECT_TRUE(Contains(json, "\"cut_offs\": null"));
  EXPECT_TRUE(Contains(json, "\"item_probabilities\": null"));
  EXPECT_TRUE(Contains(json, "\"lowest_score\": 0"));
  // Highest score 2 minus lowest score 0.
  EXPECT_TRUE(Contains(json, "\"steps\": 2"));
  const std::string report = dir.Read("r.out");
  EXPECT_TRUE(Contains(report, "Ordered answer categories: the steps of the items are analysed."));
  EXPECT_TRUE(Contains(report, "  subjects: every subject weighs the same"));
  EXPECT_TRUE(Contains(report, "Estimated step popularities (pooled relative frequencies) :"));
  EXPECT_FALSE(Contains(report, "averaged"));
  EXPECT_TRUE(Contains(report, "Standard errors and 95% confidence intervals"));
  // A dichotomous run under subjects weighting says so, and nothing is averaged.
  const RunResult dich =
      RunNescal(dir, "", "--cut-off=0 --weighting=subjects --json=k.json -q -o s.out d.txt");
  ASSERT_EQ(0, dich.status) << dich.err;
  EXPECT_TRUE(Contains(dir.Read("k.json"), "\"analysis\": \"dichotomous\""));
  EXPECT_TRUE(Contains(dir.Read("s.out"), "(pooled relative frequencies)"));
  EXPECT_FALSE(Contains(dir.Read("s.out"), "averaged"));
}
