// The checks of the model's fit on one scale: monotonicity and invariant
// item ordering within subjects (from their scores) and between subjects
// (from the objects' mean scores), and the intraclass correlations.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// A real >= 0 as the quotient num / den of two integers, so that figures
// formed from counts can be compared with it exactly.
struct ExactReal {
  int64_t num = 0;
  int64_t den = 1;
  double value() const { return static_cast<double>(num) / static_cast<double>(den); }
};

// A decimal real >= 0 such as "0.03", "2" or ".5" (at most 12 decimals, at
// most 1e6); nullopt for anything else.
std::optional<ExactReal> ParseExactReal(std::string_view text);

struct FitSettings {
  std::optional<ExactReal> minvi;  // none: 0.03 for monotonicity, 0.03 m for the ordering
  int32_t minsize = 0;             // subjects of a rest-score group; 0: by the number of subjects
};

// What the checks of one scale read: the subjects' answers where the engine
// keeps them, and per object the counts the engine made of them.
struct FitInput {
  int32_t m = 1;               // steps per item; 1 for yes/no items
  std::vector<int32_t> items;  // the scale's items by input number, ascending
  // Every kept subject's scores 0..m on the items 1..width, subject after
  // subject, those of one object next to each other: subject s's score on
  // item k at [s * width + k - 1].
  std::span<const uint8_t> answers;
  size_t width = 0;
  // Or, where the engine keeps them item by item, object by object: object
  // s's subjects' bytes on item k at objectRows[s] + (k - 1) * n_s, each
  // score the byte less `rowZero`; then `answers` is not read.
  std::vector<const uint8_t*> objectRows;
  uint8_t rowZero = 0;
  std::vector<int32_t> objectSubjects;  // each object's subjects, in the order of `answers`
  // Per object its subjects at or above each step a of the scale's items:
  // [(s * J + t) * m + a - 1] for items[t], J the scale's items; and the sum
  // over its subjects of their squared total scores on the scale.
  std::vector<int32_t> objectPassing;
  // Where not null, the same counts kept elsewhere, objectPassing then unused.
  const int32_t* passingKept = nullptr;
  const int32_t* Passing() const { return passingKept ? passingKept : objectPassing.data(); }
  std::vector<int64_t> objectTotalSquares;
  std::vector<double> hWithin, hBetween;  // the item coefficients of the run, per items[t]
  // The within-subject scale coefficient of a set of items (input numbers).
  std::function<double(std::span<const int32_t>)> scaleWithin;
  double scaleRounding = 0;  // the relative rounding error of the sums F and E it is formed of
};

// The smallest group of the rest-score groups of N subjects, by default.
int64_t DefaultMinsize(int64_t subjects);

// The group rule: over sorted values given as their distinct values' counts,
// the place behind each group's last value (its index + 1 into `counts`).
// Empty when the values are fewer than `minsize`.
std::vector<size_t> RestScoreGroups(std::span<const int64_t> counts, int64_t minsize);

// x / 10^4 rounded to the nearest whole number, halves to the even one, for
// num / den: the rest score num / den in units of 1e-4.
int64_t RoundedTenThousandths(int64_t num, int64_t den);

// The test of the ordering of two items on the discordant subjects of a
// group: f01 pass the first item alone, f10 the second alone. Its z and
// one-sided p (the normal approximation to the sign test).
struct SignTest {
  double z = 0, p = 0;
};
SignTest SignTestOf(int64_t f01, int64_t f10);

// The z of a decrease from group g to group h of the proportion passing a
// step: A below it, B at or above it in each group.
double ViolationZ(double Ag, double Bg, double Ah, double Bh);

// Figures that do not exist (0 / 0, no test, an infinite t) are NaN here.
struct FitGroup {
  double low = 0, high = 0;    // the group's rest scores
  double n = 0;                // subjects; between subjects: objects
  std::vector<double> counts;  // [c], c = 0..m
  double mean = 0;
  std::vector<double> p;  // P(X >= a) at [a - 1], a = 1..m
};
struct MonotonicityViolation {
  int32_t step = 0;     // a = 1..m
  size_t g = 0, h = 0;  // the groups, from 0
  double size = 0, z = 0;
  bool significant = false;
};
struct MonotonicityStep {
  int64_t ac = 0, vi = 0;
  double maxvi = 0, sum = 0;
  double zmax = 0;  // NaN where no violation was tested
  size_t zmaxGroups[2] = {0, 0};
  int64_t zsig = 0;
};
struct MonotonicityTotal {
  int64_t ac = 0, vi = 0;
  double viPerAc = 0, maxvi = 0, sum = 0, sumPerAc = 0, zmax = 0;
  int64_t zsig = 0;
};
struct MonotonicityItem {
  int32_t item = 0;
  double H = 0;
  std::optional<int64_t> minsize;  // of its groups; between subjects none without groups within
  std::vector<FitGroup> groups;
  std::vector<MonotonicityStep> steps;  // [a - 1]
  std::vector<MonotonicityViolation> violations;
  MonotonicityTotal total;
  double crit = 0;
};

struct OrderingGroup {
  double low = 0, high = 0;
  double n = 0;  // subjects; between subjects: objects
  double meanI = 0, meanJ = 0, sdI = 0, sdJ = 0;
  double t = 0, p = 0;  // NaN where no test
  bool violation = false;
  bool significant = false;
};
struct OrderingPair {
  int32_t i = 0, j = 0;  // i before j in the order by mean score
  std::vector<OrderingGroup> groups;
  int64_t ac = 0, vi = 0;
  double maxvi = 0, sum = 0, tmax = 0;
  int64_t tsig = 0;
};
struct OrderingSummary {
  int32_t item = 0;
  double H = 0;
  int64_t ac = 0, vi = 0;
  double viPerAc = 0, maxvi = 0, sum = 0, sumPerAc = 0, tmax = 0;
  int64_t tsig = 0;
  double crit = 0;
};
struct OrderingLevel {
  std::vector<OrderingSummary> items;  // per item of the scale, ascending
  std::vector<OrderingPair> pairs;
  double HT = 0;
};

struct IntraclassCorrelation {
  double icc = 0, tau2 = 0, sigma2 = 0, F = 0, df1 = 0, df2 = 0, p = 0;
};

struct ScaleFit {
  std::vector<int32_t> items;
  int64_t minsize = 0;         // of level 1, as used
  bool enoughSubjects = true;  // false: the given minsize exceeds half the subjects
  std::vector<MonotonicityItem> monotonicityWithin, monotonicityBetween;
  std::vector<int32_t> order;    // the items by descending mean score
  std::vector<int32_t> removed;  // in the order removed
  OrderingLevel orderingWithin, orderingBetween;
  std::vector<IntraclassCorrelation> iccItems;  // per item
  IntraclassCorrelation iccScale;               // of the mean item score
};

// The minvi of monotonicity and of the ordering for `m` steps.
ExactReal MonotonicityMinvi(const FitSettings& settings);
ExactReal OrderingMinvi(const FitSettings& settings, int32_t m);

// The backward selection of the ordering: while some item has a partner with
// a significant violation, the item with the most such partners goes; of
// equals the one leaving the largest within-subject coefficient of the rest
// (`scaleWithin`), of exact equals the later item: coefficients within the
// rounding of their sums F and E (`rounding`, relative) count as equal. The
// items in the order removed.
std::vector<int32_t> BackwardSelection(
    const std::vector<int32_t>& items, const std::vector<OrderingPair>& pairs,
    const std::function<double(std::span<const int32_t>)>& scaleWithin, double rounding = 0);

// Every check of one scale. Time linear in the subjects: O(N K^2).
ScaleFit CheckFit(const FitInput& in, const FitSettings& settings);
