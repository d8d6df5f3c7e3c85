// Whole runs whose coefficients hold exact values that rounding would blur:
// a coefficient that is 0 in exact arithmetic, and items equally popular.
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

// The standard-error entry of the scale's coefficient of `kind` (within,
// between, ratio): the text of its object.
std::string ScaleErrors(const std::string& json, const std::string& kind) {
  const size_t errors = json.find("\"standard_errors\"");
  if (errors == std::string::npos) return "";
  const size_t at = json.find("\"scale\": {", json.find("\"" + kind + "\"", errors));
  if (at == std::string::npos) return "";
  return json.substr(at, json.find('}', at) - at);
}

// The number after `"key": ` in `text`.
double Number(const std::string& text, const std::string& key) {
  const size_t at = text.find("\"" + key + "\": ");
  return at == std::string::npos ? -1 : std::stod(text.substr(at + key.size() + 4));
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

TEST(ExactRun, EquallyPopularItemsGiveStandardErrorsWhateverTheColumnOrder) {
  // Two items equally popular in exact arithmetic under the popularity
  // order: the standard errors are those of the estimator that takes both
  // orders alike, the same with the columns swapped, for yes/no items and
  // for their steps, under both weightings. In file b the popularities are
  // (1 + 1/3 + 2/3 + 1 + 1/3 + 1/3) / 6 and (1 + 1 + 1/3 + ...) / 6 = 11/18,
  // which rounding parts. The figures with objects weighted alike are the
  // reference computation's (every ordered pair of subjects counted, the
  // ties decided by fractions).
  struct File {
    const char* name;
    std::string data;
    double within, between;  // scale, objects weighted alike
  };
  const std::vector<File> files = {
      {"a", "1 1 1\n1 0 1\n2 0 0\n2 0 1\n3 1 0\n3 1 0\n", 1.0 / 3, 1.0 / 3},
      {"b",
       "1 0 1\n1 0 1\n1 0 1\n2 1 1\n2 1 1\n2 1 1\n3 1 0\n3 0 0\n3 0 0\n"
       "4 1 0\n4 1 0\n4 1 1\n5 1 1\n5 1 1\n5 1 1\n6 1 0\n6 0 0\n6 0 1\n",
       0.29216579879753085, 0.29967595115795254},
  };
  const auto swapped = [](const std::string& data) {
    std::string out, line;
    for (const char c : data) {
      if (c != '\n') {
        line += c;
        continue;
      }
      // "code x y" becomes "code y x" (one character each).
      for (const char d : {line[0], ' ', line[4], ' ', line[2], '\n'}) out.push_back(d);
      line.clear();
    }
    return out;
  };
  for (const File& f : files) {
    for (const char* weighting : {"objects", "subjects"}) {
      std::string first;  // the yes/no run's entries in input order
      for (const char* kind : {"--cut-off=0", "--polytomous"}) {
        for (const bool swap : {false, true}) {
          const std::string what =
              std::string(f.name) + " " + weighting + " " + kind + (swap ? " swapped" : "");
          TempDir dir;
          dir.Write("d.txt", swap ? swapped(f.data) : f.data);
          const RunResult run = RunNescal(dir, "",
                                          std::string(kind) + " --weighting=" + weighting +
                                              " --se -q -o r.out --json=r.json d.txt");
          ASSERT_EQ(0, run.status) << what << run.err;
          const std::string json = dir.Read("r.json");
          const std::string entries = ScaleErrors(json, "within") + ScaleErrors(json, "between") +
                                      ScaleErrors(json, "ratio");
          ASSERT_NE("", ScaleErrors(json, "within")) << what;
          if (first.empty()) first = entries;
          EXPECT_EQ(first, entries) << what;
          if (std::string(weighting) == "objects") {
            EXPECT_NEAR(f.within, Number(ScaleErrors(json, "within"), "se"), 1e-12) << what;
            EXPECT_NEAR(f.between, Number(ScaleErrors(json, "between"), "se"), 1e-12) << what;
          }
        }
      }
    }
  }
}
