// Per-object accumulation of frequencies, error counts and score moments, and
// their pooling into the estimates of the two-level model.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "state/bit_count.h"
#include "state/exact_sums.h"
#include "state/state.h"

// Items of one subject that score 1, 64 to a word: bit (k - 1) % 64 of word
// (k - 1) / 64 for item k.
using ItemMask = uint64_t;

// The words a subject's answers on `nItems` items take.
inline size_t MaskWords(int32_t nItems) { return (static_cast<size_t>(nItems) + 63) / 64; }

// The current object's subjects, dichotomised: every subject's items scored 1,
// as MaskWords(K) words, in file order. It grows with the object.
class ObjectResponses {
 public:
  // Forgets every subject; the subjects added next have `nItems` items.
  void Reset(int32_t nItems) {
    k_ = static_cast<size_t>(nItems);
    words_ = MaskWords(nItems);
    masks_.clear();
  }
  // Adds the next subject, whose raw responses on the used items 1..K are
  // row[1..K]; a response above its item's cut-off point scores 1.
  void AddSubject(const ItemTable<int32_t>& row, const ItemTable<int32_t>& cutOff) {
    ItemMask* words = NewSubject();
    for (size_t k = 1; k <= k_; ++k)
      words[(k - 1) / 64] |= ItemMask{row[k] > cutOff[k]} << ((k - 1) % 64);
  }
  // Adds the next subject, already dichotomised, of items in one word; no
  // bit above item K is set.
  void AddSubject(ItemMask mask) { masks_.push_back(mask); }
  // Adds the next subject, already dichotomised: its words(), likewise.
  void AddSubject(const ItemMask* words) { masks_.insert(masks_.end(), words, words + words_); }
  // Adds the next subject with no item scored 1, and returns its words.
  ItemMask* NewSubject() {
    masks_.resize(masks_.size() + words_);
    return masks_.data() + masks_.size() - words_;
  }
  // Adds the next subjects, words() each, likewise.
  void AddSubjects(std::span<const ItemMask> masks) {
    masks_.insert(masks_.end(), masks.begin(), masks.end());
  }

  int32_t size() const { return static_cast<int32_t>(masks_.size() / words_); }
  std::span<const ItemMask> masks() const { return masks_; }
  int32_t nItems() const { return static_cast<int32_t>(k_); }
  size_t words() const { return words_; }
  // Score of subject j (0-based): its number of items scored 1.
  int32_t Score(size_t j) const {
    if (words_ == 1) return BitCount(masks_[j]);
    int32_t score = 0;
    for (size_t w = 0; w < words_; ++w) score += BitCount(masks_[j * words_ + w]);
    return score;
  }
  // Calls each(score) with every subject's score in turn.
  template <typename Each>
  void ForEachScore(Each each) const {
    if (words_ == 1) {
      for (const ItemMask mask : masks_) each(BitCount(mask));
      return;
    }
    const auto subjects = static_cast<size_t>(size());
    for (size_t j = 0; j < subjects; ++j) each(Score(j));
  }
  // Whether subject j (0-based) scores 1 on item k.
  bool Scores(size_t j, size_t k) const {
    return (masks_[j * words_ + (k - 1) / 64] >> ((k - 1) % 64) & 1) != 0;
  }
  // The subjects scoring 1 on item k, and those scoring 1 on both k and l,
  // for k <= l (both[k][k] = positive[k]); entries below the diagonal are 0.
  // The tables have room for the items.
  void CountPositive(ItemTable<int32_t>& positive, ItemMatrix<int32_t>& both) const;

 private:
  size_t k_ = 0;
  size_t words_ = 1;
  std::vector<ItemMask> masks_;
};

// Room in the per-object tables for object i.
void GrowObjectTables(AnalysisState& st, size_t i);

// The sums of the yes/no items' counts of a run's first objects, while the
// terms they add to the pooled sums are exact in double (the objects'
// weights multiples of small powers of two, the counts small): the running
// sums object by object are then those sums, weighted, whose every order
// gives the same figures. Kept per object weight.
class ExactCounts {
 public:
  // For objects of `nItems` items.
  explicit ExactCounts(int32_t nItems);
  // Whether an object of n subjects and weight w is added here; once one is
  // not, none after it is.
  bool Takes(int32_t n, const ObjectWeight& w);
  // Adds an object taken: its subjects' categories (0 or 1) on items 1..K,
  // subject after subject, and its subjects saying yes to each item.
  void AddAnswers(std::span<const uint8_t> answers, const ItemTable<int32_t>& positive);
  // Adds an object taken: its subjects saying yes to each item, and to both
  // of k <= l.
  void AddCounts(const ItemTable<int32_t>& positive, const ItemMatrix<int32_t>& both);
  // Adds the sums, weighted, to the running sums of `st`, once: later
  // objects are not taken.
  void AddTo(AnalysisState& st);

 private:
  struct Group {
    explicit Group(size_t K) : positive(K), positiveOthers(K), both(K), products(K) {}
    // [k - 1]: the subjects saying yes to k, and those times their object's
    // subjects less 1.
    std::vector<int64_t> positive, positiveOthers;
    // Of k - 1 <= l - 1: those saying yes to both, and the products of the
    // objects' subjects saying yes to k and to l.
    ProductSums both, products;
  };
  void AddPositive(Group& g, const ItemTable<int32_t>& positive);

  size_t k_;
  bool added_ = false;
  ExactGroups joined_;
  size_t current_ = 0;         // the group of the object taken last
  int32_t others_ = 0;         // its subjects less 1
  std::vector<Group> groups_;  // as joined_ has them
  static constexpr size_t kRows = 8;
  std::vector<int32_t> row_;   // an object's subjects saying yes, 0 beyond the items
  std::vector<int32_t> rows_;  // kRows subjects' answers, likewise
};

// Adds object i's contributions to the running sums; where `exact` takes it,
// to those sums instead (before the first object it does not take, it adds
// them to the running sums). A reader gives every object of the run the same
// `exact` and calls its AddTo after the last; the per-object work matrices
// are those of the last object added directly.
void AccumulateObject(AnalysisState& st, int32_t i, const ObjectResponses& object, double invItems,
                      ExactCounts* exact = nullptr);

// Turns the running sums of all objects into the pooled item statistics of the
// state and the pooled estimates of the raw scores it returns: means over all
// objects, but the between-subject error frequencies over the objects with
// more than one subject; with subjects weighted alike, pooled counts over the
// subjects and over their ordered pairs. Needs at least two objects and at least one object
// with more than one subject.
PooledEstimates PoolEstimates(AnalysisState& st);

// A polytomous run, once its responses are stored: the lowest and highest
// score of the stored subjects and the number of steps. Stops the run when
// the scores take a single value or more values than the steps' limit allows.
void FixSteps(AnalysisState& st);

// A polytomous run, once its responses are stored and its lowest score and
// steps known: every object's step counts, sums of products and raw score
// moments, the counts and sums into the store of step counts, pooled into
// the step popularities; returns the estimates of the raw scores. A subject's
// raw score is the mean over the items of (score - lowest) / m.
PooledEstimates AccumulateSteps(AnalysisState& st);
