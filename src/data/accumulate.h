// Per-object accumulation of frequencies, error counts and score moments, and
// their pooling into the estimates of the two-level model.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "state/bit_count.h"
#include "state/state.h"

// The items of one subject that score 1: bit k - 1 for item k.
using ItemMask = uint64_t;

// The current object's subjects, dichotomised: every subject's items scored 1,
// as a bit mask, in file order. It grows with the object.
class ObjectResponses {
 public:
  // Forgets every subject; the subjects added next have `nItems` items.
  void Reset(int32_t nItems) {
    k_ = static_cast<size_t>(nItems);
    masks_.clear();
  }
  // Adds the next subject, whose raw responses on the used items 1..K are
  // row[1..K]; a response above its item's cut-off point scores 1.
  void AddSubject(const ItemTable<int32_t>& row, const ItemTable<int32_t>& cutOff) {
    ItemMask mask = 0;
    for (size_t k = 1; k <= k_; ++k) mask |= ItemMask{row[k] > cutOff[k]} << (k - 1);
    masks_.push_back(mask);
  }
  // Adds the next subject, already dichotomised; no bit above item K is set.
  void AddSubject(ItemMask mask) { masks_.push_back(mask); }
  // Adds the next subjects, likewise.
  void AddSubjects(std::span<const ItemMask> masks) {
    masks_.insert(masks_.end(), masks.begin(), masks.end());
  }

  int32_t size() const { return static_cast<int32_t>(masks_.size()); }
  std::span<const ItemMask> masks() const { return masks_; }
  int32_t nItems() const { return static_cast<int32_t>(k_); }
  // Score of subject j (0-based): its number of items scored 1.
  int32_t Score(size_t j) const { return BitCount(masks_[j]); }
  // The items subject j (0-based) scores 1 on.
  ItemMask Mask(size_t j) const { return masks_[j]; }
  // The subjects scoring 1 on item k, and those scoring 1 on both k and l,
  // for k <= l (both[k][k] = positive[k]); entries below the diagonal are 0.
  void CountPositive(ItemTable<int32_t>& positive, ItemMatrix<int32_t>& both) const;

 private:
  size_t k_ = 0;
  std::vector<ItemMask> masks_;
};

// Room in the per-object tables for object i.
void GrowObjectTables(AnalysisState& st, size_t i);

// Adds object i's contributions to the running sums.
void AccumulateObject(AnalysisState& st, int32_t i, const ObjectResponses& object, double invItems);

// Turns the running sums of all objects into the pooled estimates: means over
// all objects, but the between-subject error frequencies over the objects with
// more than one subject; with subjects weighted alike, pooled counts over the
// subjects and over their ordered pairs. Needs at least two objects and at least one object
// with more than one subject.
void PoolEstimates(AnalysisState& st);

// A polytomous run, once its responses are stored: the lowest and highest
// score of the stored subjects and the number of steps. Stops the run when
// the scores take a single value or more values than the steps' limit allows.
void FixSteps(AnalysisState& st);

// A polytomous run, once its responses are stored and its lowest score and
// steps known: every object's step counts, sums of products and raw score
// moments, the counts and sums into the store of step counts, pooled into
// the step popularities and the estimates of the raw scores. A subject's raw
// score is the mean over the items of (score - lowest) / m.
void AccumulateSteps(AnalysisState& st);
