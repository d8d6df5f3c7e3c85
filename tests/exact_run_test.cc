// Whole runs whose coefficients hold exact values that rounding would blur:
// a coefficient that is 0 in exact arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e.h"

namespace {

// The text of a JSON member `key` of the object that begins at `from`, up to
// the next comma, line end or closing bracket of its own level.
std::string JsonMember(const std::string& json, const std::string& from, const std::string& key) {
  const size_t start = json.find("\"" + from + "\"");
  if (start == std::string::npos) return "";
  const size_t at = json.find("\"" + key + "\": ", start);
  if (at == std::string::npos) return "";
  const size_t value = at + key.size() + 4;
  int depth = 0;
  for (size_t i = value; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') {
      if (depth == 0) return json.substr(value, i - value);
      --depth;
    }
    if ((c == ',' || c == '\n') && depth == 0) return json.substr(value, i - value);
  }
  return "";
}

}  // namespace

TEST(ExactRun, ACoefficientThatIsZeroInExactArithmeticIsZero) {
  // Item 1 is yes for every subject; item 2 for none of object 1's single
  // subject and for two of object 2's three. Objects weighted alike: p1 = 1,
  // p2 = (0 + 2/3) / 2 = 1/3; in input order the pair's within errors (yes to
  // 1, no to 2) are (1 + 1/3) / 2 = 2/3 = p1 (1 - p2) = E, so every within
  // coefficient is exactly 0, and a ratio over a within coefficient of 0 is 0.
  // The between errors: object 2's ordered pairs of two subjects, 3 x 1 of
  // yes to 1 and no to 2 less the subject with itself, 2 of 6: 1/3, so the
  // between coefficients are 1 - (1/3) / (2/3) = 0.5.
  struct Case {
    const char* name;
    std::string args;
  };
  const std::vector<Case> cases = {
      {"input order", "--cut-off=0 --order=input --se"},
      {"input order, selection", "--cut-off=0 --order=input --se --select=0.1"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("r.txt", "1 1 0\n2 1 0\n2 1 1\n2 1 1\n");
    const RunResult run = RunNescal(dir, "", c.args + " -q -o r.out --json=r.json r.txt");
    ASSERT_EQ(0, run.status) << c.name << run.err;
    const std::string json = dir.Read("r.json");
    EXPECT_EQ("0", JsonMember(json, "within", "scale")) << c.name;
    EXPECT_EQ("[0, 0]", JsonMember(json, "within", "items")) << c.name;
    EXPECT_EQ("0.5", JsonMember(json, "between", "scale")) << c.name;
    EXPECT_EQ("0", JsonMember(json, "ratio", "scale")) << c.name;
    const std::string report = dir.Read("r.out");
    EXPECT_NE(std::string::npos, report.find("Whole scale in this order   0.000\n")) << c.name;
    EXPECT_EQ(std::string::npos, report.find("4503599627370496")) << c.name;
    EXPECT_NE(std::string::npos, report.find("   1   2      0.000    ---    ---    ---\n"))
        << c.name;
  }
}
