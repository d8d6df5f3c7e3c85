// The store of a polytomous run's responses and the step counts of one
// object, formed block by block: per block of 64 subjects, the set of those
// passing each step is one word, and its count a bit count.
#include "state/responses.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "state/bit_count.h"

namespace {

constexpr size_t kBlock = 64;  // subjects of one word
constexpr size_t kFew = 8;     // subjects of one word of bytes, counted without sets
constexpr uint64_t kTops = 0x8080808080808080;
constexpr uint64_t kOnes = 0x0101010101010101;

// The top bits of the bytes of x, each b <= 127 with its top bit set, that
// are at least t <= 127: less t a byte keeps its top bit just when b >= t,
// and never borrows from the next byte.
constexpr uint64_t AtLeast(uint64_t x, uint64_t t) { return (x - t * kOnes) & kTops; }

// The sets of the `count` (<= 64) subjects whose bytes are at `bytes` that
// pass steps 1..m, the bytes at or above zero + a passing step a.
void BlockSets(const uint8_t* bytes, size_t count, int32_t zero, size_t m, uint64_t* sets) {
  std::fill(sets, sets + m, uint64_t{0});
  if constexpr (std::endian::native == std::endian::little) {
    for (size_t g = 0; 8 * g < count; ++g) {
      uint64_t x;
      std::memcpy(&x, bytes + 8 * g, sizeof x);
      const size_t valid = std::min<size_t>(8, count - 8 * g);
      if (valid < 8) x &= (uint64_t{1} << (8 * valid)) - 1;
      x |= kTops;
      for (size_t a = 0; a < m; ++a) {
        const uint64_t t = static_cast<uint64_t>(zero) + a + 1;
        const uint64_t top = AtLeast(x, t) >> 7;
        // The eight bits gathered into the top byte, byte i at bit 56 + i.
        sets[a] |= ((top * 0x0102040810204080) >> 56) << (8 * g);
      }
    }
  } else {
    for (size_t j = 0; j < count; ++j) {
      for (size_t a = 0; a < m; ++a) {
        if (bytes[j] >= zero + static_cast<int32_t>(a) + 1) sets[a] |= uint64_t{1} << j;
      }
    }
  }
}

// Transposes the 8 x 8 bytes of a: afterwards byte c of a[r] is what byte r
// of a[c] was (bytes numbered from the lowest). The blocks of s x s bytes
// above the diagonal of every 2s x 2s block swap with those below it.
void TransposeBytes(std::array<uint64_t, 8>& a) {
  constexpr std::array<uint64_t, 3> kLow = {0x00000000FFFFFFFF, 0x0000FFFF0000FFFF,
                                            0x00FF00FF00FF00FF};
  size_t step = 0;
#pragma GCC unroll 3
  for (size_t s = 4; s >= 1; s /= 2, ++step) {
#pragma GCC unroll 4
    for (size_t first = 0; first < 8; first += 2 * s) {
#pragma GCC unroll 4
      for (size_t j = first; j < first + s; ++j) {
        const uint64_t t = ((a[j] >> (8 * s)) ^ a[j + s]) & kLow[step];
        a[j] ^= t << (8 * s);
        a[j + s] ^= t;
      }
    }
  }
}

// Copies the n x K bytes at `in`, subject by subject, to `out`, item by
// item: out[k * n + j] = in[j * K + k]. Eight subjects and eight items at a
// time where they fill a block; `in` has 8 readable bytes behind its end.
void SubjectsToItems(const uint8_t* in, size_t n, size_t K, uint8_t* out) {
  size_t j0 = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; j0 + 8 <= n; j0 += 8) {
      for (size_t k0 = 0; k0 < K; k0 += 8) {
        std::array<uint64_t, 8> a;
        for (size_t r = 0; r < 8; ++r) std::memcpy(&a[r], in + (j0 + r) * K + k0, 8);
        TransposeBytes(a);
        for (size_t c = 0; c < 8 && k0 + c < K; ++c) std::memcpy(out + (k0 + c) * n + j0, &a[c], 8);
      }
    }
  }
  for (size_t k = 0; k < K; ++k) {
    for (size_t j = j0; j < n; ++j) out[k * n + j] = in[j * K + k];
  }
}

// Adds to pass[(k - 1) * m + a - 1] the counts of the `count` (<= 8)
// subjects passing step a of item k, for items 1..K, their bytes item by
// item at `bytes` (8 readable behind them), as BlockSets and AddBlockCounts
// would form them.
NESCAL_WITH_BIT_COUNT void FewCounts(const uint8_t* bytes, size_t count, size_t K, int32_t zero,
                                     size_t m, int32_t* pass) {
  for (size_t k = 0; k < K; ++k, bytes += count, pass += m) {
    if constexpr (std::endian::native == std::endian::little) {
      uint64_t x;
      std::memcpy(&x, bytes, sizeof x);
      const uint64_t valid = count < 8 ? (uint64_t{1} << (8 * count)) - 1 : ~uint64_t{0};
      x = (x & valid) | kTops;
      for (size_t a = 0; a < m; ++a) {
        const uint64_t t = static_cast<uint64_t>(zero) + a + 1;
        pass[a] += BitCount(AtLeast(x, t) & valid);
      }
    } else {
      for (size_t j = 0; j < count; ++j) {
        for (size_t a = 0; a < m; ++a) pass[a] += bytes[j] >= zero + static_cast<int32_t>(a) + 1;
      }
    }
  }
}

// Adds the counts of one block, from its sets of subjects per step, to `pass`.
NESCAL_WITH_BIT_COUNT void AddBlockCounts(const std::vector<uint64_t>& sets, int32_t* pass) {
  for (size_t s = 0; s < sets.size(); ++s) pass[s] += BitCount(sets[s]);
}

// The sum over n subjects of the products of their categories, the bytes
// less `zero`, on two items. A category is at most kMaxSteps, so a product
// is at most 400 and 128 of them sum to less than 2^16: the sums are formed
// in 16 bits, 128 subjects at a time, which vector units do best.
NESCAL_WITH_WIDE_VECTORS int64_t CategoryDot(const uint8_t* x, const uint8_t* y, size_t n,
                                             uint8_t zero) {
  static_assert(kMaxSteps * kMaxSteps * 128 < 65536, "16-bit sums of 128 products");
  constexpr size_t kChunk = 128;
  int64_t total = 0;
  for (size_t first = 0; first < n; first += kChunk) {
    const size_t end = std::min(n, first + kChunk);
    uint16_t sum = 0;
    for (size_t j = first; j < end; ++j) {
      const auto a = static_cast<uint16_t>(x[j] - zero);
      const auto b = static_cast<uint16_t>(y[j] - zero);
      sum = static_cast<uint16_t>(sum + a * b);
    }
    total += sum;
  }
  return total;
}

}  // namespace

void SubjectResponses::Reset(int32_t nItems, int32_t base) {
  k_ = static_cast<size_t>(nItems);
  base_ = base;
  smallest_ = largest_ = 0;
  outside_ = false;
  stage_.clear();
  bytes_.assign(kSlack, 0);
  start_.clear();
  subjects_.clear();
}

void SubjectResponses::EndObject() {
  const size_t n = stage_.size() / k_;
  const size_t start = bytes_.size() - kSlack;  // the new bytes go over the slack
  start_.push_back(start);
  subjects_.push_back(static_cast<int32_t>(n));
  bytes_.resize(start + stage_.size() + kSlack);
  const size_t staged = stage_.size();
  stage_.resize(staged + 8);  // read, never used
  SubjectsToItems(stage_.data(), n, k_, bytes_.data() + start);
  stage_.resize(staged);
  uint8_t low = 255, high = 0;
  for (const uint8_t b : stage_) {
    low = std::min(low, b);
    high = std::max(high, b);
  }
  if (n > 0) {
    if (smallest_ == 0 || low < smallest_) smallest_ = low;
    largest_ = std::max<int32_t>(largest_, high);
  }
  std::fill(bytes_.end() - kSlack, bytes_.end(), uint8_t{0});
  stage_.clear();
}

void SubjectResponses::NoteOutside(int32_t response) {
  outsideLowest_ = outside_ ? std::min(outsideLowest_, response) : response;
  outsideHighest_ = outside_ ? std::max(outsideHighest_, response) : response;
  outside_ = true;
}

// A stored byte b holds the response base + (b - kOffset).
int32_t SubjectResponses::Lowest() const {
  const int32_t lowest = base_ + (smallest_ - kOffset);
  return outside_ ? std::min(lowest, outsideLowest_) : lowest;
}

int32_t SubjectResponses::Highest() const {
  const int32_t highest = base_ + (largest_ - kOffset);
  return outside_ ? std::max(highest, outsideHighest_) : highest;
}

void SubjectResponses::Scores(size_t i, int32_t lowest, std::vector<int32_t>& scores) const {
  const auto n = static_cast<size_t>(Subjects(i));
  scores.assign(n, 0);
  for (size_t k = 1; k <= k_; ++k) {
    const uint8_t* row = Item(i, k);
    for (size_t j = 0; j < n; ++j) scores[j] += row[j];
  }
  const int32_t zero = static_cast<int32_t>(k_) * (lowest - base_ + kOffset);
  for (int32_t& s : scores) s -= zero;
}

void SubjectResponses::CountSteps(size_t i, int32_t lowest, int32_t m, StepCounts& out) const {
  const auto M = static_cast<size_t>(m);
  const auto n = static_cast<size_t>(Subjects(i));
  out.subjects = Subjects(i);
  out.pass.assign(k_ * M, 0);
  const int32_t zero = lowest - base_ + kOffset;
  if (n <= kFew) {
    // One word of each item's bytes: its counts directly, no sets.
    FewCounts(Item(i, 1), n, k_, zero, M, out.pass.data());
    return;
  }
  thread_local std::vector<uint64_t> sets;  // kept from object to object
  sets.resize(k_ * M);
  for (size_t first = 0; first < n; first += kBlock) {
    const size_t count = std::min(kBlock, n - first);
    for (size_t k = 1; k <= k_; ++k) {
      BlockSets(Item(i, k) + first, count, zero, M, &sets[(k - 1) * M]);
    }
    AddBlockCounts(sets, out.pass.data());
  }
}

void SubjectResponses::CrossProducts(size_t i, int32_t lowest, std::vector<int64_t>& cross) const {
  const auto n = static_cast<size_t>(Subjects(i));
  const auto zero = static_cast<uint8_t>(lowest - base_ + kOffset);
  cross.resize(k_ * (k_ - 1) / 2);
  size_t q = 0;
  for (size_t k = 1; k <= k_; ++k) {
    for (size_t l = k + 1; l <= k_; ++l) cross[q++] = CategoryDot(Item(i, k), Item(i, l), n, zero);
  }
}

void SubjectResponses::Categories(size_t i, int32_t lowest,
                                  std::vector<uint8_t>& categories) const {
  const auto n = static_cast<size_t>(Subjects(i));
  const auto zero = static_cast<uint8_t>(lowest - base_ + kOffset);
  categories.resize(n * k_);
  // The object's K rows of n bytes transposed as those of K subjects of n
  // items would be (the store has 8 readable bytes behind them), then made
  // categories.
  if (n > 0 && k_ > 0) SubjectsToItems(Item(i, 1), k_, n, categories.data());
  for (uint8_t& c : categories) c = static_cast<uint8_t>(c - zero);
}

void SubjectResponses::Release() {
  std::vector<uint8_t>().swap(bytes_);
  std::vector<uint8_t>().swap(stage_);
}
