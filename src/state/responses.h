// The responses of a run with ordered answer categories, kept after reading
// for the passes that need the lowest score of the whole file: one byte per
// subject and item, each object's bytes item by item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "state/limits.h"

// The counts of one object's subjects passing the steps "score >= lowest + a"
// of its items.
struct StepCounts {
  int32_t subjects = 0;
  // pass[(k - 1) * m + a - 1]: the subjects passing step a of item k.
  std::vector<int32_t> pass;
};

class SubjectResponses {
 public:
  // A stored byte is the response less the base plus kOffset, in 1..127.
  static constexpr int32_t kOffset = 64;

  // Forgets every object; the subjects added later have `nItems` items, and
  // their bytes are taken from responses less `base`.
  void Reset(int32_t nItems, int32_t base);
  void Reserve(size_t subjects) { bytes_.reserve(subjects * k_ + kSlack); }

  int32_t base() const { return base_; }
  // The byte of `response`, or 0 when it lies too far from the base to be stored.
  uint8_t Byte(int32_t response) const {
    const int64_t b = int64_t{response} - base_ + kOffset;
    return b >= 1 && b <= 127 ? static_cast<uint8_t>(b) : 0;
  }
  // The byte to store for `response`. A response too far from the base is
  // noted and stored as the base's own byte: the range of the scores then
  // exceeds every limit of steps, and the run stops on it.
  uint8_t Take(int32_t response) {
    const uint8_t b = Byte(response);
    if (b != 0) return b;
    NoteOutside(response);
    return static_cast<uint8_t>(kOffset);
  }
  // Room for the next subject of the current object: its K bytes, item by item.
  uint8_t* AddSubject() {
    stage_.resize(stage_.size() + k_);
    return stage_.data() + stage_.size() - k_;
  }
  // Closes the current object: its subjects' bytes go into the store.
  void EndObject();

  size_t size() const { return subjects_.size(); }
  int32_t nItems() const { return static_cast<int32_t>(k_); }
  int32_t Subjects(size_t i) const { return subjects_[i - 1]; }
  // The smallest and largest byte stored (0 where none was stored).
  int32_t SmallestByte() const { return smallest_; }
  int32_t LargestByte() const { return largest_; }
  // The lowest and highest response stored or noted.
  int32_t Lowest() const;
  int32_t Highest() const;

  // The scores of object i's subjects in file order: the sums over the items
  // of (response - lowest).
  void Scores(size_t i, int32_t lowest, std::vector<int32_t>& scores) const;
  // Object i's counts of subjects passing each of the m steps of every item.
  void CountSteps(size_t i, int32_t lowest, int32_t m, StepCounts& out) const;
  // For every pair of items k < l (in the order (1,2), (1,3), ..., (K-1,K)),
  // the sum over object i's subjects of (x_k - lowest)(x_l - lowest): the
  // number of its subjects' pairs of a step passed on k and one passed on l.
  void CrossProducts(size_t i, int32_t lowest, std::vector<int64_t>& cross) const;

  // The categories (response - lowest) of object i's subjects, subject by
  // subject in file order, each on items 1..K.
  void Categories(size_t i, int32_t lowest, std::vector<uint8_t>& categories) const;

  // Object i's subjects' bytes on item k, in file order, with kSlack
  // readable bytes behind the last object's; less Byte(lowest), their categories.
  const uint8_t* ItemBytes(size_t i, size_t k) const { return Item(i, k); }

  // Frees the store.
  void Release();

 private:
  static constexpr size_t kSlack = 8;  // bytes behind the store, read but never used
  const uint8_t* Item(size_t i, size_t k) const {
    return bytes_.data() + start_[i - 1] + (k - 1) * static_cast<size_t>(subjects_[i - 1]);
  }

  void NoteOutside(int32_t response);

  size_t k_ = 0;
  int32_t base_ = 0;
  int32_t smallest_ = 0, largest_ = 0;
  bool outside_ = false;  // a response too far from the base was noted
  int32_t outsideLowest_ = 0, outsideHighest_ = 0;
  std::vector<uint8_t> stage_;  // the current object's bytes, subject by subject
  std::vector<uint8_t> bytes_;  // every closed object's bytes, item by item, then kSlack zeros
  std::vector<size_t> start_;   // where object i's bytes begin
  std::vector<int32_t> subjects_;
};
