// The figure of an analysis as SVG text. Two panels, one above the other: the
// objects' scores as a caterpillar plot, then the items' coefficients. The
// file holds only elements and presentation attributes (no scripts, styles,
// fonts or links), so browsers, converters and word processors show it alike.
#include "report/figure.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "report/report_errors.h"
#include "state/field.h"
#include "state/utf8.h"

namespace {

// Layout in SVG units. At 16 cm wide one unit is about 0.57 pt, so the
// smallest text (the object codes) stays near 7 pt and tick labels at 8 pt.
constexpr double kWidth = 800;
constexpr double kLeft = 80;    // the plots' left edge: room for tick labels and the axis title
constexpr double kRight = 740;  // their right edge: room for the reference lines' labels
constexpr double kObjectsHeight = 300;
constexpr double kItemsHeight = 280;
constexpr double kTitleSize = 18;
constexpr double kHeadSize = 16;
constexpr double kLabelSize = 15;  // axis titles and legends
constexpr double kTickSize = 14;
constexpr double kCodeSize = 12;
constexpr double kCharWidth = 0.56;  // average advance of a sans-serif character, in ems
constexpr double kZ = 1.96;          // half-width of an object's interval, in standard errors
constexpr double kFar = 1e12;        // values beyond +/- kFar are drawn at the edge

// Colours that colour-blind readers tell apart and that print as distinct
// greys: dark blue against orange and vermilion, with different shapes.
constexpr const char* kInk = "#222222";
constexpr const char* kGrid = "#e2e2e2";
constexpr const char* kReference = "#555555";
constexpr const char* kBand = "#9ecae1";     // the objects' intervals, light blue
constexpr const char* kPoint = "#08306b";    // the objects' scores, darkest blue
constexpr const char* kMean = "#d55e00";     // the mean raw score, vermilion
constexpr const char* kWithin = "#08519c";   // within-subject coefficients: dark blue circles
constexpr const char* kBetween = "#e69f00";  // between-subject coefficients: orange triangles
constexpr const char* kBetweenEdge = "#6b4500";

bool Finite(double x) { return std::isfinite(x); }

// An object's code as the figure shows it.
std::string CodeText(const FigureData::Object& o) {
  return o.text.empty() ? std::to_string(o.code) : o.text;
}

// A coordinate to two decimals, without trailing zeros.
std::string Coord(double x) {
  if (!Finite(x)) x = 0;
  x = std::clamp(x, -1e6, 1e6);
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, 2);
  std::string s(text, result.ptr);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// A value in text, with `decimals` decimals (a huge one in exponent form);
// never "-0.00".
std::string Fixed(double x, int decimals) {
  char text[64];
  if (std::fabs(x) >= 1e9) {
    std::snprintf(text, sizeof text, "%.6g", x);
    return text;
  }
  std::snprintf(text, sizeof text, "%.*f", decimals, x);
  std::string s = text;
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

std::string CharRef(unsigned code) {
  char text[16];
  std::snprintf(text, sizeof text, "&#x%X;", code);
  return text;
}

// The entity of a markup character, or null for any other byte.
const char* Entity(unsigned char c) {
  switch (c) {
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '&':
      return "&amp;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return nullptr;
  }
}

// U+FFFE or U+FFFF, which XML cannot hold, as the UTF-8 sequence at s[i].
bool NonCharacter(std::string_view s, size_t i) {
  return s.substr(i, 2) == "\xEF\xBF" && i + 2 < s.size() &&
         static_cast<unsigned char>(s[i + 2]) >= 0xBE;
}

}  // namespace

std::string XmlText(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const size_t n = Utf8Length(bytes, i);
    if (n == 0) {
      out += CharRef(c);
    } else if (n == 1 && Entity(c)) {
      out += Entity(c);
    } else if (c < 0x20) {
      out += CharRef(0x2400u + c);
    } else if (c == 0x7F) {
      out += CharRef(0x2421u);
    } else if (n == 3 && NonCharacter(bytes, i)) {
      out += CharRef(0xFFFDu);
    } else {
      out.append(bytes.substr(i, n));
    }
    i += std::max<size_t>(n, 1);
  }
  return out;
}

namespace {

// ` name="value"`, the value a number in its shortest form.
std::string NumberAttr(const char* name, double x) {
  return std::string(" ") + name + "=\"" + ShortestReal(x) + "\"";
}

std::string Attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + value + "\"";
}

// The estimated width of a text in a sans-serif font of `size`.
double TextWidth(std::string_view text, double size) {
  size_t chars = 0;
  for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return static_cast<double>(chars) * size * kCharWidth;
}

// The smallest and largest of the finite values added, each within +/- kFar.
struct Range {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  void Add(double x) {
    if (!Finite(x)) return;
    x = std::clamp(x, -kFar, kFar);
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
};

// A value axis: a range rounded out to ticks at multiples of a step of 1, 2,
// 2.5 or 5 times a power of ten, about five of them.
struct Axis {
  double lo = 0, hi = 1;
  double step = 0.2;
  int decimals = 1;  // of the tick labels
};

// The smallest round step at least `raw`: 1, 2, 2.5 or 5 times a power of
// ten (2.5 left out when `quarters` is false), or the next power.
double RoundStep(double raw, bool quarters) {
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double slack = 1 + 1e-9;  // rounding in the division must not pick the next step
  for (const double m : {1.0, 2.0, 2.5, 5.0}) {
    if ((quarters || m != 2.5) && raw / power <= m * slack) return m * power;
  }
  return 10 * power;
}

// The decimals that show every multiple of `step` exactly.
int DecimalsOf(double step) {
  int decimals = 0;
  for (double scaled = step; decimals < 15; scaled *= 10, ++decimals) {
    if (std::fabs(scaled - std::round(scaled)) <= 1e-6 * scaled) break;
  }
  return decimals;
}

Axis NiceAxis(Range r) {
  if (!(r.lo <= r.hi)) r = {0, 1};  // nothing to show
  const double size = std::max({1.0, std::fabs(r.lo), std::fabs(r.hi)});
  if (r.hi - r.lo < 1e-9 * size) {  // one value: a small range around it
    const double pad = 0.05 * size;
    r = {r.lo - pad, r.hi + pad};
  }
  Axis axis;
  axis.step = RoundStep((r.hi - r.lo) / 5, true);
  axis.lo = std::floor(r.lo / axis.step + 1e-9) * axis.step;
  axis.hi = std::ceil(r.hi / axis.step - 1e-9) * axis.step;
  axis.decimals = DecimalsOf(axis.step);
  return axis;
}

// A plot's frame and its value axis, upwards. The axis's ends lie a few
// units inside the frame, so that no mark sits on its edge.
struct Plot {
  static constexpr double kInset = 10;
  double left = kLeft, right = kRight, top = 0, bottom = 0;
  Axis y;
  double Y(double v) const {
    const double t = (std::clamp(v, -kFar, kFar) - y.lo) / (y.hi - y.lo);
    return bottom - kInset - std::clamp(t, 0.0, 1.0) * (bottom - top - 2 * kInset);
  }
};

// The start tag of a group of the class `cls` with presentation attributes.
std::string Group(const char* cls, const std::string& attrs) {
  return "<g" + Attr("class", cls) + attrs + ">\n";
}

// The attributes of text of one size and alignment.
std::string Font(double size, const char* anchor = "start") {
  return Attr("font-size", Coord(size)) +
         (std::string_view(anchor) == "start" ? "" : Attr("text-anchor", anchor));
}

void Text(std::string& svg, double x, double y, const std::string& attrs,
          std::string_view content) {
  svg += "<text x=\"" + Coord(x) + "\" y=\"" + Coord(y) + "\"" + attrs + ">";
  svg += XmlText(content);
  svg += "</text>\n";
}

void Line(std::string& svg, double x1, double y1, double x2, double y2, const std::string& attrs) {
  svg += "<line x1=\"" + Coord(x1) + "\" y1=\"" + Coord(y1) + "\" x2=\"" + Coord(x2) + "\" y2=\"" +
         Coord(y2) + "\"" + attrs + "/>\n";
}

std::string Circle(double x, double y, double r) {
  return "<circle cx=\"" + Coord(x) + "\" cy=\"" + Coord(y) + "\" r=\"" + Coord(r) + "\"";
}

// An upward triangle of about the size of a circle of radius r around (x, y).
std::string Triangle(double x, double y, double r) {
  const double h = 1.3 * r;
  return "<path d=\"M" + Coord(x) + " " + Coord(y - h) + "L" + Coord(x + 1.15 * h) + " " +
         Coord(y + 0.7 * h) + "H" + Coord(x - 1.15 * h) + "Z\"";
}

// A vertical interval from y1 to y2 at x, with caps of half-width `cap`.
std::string Whisker(double x, double y1, double y2, double cap, const std::string& attrs = "") {
  std::string d = "M" + Coord(x) + " " + Coord(y1) + "V" + Coord(y2);
  if (cap > 0) {
    d += "M" + Coord(x - cap) + " " + Coord(y1) + "H" + Coord(x + cap);
    d += "M" + Coord(x - cap) + " " + Coord(y2) + "H" + Coord(x + cap);
  }
  return "<path fill=\"none\"" + attrs + " d=\"" + d + "\"/>";
}

// Tick lines across the plot with their labels, and the axis title turned
// upright beside the labels.
void ValueAxis(std::string& svg, const Plot& p, std::string_view title) {
  const auto first = std::llround(p.y.lo / p.y.step);
  const auto last = std::llround(p.y.hi / p.y.step);
  svg += Group("ticks", Font(kTickSize, "end") + Attr("fill", kInk));
  double widest = 0;
  for (auto k = first; k <= last && k - first <= 100; ++k) {
    const double v = static_cast<double>(k) * p.y.step;
    const double y = p.Y(v);
    const std::string label = Fixed(v, p.y.decimals);
    Line(svg, p.left, y, p.right, y, Attr("stroke", kGrid));
    Text(svg, p.left - 6, y + 0.35 * kTickSize, "", label);
    widest = std::max(widest, TextWidth(label, kTickSize));
  }
  svg += "</g>\n";
  const double x = std::max(kLabelSize, p.left - 14 - widest);
  const double y = (p.top + p.bottom) / 2;
  Text(svg, x, y,
       Font(kLabelSize, "middle") +
           Attr("transform", "rotate(-90 " + Coord(x) + " " + Coord(y) + ")"),
       title);
}

void Frame(std::string& svg, const Plot& p) {
  svg += "<path fill=\"none\" stroke=\"" + std::string(kInk) + "\" d=\"M" + Coord(p.left) + " " +
         Coord(p.top) + "V" + Coord(p.bottom) + "H" + Coord(p.right) + "\"/>\n";
}

// A row of legend entries from x, each a glyph drawn around (x + 12, y)
// and its text; a row that would pass the right edge continues below.
struct Legend {
  std::string& svg;
  double x, y;
  void Entry(const std::string& glyph, std::string_view text) {
    const double width = 30 + TextWidth(text, kLabelSize);
    if (x + width > kRight + 40 && x > kLeft) {
      x = kLeft;
      y += kLabelSize + 8;
    }
    svg += "<g transform=\"translate(" + Coord(x + 12) + " " + Coord(y) + ")\">" + glyph + "</g>\n";
    Text(svg, x + 28, y + 0.35 * kLabelSize, Font(kLabelSize), text);
    x += width + 16;
  }
};

struct ObjectMark {
  const FigureData::Object* object;
  bool hasInterval;
  double lower, upper;
};

// The objects sorted by score, ties in file order; objects without a finite
// score come last.
std::vector<ObjectMark> SortedObjects(const std::vector<FigureData::Object>& objects) {
  std::vector<ObjectMark> marks;
  marks.reserve(objects.size());
  for (const auto& o : objects) {
    const bool interval = Finite(o.score) && Finite(o.se) && o.se >= 0;
    marks.push_back({&o, interval, o.score - kZ * o.se, o.score + kZ * o.se});
  }
  std::stable_sort(marks.begin(), marks.end(), [](const ObjectMark& a, const ObjectMark& b) {
    const bool fa = Finite(a.object->score);
    const bool fb = Finite(b.object->score);
    return fa && fb ? a.object->score < b.object->score : fa && !fb;
  });
  return marks;
}

// How the objects are named under the plot: by their codes, level or turned
// upright, when every code fits beside the next; otherwise by ranks.
enum class ObjectNames { kLevelCodes, kUprightCodes, kRanks };

ObjectNames NamesThatFit(const std::vector<ObjectMark>& marks, double dx) {
  double widest = 0;
  for (const ObjectMark& m : marks) {
    widest = std::max(widest, TextWidth(CodeText(*m.object), kTickSize));
  }
  if (widest + 6 <= dx) return ObjectNames::kLevelCodes;
  if (kCodeSize + 3 <= dx) return ObjectNames::kUprightCodes;
  return ObjectNames::kRanks;
}

// The x of the object of rank r (from 0) among n.
double ObjectX(const Plot& p, size_t r, size_t n) {
  return p.left + (static_cast<double>(r) + 0.5) * (p.right - p.left) / static_cast<double>(n);
}

// The names under the objects; returns the depth they take below the plot.
double ObjectLabels(std::string& svg, const Plot& p, const std::vector<ObjectMark>& marks,
                    ObjectNames names) {
  const size_t n = marks.size();
  if (names == ObjectNames::kLevelCodes) {
    svg += Group("codes", Font(kTickSize, "middle") + Attr("fill", kInk));
    for (size_t r = 0; r < n; ++r) {
      Text(svg, ObjectX(p, r, n), p.bottom + 6 + kTickSize, "", CodeText(*marks[r].object));
    }
    svg += "</g>\n";
    return 6 + kTickSize;
  }
  if (names == ObjectNames::kUprightCodes) {
    double depth = 0;
    svg += Group("codes", Font(kCodeSize, "end") + Attr("fill", kInk));
    for (size_t r = 0; r < n; ++r) {
      const std::string code = CodeText(*marks[r].object);
      const double x = ObjectX(p, r, n) + 0.35 * kCodeSize;
      const double y = p.bottom + 6;
      Text(svg, x, y, Attr("transform", "rotate(-90 " + Coord(x) + " " + Coord(y) + ")"), code);
      depth = std::max(depth, 6 + TextWidth(code, kCodeSize));
    }
    svg += "</g>\n";
    return depth;
  }
  // Rank 1, then every multiple of a round step.
  const double raw = std::max(2.0, static_cast<double>(n) / 5);
  const auto step = static_cast<size_t>(std::llround(RoundStep(raw, false)));
  svg += Group("ranks", Font(kTickSize, "middle") + Attr("fill", kInk));
  for (size_t rank = 1; rank <= n; rank = rank == 1 ? step : rank + step) {
    const double x = ObjectX(p, rank - 1, n);
    Line(svg, x, p.bottom, x, p.bottom + 5, Attr("stroke", kInk));
    Text(svg, x, p.bottom + 7 + kTickSize, "", std::to_string(rank));
  }
  svg += "</g>\n";
  return 8 + kTickSize;
}

// A panel's heading from `top`; returns the legend that follows it.
Legend Heading(std::string& svg, double top, const std::string& text) {
  Text(svg, kLeft, top + kHeadSize, Font(kHeadSize) + Attr("font-weight", "bold"), text);
  return Legend{svg, kLeft, top + kHeadSize + 22};
}

// The plot below a legend, its axis around the values in `range`.
Plot PlotBelow(const Legend& legend, double height, const Range& range) {
  Plot p;
  p.top = legend.y + 20;
  p.bottom = p.top + height;
  p.y = NiceAxis(range);
  return p;
}

std::string MeanLineAttrs() {
  return Attr("stroke", kMean) + Attr("stroke-width", "2") + Attr("stroke-dasharray", "6 3");
}

void ObjectsLegend(Legend& legend, double meanRawScore) {
  legend.Entry(Whisker(0, -9, 9, 0, Attr("stroke", kBand) + Attr("stroke-width", "4")) +
                   Circle(0, 0, 3.5) + Attr("fill", kPoint) + "/>",
               "e.B. score \xC2\xB1 1.96 s.e.");  // the plus-minus sign in UTF-8
  if (Finite(meanRawScore)) {
    legend.Entry("<line x1=\"-12\" y1=\"0\" x2=\"12\" y2=\"0\"" + MeanLineAttrs() + "/>",
                 "mean raw score " + Fixed(meanRawScore, 3));
  }
}

Range ObjectsRange(const std::vector<ObjectMark>& marks, double meanRawScore) {
  Range range;
  range.Add(meanRawScore);
  for (const ObjectMark& m : marks) {
    range.Add(m.object->score);
    if (m.hasInterval) {
      range.Add(m.lower);
      range.Add(m.upper);
    }
  }
  return range;
}

// The objects' intervals, thin enough that thousands stay apart or form a band.
void ObjectIntervals(std::string& svg, const Plot& p, const std::vector<ObjectMark>& marks) {
  const size_t n = marks.size();
  const double dx = (p.right - p.left) / static_cast<double>(n);
  svg += Group("intervals", Attr("fill", "none") + Attr("stroke", kBand) +
                                Attr("stroke-width", Coord(std::clamp(0.6 * dx, 0.25, 2.5))));
  for (size_t r = 0; r < n; ++r) {
    const ObjectMark& m = marks[r];
    if (!m.hasInterval || m.object->se == 0) continue;
    const double x = ObjectX(p, r, n);
    svg += "<path class=\"object-interval\" d=\"M" + Coord(x) + " " + Coord(p.Y(m.lower)) + "V" +
           Coord(p.Y(m.upper)) + "\"/>\n";
  }
  svg += "</g>\n";
}

// The objects' scores: one dot each, with its values and a title.
void ObjectPoints(std::string& svg, const Plot& p, const std::vector<ObjectMark>& marks) {
  const size_t n = marks.size();
  const double dx = (p.right - p.left) / static_cast<double>(n);
  const double radius = std::clamp(0.35 * dx, 0.7, 4.0);
  svg += Group("scores", Attr("fill", kPoint));
  for (size_t r = 0; r < n; ++r) {
    const ObjectMark& m = marks[r];
    const FigureData::Object& o = *m.object;
    const std::string code = CodeText(o);
    if (!Finite(o.score)) {
      svg += "<circle class=\"object\" r=\"0\"" + Attr("data-code", XmlText(code)) + "><title>" +
             XmlText("object " + code + ": no score") + "</title></circle>\n";
      continue;
    }
    svg += Circle(ObjectX(p, r, n), p.Y(o.score), radius) + Attr("class", "object") +
           Attr("data-code", XmlText(code)) + NumberAttr("data-score", o.score);
    std::string title = "object " + code + ": " + Fixed(o.score, 3);
    if (m.hasInterval) {
      svg += NumberAttr("data-se", o.se) + NumberAttr("data-lower", m.lower) +
             NumberAttr("data-upper", m.upper);
      title += " (" + Fixed(m.lower, 3) + " to " + Fixed(m.upper, 3) + ")";
    }
    svg += "><title>" + XmlText(title) + "</title></circle>\n";
  }
  svg += "</g>\n";
}

// A group of objects of consecutive ranks, as the figure of many objects
// shows them: the median of their scores and of their intervals' ends.
struct ObjectGroup {
  size_t first, last;  // ranks, from 0
  double lowest, median, highest;
  bool hasInterval;
  double lower, upper;
};

double Median(std::vector<double>& values) {
  const size_t half = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half),
                   values.end());
  const double upper = values[half];
  if (values.size() % 2 == 1) return upper;
  return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half)) +
          upper) /
         2;
}

// The groups of the objects with a score: kObjectGroups of them, the sizes
// differing by one at most.
std::vector<ObjectGroup> GroupsOf(const std::vector<ObjectMark>& marks, size_t scored) {
  std::vector<ObjectGroup> groups;
  const size_t count = std::min(kObjectGroups, scored);
  std::vector<double> scores, lowers, uppers;
  for (size_t g = 0; g < count; ++g) {
    const size_t first = g * scored / count;
    const size_t end = (g + 1) * scored / count;
    scores.clear();
    lowers.clear();
    uppers.clear();
    for (size_t r = first; r < end; ++r) {
      scores.push_back(marks[r].object->score);
      if (marks[r].hasInterval) {
        lowers.push_back(marks[r].lower);
        uppers.push_back(marks[r].upper);
      }
    }
    const bool interval = !lowers.empty();
    const double lower = interval ? Median(lowers) : 0;
    const double upper = interval ? Median(uppers) : 0;
    groups.push_back({first, end - 1, marks[first].object->score, Median(scores),
                      marks[end - 1].object->score, interval, lower, upper});
  }
  return groups;
}

// The figure of many objects: each group's median score as a dot, the
// medians of its intervals' ends as a bar, both with their values.
void GroupMarks(std::string& svg, const Plot& p, const std::vector<ObjectGroup>& groups, size_t n) {
  const double dx = (p.right - p.left) / static_cast<double>(groups.size());
  svg += Group("intervals", Attr("fill", "none") + Attr("stroke", kBand) +
                                Attr("stroke-width", Coord(std::clamp(0.6 * dx, 0.25, 2.5))));
  const auto x = [&p, n](const ObjectGroup& g) {
    return p.left + static_cast<double>(g.first + g.last + 1) / 2 * (p.right - p.left) /
                        static_cast<double>(n);
  };
  for (const ObjectGroup& g : groups) {
    if (!g.hasInterval) continue;
    svg += "<path class=\"object-group-interval\" d=\"M" + Coord(x(g)) + " " + Coord(p.Y(g.lower)) +
           "V" + Coord(p.Y(g.upper)) + "\"/>\n";
  }
  svg += "</g>\n";
  svg += Group("scores", Attr("fill", kPoint));
  for (const ObjectGroup& g : groups) {
    const std::string ranks = std::to_string(g.first + 1) + " to " + std::to_string(g.last + 1);
    svg += Circle(x(g), p.Y(g.median), std::clamp(0.35 * dx, 0.7, 4.0)) +
           Attr("class", "object-group") + Attr("data-first-rank", std::to_string(g.first + 1)) +
           Attr("data-last-rank", std::to_string(g.last + 1)) +
           Attr("data-objects", std::to_string(g.last - g.first + 1)) +
           NumberAttr("data-lowest", g.lowest) + NumberAttr("data-median", g.median) +
           NumberAttr("data-highest", g.highest);
    std::string title = "objects of ranks " + ranks + ": e.B. scores " + Fixed(g.lowest, 3) +
                        " to " + Fixed(g.highest, 3) + ", median " + Fixed(g.median, 3);
    if (g.hasInterval) {
      svg += NumberAttr("data-lower", g.lower) + NumberAttr("data-upper", g.upper);
      title += " (median interval " + Fixed(g.lower, 3) + " to " + Fixed(g.upper, 3) + ")";
    }
    svg += "><title>" + XmlText(title) + "</title></circle>\n";
  }
  svg += "</g>\n";
}

// The caterpillar plot of many objects, in groups of consecutive ranks.
double GroupedObjectsPanel(std::string& svg, const FigureData& data, double top,
                           const std::vector<ObjectMark>& marks) {
  const size_t n = marks.size();
  size_t scored = 0;
  while (scored < n && Finite(marks[scored].object->score)) ++scored;
  const std::vector<ObjectGroup> groups = GroupsOf(marks, scored);
  svg += Group("panel-objects", "");
  std::string heading =
      "Objects: empirical Bayes scores, lowest to highest (" + std::to_string(n) + " objects";
  if (scored < n) heading += ", " + std::to_string(n - scored) + " without a score";
  Legend legend = Heading(svg, top, heading + ")");
  legend.Entry(Whisker(0, -9, 9, 0, Attr("stroke", kBand) + Attr("stroke-width", "4")) +
                   Circle(0, 0, 3.5) + Attr("fill", kPoint) + "/>",
               "median e.B. score of each of " + std::to_string(groups.size()) +
                   " groups by rank, median \xC2\xB1 1.96 s.e.");
  if (Finite(data.meanRawScore)) {
    legend.Entry("<line x1=\"-12\" y1=\"0\" x2=\"12\" y2=\"0\"" + MeanLineAttrs() + "/>",
                 "mean raw score " + Fixed(data.meanRawScore, 3));
  }
  Range range;
  range.Add(data.meanRawScore);
  for (const ObjectGroup& g : groups) {
    range.Add(g.median);
    if (g.hasInterval) {
      range.Add(g.lower);
      range.Add(g.upper);
    }
  }
  const Plot p = PlotBelow(legend, kObjectsHeight, range);
  ValueAxis(svg, p, "e.B. score");
  GroupMarks(svg, p, groups, n);
  if (Finite(data.meanRawScore)) {
    const double y = p.Y(data.meanRawScore);
    Line(svg, p.left, y, p.right, y,
         Attr("class", "mean-raw-score") + NumberAttr("data-value", data.meanRawScore) +
             MeanLineAttrs());
  }
  const double depth = ObjectLabels(svg, p, marks, ObjectNames::kRanks);
  Frame(svg, p);
  const double axisY = p.bottom + depth + 8 + kLabelSize;
  Text(svg, (p.left + p.right) / 2, axisY, Font(kLabelSize, "middle"),
       "objects ranked by e.B. score");
  svg += "</g>\n";
  return axisY;
}

// The caterpillar plot of the objects from `top` down; returns its lower edge.
double ObjectsPanel(std::string& svg, const FigureData& data, double top) {
  const std::vector<ObjectMark> marks = SortedObjects(data.objects);
  const size_t n = marks.size();
  if (n > kObjectMarksAtMost) return GroupedObjectsPanel(svg, data, top, marks);
  svg += Group("panel-objects", "");
  Legend legend = Heading(svg, top,
                          "Objects: empirical Bayes scores, lowest to highest (" +
                              std::to_string(n) + (n == 1 ? " object)" : " objects)"));
  ObjectsLegend(legend, data.meanRawScore);
  const Plot p = PlotBelow(legend, kObjectsHeight, ObjectsRange(marks, data.meanRawScore));
  ValueAxis(svg, p, "e.B. score");
  double depth = 0;
  ObjectNames names = ObjectNames::kRanks;
  if (n > 0) {
    ObjectIntervals(svg, p, marks);
    if (Finite(data.meanRawScore)) {
      const double y = p.Y(data.meanRawScore);
      Line(svg, p.left, y, p.right, y,
           Attr("class", "mean-raw-score") + NumberAttr("data-value", data.meanRawScore) +
               MeanLineAttrs());
    }
    ObjectPoints(svg, p, marks);
    names = NamesThatFit(marks, (p.right - p.left) / static_cast<double>(n));
    depth = ObjectLabels(svg, p, marks, names);
  }
  Frame(svg, p);
  const double axisY = p.bottom + depth + 8 + kLabelSize;
  Text(svg, (p.left + p.right) / 2, axisY, Font(kLabelSize, "middle"),
       names == ObjectNames::kRanks ? "objects ranked by e.B. score"
                                    : "objects by their codes, ordered by e.B. score");
  svg += "</g>\n";
  return axisY;
}

// One coefficient's mark, a dark blue circle (within-subject) or an orange
// triangle (between-subject), with its interval when it has one, its values
// and a title.
struct CoefficientMark {
  const char* cls;
  int32_t item;  // 0 for the whole scale
  std::string name;
  const FigureInterval& c;
  bool between;
};

void DrawMark(std::string& svg, const Plot& p, const CoefficientMark& m, double x, double r) {
  const FigureInterval& c = m.c;
  const char* colour = m.between ? kBetween : kWithin;
  const bool interval = c.hasInterval && Finite(c.lower) && Finite(c.upper);
  svg += "<g" + Attr("class", m.cls);
  if (m.item > 0) svg += Attr("data-item", std::to_string(m.item));
  std::string title = m.name;
  if (!Finite(c.value)) {
    title += ": no value";
  } else if (interval) {
    svg += NumberAttr("data-value", c.value) + NumberAttr("data-lower", c.lower) +
           NumberAttr("data-upper", c.upper);
    title += ": " + Fixed(c.value, 3) + " (" + Fixed(c.lower, 3) + " to " + Fixed(c.upper, 3) + ")";
  } else {
    svg += NumberAttr("data-value", c.value);
    title += ": " + Fixed(c.value, 3) + " (no interval)";
  }
  svg += Attr("fill", colour) + Attr("stroke", colour) + Attr("stroke-width", "1.8") + ">";
  svg += "<title>" + XmlText(title) + "</title>";
  if (Finite(c.value)) {
    if (interval) svg += Whisker(x, p.Y(c.lower), p.Y(c.upper), std::min(4.0, r));
    if (m.between) {
      svg += Triangle(x, p.Y(c.value), r) + Attr("stroke", kBetweenEdge) +
             Attr("stroke-width", "1") + "/>";
    } else {
      svg += Circle(x, p.Y(c.value), r) + Attr("stroke", "#ffffff") + Attr("stroke-width", "0.8") +
             "/>";
    }
  }
  svg += "</g>\n";
}

void ItemsLegend(Legend& legend, const std::string& intervalLabel) {
  legend.Entry(Circle(0, 0, 5) + Attr("fill", kWithin) + "/>", "within-subject H");
  legend.Entry(Triangle(0, 0, 5) + Attr("fill", kBetween) + Attr("stroke", kBetweenEdge) + "/>",
               "between-subject H");
  if (!intervalLabel.empty()) {
    legend.Entry(Whisker(0, -8, 8, 4, Attr("stroke", kInk) + Attr("stroke-width", "1.8")),
                 intervalLabel);
  }
}

Range ItemsRange(const FigureData& data) {
  Range range;
  range.Add(0);
  range.Add(0.3);
  const auto add = [&range](const FigureInterval& c) {
    range.Add(c.value);
    if (c.hasInterval && Finite(c.lower) && Finite(c.upper)) {
      range.Add(c.lower);
      range.Add(c.upper);
    }
  };
  for (const FigureData::Item& item : data.items) {
    add(item.within);
    add(item.between);
  }
  add(data.withinScale);
  add(data.betweenScale);
  return range;
}

// The lines at 0 (solid) and 0.3 (dashed), labelled beside the frame; the
// labels move apart where the lines are close.
void ReferenceLines(std::string& svg, const Plot& p) {
  const std::string line =
      Attr("class", "reference") + Attr("stroke", kReference) + Attr("stroke-width", "1.2");
  Line(svg, p.left, p.Y(0), p.right, p.Y(0), line + Attr("data-value", "0"));
  Line(svg, p.left, p.Y(0.3), p.right, p.Y(0.3),
       line + Attr("data-value", "0.3") + Attr("stroke-dasharray", "5 3"));
  const std::string side = Font(kTickSize) + Attr("fill", kReference);
  const double apart = std::max(0.0, kTickSize - (p.Y(0) - p.Y(0.3))) / 2;
  Text(svg, p.right + 5, p.Y(0) + apart + 0.35 * kTickSize, side, "0");
  Text(svg, p.right + 5, p.Y(0.3) - apart + 0.35 * kTickSize, side, "0.3");
}

// The places of the items' marks: one slot per item, half a slot of space,
// then one slot for the whole scale; in each slot the within-subject mark
// left of the between-subject one.
struct Slots {
  double left, width;
  size_t items;
  double Centre(size_t s) const { return left + (static_cast<double>(s) + 0.5) * width; }
  double Scale() const { return left + (static_cast<double>(items) + 1) * width; }
  double Split() const { return left + (static_cast<double>(items) + 0.25) * width; }
  double Offset() const { return std::min(0.2 * width, 14.0); }
  double Radius() const { return std::clamp(0.13 * width, 3.0, 5.5); }
};

void ItemMarks(std::string& svg, const Plot& p, const FigureData& data, const Slots& at) {
  const double d = at.Offset();
  const double r = at.Radius();
  for (size_t s = 0; s < data.items.size(); ++s) {
    const FigureData::Item& item = data.items[s];
    const std::string name =
        "item " + std::to_string(item.number) + (item.name.empty() ? "" : " (" + item.name + ")");
    DrawMark(svg, p, {"item-within", item.number, name + ", within-subject H", item.within, false},
             at.Centre(s) - d, r);
    DrawMark(svg, p,
             {"item-between", item.number, name + ", between-subject H", item.between, true},
             at.Centre(s) + d, r);
  }
  DrawMark(svg, p, {"scale-within", 0, "whole scale, within-subject H", data.withinScale, false},
           at.Scale() - d, r);
  DrawMark(svg, p, {"scale-between", 0, "whole scale, between-subject H", data.betweenScale, true},
           at.Scale() + d, r);
}

// An item as the labels under the plot name it: by its number, or by its
// name, cut to kNameCharacters characters with an ellipsis when longer.
constexpr size_t kNameCharacters = 12;

std::string ItemLabel(const FigureData::Item& item) {
  if (item.name.empty()) return std::to_string(item.number);
  size_t characters = 0;
  for (size_t i = 0; i < item.name.size(); ++i) {
    if ((static_cast<unsigned char>(item.name[i]) & 0xC0) == 0x80) continue;
    if (++characters == kNameCharacters) {
      size_t end = i + 1;  // behind this character
      while (end < item.name.size() && (static_cast<unsigned char>(item.name[end]) & 0xC0) == 0x80)
        ++end;
      if (end < item.name.size()) return item.name.substr(0, i) + "\u2026";
    }
  }
  return item.name;
}

// The items' numbers or names and "scale" under the plot, names turned
// upright when they do not fit level, then the axis title; returns the
// title's baseline.
double ItemLabels(std::string& svg, const Plot& p, const FigureData& data, const Slots& at) {
  double widest = 0;
  bool named = false;
  for (const FigureData::Item& item : data.items) {
    widest = std::max(widest, TextWidth(ItemLabel(item), kTickSize));
    named = named || !item.name.empty();
  }
  const bool level = widest + 4 <= at.width;
  double depth = 6 + kTickSize;
  const double labelY = p.bottom + depth;
  svg += Group("item-numbers",
               Font(level ? kTickSize : kCodeSize, level ? "middle" : "end") + Attr("fill", kInk));
  for (size_t s = 0; s < data.items.size(); ++s) {
    const std::string label = ItemLabel(data.items[s]);
    if (level) {
      Text(svg, at.Centre(s), labelY, "", label);
      continue;
    }
    const double x = at.Centre(s) + 0.35 * kCodeSize;
    const double y = p.bottom + 6;
    Text(svg, x, y, Attr("transform", "rotate(-90 " + Coord(x) + " " + Coord(y) + ")"), label);
    depth = std::max(depth, 6 + TextWidth(label, kCodeSize));
  }
  if (!level)
    svg += "</g>\n" + Group("scale-label", Font(kTickSize, "middle") + Attr("fill", kInk));
  Text(svg, at.Scale(), labelY, "", "scale");
  svg += "</g>\n";
  const double axisY = p.bottom + depth + 10 + kLabelSize;
  const std::string title =
      named ? "items by their names, in scale order (hardest first)"
            : "items by their numbers in the report, in scale order (hardest first)";
  const double half = TextWidth(title, kLabelSize) / 2;
  const double middle = std::clamp((p.left + at.Split()) / 2, 10 + half, kWidth - 10 - half);
  Text(svg, middle, axisY, Font(kLabelSize, "middle"), title);
  return axisY;
}

// The items' coefficients from `top` down; returns the panel's lower edge.
double ItemsPanel(std::string& svg, const FigureData& data, double top) {
  svg += Group("panel-items", "");
  Legend legend =
      Heading(svg, top, "Items in scale order, and the whole scale: scalability coefficients H");
  ItemsLegend(legend, data.intervalLabel);
  const Plot p = PlotBelow(legend, kItemsHeight, ItemsRange(data));
  ValueAxis(svg, p, "H");
  const size_t k = data.items.size();
  const Slots at{p.left, (p.right - p.left) / (static_cast<double>(k) + 1.5), k};
  Line(svg, at.Split(), p.top, at.Split(), p.bottom,
       Attr("stroke", kGrid) + Attr("stroke-width", "2"));
  ReferenceLines(svg, p);
  ItemMarks(svg, p, data, at);
  Frame(svg, p);
  const double end = ItemLabels(svg, p, data, at);
  svg += "</g>\n";
  return end;
}

FigureInterval WithInterval(double value, const Estimate& e) {
  return {value, e.exists, e.lower, e.upper};
}

}  // namespace

std::string FigureSvg(const FigureData& data) {
  std::string body;
  const double titleY = 12 + kTitleSize;
  std::string fit;  // squeeze a title too long for the width
  if (TextWidth(data.title, kTitleSize) > kWidth - 2 * 20) {
    fit = Attr("textLength", Coord(kWidth - 2 * 20)) + Attr("lengthAdjust", "spacingAndGlyphs");
  }
  Text(body, 20, titleY, Font(kTitleSize) + Attr("font-weight", "bold") + fit, data.title);
  const double objectsEnd = ObjectsPanel(body, data, titleY + 18);
  const double itemsEnd = ItemsPanel(body, data, objectsEnd + 30);
  const std::string height = Coord(std::ceil(itemsEnd + 16));

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"" +
         Attr("width", Coord(kWidth)) + Attr("height", height) +
         Attr("viewBox", "0 0 " + Coord(kWidth) + " " + height) +
         Attr("font-family", "sans-serif") + Attr("fill", kInk) + ">\n";
  svg += "<title>" + XmlText(data.title) + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  return svg + body + "</svg>\n";
}

FigureData FigureOfResults(const Results& r, std::string_view title) {
  const AnalysisState& st = r.run;
  const StandardErrors& se = *r.errors;
  const ScaleCoefficients& h = r.coefficients;
  FigureData data;
  data.title = title;
  const auto n = static_cast<size_t>(st.nObjects);
  const bool named = !st.objectCode.empty() && n <= kObjectMarksAtMost;  // groups show no codes
  data.objects.reserve(n);
  for (size_t i = 1; i <= n; ++i) {
    const ObjectScore& s = r.scores[i];
    data.objects.push_back({st.objectId[i], s.eb, s.ebse, named ? st.objectCode[i] : ""});
  }
  data.meanRawScore = r.pooled.meanRawScore;
  for (size_t s = 1; s <= static_cast<size_t>(st.nItems); ++s) {
    const auto k = static_cast<size_t>(r.order.order[s]);
    data.items.push_back(
        {r.order.order[s], WithInterval(h.within.item[k], se.within.item[k]),
         WithInterval(h.between.item[k], se.between.item[k]),
         ReadsTable(st) ? st.setUp.columnNames[static_cast<size_t>(st.setUp.itemColumn[k])] : ""});
  }
  data.withinScale = WithInterval(h.within.scale, se.within.scale);
  data.betweenScale = WithInterval(h.between.scale, se.between.scale);
  data.intervalLabel = IntervalLabel(se.settings);
  return data;
}

FigureData FigureOfAnalysis(const AnalysisState& st, const PooledEstimates& pooled,
                            const ScaleOrder& order, const ScaleCoefficients& coefficients,
                            const StandardErrors& se, std::string_view title) {
  return FigureOfResults(
      ResultsOf(st, pooled, order, coefficients, {.scores = true, .errors = &se}), title);
}

std::string IntervalLabel(const ErrorSettings& settings) {
  return LevelPercent(settings.level) + " " + IntervalTypeName(settings.type) + " intervals";
}
