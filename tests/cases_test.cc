// Whole reports, byte for byte, against reports computed independently of the
// program (tests/reference/make_cases.py wrote them). The clock lines aside.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e.h"

namespace fs = std::filesystem;

TEST(Cases, ReportsMatchTheIndependentComputation) {
  const fs::path cases = fs::path(NESCAL_SOURCE_DIR) / "tests" / "cases";
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(cases)) {
    const fs::path folder = entry.path();
    SCOPED_TRACE(folder.filename().string());
    TempDir dir;
    for (const auto& file : fs::directory_iterator(folder)) {
      const std::string name = file.path().filename();
      // The program sees only the input files in its folder: the answers reach it as standard
      // input, and the expected report stays outside.
      if (name != "answers.txt" && name != "expected.txt") dir.Write(name, ReadFile(file.path()));
    }
    const std::string answers = ReadFile(folder / "answers.txt");
    // The first answer names the report, and an empty one leaves the default name.
    std::string reportName = answers.substr(0, answers.find('\n'));
    if (reportName.empty()) reportName = "NESCAL.OUT";
    const RunResult run = RunNescal(dir, answers);
    // A failed run ends the whole test here, while a differing report lets the remaining cases
    // run.
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ(WithoutClock(ReadFile(folder / "expected.txt")), WithoutClock(dir.Read(reportName)));
    ++seen;
  }
  // Without this an empty cases folder would pass.
  EXPECT_LT(0, seen) << "no cases in " << cases;
}
