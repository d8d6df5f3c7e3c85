// Per object the store keeps whichever is smaller: its pairs' sums and its
// counts passing the steps, or its subjects' answers, from which both are
// formed when asked for (a pair of subjects with 60 items is 120 answers
// against 1,770 pair sums).
#include "state/step_store.h"

#include <algorithm>

void StepStore::Reset(int32_t nItems, int32_t m) {
  k_ = static_cast<size_t>(nItems);
  m_ = static_cast<size_t>(m);
  // With no items k_ - 1 wraps round, but the product is still 0.
  pairs_ = k_ * (k_ - 1) / 2;
  subjects_.clear();
  pass_.clear();
  both_.clear();
  cross_.clear();
  crossAt_.clear();
  passAt_.clear();
  answers_.clear();
  answerAt_.clear();
  rows_.Release();
  closed_ = 0;
  reserved_ = 0;
  pairItems_.clear();
  pairItems_.reserve(pairs_);
  // Pairs are pushed in PairIndex order, so entry q names pair q: with 4 items, (2,3) has index 1
  // * 6 / 2 + 0 = 3 and is the fourth pushed, as {1, 2}.
  for (uint32_t k = 0; k < k_; ++k) {
    for (uint32_t l = k + 1; l < k_; ++l) pairItems_.push_back({k, l});
  }
}

// Call after Reset, which sets the sizes used here and clears reserved_. The offset vectors get no
// room yet, since AddObject makes them only once an object departs from the regular layout.
void StepStore::Reserve(size_t objects, size_t withPairs) {
  subjects_.reserve(objects);
  reserved_ = objects;
  const size_t stored = withPairs == kNone ? objects : withPairs;
  pass_.reserve(stored * k_ * m_);
  const size_t sums = stored * pairs();
  if (m_ == 1) {
    both_.reserve(sums);
  } else {
    cross_.reserve(sums);
  }
}

// Runs before the caller appends the object's sums and counts, so the present sizes of both_,
// cross_ and pass_ are where they will begin.
StepStore::Kept StepStore::AddObject(int32_t n) {
  const size_t before = subjects_.size();
  subjects_.push_back(n);
  // Answers past closed_ came in since the last object was added, so they are this object's and
  // begin at closed_, which moves on only after that start is noted.
  const bool answered = answers_.size() > closed_;
  if (answered || !answerAt_.empty()) {
    if (answerAt_.empty()) {
      answerAt_.reserve(std::max(reserved_, before + 1));
      answerAt_.assign(before, kNone);
    }
    answerAt_.push_back(answered ? closed_ : kNone);
  }
  closed_ = answers_.size();
  // An object whose producer gave no answers stores its sums whatever its size. With 60 items of
  // one step, 117 subjects take 7,020 bytes against 7,080 for the sums and are formed from
  // answers; 118 are not.
  const bool fromAnswers = answered && Smaller(n);
  if (fromAnswers && crossAt_.empty()) {
    crossAt_.reserve(std::max(reserved_, before + 1));
    // Until now every object stored its sums, so object i (from 0) began at i * pairs_. Later
    // objects need noted starts, because one without sums leaves no gap.
    for (size_t i = 0; i < before; ++i) crossAt_.push_back(i * pairs_);
  }
  if (fromAnswers) {
    crossAt_.push_back(kNone);
  } else if (!crossAt_.empty()) {
    crossAt_.push_back(m_ == 1 ? both_.size() : cross_.size());
  }
  // Counts are dropped only for objects that gave answers, so they can be recounted. With one
  // step, 3 subjects drop them and 4 keep them.
  const bool counts = KeepsCounts(n, !fromAnswers);
  if (!counts && passAt_.empty()) {
    passAt_.reserve(std::max(reserved_, before + 1));
    for (size_t i = 0; i < before; ++i) passAt_.push_back(i * k_ * m_);
  }
  if (!counts) {
    passAt_.push_back(kNone);
  } else if (!passAt_.empty()) {
    passAt_.push_back(pass_.size());
  }
  return {!fromAnswers, counts};
}

void StepStore::Add(int32_t n, const ItemTable<int32_t>& positive,
                    const ItemMatrix<int32_t>& both) {
  const Kept kept = AddObject(n);
  const std::span<const int32_t> items(positive);
  if (kept.counts) {
    // Element 0 is skipped because items are numbered from 1.
    pass_.insert(pass_.end(), items.begin() + 1, items.begin() + 1 + static_cast<long>(k_));
  }
  if (!kept.pairs) return;
  for (size_t k = 1; k < k_; ++k) {
    const std::span<const int32_t> row(both[k]);
    // Row k gives only the items after k, which yields PairIndex order: with 4 items, row 2 gives
    // entries 3 and 4.
    both_.insert(both_.end(), row.begin() + 1 + static_cast<long>(k),
                 row.begin() + 1 + static_cast<long>(k_));
  }
}

// The spans go in whole, so they must hold exactly K m counts and pairs() sums, or the starts of
// later objects would be wrong.
void StepStore::Add(int32_t n, std::span<const int32_t> pass, std::span<const int64_t> cross) {
  const Kept kept = AddObject(n);
  if (kept.counts) pass_.insert(pass_.end(), pass.begin(), pass.end());
  if (!kept.pairs) return;
  if (m_ == 1) {
    // With one step a sum counts subjects, so it is at most n and fits 32 bits.
    for (const int64_t c : cross) both_.push_back(static_cast<int32_t>(c));
  } else {
    cross_.insert(cross_.end(), cross.begin(), cross.end());
  }
}

// Each call walks all the object's subjects; for many pairs of one object, BothRow or CrossRow
// does it in one walk.
int64_t StepStore::CrossFromAnswers(size_t i, size_t q) const {
  const uint8_t* a = answers_.data() + AnswerAt(i);
  const auto [k, l] = pairItems_[q];
  int64_t sum = 0;
  for (size_t j = 0; j < static_cast<size_t>(Subjects(i)); ++j, a += k_) {
    sum += int64_t{a[k]} * a[l];
  }
  return sum;
}

// A category of a or more passes step a: categories 0, 2 and 3 give 2 for step 2.
int32_t StepStore::PassFromAnswers(size_t i, size_t k, size_t a) const {
  const uint8_t* row = answers_.data() + AnswerAt(i) + (k - 1);
  int32_t count = 0;
  for (size_t j = 0; j < static_cast<size_t>(Subjects(i)); ++j, row += k_)
    count += size_t{*row} >= a ? 1 : 0;
  return count;
}

// A pointer into the store holds until the next Add, which may move pass_; one into scratch holds
// until scratch is used again.
const int32_t* StepStore::PassingRow(size_t i, std::vector<int32_t>& scratch) const {
  const size_t at = PassAt(i);
  if (at != kNone) return pass_.data() + at;
  scratch.assign(k_ * m_, 0);
  const uint8_t* row = answers_.data() + AnswerAt(i);
  for (size_t j = 0; j < static_cast<size_t>(Subjects(i)); ++j, row += k_) {
    for (size_t k = 0; k < k_; ++k) {
      int32_t* pass = scratch.data() + k * m_;
      // Category 2 adds one to steps 1 and 2, category 0 to none. A category above m_ would spill
      // into the next item's counts.
      for (size_t a = 0; a < size_t{row[k]}; ++a) ++pass[a];
    }
  }
  return scratch.data();
}

namespace {

// Every pair's sum of products over n subjects of k categories each.
template <typename T>
void SumsFromAnswers(const uint8_t* a, size_t n, size_t k, size_t pairs, std::vector<T>& out) {
  out.assign(pairs, 0);
  for (size_t j = 0; j < n; ++j, a += k) {
    // Starting again at the first pair for each subject keeps sum in step with the x < y loops,
    // which run in pair order.
    T* sum = out.data();
    for (size_t x = 0; x < k; ++x) {
      for (size_t y = x + 1; y < k; ++y) *sum++ += static_cast<T>(a[x] * a[y]);
    }
  }
}

}  // namespace

// For stores of one step only, as sums of more steps go to cross_.
const int32_t* StepStore::BothRow(size_t i, std::vector<int32_t>& scratch) const {
  const size_t at = CrossAt(i);
  if (at != kNone) return both_.data() + at;
  SumsFromAnswers(answers_.data() + AnswerAt(i), static_cast<size_t>(Subjects(i)), k_, pairs(),
                  scratch);
  return scratch.data();
}

const int64_t* StepStore::CrossRow(size_t i, std::vector<int64_t>& scratch) const {
  const size_t at = CrossAt(i);
  if (at != kNone) return cross_.data() + at;
  SumsFromAnswers(answers_.data() + AnswerAt(i), static_cast<size_t>(Subjects(i)), k_, pairs(),
                  scratch);
  return scratch.data();
}
