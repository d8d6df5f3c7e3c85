#include "state/step_store.h"

void StepStore::Reset(int32_t nItems, int32_t m) {
  k_ = static_cast<size_t>(nItems);
  m_ = static_cast<size_t>(m);
  subjects_.clear();
  pass_.clear();
  both_.clear();
  cross_.clear();
  answers_.clear();
  firstSubject_.clear();
  subjectsSoFar_ = 0;
}

void StepStore::Reserve(size_t objects) {
  subjects_.reserve(objects);
  pass_.reserve(objects * k_ * m_);
  if (m_ == 1) {
    both_.reserve(objects * pairs());
  } else {
    cross_.reserve(objects * pairs());
  }
}

void StepStore::AddSubjects(int32_t n) {
  subjects_.push_back(n);
  if (!keepAnswers_) return;
  firstSubject_.push_back(subjectsSoFar_);
  subjectsSoFar_ += static_cast<size_t>(n);
}

void StepStore::Add(int32_t n, const ItemTable<int32_t>& positive,
                    const ItemMatrix<int32_t>& both) {
  AddSubjects(n);
  const std::span<const int32_t> items(positive);
  pass_.insert(pass_.end(), items.begin() + 1, items.begin() + 1 + static_cast<long>(k_));
  for (size_t k = 1; k < k_; ++k) {
    const std::span<const int32_t> row(both[k]);
    both_.insert(both_.end(), row.begin() + 1 + static_cast<long>(k),
                 row.begin() + 1 + static_cast<long>(k_));
  }
}

void StepStore::Add(int32_t n, std::span<const int32_t> pass, std::span<const int64_t> cross) {
  AddSubjects(n);
  pass_.insert(pass_.end(), pass.begin(), pass.end());
  if (m_ == 1) {
    for (const int64_t c : cross) both_.push_back(static_cast<int32_t>(c));
  } else {
    cross_.insert(cross_.end(), cross.begin(), cross.end());
  }
}
