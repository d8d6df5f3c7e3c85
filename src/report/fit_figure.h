// The figure of the checks of fit as one self-contained SVG file: every
// item's step response functions over its rest-score groups, within
// subjects and between them side by side.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scaling/fit_run.h"
#include "state/state.h"

struct FitFigureData {
  std::string title;  // the data file's name, as given (bytes)
  int32_t m = 1;
  struct Item {
    std::string label;  // a table's name of the item, else "Item k"
    const MonotonicityItem* within = nullptr;
    const MonotonicityItem* between = nullptr;
  };
  struct Scale {
    std::string heading;      // empty where the figure shows one scale only
    std::vector<Item> items;  // by input number
  };
  // The scale of every used item, then each scale the selection found.
  std::vector<Scale> scales;
};

// The SVG text. Each group's P(X >= a) is a point (class "srf-point", its
// values in data- attributes, data-scale its scale's place from 0) with the interval p -/+ 1.96
// sqrt(p (1 - p) / n); the later group of every violation is ringed (class "violation").
std::string FitFigureSvg(const FitFigureData& data);

// The figure's data of a run's checks; `title` is the data file's name.
FitFigureData FitFigureOfRun(const AnalysisState& st, const FitRun& run, std::string_view title);
