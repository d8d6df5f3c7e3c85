// The figure of an analysis as one self-contained SVG file: the objects'
// empirical Bayes scores with their intervals, and the items' within- and
// between-subject coefficients with their confidence intervals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/results.h"
#include "scaling/standard_errors.h"
#include "state/state.h"

// A coefficient and, when its standard error exists, its interval.
struct FigureInterval {
  double value = 0;
  bool hasInterval = false;
  double lower = 0, upper = 0;
};

// Everything the figure shows, as plain values.
struct FigureData {
  std::string title;  // the data file's name, as given (bytes)
  struct Object {
    int32_t code = 0;
    double score = 0;  // empirical Bayes score
    double se = 0;     // its standard error
    std::string text;  // a table's code as text; empty: the integer code
  };
  std::vector<Object> objects;  // in file order; the figure sorts them by score
  double meanRawScore = 0;      // the reference line of the objects' panel
  struct Item {
    int32_t number = 0;  // the report's item number
    FigureInterval within, between;
    std::string name;  // a table's name of the item; empty: the item goes by its number
  };
  std::vector<Item> items;  // in scale order
  FigureInterval withinScale, betweenScale;
  std::string intervalLabel;  // the level and type of the intervals, e.g. "95% Wald intervals"
};

// The most objects the figure shows one by one, and the number of groups it
// shows beyond that.
inline constexpr size_t kObjectMarksAtMost = 5000;
inline constexpr size_t kObjectGroups = 500;

// The SVG text of the figure. Panel 1 shows every object's score with
// +/- 1.96 of its standard error, sorted from the lowest to the highest score
// (ties keep the file order), and the mean raw score as a line; beyond
// kObjectMarksAtMost objects it shows kObjectGroups groups of consecutive
// ranks instead (as equal in size as may be, objects without a score left
// out), each as the median of its scores and the medians of its intervals'
// ends (class "object-group", with its ranks, its number of objects and its
// lowest, median and highest score in data- attributes). Panel 2 the
// items in scale order and then the whole scale, with lines at 0 and 0.3.
// Every object mark (class "object") and every coefficient's mark (classes
// "item-within", "item-between", "scale-within", "scale-between") holds its
// values in data- attributes, in the shortest form that reads back the same
// double. Values that are not finite are left out: no mark's position,
// attribute or text ever shows nan or inf.
std::string FigureSvg(const FigureData& data);

// The figure's data of the results of an analysis that has run to its end:
// the view holds the estimated scores and the standard errors of its
// coefficients; `title` is the data file's name.
FigureData FigureOfResults(const Results& r, std::string_view title);
// The same from the state of such an analysis, its pooled estimates, its
// scale order, its coefficients and their standard errors.
FigureData FigureOfAnalysis(const AnalysisState& st, const PooledEstimates& pooled,
                            const ScaleOrder& order, const ScaleCoefficients& coefficients,
                            const StandardErrors& se, std::string_view title);

// Bytes as XML text or attribute value: markup characters as entities, bytes
// outside valid UTF-8 as the characters of their Latin-1 reading, control
// bytes (which XML 1.0 cannot hold at all) as their control pictures
// U+2400..U+2421, and the non-characters U+FFFE and U+FFFF as U+FFFD.
std::string XmlText(std::string_view bytes);

// The intervals' level and type in words, as in "95% Wald intervals".
std::string IntervalLabel(const ErrorSettings& settings);
