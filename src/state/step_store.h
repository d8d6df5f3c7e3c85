// The one per-object store of step counts, for every kind of item: per
// object, its subjects, its subjects passing each step of each item, and per
// pair of items the sum over its subjects of the products of their
// categories on the two items. Yes/no items are the case of one step: a
// step passed is a "yes", and a pair's sum is the count of subjects saying
// yes to both. Objects and items are numbered from 1, steps from 1 to m;
// pairs k < l are numbered by PairIndex.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "state/item_table.h"
#include "state/limits.h"
#include "state/responses.h"

// The index of the pair of items k < l among all pairs of K items, in the
// order (1,2), (1,3), ..., (1,K), (2,3), ..., (K-1,K).
inline size_t PairIndex(size_t k, size_t l, size_t K) {
  if (k > l) std::swap(k, l);
  return (k - 1) * (2 * K - k) / 2 + (l - k - 1);
}

class StepStore {
 public:
  static constexpr size_t kNone = ~size_t{0};
  // Forgets every object; each object added later has `nItems` items of `m`
  // steps. Whether answers and rows are kept stays as it was.
  void Reset(int32_t nItems, int32_t m = 1);
  // Makes room for `objects` objects, `withPairs` of them storing their
  // pairs' sums (all, unless said).
  void Reserve(size_t objects, size_t withPairs = kNone);
  // Whether an object of n subjects stores its pairs' sums (where its
  // producer gives its answers as asked, else they are formed from them).
  bool StoresPairs(int32_t n) const { return !Smaller(n); }
  // Whether an object of n subjects keeps its counts passing the steps
  // (where its producer gives its answers as asked, else they are counted
  // from them).
  bool KeepsCounts(int32_t n) const { return KeepsCounts(n, StoresPairs(n)); }
  // From now on, every subject's categories on the items are kept too.
  void KeepAnswers() { keepAnswers_ = true; }
  // Where answers are kept: makes room for those of `subjects` subjects.
  void ReserveAnswers(size_t subjects) {
    if (keepAnswers_) answers_.reserve(subjects * k_);
  }

  // Whether the producer gives the answers of an object of n subjects
  // (AddAnswers) before adding it: where they are kept, and where they take
  // less room than its pairs' sums, which are then formed from them.
  bool WantsAnswers(int32_t n) const { return keepAnswers_ || Smaller(n); }
  // The categories of the current object's next subjects on items 1..K (0
  // the lowest), subject after subject, before the object is added.
  void AddAnswers(std::span<const uint8_t> categories) {
    answers_.insert(answers_.end(), categories.begin(), categories.end());
  }
  // Adds the next object of yes/no items: its subjects, those saying yes to
  // item k, and, for k < l, those saying yes to both k and l.
  void Add(int32_t n, const ItemTable<int32_t>& positive, const ItemMatrix<int32_t>& both);
  // Adds the next object: its subjects, pass[(k - 1) * m + a - 1] those
  // passing step a of item k, and cross[PairIndex(k, l)] its sum of products.
  void Add(int32_t n, std::span<const int32_t> pass, std::span<const int64_t> cross);

  size_t size() const { return subjects_.size(); }
  int32_t nItems() const { return static_cast<int32_t>(k_); }
  int32_t steps() const { return static_cast<int32_t>(m_); }
  size_t pairs() const { return pairs_; }
  // The items of the pair numbered q, each less 1.
  const std::array<uint32_t, 2>& PairItems(size_t q) const { return pairItems_[q]; }
  int32_t Subjects(size_t i) const { return subjects_[i - 1]; }
  // Object i's subjects passing step a of item k.
  int32_t Pass(size_t i, size_t k, size_t a) const {
    const size_t at = PassAt(i);
    if (at == kNone) return PassFromAnswers(i, k, a);
    return pass_[at + (k - 1) * m_ + (a - 1)];
  }
  // Object i's subjects passing the steps of every item, K m counts, item 1
  // first, step 1 first within an item: where the store keeps them, in
  // place; else counted from its answers into `scratch`.
  const int32_t* PassingRow(size_t i, std::vector<int32_t>& scratch) const;
  // Where every object keeps its counts passing the steps: the first
  // object's, the others' following one row of K m counts after the other;
  // else null.
  const int32_t* AllPassing() const { return passAt_.empty() ? pass_.data() : nullptr; }
  // Object i's sum of products of the pair numbered q.
  int64_t Cross(size_t i, size_t q) const {
    const size_t at = CrossAt(i);
    if (at == kNone) return CrossFromAnswers(i, q);
    return m_ == 1 ? int64_t{both_[at + q]} : cross_[at + q];
  }

  // The same for objects of one step.
  int32_t Both(size_t i, size_t q) const {
    const size_t at = CrossAt(i);
    if (at == kNone) return static_cast<int32_t>(CrossFromAnswers(i, q));
    return both_[at + q];
  }
  // Object i's sums of products of every pair, in pair order: where the
  // store keeps them, in place; else formed from its answers into `scratch`.
  // Objects of one step give theirs as counts (`both`), of more as `cross`.
  const int32_t* BothRow(size_t i, std::vector<int32_t>& scratch) const;
  const int64_t* CrossRow(size_t i, std::vector<int64_t>& scratch) const;

  // Yes/no items: object i's subjects saying yes to k; those saying yes to k
  // and no to l; and its ordered pairs of two different subjects, the first
  // saying yes to k, the second no to l.
  int32_t Positive(size_t i, size_t k) const { return Pass(i, k, 1); }
  int32_t Within(size_t i, size_t k, size_t l) const {
    if (k == l) return 0;
    return Positive(i, k) - static_cast<int32_t>(Cross(i, PairIndex(k, l, k_)));
  }
  int64_t Between(size_t i, size_t k, size_t l) const {
    return int64_t{Positive(i, k)} * (Subjects(i) - Positive(i, l)) - Within(i, k, l);
  }

  // From now on a run of ordered categories keeps its responses, as they were
  // read, after its counts are formed (TakeRows): each object's item by item.
  void KeepRows() { keepRows_ = true; }
  bool KeepsRows() const { return keepRows_; }
  // Takes the responses the counts were formed from, `zero` the byte of category 0.
  void TakeRows(SubjectResponses&& responses, uint8_t zero) {
    rows_ = std::move(responses);
    rowZero_ = zero;
  }
  // With rows taken: object i's subjects' bytes on item k, in file order;
  // less RowZero() their categories.
  const uint8_t* Row(size_t i, size_t k) const { return rows_.ItemBytes(i, k); }
  uint8_t RowZero() const { return rowZero_; }

  // With answers kept: the categories of subject j (from 1, in file order) of
  // object i on items 1..K, 0 the lowest (for yes/no items 1 is "yes").
  bool KeepsAnswers() const { return keepAnswers_; }
  // Whether object i's answers are kept (always so with KeepAnswers).
  bool HasAnswers(size_t i) const { return AnswerAt(i) != kNone; }
  // With answers kept from the first object on: every subject's, object after object.
  std::span<const uint8_t> AllAnswers() const { return answers_; }
  std::span<const uint8_t> Answers(size_t i, size_t j) const {
    return {answers_.data() + AnswerAt(i) + (j - 1) * k_, k_};
  }

 private:
  // An object of n subjects whose answers take less room than its pairs' sums.
  bool Smaller(int32_t n) const {
    return static_cast<size_t>(n) * k_ < pairs() * (m_ == 1 ? sizeof(int32_t) : sizeof(int64_t));
  }
  // What an object keeps besides its answers: its pairs' sums, its counts
  // passing the steps.
  struct Kept {
    bool pairs = true, counts = true;
  };
  // Notes the object's subjects and answers, and where its sums and counts
  // will be; what it keeps rather than forms from its answers.
  Kept AddObject(int32_t n);
  int64_t CrossFromAnswers(size_t i, size_t q) const;
  int32_t PassFromAnswers(size_t i, size_t k, size_t a) const;
  // Where object i's sums begin (kNone: formed from its answers), and its answers.
  size_t CrossAt(size_t i) const { return crossAt_.empty() ? (i - 1) * pairs_ : crossAt_[i - 1]; }
  // Whether an object of n subjects keeps its counts passing the steps: where
  // it stores its pairs' sums, and where its answers take more room than
  // those counts (counting them again at every use would cost as much).
  bool KeepsCounts(int32_t n, bool storesPairs) const {
    return storesPairs || static_cast<size_t>(n) >= m_ * sizeof(int32_t);
  }
  // Where its counts passing the steps begin (kNone: counted from its answers).
  size_t PassAt(size_t i) const { return passAt_.empty() ? (i - 1) * k_ * m_ : passAt_[i - 1]; }
  size_t AnswerAt(size_t i) const { return answerAt_.empty() ? kNone : answerAt_[i - 1]; }

  size_t k_ = 0, m_ = 1, pairs_ = 0;
  bool keepAnswers_ = false, keepRows_ = false;
  SubjectResponses rows_;  // the responses taken, with keepRows_
  uint8_t rowZero_ = 0;
  std::vector<int32_t> subjects_;
  std::vector<int32_t> pass_;   // per object keeping its counts passing the steps K m counts
  std::vector<int32_t> both_;   // pairs' sums of objects with one step
  std::vector<int64_t> cross_;  // and with more
  // Per object where its sums begin, or kNone; none while every object so
  // far stores its sums, one after the other.
  std::vector<size_t> crossAt_;
  // Per object where its counts passing the steps begin, or kNone; none while
  // every object so far keeps them, one after the other.
  std::vector<size_t> passAt_;
  std::vector<uint8_t> answers_;  // K categories per subject of the objects that give them
  // Per object where its answers begin, or kNone; none while no object gave them.
  std::vector<size_t> answerAt_;
  size_t closed_ = 0;                               // the answers of the objects added so far
  size_t reserved_ = 0;                             // the objects room was made for
  std::vector<std::array<uint32_t, 2>> pairItems_;  // per pair k - 1, l - 1
};
