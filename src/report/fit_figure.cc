// The step response functions of the checks of fit as SVG text: one row per
// item, the groups by the subjects' rest scores left, by the objects' right.
#include "report/fit_figure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/figure.h"
#include "state/field.h"

namespace {

constexpr double kWidth = 800;
constexpr double kRowHeight = 190;
constexpr double kPlotHeight = 140;
// The left panel spans 70 to 370 and the right one 450 to 750, leaving room for axis labels before
// each and a margin within kWidth.
constexpr double kPanelLeft[2] = {70, 450};
constexpr double kPanelWidth = 300;
constexpr const char* kInk = "#222222";
constexpr const char* kGrid = "#e2e2e2";
constexpr const char* kViolation = "#d55e00";
// One colour per step, told apart by colour-blind readers; they repeat past six.
constexpr const char* kStepColours[] = {"#08519c", "#e69f00", "#009e73",
                                        "#cc79a7", "#56b4e9", "#6b4500"};

// A value that is not finite becomes 0.00, since "nan" or "inf" is no valid coordinate. The clamp
// bounds the length: the longest result, -1000000.00, has 11 characters and fits the buffer, where
// a huge double would print hundreds of digits.
std::string Num(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", std::isfinite(x) ? std::clamp(x, -1e6, 1e6) : 0.0);
  return text;
}

// The value goes in unescaped, so callers must pass text free of quotes, ampersands and angle
// brackets. The callers here pass numbers and fixed strings; free text goes through Text.
std::string Attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + value + "\"";
}

void Text(std::string& svg, double x, double y, double size, const char* anchor,
          std::string_view text) {
  svg += "<text" + Attr("x", Num(x)) + Attr("y", Num(y)) + Attr("font-size", Num(size)) +
         Attr("text-anchor", anchor) + ">" + XmlText(text) + "</text>\n";
}

void Line(std::string& svg, double x1, double y1, double x2, double y2, const std::string& attrs) {
  svg += "<line" + Attr("x1", Num(x1)) + Attr("y1", Num(y1)) + Attr("x2", Num(x2)) +
         Attr("y2", Num(y2)) + attrs + "/>\n";
}

// One panel: the frame, the probability axis, and each step's points joined
// over the groups, with their intervals and the violations ringed.
void Panel(std::string& svg, const MonotonicityItem& item, int32_t m, size_t scale, double left,
           double top, const char* level, const char* heading) {
  const double bottom = top + kPlotHeight;
  // SVG's y grows downwards, so p = 1 lies at top and p = 0.25 lies 35 units above bottom. The
  // clamp keeps interval ends beyond 0 or 1 inside the frame.
  const auto y = [&](double p) { return bottom - std::clamp(p, 0.0, 1.0) * kPlotHeight; };
  Text(svg, left, top - 6, 12, "start", heading);
  for (const double p : {0.0, 0.5, 1.0}) {
    Line(svg, left, y(p), left + kPanelWidth, y(p), Attr("stroke", kGrid));
    // Cuts "0.50" to "0.5".
    Text(svg, left - 6, y(p) + 4, 11, "end", Num(p).substr(0, 3));
  }
  svg += "<rect" + Attr("x", Num(left)) + Attr("y", Num(top)) + Attr("width", Num(kPanelWidth)) +
         Attr("height", Num(kPlotHeight)) + Attr("fill", "none") + Attr("stroke", kInk) + "/>\n";
  const size_t G = item.groups.size();
  // Leaves before x divides by G; the frame and axis already drawn stay, with a note in the
  // middle.
  if (G == 0) {
    Text(svg, left + kPanelWidth / 2, top + kPlotHeight / 2, 12, "middle", "no rest-score groups");
    return;
  }
  // Centres each group in its own equal slot: with G = 3 the points lie 50, 150 and 250 units from
  // the left edge.
  const auto x = [&](size_t g) {
    return left + kPanelWidth * (static_cast<double>(g) + 0.5) / static_cast<double>(G);
  };
  // The groups' rest scores under the axis (objects' to one decimal), as
  // many as fit without overlapping.
  std::vector<std::string> labels;
  size_t longest = 1;
  for (const FitGroup& grp : item.groups) {
    const auto shown = [&](double v) {
      return std::string(level) == "within" ? ShortestReal(v) : RealField(v, 0, 1);
    };
    labels.push_back(grp.low == grp.high ? shown(grp.low) : shown(grp.low) + "-" + shown(grp.high));
    longest = std::max(longest, labels.back().size());
  }
  // Allows about 6 units per character and 8 between labels. If the longest has 5 characters, 300
  // / 38 gives room for 7; with 10 groups, every = (10 + 7 - 1) / 7 = 2, so every second group is
  // labelled. Very long labels give room 0, which is raised to 1 to avoid dividing by zero.
  const auto room = static_cast<size_t>(kPanelWidth / (6.0 * static_cast<double>(longest) + 8));
  const size_t every = (G + std::max<size_t>(room, 1) - 1) / std::max<size_t>(room, 1);
  for (size_t g = 0; g < G; g += every) Text(svg, x(g), bottom + 14, 10, "middle", labels[g]);
  // Steps count from 1 and p from 0, so step a reads p[a - 1], and every group must hold at least
  // m values. Step 7 takes the colour of step 1 again.
  for (int32_t a = 1; a <= m; ++a) {
    const char* colour = kStepColours[static_cast<size_t>(a - 1) % 6];
    std::string points;
    for (size_t g = 0; g < G; ++g)
      points += Num(x(g)) + "," + Num(y(item.groups[g].p[static_cast<size_t>(a - 1)])) + " ";
    svg += "<polyline" + Attr("points", points) + Attr("fill", "none") + Attr("stroke", colour) +
           Attr("stroke-width", "1.5") + "/>\n";
    for (size_t g = 0; g < G; ++g) {
      const FitGroup& grp = item.groups[g];
      const double p = grp.p[static_cast<size_t>(a - 1)];
      // With p = 0.5 and n = 100, half is 1.96 * 0.05 = 0.098. The max keeps the root defined if p
      // strays slightly outside [0, 1], and an empty group gets an interval of no length.
      const double half = grp.n > 0 ? 1.96 * std::sqrt(std::max(0.0, p * (1 - p)) / grp.n) : 0;
      Line(svg, x(g), y(p - half), x(g), y(p + half), Attr("stroke", colour));
      svg += "<circle class=\"srf-point\"" + Attr("cx", Num(x(g))) + Attr("cy", Num(y(p))) +
             Attr("r", "3") + Attr("fill", colour) + Attr("data-scale", std::to_string(scale)) +
             Attr("data-item", std::to_string(item.item)) + Attr("data-level", level) +
             Attr("data-step", std::to_string(a)) + Attr("data-group", std::to_string(g + 1)) +
             Attr("data-p", ShortestReal(p)) + "/>\n";
    }
  }
  // Drawn last so that the rings lie over lines and points; their radius exceeds the point's 3,
  // which stays visible inside. Here g and h are indices from 0, written from 1 in data-groups,
  // while step already counts from 1.
  for (const MonotonicityViolation& v : item.violations) {
    const double p = item.groups[v.h].p[static_cast<size_t>(v.step - 1)];
    svg += "<circle class=\"violation\"" + Attr("cx", Num(x(v.h))) + Attr("cy", Num(y(p))) +
           Attr("r", v.significant ? "7" : "5.5") + Attr("fill", "none") +
           Attr("stroke", kViolation) + Attr("stroke-width", v.significant ? "2.5" : "1.2") +
           Attr("data-scale", std::to_string(scale)) +
           Attr("data-item", std::to_string(item.item)) + Attr("data-level", level) +
           Attr("data-step", std::to_string(v.step)) +
           Attr("data-groups", std::to_string(v.g + 1) + " " + std::to_string(v.h + 1)) + "/>\n";
  }
}

}  // namespace

std::string FitFigureSvg(const FitFigureData& data) {
  // The body is built first because the svg element needs the full height, known only once every
  // row is placed.
  std::string body;
  Text(body, 20, 30, 18, "start", data.title);
  std::string legend =
      "P(X >= a) per rest-score group, with 95% intervals; rings: violations "
      "(thick: significant). Steps a = 1, 2, ...:";
  Text(body, 20, 52, 12, "start", legend);
  // Stops at 20 squares, the last ending at 20 + 14 * 19 + 10 = 296; later steps are still drawn
  // in the panels.
  for (int32_t a = 1; a <= data.m && a <= 20; ++a) {
    const double lx = 20 + 14 * (a - 1);
    body += "<rect" + Attr("x", Num(lx)) + Attr("y", "60") + Attr("width", "10") +
            Attr("height", "10") + Attr("fill", kStepColours[static_cast<size_t>(a - 1) % 6]) +
            "/>\n";
  }
  double top = 100;
  for (size_t s = 0; s < data.scales.size(); ++s) {
    const FitFigureData::Scale& scale = data.scales[s];
    if (!scale.heading.empty()) {
      Text(body, 20, top + 6, 16, "start", scale.heading);
      top += 30;
    }
    for (const FitFigureData::Item& item : scale.items) {
      Text(body, 20, top + 4, 14, "start", item.label);
      // Both pointers must be set, as they are dereferenced unchecked. The plot runs from top + 30
      // to top + 170 with its labels at top + 184, clear of the next row at top + 210.
      Panel(body, *item.within, data.m, s, kPanelLeft[0], top + 30, "within",
            "within subjects (rest score)");
      Panel(body, *item.between, data.m, s, kPanelLeft[1], top + 30, "between",
            "between subjects (objects' rest score)");
      top += kRowHeight + 20;
    }
  }
  const std::string height = Num(std::ceil(top));
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"" + Attr("width", Num(kWidth)) +
         Attr("height", height) + Attr("viewBox", "0 0 " + Num(kWidth) + " " + height) +
         Attr("font-family", "sans-serif") + Attr("fill", kInk) + ">\n";
  svg += "<title>" + XmlText(data.title) + "</title>\n";
  // Painted before the body, since later elements cover earlier ones.
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  return svg + body + "</svg>\n";
}

// The result points into run's monotonicity results instead of copying them, so run must outlive
// it and stay unchanged while the figure is made.
FitFigureData FitFigureOfRun(const AnalysisState& st, const FitRun& run, std::string_view title) {
  FitFigureData data;
  data.title = title;
  data.m = run.m;
  for (size_t s = 0; s < run.scales.size(); ++s) {
    const ScaleFit& scale = run.scales[s];
    FitFigureData::Scale shown;
    // A heading is needed only to tell several scales apart. Index 0 is the scale of every used
    // item, so the selection's own scales count from 1 without adjustment.
    if (run.scales.size() > 1) {
      shown.heading =
          s == 0 ? "Scale of every used item" : "Scale " + std::to_string(s) + " of the selection";
    }
    for (size_t t = 0; t < scale.items.size(); ++t) {
      // The results are parallel to scale.items and indexed by the place t, whereas k is the
      // item's number, used for its name.
      const auto k = static_cast<size_t>(scale.items[t]);
      const std::string label =
          ReadsTable(st) ? st.setUp.columnNames[static_cast<size_t>(st.setUp.itemColumn[k])]
                         : "Item " + std::to_string(k);
      shown.items.push_back({label, &scale.monotonicityWithin[t], &scale.monotonicityBetween[t]});
    }
    data.scales.push_back(std::move(shown));
  }
  return data;
}
