// The selection works on a pool of items kept in input order. A scale starts
// with the pair of largest H among those significantly above the bound, and
// grows by the candidate that gives the largest H of the enlarged scale among
// those whose item coefficient is significantly above it.
#include "scaling/select_items.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#include "scaling/item_checks.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The within-subject estimates of every pair of items 1..K, found at once.
class PairEstimates {
 public:
  PairEstimates(size_t K, PairSetSource& source) : k_(K), within_(K * K) {
    std::vector<std::vector<ItemPair>> sets;
    for (size_t i = 1; i <= K; ++i) {
      for (size_t j = i + 1; j <= K; ++j) {
        sets.push_back({{static_cast<int32_t>(i), static_cast<int32_t>(j)}});
      }
    }
    const std::vector<Estimate> estimates = source.WithinEstimates(sets);
    for (size_t q = 0; q < sets.size(); ++q) {
      const ItemPair pair = sets[q][0];
      within_[Index(static_cast<size_t>(pair.a), static_cast<size_t>(pair.b))] = estimates[q];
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

// The state of the scale being built. Set k - 1 of the source's growing sets
// holds the pairs of item k with the scale's items, in the order they joined,
// while k may still join.
struct Building {
  const SelectionSettings& settings;
  const PairEstimates& pairs;
  PairSetSource& source;
  int64_t tests = 0;           // T
  std::vector<int32_t> items;  // the scale, in the order added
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
std::vector<int32_t> Candidates(const Building& b, const std::vector<int32_t>& pool) {
  std::vector<int32_t> out;
  for (const int32_t j : pool) {
    if (Contains(b.items, j)) continue;
    const bool fits = std::all_of(b.items.begin(), b.items.end(),
                                  [&](int32_t s) { return b.pairs.Of(s, j).value >= 0; });
    if (fits) out.push_back(j);
  }
  return out;
}

// Adds the items of `step` to the scale, and their pairs with every
// candidate left to the candidate's set.
void Join(Building& b, const std::vector<int32_t>& pool, const SelectionStep& step) {
  b.items.insert(b.items.end(), step.items.begin(), step.items.end());
  for (const int32_t j : Candidates(b, pool)) {
    for (const int32_t k : step.items) b.source.Extend(static_cast<size_t>(j - 1), {k, j});
  }
}

// The next item of the scale: among the candidates whose item coefficient in
// the enlarged scale reaches z*, the one that gives the enlarged scale the
// largest H, the lowest input number on a tie. None when no candidate passes.
std::optional<SelectionStep> NextItem(Building& b, const std::vector<int32_t>& pool) {
  const std::vector<int32_t> candidates = Candidates(b, pool);
  if (candidates.empty()) return std::nullopt;
  b.tests += static_cast<int64_t>(candidates.size());
  const double zStar = BonferroniCritical(b.settings.alpha, b.tests);
  std::optional<SelectionStep> best;
  double bestScaleH = -kInfinity;
  std::vector<ItemPair> enlarged = PairsOf(b.items);
  const size_t scalePairs = enlarged.size();
  for (const int32_t j : candidates) {
    const Estimate item = b.source.Current(static_cast<size_t>(j - 1)).within;
    const double z = TestStatistic(item, b.settings.lowerBound);
    if (!(z >= zStar)) continue;
    enlarged.resize(scalePairs);
    for (const int32_t s : b.items) enlarged.push_back({s, j});
    const double scaleH = b.source.Within(enlarged);
    if (best && !(scaleH > bestScaleH)) continue;
    best = SelectionStep{{j}, item.value, z, zStar};
    bestScaleH = scaleH;
  }
  return best;
}

// Builds one scale from the pool; none when no start pair is eligible.
std::optional<SelectedScale> BuildScale(const SelectionSettings& settings,
                                        const PairEstimates& pairs, PairSetSource& source,
                                        const std::vector<int32_t>& pool, size_t K) {
  Building b{settings, pairs, source, 0, {}};
  std::optional<SelectionStep> step = StartPair(b, pool);
  if (!step) return std::nullopt;
  source.Restart(K);
  SelectedScale scale;
  do {
    Join(b, pool, *step);
    scale.steps.push_back(*step);
  } while ((step = NextItem(b, pool)));
  scale.items = b.items;
  const std::vector<ItemPair> scalePairs = PairsOf(scale.items);
  scale.estimates = source.Estimates(std::span(&scalePairs, 1))[0];
  return scale;
}

// Why each item of the pool left at the end is unscalable.
std::vector<Unscalable> Reasons(const SelectionSettings& settings, const PairEstimates& pairs,
                                const std::vector<int32_t>& pool) {
  std::vector<Unscalable> why;
  for (const int32_t k : pool) {
    const bool reaches = std::any_of(pool.begin(), pool.end(), [&](int32_t j) {
      return j != k && pairs.Of(k, j).value >= settings.lowerBound;
    });
    why.push_back(pool.size() < 2 ? Unscalable::kNoOtherItem
                  : reaches       ? Unscalable::kNotSignificant
                                  : Unscalable::kBelowBound);
  }
  return why;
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

Selection SelectItems(int32_t nItems, const SelectionSettings& settings, PairSetSource& source) {
  const auto K = static_cast<size_t>(std::max(nItems, 0));
  Selection out;
  out.settings = settings;
  out.assignment.assign(K, 0);
  const PairEstimates pairs(K, source);
  std::vector<int32_t> pool;
  for (size_t k = 1; k <= K; ++k) pool.push_back(static_cast<int32_t>(k));
  while (pool.size() >= 2) {
    std::optional<SelectedScale> scale = BuildScale(settings, pairs, source, pool, K);
    if (!scale) break;
    for (const int32_t k : scale->items) {
      out.assignment[static_cast<size_t>(k - 1)] = static_cast<int32_t>(out.scales.size() + 1);
    }
    std::erase_if(pool, [&](int32_t k) { return Contains(scale->items, k); });
    out.scales.push_back(std::move(*scale));
  }
  out.unscalable = pool;
  out.why = Reasons(settings, pairs, pool);
  return out;
}

namespace {

// The coefficients of the analysis in the state.
class AnalysisPairSets : public PairSetSource {
 public:
  AnalysisPairSets(const AnalysisState& st, const ScaleOrder& scale, const ErrorSettings& errors,
                   const StandardErrors* known)
      : st_(st), scale_(scale), errors_(errors), known_(Matching(known, errors)) {}
  std::vector<PairSetEstimates> Estimates(std::span<const std::vector<ItemPair>> sets) override {
    return EstimateOverPairSets(st_, scale_, sets, errors_);
  }
  double Within(std::span<const ItemPair> pairs) override {
    return WithinOverPairs(st_, scale_, pairs);
  }
  std::vector<Estimate> WithinEstimates(std::span<const std::vector<ItemPair>> sets) override {
    const bool pairs = std::all_of(
        sets.begin(), sets.end(), [](const std::vector<ItemPair>& set) { return set.size() == 1; });
    if (known_ == nullptr || !pairs) return EstimateWithinOverPairSets(st_, scale_, sets, errors_);
    std::vector<Estimate> out;
    out.reserve(sets.size());
    for (const std::vector<ItemPair>& set : sets)
      out.push_back(PairWithinOf(*known_, scale_, set[0]));
    return out;
  }
  void Restart(size_t sets) override {
    growing_.reset();  // its memory goes before the next takes its own
    growing_ = std::make_unique<GrowingPairSets>(st_, scale_, errors_, sets, true);
  }
  void Extend(size_t set, ItemPair pair) override { growing_->Add(set, pair); }
  PairSetEstimates Current(size_t set) override { return growing_->Estimates(set); }

 private:
  const AnalysisState& st_;
  const ScaleOrder& scale_;
  // Standard errors made with other settings are not these.
  static const StandardErrors* Matching(const StandardErrors* known, const ErrorSettings& errors) {
    if (known == nullptr) return nullptr;
    const ErrorSettings& s = known->settings;
    const bool same =
        s.level == errors.level && s.type == errors.type && s.lowerBound == errors.lowerBound;
    return same ? known : nullptr;
  }
  const ErrorSettings& errors_;
  const StandardErrors* known_;
  std::unique_ptr<GrowingPairSets> growing_;
};

}  // namespace

Selection SelectItems(const AnalysisState& st, const ScaleOrder& scale,
                      const SelectionSettings& settings, const ErrorSettings& errors,
                      const StandardErrors* known) {
  AnalysisPairSets source(st, scale, errors, known);
  Selection out = SelectItems(st.nItems, settings, source);
  // An item that every subject answers alike is unscalable for that, whatever
  // its coefficients with the others came to.
  for (size_t u = 0; u < out.unscalable.size(); ++u) {
    if (AnsweredAlike(st, out.unscalable[u])) out.why[u] = Unscalable::kAnsweredAlike;
  }
  return out;
}
