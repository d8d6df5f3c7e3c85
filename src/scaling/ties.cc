// With objects weighted alike two popularities are equal when the sum over
// the objects of d_i / n_i is 0, d_i the difference of object i's counts and
// n_i its subjects. Grouped by n, that is S = sum_n D_n / n = A / L with L
// the least common multiple of the n and A an integer. For a prime p that
// divides no n, A = 0 mod p exactly when sum_n D_n n^-1 = 0 mod p; and a
// nonzero A is smaller in size than the product of the primes once that
// product exceeds sum |D_n| times L. So enough primes decide it exactly.
#include "scaling/ties.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

namespace {

using u64 = uint64_t;
__extension__ typedef unsigned __int128 u128;

u64 MulMod(u64 a, u64 b, u64 p) { return static_cast<u64>(static_cast<u128>(a) * b % p); }

u64 PowMod(u64 a, u64 e, u64 p) {
  u64 r = 1;
  for (a %= p; e > 0; e >>= 1) {
    if (e & 1) r = MulMod(r, a, p);
    a = MulMod(a, a, p);
  }
  return r;
}

// Miller-Rabin with the bases that decide every 64-bit number.
bool IsPrime(u64 n) {
  static constexpr std::array<u64, 12> kBases = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  if (n < 2) return false;
  for (const u64 q : kBases) {
    if (n % q == 0) return n == q;
  }
  u64 d = n - 1;
  int s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  for (const u64 a : kBases) {
    u64 x = PowMod(a, d, n);
    if (x == 1 || x == n - 1) continue;
    bool composite = true;
    for (int r = 1; r < s && composite; ++r) {
      x = MulMod(x, x, n);
      composite = x != n - 1;
    }
    if (composite) return false;
  }
  return true;
}

// The primes below 2^62, from the largest down, as many as asked for; each
// exceeds every number of subjects.
const std::vector<u64>& Primes(size_t count) {
  static std::vector<u64> primes;
  u64 next = primes.empty() ? (u64{1} << 62) - 1 : primes.back() - 2;
  while (primes.size() < count) {
    if (IsPrime(next)) primes.push_back(next);
    next -= 2;
  }
  return primes;
}

// x mod p for a signed x, in 0..p-1.
u64 Residue(int64_t x, u64 p) {
  const u64 r = static_cast<u64>(x < 0 ? -(x + 1) : x) % p;  // |x| - 1 for negative x
  return x < 0 ? (p - 1 - r) % p : r;
}

}  // namespace

ExactPopularity::ExactPopularity(const StepStore& store, Weighting weighting, int32_t items)
    : store_(store), weighting_(weighting) {
  usable_ = store.size() > 0 && store.nItems() == items;
  rounding_ = 8 * (static_cast<double>(store.size()) + 8) * std::numeric_limits<double>::epsilon();
  std::map<int32_t, size_t> place;
  for (size_t i = 1; i <= store.size(); ++i) place.emplace(store.Subjects(i), 0);
  for (auto& [n, at] : place) {
    at = sizes_.size();
    sizes_.push_back(n);
  }
  for (size_t i = 1; i <= store.size(); ++i) sizeOf_.push_back(place[store.Subjects(i)]);
  d_.assign(sizes_.size(), 0);
}

bool ExactPopularity::Equal(size_t k, size_t a, double pk, size_t l, size_t b, double pl) const {
  if (!usable_) return pk == pl;
  if (std::abs(pk - pl) > rounding_ * std::max(std::abs(pk), std::abs(pl))) return false;
  return Exactly(k, a, l, b);
}

bool ExactPopularity::Exactly(size_t k, size_t a, size_t l, size_t b) const {
  std::fill(d_.begin(), d_.end(), 0);
  if (store_.size() > 0) {
    if (const int32_t* all = store_.AllPassing()) {
      // The objects' counts lie one row of K m counts after the other.
      const size_t m = static_cast<size_t>(store_.steps());
      const size_t row = static_cast<size_t>(store_.nItems()) * m;
      const int32_t* x = all + (k - 1) * m + (a - 1);
      const int32_t* y = all + (l - 1) * m + (b - 1);
      for (size_t i = 0; i < store_.size(); ++i, x += row, y += row) {
        d_[sizeOf_[i]] += int64_t{*x} - *y;
      }
    } else {
      for (size_t i = 0; i < store_.size(); ++i) {
        d_[sizeOf_[i]] += int64_t{store_.Pass(i + 1, k, a)} - store_.Pass(i + 1, l, b);
      }
    }
  }
  if (weighting_ == Weighting::kSubjects) {
    int64_t total = 0;
    for (const int64_t d : d_) total += d;
    return total == 0;
  }
  // The bits of sum |D_n| times the product of the n with D_n != 0 (which L divides).
  double bits = 1;
  double spread = 0;
  for (size_t s = 0; s < d_.size(); ++s) {
    if (d_[s] == 0) continue;
    spread += std::abs(static_cast<double>(d_[s]));
    bits += std::log2(static_cast<double>(sizes_[s]));
  }
  if (spread == 0) return true;
  bits += std::log2(spread) + 1;
  const auto count = static_cast<size_t>(std::ceil(bits / 61)) + 1;
  const std::vector<u64>& primes = Primes(count);
  for (size_t r = 0; r < count; ++r) {
    const u64 p = primes[r];
    u64 sum = 0;
    for (size_t s = 0; s < d_.size(); ++s) {
      if (d_[s] == 0) continue;
      const u64 inverse = PowMod(static_cast<u64>(sizes_[s]), p - 2, p);
      sum = (sum + MulMod(Residue(d_[s], p), inverse, p)) % p;
    }
    if (sum != 0) return false;
  }
  return true;
}
