// The steps of items with ordered answer categories: their order, the Guttman
// weights of every pair of answers, and the within- and between-subject
// scalability coefficients formed from them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "scaling/coefficients.h"
#include "scaling/scale_order.h"
#include "state/state.h"

// The chance that the p-th of a chain of r steps comes before the q-th of a
// chain of s steps when the two chains are interleaved at random, each kept
// in its own order (1 <= p <= r, 1 <= q <= s).
double PrecedesChance(int32_t p, int32_t r, int32_t q, int32_t s);

// The Guttman weights w(x, y) of the answers x on item k and y on item l,
// from the popularities of their steps 1..m: w[x * (m + 1) + y]. The pair's
// 2m steps are taken from the easiest to the hardest; every step passed adds
// the number of easier steps failed. Steps of equal popularity get the mean
// weight over every order of their block that keeps each item's steps in
// their own order.
std::vector<double> GuttmanWeights(const std::array<double, kMaxSteps + 1>& popK,
                                   const std::array<double, kMaxSteps + 1>& popL, int32_t m);
// Which steps of the pair tie: step a of k with step a - 1 of k, of l with
// a - 1 of l, and step a of k with step b of l at across[a * (m + 1) + b].
struct StepTies {
  std::array<bool, kMaxSteps + 1> withPreviousK{}, withPreviousL{};
  std::vector<bool> across;
};
// The same with the ties given (above, the popularities equal as computed).
std::vector<double> GuttmanWeights(const std::array<double, kMaxSteps + 1>& popK,
                                   const std::array<double, kMaxSteps + 1>& popL, int32_t m,
                                   const StepTies& ties);

// The terms of every pair k < l of K items of `m` steps, from the
// popularities of the steps and the pairs' Guttman weights (laid out as
// StepAnalysis::weights has them).
std::vector<PairTerms> PairTermsOf(size_t K, int32_t m, const StepPopularity& popularity,
                                   const std::vector<double>& weights);
// The same handed to `lay` pair by pair, in pair order, none kept.
void ForEachPairTerms(size_t K, int32_t m, const StepPopularity& popularity,
                      const std::vector<double>& weights,
                      const std::function<void(PairTerms&)>& lay);
// The terms of every pair one after the other, as ObjectShares takes them.
std::vector<double> LaidTerms(const std::vector<PairTerms>& pairs);
// The Guttman weights of yes/no items, one step each, from the scale order
// `scale`: yes to the harder item of a pair and no to the easier is an
// error, laid out as StepAnalysis::weights has them. Of two items equally
// popular in exact arithmetic each is the harder in half the orders, as
// steps of equal popularity are: each answer of one yes weighs 1/2.
std::vector<double> YesNoWeights(const AnalysisState& st, const ScaleOrder& scale);
// The terms of every pair of yes/no items, from their popularities and
// YesNoWeights, handed to `lay` as ForEachPairTerms does.
void ForEachYesNoPairTerms(const AnalysisState& st, const ScaleOrder& scale,
                           const std::function<void(PairTerms&)>& lay);
// One object's shares of one pair from its n subjects' counts passing the
// steps 1..m of each item, and `cross`, the sum over its subjects of the
// products of their numbers of steps passed on the two items, by the pair's
// terms laid out as PairTerms::v has them.
inline PairShare ShareOf(const double* terms, size_t m, int32_t n, const int32_t* passK,
                         const int32_t* passL, int64_t cross) {
  const size_t side = m + 1;
  const double* alongK = terms;
  const double* alongL = terms + side;
  const double* dK = terms + 2 * side;
  const double* dL = terms + 3 * side;
  // L: the weights of passing steps of one item alone; T: the steps passed.
  double L = 0, expected = n * (dK[0] + dL[0]);
  int64_t totalK = 0, totalL = 0;
  for (size_t a = 1; a <= m; ++a) {
    L += alongK[a] * passK[a - 1] + alongL[a] * passL[a - 1];
    expected += dK[a] * passK[a - 1] + dL[a] * passL[a - 1];
    totalK += passK[a - 1];
    totalL += passL[a - 1];
  }
  const auto c = static_cast<double>(cross);
  PairShare share;
  share.within = L - c;
  // All ordered pairs of two subjects: n L - totalK totalL over all ordered
  // pairs, a subject with itself included; less those.
  share.between = (n - 1) * L - static_cast<double>(totalK * totalL) + c;
  share.expected = expected;
  return share;
}

// Every object's shares of the pairs of items by the pairs' terms, object by
// object, the figures ShareOf gives. The counts passing the steps of an item
// take few values in an object of one or two subjects, or of yes/no items in
// a small one: where many objects are of such a size, the shares of its
// objects come from a table per pair by those values, less or plus the
// object's sum of products.
class ObjectShares {
 public:
  // `terms`: pair q's terms at q * 4 (m + 1), as PairTerms::v has them.
  ObjectShares(const StepStore& store, std::vector<double> terms);
  // Object i's shares of the pairs numbered `wanted`, into `out`.
  void Of(size_t i, std::span<const size_t> wanted, PairShare* out);
  // Object i's shares of every pair, in pair order.
  void Of(size_t i, PairShare* out);
  // The shares of the `count` objects from `first` on, pair by pair: object
  // first + b's of the pair numbered wanted[j] at j * count + b of `out`, as
  // Of gives them one by one. Objects of one or two subjects are formed
  // together pair by pair.
  struct Columns {
    double *within, *between, *expected;
  };
  void Of(size_t first, size_t count, std::span<const size_t> wanted, Columns out);
  // The same of every pair, in pair order: pair q's at q * count + b.
  void Of(size_t first, size_t count, Columns out);
  const StepStore& store() const { return store_; }
  // The number of objects a block of Of of `width` pairs had best hold:
  // where most objects are of one or two subjects, formed pair by pair, as
  // many as keep their shares within the second-level cache; else as many
  // as keep them within a part of it.
  size_t BlockSize(size_t width) const {
    const size_t room = mostlySmall_ ? size_t{1} << 20 : size_t{1} << 17;
    return std::clamp<size_t>(room / (3 * sizeof(double) * (width + 1)), 8, 64);
  }

 private:
  // The pairs' shares of the objects of n subjects: for each pair the
  // shares, its sum of products 0, by the values of the counts passing the
  // steps of its two items ("classes"): [(q * classes + k's) * classes + l's].
  struct Table {
    size_t classes = 0;
    std::vector<std::array<double, 2>> entries;  // within and expected
    std::vector<int64_t> total;                  // by class: the steps passed
  };
  struct AllPairs;
  // The tables and the classes of the objects they serve.
  void Prepare();
  // The tables alone, formed once.
  void PrepareTables();
  void Build(Table& table, int32_t n, size_t classes);
  size_t ClassOf(int32_t n, const int32_t* pass) const;
  // Object i's classes of every item into out[0..K).
  void ClassesOf(size_t i, uint8_t* out);
  // The shares of `count` pairs, the j-th numbered wanted(j), by the
  // object's sums of products cross(q).
  // Shares written into columns: pair j's at j * step of each.
  struct ColumnOut {
    double *within, *between, *expected;
    size_t step;
    struct Ref {
      double &within, &between, &expected;
      void operator=(const PairShare& s) {
        within = s.within;
        between = s.between;
        expected = s.expected;
      }
    };
    Ref operator[](size_t j) const {
      return {within[j * step], between[j * step], expected[j * step]};
    }
  };
  // `out[j]`: where the j-th share goes (a PairShare* or a ColumnOut).
  template <typename Cross, typename Wanted, typename Out>
  void FromTable(size_t i, const Table& table, Cross cross, Wanted wanted, size_t count, Out out);
  template <size_t M, typename Cross, typename Wanted, typename Out>
  void Direct(size_t i, Cross cross, Wanted wanted, size_t count, Out out);
  template <typename Cross, typename Wanted, typename Out>
  void WithCross(size_t i, Cross cross, Wanted wanted, size_t count, Out out);
  template <typename Wanted, typename Out>
  void Shares(size_t i, Wanted wanted, size_t count, Out out);
  template <typename Wanted>
  void Block(size_t first, size_t count, Wanted wanted, size_t width, Columns out);

  const StepStore& store_;
  std::vector<double> terms_;
  size_t m_ = 1, stride_ = 8;
  bool mostlySmall_ = true, prepared_ = false, tablesReady_ = false;
  std::vector<Table> tables_;     // those built
  std::vector<int32_t> tableOf_;  // by number of subjects: the table's place, or -1
  // Of every object with a table, its items' classes, K from (i - 1) K.
  std::vector<uint8_t> classes_;
  std::vector<uint32_t> twoClass_;  // of two subjects' categories x, y at x (m + 1) + y
  std::vector<uint32_t> oneClass_;  // of one subject's category x at x (m + 1)
  std::vector<int32_t> scratch32_, scratchPass_;
  std::vector<int64_t> scratch64_;
  // A block's objects of one or two subjects, and their figures as
  // ObjectShares::Block lays them.
  std::vector<size_t> blockAt_;
  std::vector<uint8_t> blockItem_;
  std::vector<double> blockPass_, blockTotal_, blockFirst_, blockSecond_, blockSubjects_;
  std::vector<uint32_t> blockClass_;  // of each wanted item, at k F + f
  std::vector<size_t> blockItems_;    // the items wanted
  std::vector<uint8_t> zeros_;        // a second subject's answers where there is none
  std::vector<double> blockOut_;
};

// A polytomous run after reading: the step order, the weights and terms of
// every pair and the pooled error weights, into `steps`; returns the
// coefficients of the pairs (symmetric), the items and the scale.
ScaleCoefficients AnalyseSteps(const AnalysisState& st, StepOrdering& steps);
