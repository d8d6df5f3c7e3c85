// The figure's SVG text: its marks, their order and values, the escaping of
// the title, degenerate data, and the figure's data taken from an analysis.
#include "report/figure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "state/utf8.h"
#include "test_util.h"

namespace {

using Attributes = std::map<std::string, std::string>;

// The attributes of every start tag whose class is `cls`, in document order.
std::vector<Attributes> Marks(const std::string& svg, const std::string& cls) {
  // Matches start tags with lower-case names and double-quoted attributes, so the XML declaration
  // and end tags are passed over. Group 1 is the whole run of attributes, which the second pattern
  // then takes apart one by one. A raw quote inside a value would end it early and spoil the
  // match.
  static const std::regex tag("<[a-z]+((\\s+[a-zA-Z0-9-]+=\"[^\"]*\")*)\\s*/?>");
  static const std::regex attr("([a-zA-Z0-9-]+)=\"([^\"]*)\"");
  std::vector<Attributes> marks;
  for (auto t = std::sregex_iterator(svg.begin(), svg.end(), tag); t != std::sregex_iterator();
       ++t) {
    Attributes a;
    const std::string attrs = (*t)[1];
    for (auto m = std::sregex_iterator(attrs.begin(), attrs.end(), attr);
         m != std::sregex_iterator(); ++m) {
      a[(*m)[1]] = (*m)[2];
    }
    // Indexing adds an empty class to a tag that has none, which is harmless because a is a local
    // map. The class must equal cls in full, so "item" would not find "item-within".
    if (a["class"] == cls) marks.push_back(a);
  }
  return marks;
}

// Reads the text with from_chars, which takes no notice of the locale and gives back the nearest
// double, so callers may compare for equality. If nothing can be read, x stays NaN and fails the
// comparisons that follow.
double Number(const std::string& text) {
  double x = std::numeric_limits<double>::quiet_NaN();
  const auto result = std::from_chars(text.data(), text.data() + text.size(), x);
  EXPECT_EQ(result.ptr, text.data() + text.size()) << "not a whole number: " << text;
  return x;
}

FigureInterval Coefficient(double value, double lower, double upper) {
  return {value, true, lower, upper};
}

// A figure of `n` objects with scores spread over [0, 1] and `k` items.
FigureData Spread(size_t n, size_t k) {
  FigureData d;
  d.title = "spread.txt";
  for (size_t i = 0; i < n; ++i) {
    // The multiplier 7919 is prime and scatters the scores, so objects do not arrive sorted. With
    // n = 60, i = 1 gives 7919 % 60 = 59 and a score of 59/60.
    const double score = static_cast<double>((i * 7919) % n) / static_cast<double>(n);
    d.objects.push_back(
        {static_cast<int32_t>(1000 + i), score, 0.01 + 0.001 * static_cast<double>(i % 13), ""});
  }
  d.meanRawScore = 0.5;
  for (size_t s = 0; s < k; ++s) {
    const double h = 0.2 + 0.03 * static_cast<double>(s);
    // Item numbers run down from k to 1 while the coefficients rise, so an item's number differs
    // from its place. With k = 3 the items are 3, 2, 1 with within values 0.2, 0.23, 0.26.
    d.items.push_back({static_cast<int32_t>(k - s), Coefficient(h, h - 0.1, h + 0.1),
                       Coefficient(h / 2, h / 2 - 0.2, h / 2 + 0.2), ""});
  }
  d.withinScale = Coefficient(0.4, 0.3, 0.5);
  d.betweenScale = Coefficient(0.2, 0.05, 0.35);
  d.intervalLabel = "95% Wald intervals";
  return d;
}

// Searches the whole text in lower case, so "NaN", "-inf" and "Infinity" are all caught. Titles
// and labels in the test data must therefore not contain the letters "nan" or "inf". The lambda
// takes an unsigned char because tolower is undefined for negative values.
bool HasNanOrInf(std::string svg) {
  std::transform(svg.begin(), svg.end(), svg.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return svg.find("nan") != std::string::npos || svg.find("inf") != std::string::npos;
}

bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = Utf8Length(s, i);
    // A length of 0 counts as malformed; returning here also keeps the loop from standing still.
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The tick labels of the value axis of one panel.
std::vector<double> Ticks(const std::string& svg, const std::string& panel) {
  // Narrows the text to the first ticks group after the panel's start and stops at the nearest end
  // tag, so that group must hold no nested group. If the panel is missing, the positions are npos
  // and substr throws, which fails the test instead of giving an empty list.
  const size_t start = svg.find("<g class=\"" + panel + "\">");
  const size_t ticks = svg.find("<g class=\"ticks\"", start);
  const size_t end = svg.find("</g>", ticks);
  // Takes plain decimals; a label written with an exponent would not be matched.
  static const std::regex label(">(-?[0-9.]+)</text>");
  std::vector<double> values;
  const std::string group = svg.substr(ticks, end - ticks);
  for (auto m = std::sregex_iterator(group.begin(), group.end(), label);
       m != std::sregex_iterator(); ++m) {
    values.push_back(Number((*m)[1]));
  }
  return values;
}

TEST(FigureSvg, OneMarkPerObjectAndTwoPerItemAndScale) {
  struct Case {
    size_t objects, items;
  };
  // The largest case, 5000 objects, must still be drawn object by object and not in groups.
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{60, 8}, Case{5000, 20}}) {
    const std::string svg = FigureSvg(Spread(c.objects, c.items));
    EXPECT_EQ(c.objects, Marks(svg, "object").size()) << c.objects;
    EXPECT_EQ(c.items, Marks(svg, "item-within").size()) << c.items;
    EXPECT_EQ(c.items, Marks(svg, "item-between").size()) << c.items;
    EXPECT_EQ(1u, Marks(svg, "scale-within").size());
    EXPECT_EQ(1u, Marks(svg, "scale-between").size());
    EXPECT_FALSE(HasNanOrInf(svg));
  }
}

// Beyond kObjectMarksAtMost objects the figure shows kObjectGroups groups of
// consecutive ranks, each with the medians of its scores and intervals; an
// object without a score is left out and counted in the heading.
TEST(FigureSvg, ManyObjectsAreShownInGroupsOfConsecutiveRanks) {
  constexpr size_t m = 12003;  // objects with a score: 24 or 25 to a group
  FigureData d = Spread(0, 2);
  for (size_t i = 0; i < m; ++i) {
    // The scores 0, 0.001, ..., (m - 1) / 1000 in a shuffled order.
    const double score = static_cast<double>((i * 7919) % m) / 1000;
    // 7919 shares no factor with 12003, so i * 7919 % m takes each value from 0 to m - 1 once. The
    // object at place r, counted from 0, therefore has score r / 1000, which the group checks
    // below rely on.
    d.objects.push_back({static_cast<int32_t>(i), score, 0.1, ""});
  }
  // The object without a score counts towards the 12004 of the heading but must not shift the
  // ranks or enter a group.
  d.objects.push_back({-1, std::numeric_limits<double>::quiet_NaN(), 0.1, ""});
  const std::string svg = FigureSvg(d);
  EXPECT_LT(svg.size(), 300000u);  // whatever the number of objects
  EXPECT_TRUE(Marks(svg, "object").empty());
  EXPECT_NE(svg.find("(12004 objects, 1 without a score)"), std::string::npos);
  const std::vector<Attributes> groups = Marks(svg, "object-group");
  ASSERT_EQ(kObjectGroups, groups.size());
  // Lower than any position inside the drawing, so the first comparison passes and the later ones
  // demand that groups run strictly from left to right.
  double lastX = -1;
  for (size_t g = 0; g < groups.size(); ++g) {
    SCOPED_TRACE(g);
    // Integer division places the bounds: group g covers places first to end - 1 from 0, shown as
    // ranks first + 1 to end. One group's end is the next one's first, so no object is lost or
    // taken twice, and sizes differ by at most one.
    const size_t first = g * m / kObjectGroups;
    const size_t end = (g + 1) * m / kObjectGroups;
    const Attributes& a = groups[g];
    EXPECT_EQ(std::to_string(first + 1), a.at("data-first-rank"));
    EXPECT_EQ(std::to_string(end), a.at("data-last-rank"));
    EXPECT_EQ(std::to_string(end - first), a.at("data-objects"));
    // Equality is fair here because the scores were made by the same division of a whole number by
    // 1000. The median and its interval involve further rounding and get a tolerance.
    EXPECT_EQ(static_cast<double>(first) / 1000, Number(a.at("data-lowest")));
    EXPECT_EQ(static_cast<double>(end - 1) / 1000, Number(a.at("data-highest")));
    // Equally spaced scores: the median lies midway between the ends.
    const double median = static_cast<double>(first + end - 1) / 2000;
    EXPECT_NEAR(median, Number(a.at("data-median")), 1e-12);
    // Every standard error is 0.1, so each interval reaches 1.96 * 0.1 = 0.196 to either side, and
    // the medians of the lower and upper ends are the median score moved by that much.
    EXPECT_NEAR(median - 0.196, Number(a.at("data-lower")), 1e-12);
    EXPECT_NEAR(median + 0.196, Number(a.at("data-upper")), 1e-12);
    const double x = Number(a.at("cx"));
    EXPECT_GT(x, lastX);
    lastX = x;
  }
  EXPECT_FALSE(HasNanOrInf(svg));
}

TEST(FigureSvg, ObjectsFromLowestToHighestScoreTiesInFileOrder) {
  FigureData d = Spread(0, 1);
  // Objects 10 and 30 tie at 0.5 and must stay in this order. Object 30 has the smaller standard
  // error, so a sort that also looked at the errors would swap them.
  d.objects = {{10, 0.5, 0.1, ""},
               {20, 0.2, 0.1, ""},
               {30, 0.5, 0.05, ""},
               {40, -0.1, 0.2, ""},
               {50, 0.9, 0, ""}};
  const std::vector<Attributes> marks = Marks(FigureSvg(d), "object");
  ASSERT_EQ(5u, marks.size());
  const std::vector<std::string> codes = {"40", "20", "10", "30", "50"};
  double lastX = -1;
  for (size_t r = 0; r < marks.size(); ++r) {
    EXPECT_EQ(codes[r], marks[r].at("data-code"));
    const double x = Number(marks[r].at("cx"));
    EXPECT_GT(x, lastX);
    lastX = x;
  }
  // Higher scores sit higher: smaller y.
  EXPECT_GT(Number(marks[1].at("cy")), Number(marks[2].at("cy")));
  // The tied objects stand at the same height, down to the written text.
  EXPECT_EQ(marks[2].at("cy"), marks[3].at("cy"));
}

TEST(FigureSvg, MarksCarryTheirValuesExactly) {
  FigureData d = Spread(0, 0);
  // 0.1 + 0.2 is not the double nearest 0.3, and 1.0 / 3 has no short decimal form, so a value
  // rounded for display would not read back equal.
  d.objects = {{7, 0.1 + 0.2, 1.0 / 3, ""}};
  d.items = {{3, Coefficient(0.1 / 3, -0.25, 2.0 / 7), Coefficient(-0.75, -1.5, 1e-17), ""}};
  const std::string svg = FigureSvg(d);
  const Attributes object = Marks(svg, "object").at(0);
  EXPECT_EQ("7", object.at("data-code"));
  EXPECT_EQ(0.1 + 0.2, Number(object.at("data-score")));
  EXPECT_EQ(1.0 / 3, Number(object.at("data-se")));
  // The interval is the score -/+ 1.96 standard errors, here about -0.3533 and 0.9533, and is
  // written unrounded although it leaves [0, 1].
  EXPECT_EQ(0.1 + 0.2 - 1.96 / 3, Number(object.at("data-lower")));
  EXPECT_EQ(0.1 + 0.2 + 1.96 / 3, Number(object.at("data-upper")));
  const Attributes within = Marks(svg, "item-within").at(0);
  EXPECT_EQ("3", within.at("data-item"));
  EXPECT_EQ(0.1 / 3, Number(within.at("data-value")));
  EXPECT_EQ(-0.25, Number(within.at("data-lower")));
  EXPECT_EQ(2.0 / 7, Number(within.at("data-upper")));
  const Attributes between = Marks(svg, "item-between").at(0);
  // Compared as text, to fix the notation too: no trailing zeros, and an exponent for very small
  // values.
  EXPECT_EQ("-0.75", between.at("data-value"));
  EXPECT_EQ("1e-17", between.at("data-upper"));
  // These values come from Spread, which sets the scale coefficients and the mean even with no
  // objects or items.
  EXPECT_EQ("0.4", Marks(svg, "scale-within").at(0).at("data-value"));
  EXPECT_EQ("0.35", Marks(svg, "scale-between").at(0).at("data-upper"));
  EXPECT_EQ("0.5", Marks(svg, "mean-raw-score").at(0).at("data-value"));
}

TEST(FigureSvg, HostileTitleIsEscapedAndTheFileStaysUtf8) {
  FigureData d = Spread(3, 2);
  d.title = "a<b&\"c\"\xff";
  // The explicit length of 5 keeps the zero byte, at which a plain literal would end. The last
  // three bytes encode U+FFFF, which is well-formed UTF-8 but not allowed in XML.
  d.title += std::string("\x01'\x7f\0z", 5) + "\xc3\xa9\xef\xbf\xbf";
  const std::string svg = FigureSvg(d);
  // The stray byte 0xFF becomes a character reference, control bytes become their visible symbols
  // (U+2400 for zero, U+2421 for 0x7F), and U+FFFF becomes the replacement character. The valid
  // two-byte character passes through unchanged.
  const std::string escaped =
      "a&lt;b&amp;&quot;c&quot;&#xFF;&#x2401;&#39;&#x2421;&#x2400;z\xc3\xa9&#xFFFD;";
  EXPECT_NE(std::string::npos, svg.find("<title>" + escaped + "</title>"));
  EXPECT_NE(std::string::npos, svg.find(">" + escaped + "</text>"));
  EXPECT_TRUE(ValidUtf8(svg));
  EXPECT_EQ(std::string::npos, svg.find("a<b"));
  // XML 1.0 forbids most control characters even when escaped, so one left in the text would make
  // the file unreadable to a parser.
  for (const char c : svg) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u >= 0x20 || u == '\n') << "control byte " << static_cast<int>(u);
  }
}

TEST(FigureSvg, DegenerateDataGiveNoNanOrInf) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    FigureData data;
  };
  std::vector<Case> cases;
  {
    FigureData d = Spread(0, 0);
    cases.push_back({"no objects, no items", d});
  }
  {
    FigureData d = Spread(0, 1);
    // With the score, both interval ends and the mean at 0.75, the axis has no extent of its own,
    // and scaling by its length would divide by zero.
    d.objects = {{1, 0.75, 0, ""}};
    d.meanRawScore = 0.75;
    cases.push_back({"one object, zero s.e., on the mean", d});
  }
  {
    FigureData d = Spread(0, 1);
    for (int32_t i = 0; i < 40; ++i) d.objects.push_back({i, 0.3, 0, ""});
    d.meanRawScore = 0.3;
    d.items[0] = {1, {1, false, 0, 0}, {1, false, 0, 0}, ""};
    d.withinScale = d.betweenScale = {1, true, 1, 1};
    cases.push_back({"all scores equal, no intervals", d});
  }
  {
    FigureData d = Spread(2, 1);
    // Spoils a different input in each place: a standard error, a score, the mean, an item's value
    // and its interval ends, some of them marked as having an interval.
    d.objects[0].se = nan;
    d.objects[1] = {2, inf, 0.1, ""};
    d.meanRawScore = nan;
    d.items[0] = {1, {nan, true, nan, 0.5}, {0.2, true, -inf, inf}, ""};
    d.withinScale = {inf, false, 0, 0};
    cases.push_back({"values that are not finite", d});
  }
  {
    FigureData d = Spread(2, 1);
    // The interval ends, 1e300 -/+ 1.96e300, still fit in a double, but squaring or repeatedly
    // scaling them up would overflow.
    d.objects[0] = {1, 1e300, 1e300, ""};
    d.objects[1] = {2, -1e300, 0, ""};
    cases.push_back({"huge values", d});
  }
  for (const Case& c : cases) {
    const std::string svg = FigureSvg(c.data);
    EXPECT_FALSE(HasNanOrInf(svg)) << c.what;
    // The infinite score also keeps its mark, so dropping awkward objects would not satisfy this
    // test.
    EXPECT_EQ(c.data.objects.size(), Marks(svg, "object").size()) << c.what;
    EXPECT_EQ(c.data.items.size(), Marks(svg, "item-within").size()) << c.what;
  }
}

TEST(FigureSvg, MissingIntervalShowsThePointAlone) {
  FigureData d = Spread(1, 1);
  // With the flag false, the two zeros are placeholders and must not reach the figure as an
  // interval from 0 to 0.
  d.items[0].between = {0.2, false, 0, 0};
  const std::string svg = FigureSvg(d);
  const Attributes between = Marks(svg, "item-between").at(0);
  EXPECT_EQ("0.2", between.at("data-value"));
  EXPECT_EQ(0u, between.count("data-lower"));
  EXPECT_EQ(0u, between.count("data-upper"));
  // Looks within this one group, since other marks may rightly draw intervals. An element with no
  // fill is taken as the sign of an interval.
  const size_t start = svg.find("<g class=\"item-between\"");
  const std::string group = svg.substr(start, svg.find("</g>", start) - start);
  EXPECT_EQ(std::string::npos, group.find("fill=\"none\"")) << "an interval drawn: " << group;
  EXPECT_NE(std::string::npos, group.find("(no interval)"));
}

TEST(FigureSvg, AxesTakeInEveryValueAndTheReferenceLines) {
  FigureData d = Spread(0, 1);
  d.objects = {{1, 1.4, 0.2, ""}, {2, -0.3, 0.05, ""}};
  d.meanRawScore = 0.5;
  d.items[0] = {1, Coefficient(-0.8, -1.2, -0.4), Coefficient(0.1, 0.05, 0.15), ""};
  d.withinScale = Coefficient(0.05, 0.0, 0.1);
  d.betweenScale = Coefficient(0.02, -0.01, 0.05);
  const std::string svg = FigureSvg(d);
  const std::vector<double> objects = Ticks(svg, "panel-objects");
  ASSERT_FALSE(objects.empty());
  // The outermost tick labels stand for the ends of the axis, which must cover the intervals and
  // not just the scores: from -0.3 - 0.098 = -0.398 to 1.4 + 0.392 = 1.792.
  EXPECT_LE(objects.front(), -0.3 - 1.96 * 0.05);
  EXPECT_GE(objects.back(), 1.4 + 1.96 * 0.2);
  const std::vector<double> items = Ticks(svg, "panel-items");
  ASSERT_FALSE(items.empty());
  EXPECT_LE(items.front(), -1.2);
  EXPECT_GE(items.back(), 0.3);  // the reference line above every value
  EXPECT_EQ(2u, Marks(svg, "reference").size());
}

TEST(FigureSvg, OneValueGetsASmallRoundRange) {
  FigureData d = Spread(0, 1);
  d.objects = {{1, 0.75, 0, ""}, {2, 0.75, 0, ""}};
  d.meanRawScore = 0.75;
  d.items[0] = {1, Coefficient(0.1, 0, 0.3), Coefficient(0.2, 0, 0.3), ""};
  d.withinScale = d.betweenScale = Coefficient(0.3, 0.2, 0.3);
  const std::string svg = FigureSvg(d);
  // 0.75 +/- 0.05, in steps of 0.02; the items' panel from 0 to 0.3 in steps of 0.1.
  EXPECT_EQ((std::vector<double>{0.7, 0.72, 0.74, 0.76, 0.78, 0.8}), Ticks(svg, "panel-objects"));
  EXPECT_EQ((std::vector<double>{0, 0.1, 0.2, 0.3}), Ticks(svg, "panel-items"));
  // Ticks turns labels into numbers and so hides their form. The raw text shows that labels keep
  // the decimals of the step, with zero written "0.0" beside 0.1.
  EXPECT_NE(std::string::npos, svg.find(">0.72</text>"));
  EXPECT_NE(std::string::npos, svg.find(">0.0</text>"));
}

TEST(FigureSvg, ObjectsNamedByCodesWhereTheyFitOtherwiseByRanks) {
  struct Case {
    size_t objects;
    int32_t firstCode;
    const char* group;   // of the names under the plot
    const char* turned;  // the codes turned upright, or not
  };
  // Five short codes fit side by side, forty codes of ten digits fit only when turned, and 5000
  // codes do not fit, so ranks take their place.
  for (const Case c : {Case{5, 1000, "codes", nullptr}, Case{40, 1000000000, "codes", "rotate("},
                       Case{5000, 1000, "ranks", nullptr}}) {
    FigureData d = Spread(c.objects, 2);
    for (size_t i = 0; i < d.objects.size(); ++i) {
      d.objects[i].code = c.firstCode + static_cast<int32_t>(i);
    }
    const std::string svg = FigureSvg(d);
    const size_t start = svg.find(std::string("<g class=\"") + c.group + "\"");
    ASSERT_NE(std::string::npos, start) << c.objects;
    const std::string group = svg.substr(start, svg.find("</g>", start) - start);
    EXPECT_EQ(c.turned != nullptr, group.find("rotate(") != std::string::npos) << c.objects;
    if (std::string(c.group) == "ranks") {
      // Rank 1, then every 1000th.
      static const std::regex label(">([0-9]+)</text>");
      std::vector<std::string> ranks;
      for (auto m = std::sregex_iterator(group.begin(), group.end(), label);
           m != std::sregex_iterator(); ++m) {
        ranks.push_back((*m)[1]);
      }
      EXPECT_EQ((std::vector<std::string>{"1", "1000", "2000", "3000", "4000", "5000"}), ranks);
      continue;
    }
    // Every code under its object, in the order of the scores.
    const std::vector<Attributes> marks = Marks(svg, "object");
    size_t at = 0;
    for (const Attributes& m : marks) {
      // Each search starts where the last code was found, so a code standing before its
      // predecessor is missed and the order is tested along with the presence.
      at = group.find(">" + m.at("data-code") + "</text>", at);
      ASSERT_NE(std::string::npos, at) << m.at("data-code");
    }
  }
}

TEST(FigureSvg, SelfContained) {
  const std::string svg = FigureSvg(Spread(10, 3));
  // A reverse search limited to position 0 asks whether the text begins with this string; no byte
  // may precede the XML declaration.
  EXPECT_EQ(0u, svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0));
  // These are the ways an SVG could run code or pull in styles, pictures or other outside content.
  for (const char* banned :
       {"<script", "<style", "<image", "href", "@import", "url(", "<foreignObject"}) {
    EXPECT_EQ(std::string::npos, svg.find(banned)) << banned;
  }
  EXPECT_NE(std::string::npos, svg.find("font-family=\"sans-serif\""));
}

TEST(IntervalLabel, LevelAndType) {
  EXPECT_EQ("95% Wald intervals", IntervalLabel({0.95, IntervalType::kWald, 0}));
  EXPECT_EQ("90% range-preserving intervals",
            IntervalLabel({0.9, IntervalType::kRangePreserving, 0}));
  // The level keeps its decimal where it has one, and the third setting, 0.3, leaves the label
  // unchanged.
  EXPECT_EQ("97.5% Wald intervals", IntervalLabel({0.975, IntervalType::kWald, 0.3}));
}

TEST(FigureOfAnalysis, ObjectsInFileOrderItemsInScaleOrder) {
  auto st = std::make_unique<HeldState>();
  st->nObjects = 2;
  // The state's arrays count from 1, the figure's vectors from 0. Code 5 comes before code 3, so
  // sorting by code would show up below.
  st->objectId[1] = 5;
  st->objectId[2] = 3;
  st->nSubjects[1] = 4;
  st->nSubjects[2] = 1;
  st->rawScore[1] = 0.25;
  st->rawScore[2] = 1;
  PooledEstimates pooled;
  pooled.meanRawScore = 0.625;
  pooled.rho = 0;  // no spread between objects: every score is the mean, with no error
  pooled.sigma0Sq = 0.2;
  pooled.cParam = 0.1;
  st->nItems = 3;
  ScaleOrder order;
  // Place 1 of the scale holds item 2, place 2 item 3 and place 3 item 1, hence the expected
  // numbers 2, 3, 1.
  order.order[1] = 2;
  order.order[2] = 3;
  order.order[3] = 1;
  ScaleCoefficients h;
  // Element 0 is a filler, since items are numbered from 1.
  h.within.item = {0, 0.1, 0.2, 0.3};
  h.between.item = {0, -0.1, -0.2, -0.3};
  h.within.scale = 0.45;
  h.between.scale = 0.15;
  StandardErrors se;
  se.settings = {0.9, IntervalType::kRangePreserving, 0};
  // Only three coefficients receive an interval; the others keep their default entry and must come
  // out with hasInterval false.
  se.within.item[2] = {0.2, true, 0.02, 0.01, 0.3};
  se.between.item[3] = {-0.3, true, 0.05, -0.4, -0.2};
  se.within.scale = {0.45, true, 0.05, 0.35, 0.55};

  // The invalid byte must pass through here untouched, as escaping is left to FigureSvg.
  const FigureData d = FigureOfAnalysis(*st, pooled, order, h, se, "data \xff.txt");
  EXPECT_EQ("data \xff.txt", d.title);
  ASSERT_EQ(2u, d.objects.size());
  EXPECT_EQ(5, d.objects[0].code);
  EXPECT_EQ(3, d.objects[1].code);
  EXPECT_DOUBLE_EQ(0.625, d.objects[0].score);
  EXPECT_DOUBLE_EQ(0.625, d.objects[1].score);
  EXPECT_EQ(0, d.objects[0].se);
  EXPECT_EQ(0.625, d.meanRawScore);
  ASSERT_EQ(3u, d.items.size());
  EXPECT_EQ(2, d.items[0].number);
  EXPECT_EQ(3, d.items[1].number);
  EXPECT_EQ(1, d.items[2].number);
  EXPECT_EQ(0.2, d.items[0].within.value);
  EXPECT_TRUE(d.items[0].within.hasInterval);
  EXPECT_EQ(0.01, d.items[0].within.lower);
  EXPECT_EQ(0.3, d.items[0].within.upper);
  EXPECT_FALSE(d.items[0].between.hasInterval);
  EXPECT_EQ(-0.3, d.items[1].between.value);
  EXPECT_TRUE(d.items[1].between.hasInterval);
  EXPECT_EQ(-0.4, d.items[1].between.lower);
  EXPECT_FALSE(d.items[2].within.hasInterval);
  EXPECT_EQ(0.45, d.withinScale.value);
  EXPECT_EQ(0.55, d.withinScale.upper);
  EXPECT_FALSE(d.betweenScale.hasInterval);
  // With no interval for this coefficient, its value still has to come from h and not from the
  // unset entry in se.
  EXPECT_EQ(0.15, d.betweenScale.value);
  EXPECT_EQ("90% range-preserving intervals", d.intervalLabel);
}

}  // namespace

TEST(FigureSvg, TextCodesAndItemNamesAreEscapedAndLongNamesCut) {
  FigureData d = Spread(2, 2);
  // A text code takes the place of the number in data-code. Its raw quote would close the
  // attribute early, its ampersand and angle bracket would break the XML.
  d.objects[0].text = "a\"b&<c";
  d.objects[1].text = "ward-3";
  d.items[0].name = "q1";
  d.items[1].name = "a name of twenty-two";
  const std::string svg = FigureSvg(d);
  std::vector<std::string> codes;
  for (const Attributes& m : Marks(svg, "object")) codes.push_back(m.at("data-code"));
  // Marks arrive by score, so sorting keeps this check independent of that order.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ((std::vector<std::string>{"a&quot;b&amp;&lt;c", "ward-3"}), codes);
  EXPECT_EQ(std::string::npos, svg.find("a\"b")) << "a code's quote left raw";
  // The name has 20 characters. The cut leaves "a name of t", 11 characters, and the ellipsis
  // makes 12.
  EXPECT_NE(std::string::npos, svg.find(">a name of t\xE2\x80\xA6</text>"))
      << "11 characters and an ellipsis";
  EXPECT_NE(std::string::npos, svg.find(">q1</text>"));
  EXPECT_NE(std::string::npos, svg.find("items by their names, in scale order"));
  EXPECT_TRUE(ValidUtf8(svg));
}
