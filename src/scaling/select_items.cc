// The selection works on a pool of items kept in input order. A scale starts
// with the pair of largest H among those significantly above the bound, and
// grows by the candidate that gives the largest H of the enlarged scale among
// those whose item coefficient is significantly above it.
#include "scaling/select_items.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The within-subject estimates of every pair of items 1..K, found once.
class PairEstimates {
 public:
  PairEstimates(size_t K, const PairSetEstimator& estimate) : k_(K), within_(K * K) {
    for (size_t i = 1; i <= K; ++i) {
      for (size_t j = i + 1; j <= K; ++j) {
        const ItemPair pair{static_cast<int32_t>(i), static_cast<int32_t>(j)};
        within_[Index(i, j)] = estimate(std::span<const ItemPair>(&pair, 1)).within;
      }
    }
  }
  const Estimate& Of(int32_t a, int32_t b) const {
    return within_[Index(static_cast<size_t>(std::min(a, b)), static_cast<size_t>(std::max(a, b)))];
  }

 private:
  size_t Index(size_t i, size_t j) const { return (i - 1) * k_ + (j - 1); }
  size_t k_;
  std::vector<Estimate> within_;
};

// The state of the scale being built.
struct Building {
  const SelectionSettings& settings;
  const PairEstimates& pairs;
  const PairSetEstimator& estimate;
  int64_t tests = 0;  // T
};

// The start pair: among the pairs of `pool` whose z reaches z*, the one of
// largest H, the first in input order on a tie. None when no pair is eligible.
std::optional<SelectionStep> StartPair(Building& b, const std::vector<int32_t>& pool) {
  const auto n = static_cast<int64_t>(pool.size());
  b.tests += n * (n - 1) / 2;
  const double zStar = BonferroniCritical(b.settings.alpha, b.tests);
  std::optional<SelectionStep> best;
  for (size_t x = 0; x < pool.size(); ++x) {
    for (size_t y = x + 1; y < pool.size(); ++y) {
      const Estimate& est = b.pairs.Of(pool[x], pool[y]);
      const double z = TestStatistic(est, b.settings.lowerBound);
      if (!(z >= zStar) || (best && !(est.value > best->h))) continue;
      best = SelectionStep{{pool[x], pool[y]}, est.value, z, zStar};
    }
  }
  return best;
}

bool Contains(const std::vector<int32_t>& items, int32_t k) {
  return std::find(items.begin(), items.end(), k) != items.end();
}

// The items of the pool outside the scale whose pair H with every item of the
// scale is at least 0.
std::vector<int32_t> Candidates(const Building& b, const std::vector<int32_t>& pool,
                                const std::vector<int32_t>& scale) {
  std::vector<int32_t> out;
  for (const int32_t j : pool) {
    if (Contains(scale, j)) continue;
    const bool fits = std::all_of(scale.begin(), scale.end(),
                                  [&](int32_t s) { return b.pairs.Of(s, j).value >= 0; });
    if (fits) out.push_back(j);
  }
  return out;
}

// The next item of the scale: among the candidates whose item coefficient in
// the enlarged scale reaches z*, the one that gives the enlarged scale the
// largest H, the lowest input number on a tie. None when no candidate passes.
std::optional<SelectionStep> NextItem(Building& b, const std::vector<int32_t>& pool,
                                      const std::vector<int32_t>& scale) {
  const std::vector<int32_t> candidates = Candidates(b, pool, scale);
  if (candidates.empty()) return std::nullopt;
  b.tests += static_cast<int64_t>(candidates.size());
  const double zStar = BonferroniCritical(b.settings.alpha, b.tests);
  std::optional<SelectionStep> best;
  double bestScaleH = -kInfinity;
  std::vector<int32_t> enlarged = scale;
  for (const int32_t j : candidates) {
    std::vector<ItemPair> itemPairs;
    for (const int32_t s : scale) itemPairs.push_back({s, j});
    const Estimate item = b.estimate(itemPairs).within;
    const double z = TestStatistic(item, b.settings.lowerBound);
    if (!(z >= zStar)) continue;
    enlarged.push_back(j);
    const double scaleH = b.estimate(PairsOf(enlarged)).within.value;
    enlarged.pop_back();
    if (best && !(scaleH > bestScaleH)) continue;
    best = SelectionStep{{j}, item.value, z, zStar};
    bestScaleH = scaleH;
  }
  return best;
}

}  // namespace

std::vector<ItemPair> PairsOf(std::span<const int32_t> items) {
  std::vector<ItemPair> pairs;
  for (size_t y = 1; y < items.size(); ++y) {
    for (size_t x = 0; x < y; ++x) pairs.push_back({items[x], items[y]});
  }
  return pairs;
}

double TestStatistic(const Estimate& est, double lowerBound) {
  if (!est.exists) return -kInfinity;
  const double excess = est.value - lowerBound;
  if (est.se > 0) return excess / est.se;
  return excess > 0 ? kInfinity : -kInfinity;
}

double BonferroniCritical(double alpha, int64_t tests) {
  // The upper quantile by symmetry: alpha / T is exact where 1 - alpha / T is not.
  return -NormalQuantile(alpha / static_cast<double>(tests));
}

Selection SelectItems(int32_t nItems, const SelectionSettings& settings,
                      const PairSetEstimator& estimate) {
  const auto K = static_cast<size_t>(std::max(nItems, 0));
  Selection out;
  out.settings = settings;
  out.assignment.assign(K, 0);
  const PairEstimates pairs(K, estimate);
  std::vector<int32_t> pool;
  for (size_t k = 1; k <= K; ++k) pool.push_back(static_cast<int32_t>(k));
  while (pool.size() >= 2) {
    Building b{settings, pairs, estimate};
    std::optional<SelectionStep> step = StartPair(b, pool);
    if (!step) break;
    SelectedScale scale;
    do {
      scale.items.insert(scale.items.end(), step->items.begin(), step->items.end());
      scale.steps.push_back(*step);
    } while ((step = NextItem(b, pool, scale.items)));
    scale.estimates = estimate(PairsOf(scale.items));
    for (const int32_t k : scale.items) {
      out.assignment[static_cast<size_t>(k - 1)] = static_cast<int32_t>(out.scales.size() + 1);
    }
    std::erase_if(pool, [&](int32_t k) { return Contains(scale.items, k); });
    out.scales.push_back(std::move(scale));
  }
  out.unscalable = pool;
  return out;
}

Selection SelectItems(const AnalysisState& st, const SelectionSettings& settings,
                      const ErrorSettings& errors) {
  return SelectItems(st.nItems, settings, [&](std::span<const ItemPair> pairs) {
    return EstimateOverPairs(st, pairs, errors);
  });
}
