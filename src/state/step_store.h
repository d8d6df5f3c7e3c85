// The one per-object store of step counts, for every kind of item: per
// object, its subjects, its subjects passing each step of each item, and per
// pair of items the sum over its subjects of the products of their
// categories on the two items. Yes/no items are the case of one step: a
// step passed is a "yes", and a pair's sum is the count of subjects saying
// yes to both. Objects and items are numbered from 1, steps from 1 to m;
// pairs k < l are numbered by PairIndex.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "state/limits.h"

template <typename T>
using ItemTable = std::array<T, kmax + 1>;  // [1..kmax]
template <typename T>
using ItemMatrix = std::array<std::array<T, kmax + 1>, kmax + 1>;  // [1..kmax, 1..kmax]

// The index of the pair of items k < l among all pairs of K items, in the
// order (1,2), (1,3), ..., (1,K), (2,3), ..., (K-1,K).
inline size_t PairIndex(size_t k, size_t l, size_t K) {
  if (k > l) std::swap(k, l);
  return (k - 1) * (2 * K - k) / 2 + (l - k - 1);
}

class StepStore {
 public:
  // Forgets every object; each object added later has `nItems` items of `m`
  // steps. Whether answers are kept stays as it was.
  void Reset(int32_t nItems, int32_t m = 1);
  // Makes room for `objects` objects.
  void Reserve(size_t objects);
  // From now on, every subject's categories on the items are kept too.
  void KeepAnswers() { keepAnswers_ = true; }

  // Adds the next object of yes/no items: its subjects, those saying yes to
  // item k, and, for k < l, those saying yes to both k and l.
  void Add(int32_t n, const ItemTable<int32_t>& positive, const ItemMatrix<int32_t>& both);
  // Adds the next object: its subjects, pass[(k - 1) * m + a - 1] those
  // passing step a of item k, and cross[PairIndex(k, l)] its sum of products.
  void Add(int32_t n, std::span<const int32_t> pass, std::span<const int64_t> cross);
  // With answers kept, the categories of the current object's next subject
  // on items 1..K (0 the lowest), before the object is added.
  void AddAnswers(std::span<const uint8_t> categories) {
    if (keepAnswers_) answers_.insert(answers_.end(), categories.begin(), categories.end());
  }

  size_t size() const { return subjects_.size(); }
  int32_t nItems() const { return static_cast<int32_t>(k_); }
  int32_t steps() const { return static_cast<int32_t>(m_); }
  size_t pairs() const { return k_ * (k_ - 1) / 2; }
  int32_t Subjects(size_t i) const { return subjects_[i - 1]; }
  // Object i's subjects passing the steps of item k: m counts, step 1 first.
  const int32_t* Passing(size_t i, size_t k) const {
    return pass_.data() + ((i - 1) * k_ + (k - 1)) * m_;
  }
  // Object i's sum of products of the pair numbered q.
  int64_t Cross(size_t i, size_t q) const {
    const size_t at = (i - 1) * pairs() + q;
    return m_ == 1 ? int64_t{both_[at]} : cross_[at];
  }

  // Yes/no items: object i's subjects saying yes to k; those saying yes to k
  // and no to l; and its ordered pairs of two different subjects, the first
  // saying yes to k, the second no to l.
  int32_t Positive(size_t i, size_t k) const { return Passing(i, k)[0]; }
  int32_t Within(size_t i, size_t k, size_t l) const {
    if (k == l) return 0;
    return Positive(i, k) - static_cast<int32_t>(Cross(i, PairIndex(k, l, k_)));
  }
  int64_t Between(size_t i, size_t k, size_t l) const {
    return int64_t{Positive(i, k)} * (Subjects(i) - Positive(i, l)) - Within(i, k, l);
  }

  // With answers kept: the categories of subject j (from 1, in file order) of
  // object i on items 1..K, 0 the lowest (for yes/no items 1 is "yes").
  bool KeepsAnswers() const { return keepAnswers_; }
  std::span<const uint8_t> Answers(size_t i, size_t j) const {
    return {answers_.data() + (firstSubject_[i - 1] + j - 1) * k_, k_};
  }

 private:
  void AddSubjects(int32_t n);

  size_t k_ = 0, m_ = 1;
  bool keepAnswers_ = false;
  std::vector<int32_t> subjects_;
  std::vector<int32_t> pass_;         // per object K m counts
  std::vector<int32_t> both_;         // per object its pairs' sums, with one step
  std::vector<int64_t> cross_;        // and with more
  std::vector<uint8_t> answers_;      // with answers kept, K categories per subject
  std::vector<size_t> firstSubject_;  // with answers kept, per object its subjects before it
  size_t subjectsSoFar_ = 0;
};
