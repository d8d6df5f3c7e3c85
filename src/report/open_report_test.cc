// The report header, with an injected clock.
#include "report/open_report.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <vector>

namespace {

// getline yields no extra empty line after the final newline, so the count equals the number of
// lines ended by one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(ReportHeader, HasTwentyOneLinesWithFixedTexts) {
  const auto lines = Lines(ReportHeader("NESCAL.OUT", DateTime{}));
  // ASSERT stops the test on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(21u, lines.size());
  EXPECT_EQ("                   ****************** ", lines[0]);
  EXPECT_EQ("                         NESCAL         ", lines[1]);
  EXPECT_EQ(lines[0], lines[2]);
  EXPECT_EQ("", lines[3]);
  EXPECT_EQ("             two-level Mokken scale analysis ", lines[4]);
  EXPECT_EQ("The technique implemented in this program is described in ", lines[6]);
  // Only the blanks at both ends of these five lines are fixed; their wording may change.
  for (size_t i = 7; i <= 11; ++i) {
    EXPECT_EQ("   ", lines[i].substr(0, 3)) << i;
    EXPECT_EQ(' ', lines[i].back()) << i;
  }
  // The 26 characters end just before the date, which can therefore change without breaking the
  // test.
  EXPECT_EQ("(Program: revised version ", lines[12].substr(0, 26));
  EXPECT_EQ(')', lines[12].back());
  EXPECT_EQ("Name of this output file is NESCAL.OUT.", lines[15]);
  EXPECT_EQ("This analysis was carried out on ", lines[16]);
  for (const size_t i : std::initializer_list<size_t>{13, 14, 19, 20}) EXPECT_EQ("", lines[i]) << i;
}

TEST(ReportHeader, DateAndTimeWithoutLeadingZerosSecondsInTwoColumns) {
  const auto early = Lines(ReportHeader("r", DateTime{1, 3, 2027, 9, 5, 7}));
  EXPECT_EQ("date, d-m-y 1 - 3 - 2027", early[17]);
  // Only the seconds are padded: 7 fills two columns, which gives two blanks after the colon,
  // while 9 and 5 have one.
  EXPECT_EQ("hour, h:m:s 9 : 5 :  7.", early[18]);
  const auto late = Lines(ReportHeader("r", DateTime{31, 12, 2026, 23, 59, 45}));
  EXPECT_EQ("date, d-m-y 31 - 12 - 2026", late[17]);
  EXPECT_EQ("hour, h:m:s 23 : 59 : 45.", late[18]);
}
