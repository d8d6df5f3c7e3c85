// The checks of the model's fit, from counts of the subjects' scores by rest
// score: one pass over the subjects for every item, one for every pair.
#include "scaling/fit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__)
#include <immintrin.h>
#endif

#include "scaling/distributions.h"
#include "scaling/standard_errors.h"
#include "state/bit_count.h"
#include "state/limits.h"
#include "state/memory.h"

namespace {

__extension__ typedef __int128 Wide;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Differences of means of objects' means are compared with minvi up to this.
constexpr double kRounding = 1e-12;
constexpr double kZCritical = 1.6449;
constexpr double kAlpha = 0.05;

double Quotient(double x, double y) { return y == 0 ? kNaN : x / y; }

// The larger of two figures where either may not exist.
double Largest(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// The sample standard deviation from n, the sum and the sum of squares; NaN for n < 2.
double Sd(double n, double sum, double squares) {
  if (n < 2) return kNaN;
  return std::sqrt(std::max(0.0, (squares - sum * sum / n) / (n - 1)));
}

// The per-object sums of one scale: subjects, each item's scores, and the
// sums of the total score; the items' squares and categories from the
// counts at or above each step (a score is the number of steps it reaches,
// its square the sum of 2a - 1 over them).
struct ObjectSums {
  size_t J = 0, C = 0;  // items, categories
  int64_t N = 0;        // subjects
  std::vector<int64_t> n, total, totalSq;
  // Item by item, [t * S + s]: the items' sums over each object's subjects
  // and their means, and the totals and the subjects as reals (whole
  // numbers, exact), for loops over the objects.
  std::vector<double> meansByItem, sumsByItem, totals, subjects;
  const int32_t* passing = nullptr;  // the objects' subjects at or above each step, as FitInput's
  int64_t Item(size_t s, size_t t) const {
    return static_cast<int64_t>(sumsByItem[t * n.size() + s]);
  }
  // The sum of the squares of items[t]'s scores over object s's subjects.
  int64_t Squares(size_t s, size_t t) const {
    const int32_t* reach = passing + (s * J + t) * (C - 1);
    int64_t squares = 0;
    for (size_t a = 1; a < C; ++a) squares += static_cast<int64_t>(2 * a - 1) * reach[a - 1];
    return squares;
  }
  double Mean(size_t s, size_t t) const { return meansByItem[t * n.size() + s]; }
  const double* MeansOf(size_t t) const { return meansByItem.data() + t * n.size(); }
  const double* SumsOf(size_t t) const { return sumsByItem.data() + t * n.size(); }
  // Object s's subjects in category c of items[t].
  int32_t Category(size_t s, size_t t, size_t c) const {
    const int32_t* reach = passing + (s * J + t) * (C - 1);
    const int32_t above = c == 0 ? static_cast<int32_t>(n[s]) : reach[c - 1];
    return above - (c + 1 < C ? reach[c] : 0);
  }
};

// The per-object sums from each object's counts at or above each step: a
// score is the number of steps it reaches.
ObjectSums SumsByObject(const FitInput& in) {
  ObjectSums os;
  os.J = in.items.size();
  os.C = static_cast<size_t>(in.m) + 1;
  os.passing = in.Passing();
  const size_t S = in.objectSubjects.size();
  const size_t J = os.J, m = os.C - 1;
  os.n.assign(in.objectSubjects.begin(), in.objectSubjects.end());
  os.N = std::accumulate(os.n.begin(), os.n.end(), int64_t{0});
  os.total.assign(S, 0);
  os.totalSq.assign(in.objectTotalSquares.begin(), in.objectTotalSquares.end());
  os.meansByItem.resize(S * J);
  os.sumsByItem.resize(S * J);
  os.totals.resize(S);
  os.subjects.resize(S);
  for (size_t s = 0; s < S; ++s) {
    for (size_t t = 0; t < J; ++t) {
      const int32_t* reach = os.passing + (s * J + t) * m;
      int64_t sum = 0;
      for (size_t a = 1; a <= m; ++a) sum += reach[a - 1];
      os.total[s] += sum;
      os.meansByItem[t * S + s] =
          static_cast<double>(sum) / static_cast<double>(in.objectSubjects[s]);
      os.sumsByItem[t * S + s] = static_cast<double>(sum);
    }
    os.totals[s] = static_cast<double>(os.total[s]);
    os.subjects[s] = static_cast<double>(os.n[s]);
  }
  return os;
}

// The positions of every item of the scale, and where the items at
// positions `at` lie in a subject's answers.
std::vector<size_t> PositionsOf(const FitInput& in) {
  std::vector<size_t> at(in.items.size());
  std::iota(at.begin(), at.end(), 0);
  return at;
}
std::vector<size_t> ColumnsOf(const FitInput& in, const std::vector<size_t>& at) {
  std::vector<size_t> columns;
  for (const size_t t : at) columns.push_back(static_cast<size_t>(in.items[t] - 1));
  return columns;
}

// The sums H^T within subjects is formed from, over L items of m steps. In
// whole numbers: a subject's scores less their mean, times L. Each subject's
// counts of the items it scores at or above each step give its sum, its
// squares, whether it varies, and its sorted scores: the t-th smallest (from
// 0) reaches step a where at least L - t items do.
struct PersonSums {
  size_t L = 0, m = 0;
  // [(a - 1) * (L + 1) + k]: the varying subjects with k items at or above step a.
  std::vector<int64_t> reaching;
  int64_t steadySum = 0;  // the scores of a subject that varies not, summed over them
  int64_t ownSquares = 0, varyingSum = 0;
  PersonSums(size_t items, size_t steps) : L(items), m(steps), reaching(steps * (items + 1), 0) {}
  // Subjects' counts at or above each step, subject j's atLeast[(a - 1) *
  // stride + j] for a = 1..m, with their total scores `sum` (their sums) and
  // the sums of their squares (of 2a - 1 times each), j < count.
  void Add(const int32_t* atLeast, size_t stride, const int32_t* sum, const int32_t* squares,
           size_t count) {
    const auto dL = static_cast<int64_t>(L);
    const size_t steps = m, side = L + 1;
    // Counted in two tables by turns, so that increments of one count
    // seldom wait on each other.
    twice.assign(2 * reaching.size(), 0);
    int32_t* counts = twice.data();
    // The sums in locals, which the tables' counts cannot be taken for.
    int64_t steady = 0, own = 0, varying = 0;
    for (size_t j = 0; j < count; ++j) {
      // L times the squares less the squared sum: L^2 times the scores'
      // spread around their mean, 0 just where they are all equal.
      const int64_t spread = dL * squares[j] - int64_t{sum[j]} * sum[j];
      if (spread == 0) {
        if (dL > 0) steady += sum[j] / dL;
        continue;
      }
      varying += sum[j];
      own += dL * spread;
      int32_t* table = counts + (j & 1) * reaching.size();
      for (size_t a = 0; a < steps; ++a)
        ++table[a * side + static_cast<size_t>(atLeast[a * stride + j])];
    }
    steadySum += steady;
    ownSquares += own;
    varyingSum += varying;
    for (size_t k = 0; k < reaching.size(); ++k)
      reaching[k] += int64_t{counts[k]} + counts[reaching.size() + k];
  }

 private:
  std::vector<int32_t> twice;  // work table of Add, of at most count subjects
};

// The subjects are read a block at a time, their counts gathered in work
// tables of this many subjects.
constexpr size_t kBlock = size_t{1} << 17;
// Of a block, the subjects counted at a time.
constexpr size_t kPart = 256;

// A part of at most kPart subjects of a block, of one object: subject j's
// (from 0) byte on the item at column c (from 0) at first[c * itemStep + j * subjectStep].
struct AnswerPart {
  size_t place = 0, count = 0;  // the first subject's place in the block, the subjects
  const uint8_t* first = nullptr;
  size_t itemStep = 0, subjectStep = 0;
  const uint8_t* Item(size_t c) const { return first + c * itemStep; }
};

// Calls each(part) for the parts of subjects from .. from + n - 1 (from 0
// over every object), in their order.
template <typename Each>
void ForEachPart(const FitInput& in, size_t from, size_t n, Each each) {
  if (in.objectRows.empty()) {
    for (size_t p = 0; p < n; p += kPart)
      each(AnswerPart{p, std::min(kPart, n - p), in.answers.data() + (from + p) * in.width, 1,
                      in.width});
    return;
  }
  size_t start = 0;  // of object s
  for (size_t s = 0; s < in.objectRows.size() && start < from + n; ++s) {
    const auto size = static_cast<size_t>(in.objectSubjects[s]);
    const size_t lo = std::max(start, from), hi = std::min(start + size, from + n);
    for (size_t j = lo; j < hi; j += kPart)
      each(AnswerPart{j - from, std::min(kPart, hi - j), in.objectRows[s] + (j - start), size, 1});
    start += size;
  }
}

// Adds the n subjects from `from` on to `person`, over the items at
// `columns`; each one's total score over them into totals[p] (p from 0 in the
// block), of a type that holds the highest.
template <typename Total>
void AddPersons(const FitInput& in, const std::vector<size_t>& columns, size_t from, size_t n,
                PersonSums& person, Total* totals) {
  const size_t L = columns.size(), m = person.m;
  constexpr size_t kItems = 255;  // items counted in bytes at a time
  // [(a - 1) * kPart + j]: the part's subject j's items at or above step a,
  // of every item and of the items counted in bytes.
  std::vector<int32_t> reach(m * kPart);
  std::vector<uint8_t> bytes(m * kPart);
  // The part's total scores and sums of squares, at most L m^2 with m up to
  // kMaxSteps: whole numbers of 32 bits, which the processor's vectors add
  // and multiply as they are.
  std::vector<int32_t> sums(kPart), squares(kPart);
  bool sideBySide = true;  // the items' columns one after the other
  for (size_t u = 1; u < L; ++u) sideBySide = sideBySide && columns[u] == columns[0] + u;
  ForEachPart(in, from, n, [&](const AnswerPart& part) {
    const size_t count = part.count;
    std::fill(reach.begin(), reach.end(), 0);
    // A subject's answers side by side: subject by subject.
    for (size_t j = 0; j < count && part.subjectStep != 1; ++j) {
      const uint8_t* row = part.first + j * part.subjectStep;
      for (size_t a = 1; a <= m; ++a) {
        const auto step = static_cast<uint8_t>(in.rowZero + a);
        int32_t reaching = 0;
        if (sideBySide) {
          const uint8_t* x = row + (L > 0 ? columns[0] : 0);
          for (size_t u = 0; u < L; ++u) reaching += x[u] >= step;
        } else {
          for (size_t u = 0; u < L; ++u) reaching += row[columns[u]] >= step;
        }
        reach[(a - 1) * kPart + j] = reaching;
      }
    }
    for (size_t u0 = 0; u0 < L && part.subjectStep == 1; u0 += kItems) {
      std::fill(bytes.begin(), bytes.end(), uint8_t{0});
      for (size_t u = u0; u < std::min(L, u0 + kItems); ++u) {
        const uint8_t* x = part.Item(columns[u]);
        for (size_t a = 1; a <= m; ++a) {
          uint8_t* r = bytes.data() + (a - 1) * kPart;
          const auto step = static_cast<uint8_t>(in.rowZero + a);
          for (size_t j = 0; j < count; ++j) r[j] = static_cast<uint8_t>(r[j] + (x[j] >= step));
        }
      }
      for (size_t k = 0; k < reach.size(); ++k) reach[k] += bytes[k];
    }
    // The part's total scores and sums of squares a step at a time.
    std::fill(sums.begin(), sums.end(), 0);
    std::fill(squares.begin(), squares.end(), 0);
    for (size_t a = 1; a <= m; ++a) {
      const int32_t* r = reach.data() + (a - 1) * kPart;
      const auto weight = static_cast<int32_t>(2 * a - 1);
      for (size_t j = 0; j < count; ++j) {
        sums[j] += r[j];
        squares[j] += weight * r[j];
      }
    }
    person.Add(reach.data(), kPart, sums.data(), squares.data(), count);
    for (size_t j = 0; j < count; ++j) totals[part.place + j] = static_cast<Total>(sums[j]);
  });
}

// Whether the difference num / den of counts exceeds minvi, exactly.
bool Exceeds(Wide num, Wide den, const ExactReal& minvi) {
  return num * minvi.den > Wide{minvi.num} * den;
}
bool Exceeds(double d, const ExactReal& minvi) { return d - minvi.value() > kRounding; }

// Whether RoundedTenThousandths of num takes the quotient of doubles: x =
// num 10^4 below 2^52, where that quotient is off by 1 at most.
inline bool QuotientOfDoubles(int64_t num) { return num >= 0 && num < (int64_t{1} << 38); }
// RoundedTenThousandths in 128 bits, out of the way of the loops that seldom need it.
[[gnu::noinline, gnu::cold]] int64_t WideTenThousandths(int64_t num, int64_t den) {
  const Wide x = Wide{num} * 10000;
  Wide q = x / den, r = x % den;
  if (r < 0) {
    r += den;
    --q;
  }
  if (2 * r > den || (2 * r == den && q % 2 != 0)) ++q;
  return static_cast<int64_t>(q);
}
// RoundedTenThousandths, where the loops of this file may take it in, from
// `guess`, the quotient of doubles x / den cut to a whole number where
// QuotientOfDoubles(num).
inline int64_t TenThousandths(int64_t num, int64_t den, int64_t guess) {
  if (QuotientOfDoubles(num)) {
    const int64_t x = num * 10000;
    int64_t q = guess;
    int64_t r = x - q * den;
    if (r < 0) {
      --q;
      r += den;
    } else if (r >= den) {
      ++q;
      r -= den;
    }
    if (2 * r > den || (2 * r == den && q % 2 != 0)) ++q;
    return q;
  }
  return WideTenThousandths(num, den);
}
inline int64_t TenThousandths(int64_t num, int64_t den) {
  if (!QuotientOfDoubles(num)) return TenThousandths(num, den, 0);
  return TenThousandths(
      num, den, static_cast<int64_t>(static_cast<double>(num * 10000) / static_cast<double>(den)));
}

// Per object s < S: (total[s] - a[s] - b[s]) 10^4 / n[s] and (a[s] - b[s])
// / n[s], of whole numbers below 2^53 given as reals: the quotients of
// doubles of RoundedTenThousandths and of a difference of means, as the
// processor forms them in vectors. `b` null: none.
NESCAL_WITH_WIDE_VECTORS void ObjectQuotients(const double* total, const double* a, const double* b,
                                              const double* n, size_t S, double* rest,
                                              double* difference) {
  if (b == nullptr) {
    for (size_t s = 0; s < S; ++s) rest[s] = (total[s] - a[s]) * 10000 / n[s];
    return;
  }
  for (size_t s = 0; s < S; ++s) rest[s] = (total[s] - a[s] - b[s]) * 10000 / n[s];
  for (size_t s = 0; s < S; ++s) difference[s] = (a[s] - b[s]) / n[s];
}

// Divides x[k * S + s] by n[s] for k < K, s < S, in vectors.
NESCAL_WITH_WIDE_VECTORS void DivideByObject(const double* n, size_t S, size_t K, double* x) {
  for (size_t k = 0; k < K; ++k) {
    for (size_t s = 0; s < S; ++s) x[k * S + s] /= n[s];
  }
}

// Per object its rest score over the items but ti and tj (tj = ti: but ti
// alone) in units of 1e-4, into rest; with tj != ti the differences of the
// two items' means, as the quotients of whole numbers, into difference.
void RestScoresOfObjects(const ObjectSums& os, size_t ti, size_t tj, std::vector<int64_t>& rest,
                         std::vector<double>& quotient, std::vector<double>& difference) {
  const size_t S = os.n.size();
  rest.resize(S);
  quotient.resize(S);
  difference.resize(S);
  const bool one = ti == tj;
  ObjectQuotients(os.totals.data(), os.SumsOf(ti), one ? nullptr : os.SumsOf(tj),
                  os.subjects.data(), S, quotient.data(), difference.data());
  for (size_t s = 0; s < S; ++s) {
    const int64_t num = os.total[s] - os.Item(s, ti) - (one ? 0 : os.Item(s, tj));
    rest[s] = TenThousandths(num, os.n[s], static_cast<int64_t>(quotient[s]));
  }
}

// Groups of objects by their rest scores (units of 1e-4): each group's
// objects and its low and high values.
struct ObjectGroup {
  std::span<const uint32_t> objects;
  int64_t low = 0, high = 0;
};
struct ObjectGroups {
  std::vector<uint32_t> order;      // the objects by rest score, the groups' parts of it
  std::vector<ObjectGroup> groups;  // (not to be copied: the groups point into `order`)
  // Work tables, kept from one grouping to the next.
  std::vector<uint64_t> keys, other;
  std::vector<uint32_t> starts;  // of the sort's digits
  std::vector<int64_t> counts;   // subjects per distinct value
  std::vector<size_t> first;     // where each distinct value begins in `order`
};
void GroupObjects(const std::vector<int64_t>& rest, const std::vector<int64_t>& subjects,
                  int64_t minsize, ObjectGroups& out) {
  // Ascending by rest score (>= 0, below 2^31), of equal ones in object
  // order: a radix sort of the rest scores with the objects' numbers below
  // them, as few digits of at most 11 bits as the largest needs, from the
  // lowest, each pass stable, the counts of every digit taken in one pass.
  const size_t S = rest.size();
  std::vector<uint64_t>& keys = out.keys;
  std::vector<uint64_t>& other = out.other;
  keys.resize(S);
  other.resize(S);
  int64_t largest = 0;
  for (size_t s = 0; s < S; ++s) {
    keys[s] = static_cast<uint64_t>(rest[s]) << 32 | s;
    largest = std::max(largest, rest[s]);
  }
  const auto bits = static_cast<int>(std::bit_width(static_cast<uint64_t>(largest)));
  constexpr int kMostBits = 11;
  const int passes = (bits + kMostBits - 1) / kMostBits;
  const int width = passes == 0 ? 0 : (bits + passes - 1) / passes;
  const size_t buckets = size_t{1} << width;
  const uint64_t digit = buckets - 1;
  std::vector<uint32_t>& starts = out.starts;
  starts.assign(static_cast<size_t>(passes) * buckets, 0);
  for (const uint64_t k : keys) {
    for (int b = 0; b < passes; ++b)
      ++starts[static_cast<size_t>(b) * buckets + (k >> (32 + width * b) & digit)];
  }
  for (int b = 0; b < passes; ++b) {
    uint32_t* start = starts.data() + static_cast<size_t>(b) * buckets;
    const int shift = 32 + width * b;
    uint32_t placed = 0;
    for (size_t c = 0; c < buckets; ++c) {
      const uint32_t here = start[c];
      start[c] = placed;
      placed += here;
    }
    for (const uint64_t k : keys) other[start[k >> shift & digit]++] = k;
    keys.swap(other);
  }
  out.order.resize(S);
  out.groups.clear();
  // The distinct values' subjects, summed in a register, and where they begin.
  std::vector<int64_t>& counts = out.counts;
  std::vector<size_t>& first = out.first;
  counts.resize(S);
  first.resize(S + 1);
  size_t distinct = 0;
  uint64_t value = ~uint64_t{0};  // of none
  int64_t subjectsOfValue = 0;
  for (size_t r = 0; r < S; ++r) {
    const auto s = static_cast<uint32_t>(keys[r]);
    out.order[r] = s;
    if (keys[r] >> 32 != value) {
      value = keys[r] >> 32;
      if (distinct > 0) counts[distinct - 1] = subjectsOfValue;
      subjectsOfValue = 0;
      first[distinct++] = r;
    }
    subjectsOfValue += subjects[s];
  }
  if (distinct > 0) counts[distinct - 1] = subjectsOfValue;
  first[distinct] = S;
  size_t from = 0;
  for (const size_t end :
       RestScoreGroups(std::span<const int64_t>(counts).first(distinct), minsize)) {
    ObjectGroup g;
    g.objects = std::span<const uint32_t>(out.order).subspan(first[from], first[end] - first[from]);
    g.high = rest[g.objects.back()];
    g.low = out.groups.empty() ? rest[g.objects.front()] : out.groups.back().high;
    out.groups.push_back(g);
    from = end;
  }
}

// Level 1 groups over rest scores 0..R with counts: [from, to) of each group.
struct ScoreRange {
  size_t from = 0, to = 0;
  int64_t low = 0, high = 0;
};
std::vector<ScoreRange> GroupScores(const std::vector<int64_t>& counts, int64_t minsize) {
  std::vector<ScoreRange> groups;
  size_t from = 0;
  for (const size_t end : RestScoreGroups(counts, minsize)) {
    ScoreRange g{from, end, 0, 0};
    size_t high = end - 1;
    while (counts[high] == 0) --high;
    g.high = static_cast<int64_t>(high);
    if (groups.empty()) {
      size_t low = from;
      while (counts[low] == 0) ++low;
      g.low = static_cast<int64_t>(low);
    } else {
      g.low = groups.back().high + 1;
    }
    groups.push_back(g);
    from = end;
  }
  return groups;
}

double Crit(double H, int64_t ac, int64_t vi, double maxvi, double sum, double tmax, int64_t sig) {
  if (ac == 0) return kNaN;
  if (vi == 0) return 0;
  const double a = static_cast<double>(ac);
  const double v = static_cast<double>(vi);
  const double s = static_cast<double>(sig);
  return std::floor(50 * (0.30 - H) + std::sqrt(v) + 100 * v / a + 100 * maxvi +
                    10 * std::sqrt(sum) + 1000 * sum / a + 5 * (std::isnan(tmax) ? 0 : tmax) +
                    10 * std::sqrt(s) + 100 * s / a);
}

// Active pairs, violations and their tests over an item's groups; `exact`
// when the counts are whole numbers, to be compared with minvi exactly.
void CheckMonotonicity(MonotonicityItem& item, int32_t m, bool exact, const ExactReal& minvi) {
  const size_t G = item.groups.size();
  item.steps.assign(static_cast<size_t>(m), {});
  MonotonicityTotal& tot = item.total;
  tot = {};
  tot.maxvi = 0;
  tot.zmax = kNaN;
  for (int32_t a = 1; a <= m; ++a) {
    MonotonicityStep& st = item.steps[static_cast<size_t>(a - 1)];
    st.zmax = kNaN;
    for (size_t g = 0; g < G; ++g) {
      for (size_t h = g + 1; h < G; ++h) {
        const FitGroup& x = item.groups[g];
        const FitGroup& y = item.groups[h];
        const double pg = x.p[static_cast<size_t>(a - 1)];
        const double ph = y.p[static_cast<size_t>(a - 1)];
        if (!(pg > 1e-10 && ph < 1 - 1e-12)) continue;
        ++st.ac;
        const double Bg = pg * x.n, Bh = ph * y.n;
        bool violation;
        if (exact) {
          const auto bg = static_cast<int64_t>(std::llround(Bg));
          const auto bh = static_cast<int64_t>(std::llround(Bh));
          const auto ng = static_cast<int64_t>(x.n), nh = static_cast<int64_t>(y.n);
          violation = Exceeds(Wide{bg} * nh - Wide{bh} * ng, Wide{ng} * nh, minvi);
        } else {
          violation = Exceeds(pg - ph, minvi);
        }
        if (!violation) continue;
        const double size = pg - ph;
        const double z = ViolationZ(x.n - Bg, Bg, y.n - Bh, Bh);
        const bool sig = z > kZCritical;
        ++st.vi;
        st.sum += size;
        st.maxvi = std::max(st.maxvi, size);
        if (std::isnan(st.zmax) || z > st.zmax) {
          st.zmax = z;
          st.zmaxGroups[0] = g;
          st.zmaxGroups[1] = h;
        }
        if (sig) ++st.zsig;
        item.violations.push_back({a, g, h, size, z, sig});
      }
    }
    tot.ac += st.ac;
    tot.vi += st.vi;
    tot.sum += st.sum;
    tot.zsig += st.zsig;
    tot.maxvi = std::max(tot.maxvi, st.maxvi);
    tot.zmax = Largest(tot.zmax, st.zmax);
  }
  tot.viPerAc = Quotient(static_cast<double>(tot.vi), static_cast<double>(tot.ac));
  tot.sumPerAc = Quotient(tot.sum, static_cast<double>(tot.ac));
  item.crit = Crit(item.H, tot.ac, tot.vi, tot.maxvi, tot.sum, tot.zmax, tot.zsig);
  if (!std::isnan(item.crit)) item.crit = std::max(0.0, item.crit);
}

void FinishGroup(FitGroup& g, int32_t m) {
  double weighted = 0;
  g.p.assign(static_cast<size_t>(m), 0);
  for (size_t c = 0; c < g.counts.size(); ++c) weighted += static_cast<double>(c) * g.counts[c];
  g.mean = Quotient(weighted, g.n);
  double above = 0;
  for (int32_t a = m; a >= 1; --a) {
    above += g.counts[static_cast<size_t>(a)];
    g.p[static_cast<size_t>(a - 1)] = above / g.n;
  }
}

// The subjects by total score, as sets of bits: for each item t and category
// c >= 1 the subjects scoring c on t, one block of words per total score.
struct ScoreSets {
  size_t words = 0;           // of one item's category
  std::vector<size_t> start;  // [T]: the first word of total score T; [T + 1] behind it
  // [(t * words + w) * m + c - 1], c = 1..m: item by item; every word written
  // before it is read. Behind them a work table: a subject's categories on
  // a group of kGroup items, kGroup bytes, at its place among the bits.
  WorkTable<uint64_t> bits;
  std::vector<int64_t>
      count;  // [(t * C + c) * (top + 1) + T]: the subjects of each category and score
  std::vector<uint32_t> places;  // the subjects' places, where the first group's words lack room
};
// With few categories a pair's counts are bit counts of these sets: m^2
// words per 64 subjects instead of a count per subject.
constexpr int32_t kMaxStepsForSets = 5;
// The items whose sets are formed together: each subject's bytes on them
// are put in place as one.
constexpr size_t kGroup = 8;

// Turns 8 rows of 8 bytes into 8 columns, each byte less `zero`: byte j of
// row i, from[i][j], to to[j * step + i].
inline void Transpose8(const uint8_t* const* from, uint8_t zero, uint8_t* to, size_t step) {
#if defined(__SSE2__)
  const auto row = [&](size_t i) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from[i]));
  };
  const __m128i r01 = _mm_unpacklo_epi8(row(0), row(1)), r23 = _mm_unpacklo_epi8(row(2), row(3));
  const __m128i r45 = _mm_unpacklo_epi8(row(4), row(5)), r67 = _mm_unpacklo_epi8(row(6), row(7));
  const __m128i s0 = _mm_unpacklo_epi16(r01, r23), s1 = _mm_unpackhi_epi16(r01, r23);
  const __m128i s2 = _mm_unpacklo_epi16(r45, r67), s3 = _mm_unpackhi_epi16(r45, r67);
  const __m128i k = _mm_set1_epi8(static_cast<char>(zero));
  const __m128i columns[4] = {
      _mm_sub_epi8(_mm_unpacklo_epi32(s0, s2), k), _mm_sub_epi8(_mm_unpackhi_epi32(s0, s2), k),
      _mm_sub_epi8(_mm_unpacklo_epi32(s1, s3), k), _mm_sub_epi8(_mm_unpackhi_epi32(s1, s3), k)};
  for (size_t q = 0; q < 4; ++q) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 2 * q * step), columns[q]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + (2 * q + 1) * step),
                     _mm_unpackhi_epi64(columns[q], columns[q]));
  }
#else
  for (size_t i = 0; i < 8; ++i) {
    for (size_t j = 0; j < 8; ++j) to[j * step + i] = static_cast<uint8_t>(from[i][j] - zero);
  }
#endif
}

// The bits b of a word of 64 bytes v that equal c: 1 << b.
inline uint64_t EqualBits(const uint8_t* v, uint8_t c) {
#if defined(__SSE2__)
  const __m128i k = _mm_set1_epi8(static_cast<char>(c));
  uint64_t bits = 0;
  for (int q = 0; q < 4; ++q) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 16 * q));
    bits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, k)))} << (16 * q);
  }
  return bits;
#else
  uint64_t bits = 0;
  for (size_t b = 0; b < 64; ++b) bits |= uint64_t{v[b] == c} << b;
  return bits;
#endif
}

// The sets of categories 1..m of the g <= kGroup items of a group from their
// categories in the sets' order, `sorted` (kGroup bytes per place, 64 places
// per word), item i's into bits[(i * W + w) * m + c - 1], with their subjects
// of each block of words: out[(i * (m + 1) + c) * blocks + T].
NESCAL_WITH_BIT_COUNT void SetsOfGroupNarrow(const uint8_t* sorted, size_t g, size_t m,
                                             const size_t* start, size_t blocks, size_t W,
                                             uint64_t* bits, int64_t* out) {
  static_assert(kGroup == 8);
  alignas(16) uint8_t items[kGroup * 64];  // the word's places item by item
  for (size_t T = 0; T < blocks; ++T) {
    int64_t counted[kGroup][kMaxStepsForSets + 1] = {};
    for (size_t w = start[T]; w < start[T + 1]; ++w) {
      const uint8_t* word = sorted + 64 * kGroup * w;
      for (size_t q = 0; q < 8; ++q) {
        const uint8_t* rows[8];
        for (size_t i = 0; i < 8; ++i) rows[i] = word + (8 * q + i) * kGroup;
        Transpose8(rows, 0, items + 8 * q, 64);
      }
      for (size_t i = 0; i < g; ++i) {
        uint64_t* to = bits + (i * W + w) * m;
        for (size_t c = 1; c <= m; ++c) {
          const uint64_t set = EqualBits(items + 64 * i, static_cast<uint8_t>(c));
          to[c - 1] = set;
          counted[i][c] += BitCount(set);
        }
      }
    }
    for (size_t i = 0; i < g; ++i) {
      for (size_t c = 1; c <= m; ++c) out[(i * (m + 1) + c) * blocks + T] = counted[i][c];
    }
  }
}

#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__)
// Whether the processor permutes the bytes of 512-bit vectors and counts bits.
bool PermutesBytes() {
  static const bool permutes = __builtin_cpu_supports("avx512vbmi") &&
                               __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("popcnt");
  return permutes;
}

// Byte 8 j + i of a vector turned by TurnBytes is byte 8 i + j of the one given.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] inline __m512i TurnBytes(__m512i x) {
  alignas(64) static constexpr std::array<uint8_t, 64> kTurn = [] {
    std::array<uint8_t, 64> turn{};
    for (size_t i = 0; i < 8; ++i) {
      for (size_t j = 0; j < 8; ++j) turn[8 * j + i] = static_cast<uint8_t>(8 * i + j);
    }
    return turn;
  }();
  return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, _mm512_load_si512(kTurn.data()), x);
}

// The same for processors that permute the bytes of 512-bit vectors: a
// word's 64 places of 8 subjects each turned item by item in one vector,
// each category's 8 masks of 64 bits turned back into the items' words.
[[gnu::target("avx512f,avx512bw,avx512vbmi,popcnt")]] void SetsOfGroupWide(
    const uint8_t* sorted, size_t g, size_t m, const size_t* start, size_t blocks, size_t W,
    uint64_t* bits, int64_t* out) {
  static_assert(kGroup == 8);
  alignas(64) uint64_t words[kGroup];
  for (size_t T = 0; T < blocks; ++T) {
    int64_t counted[kGroup][kMaxStepsForSets + 1] = {};
    for (size_t w = start[T]; w < start[T + 1]; ++w) {
      // Part q: the subjects 8 q .. 8 q + 7 of the word, item t's at bytes 8 t ..
      __m512i part[8];
      for (size_t q = 0; q < 8; ++q)
        part[q] = TurnBytes(_mm512_loadu_si512(sorted + 64 * kGroup * w + 64 * q));
      for (size_t c = 1; c <= m; ++c) {
        const __m512i k = _mm512_set1_epi8(static_cast<char>(c));
        uint64_t mask[8];
        for (size_t q = 0; q < 8; ++q) mask[q] = _mm512_cmpeq_epi8_mask(part[q], k);
        // Byte t of mask q holds subjects 8 q .. 8 q + 7 of item t.
        const __m512i masks =
            _mm512_set_epi64(static_cast<long long>(mask[7]), static_cast<long long>(mask[6]),
                             static_cast<long long>(mask[5]), static_cast<long long>(mask[4]),
                             static_cast<long long>(mask[3]), static_cast<long long>(mask[2]),
                             static_cast<long long>(mask[1]), static_cast<long long>(mask[0]));
        _mm512_store_si512(words, TurnBytes(masks));
        for (size_t i = 0; i < g; ++i) {
          bits[(i * W + w) * m + c - 1] = words[i];
          counted[i][c] += static_cast<int64_t>(_mm_popcnt_u64(words[i]));
        }
      }
    }
    for (size_t i = 0; i < g; ++i) {
      for (size_t c = 1; c <= m; ++c) out[(i * (m + 1) + c) * blocks + T] = counted[i][c];
    }
  }
}
#endif
void SetsOfGroup(const uint8_t* sorted, size_t g, size_t m, const size_t* start, size_t blocks,
                 size_t W, uint64_t* bits, int64_t* out) {
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__)
  if (PermutesBytes()) return SetsOfGroupWide(sorted, g, m, start, blocks, W, bits, out);
#endif
  SetsOfGroupNarrow(sorted, g, m, start, blocks, W, bits, out);
}

#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__)
// Of 8 rows of bytes from[i], the first 64 columns j at a time while `count`
// has them, each byte less `zero`, to to[j * 8 + i]; the columns done.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] size_t TurnRowsWide(const uint8_t* const* from,
                                                                   size_t count, uint8_t zero,
                                                                   uint8_t* to) {
  // Pairs, fours and eights of rows interleaved by 64-bit parts: [0, 8, 1,
  // 9, ...] takes parts of the two vectors given by turns.
  const __m512i pairLow = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
  const __m512i pairHigh = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
  const __m512i fourLow = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
  const __m512i fourHigh = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
  const __m512i eightLow = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0);
  const __m512i eightHigh = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
  const __m512i k = _mm512_set1_epi8(static_cast<char>(zero));
  size_t j = 0;
  for (; j + 64 <= count; j += 64) {
    __m512i r[8], a[8], b[8];
    for (size_t i = 0; i < 8; ++i) r[i] = _mm512_loadu_si512(from[i] + j);
    // a[2p], a[2p + 1]: rows 2p, 2p + 1 by turns, parts 0..3 and 4..7.
    for (size_t p = 0; p < 4; ++p) {
      a[2 * p] = _mm512_permutex2var_epi64(r[2 * p], pairLow, r[2 * p + 1]);
      a[2 * p + 1] = _mm512_permutex2var_epi64(r[2 * p], pairHigh, r[2 * p + 1]);
    }
    // b: rows 0..3 (b[0..3]) and 4..7 (b[4..7]) of parts 0-1, 2-3, 4-5, 6-7.
    for (size_t h = 0; h < 2; ++h) {
      const __m512i* x = a + 4 * h;
      __m512i* y = b + 4 * h;
      y[0] = _mm512_permutex2var_epi64(x[0], fourLow, x[2]);
      y[1] = _mm512_permutex2var_epi64(x[0], fourHigh, x[2]);
      y[2] = _mm512_permutex2var_epi64(x[1], fourLow, x[3]);
      y[3] = _mm512_permutex2var_epi64(x[1], fourHigh, x[3]);
    }
    // Part q of every row: columns 8 q .. 8 q + 7, turned into their rows of 8.
    for (size_t q = 0; q < 8; ++q) {
      const __m512i part =
          _mm512_permutex2var_epi64(b[q / 2], q % 2 == 0 ? eightLow : eightHigh, b[4 + q / 2]);
      _mm512_storeu_si512(to + (j + 8 * q) * 8, _mm512_sub_epi8(TurnBytes(part), k));
    }
  }
  return j;
}
#endif

// Each of a part's subjects' categories on the g <= kGroup items at
// `columns`, kGroup bytes per subject, the rest of them 0: subject j's at
// to[j * kGroup].
void GroupBytes(const AnswerPart& part, const size_t* columns, size_t g, uint8_t zero,
                uint8_t* to) {
  const size_t count = part.count;
  size_t j = 0;
  if (part.subjectStep == 1) {
    // An item's bytes side by side: 8 subjects at a time turned into rows,
    // the items the group lacks read as a row of category 0.
    uint8_t none[kPart];
    std::fill(none, none + count, zero);
    const uint8_t* from[kGroup];
    for (size_t i = 0; i < kGroup; ++i) from[i] = i < g ? part.Item(columns[i]) : none;
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__)
    if (PermutesBytes()) j = TurnRowsWide(from, count, zero, to);
#endif
    for (; j + 8 <= count; j += 8) {
      const uint8_t* at[kGroup];
      for (size_t i = 0; i < kGroup; ++i) at[i] = from[i] + j;
      Transpose8(at, zero, to + j * kGroup, kGroup);
    }
  }
  for (; j < count; ++j) {
    uint8_t* row = to + j * kGroup;
    const uint8_t* x = part.first + j * part.subjectStep;
    for (size_t i = 0; i < kGroup; ++i)
      row[i] = i < g ? static_cast<uint8_t>(x[columns[i] * part.itemStep] - zero) : 0;
  }
}

// The sets of the n subjects from `from` on over the items at `columns`, of
// m steps, from their total scores `totals`, which give their places among
// the bits.
template <typename Total>
void SetsByTotal(const FitInput& in, const std::vector<size_t>& columns, size_t from, size_t n,
                 size_t m, const Total* totals, ScoreSets& sets) {
  const size_t J = columns.size(), C = m + 1;
  const size_t top = J * m;
  std::vector<size_t> count(top + 1, 0);
  for (size_t p = 0; p < n; ++p) ++count[totals[p]];
  sets.start.assign(top + 2, 0);
  for (size_t T = 0; T <= top; ++T) sets.start[T + 1] = sets.start[T] + (count[T] + 63) / 64;
  sets.words = sets.start[top + 1];
  const size_t W = sets.words, all = J * W * m;
  sets.bits.Reserve(all + W * kGroup * 64 / sizeof(uint64_t));
  // Each subject's place among the bits: those of one total score in input
  // order, the rest of the score's last word unused (in no set). Kept where
  // the first group's words go where they have room, the groups then formed
  // from the last to the first, else in a table of their own.
  uint8_t* place = reinterpret_cast<uint8_t*>(sets.bits.get());
  if (std::min(kGroup, J) * W * m * sizeof(uint64_t) < n * sizeof(uint32_t)) {
    sets.places.resize(n);
    place = reinterpret_cast<uint8_t*>(sets.places.data());
  }
  const auto placeOf = [place](size_t p) {
    uint32_t at = 0;
    std::memcpy(&at, place + p * sizeof(uint32_t), sizeof(uint32_t));
    return size_t{at};
  };
  {
    std::vector<size_t> next(top + 1);
    for (size_t T = 0; T <= top; ++T) next[T] = 64 * sets.start[T];
    for (size_t p = 0; p < n; ++p) {
      const auto at = static_cast<uint32_t>(next[totals[p]]++);
      std::memcpy(place + p * sizeof(uint32_t), &at, sizeof(uint32_t));
    }
  }
  // Items a group at a time: each subject's bytes on the group's items put
  // in place as one, those of the unused places 0, then the group's words formed.
  auto* sorted = reinterpret_cast<uint8_t*>(sets.bits.get() + all);
  for (size_t T = 0; T <= top; ++T)
    std::fill(sorted + (64 * sets.start[T] + count[T]) * kGroup,
              sorted + 64 * sets.start[T + 1] * kGroup, uint8_t{0});
  const size_t blocks = top + 1;
  sets.count.resize(J * C * blocks);
  std::array<size_t, kGroup> group{};
  alignas(16) uint8_t bytes[kPart * kGroup];
  for (size_t left = (J + kGroup - 1) / kGroup; left-- > 0;) {
    const size_t t0 = left * kGroup, g = std::min(kGroup, J - t0);
    std::copy(columns.begin() + static_cast<long>(t0), columns.begin() + static_cast<long>(t0 + g),
              group.begin());
    ForEachPart(in, from, n, [&](const AnswerPart& part) {
      GroupBytes(part, group.data(), g, in.rowZero, bytes);
      for (size_t j = 0; j < part.count; ++j)
        std::memcpy(sorted + placeOf(part.place + j) * kGroup, bytes + j * kGroup, kGroup);
    });
    int64_t* counts = sets.count.data() + t0 * C * blocks;
    SetsOfGroup(sorted, g, m, sets.start.data(), blocks, W, sets.bits.get() + t0 * W * m, counts);
    for (size_t i = 0; i < g; ++i) {
      int64_t* zeroes = counts + i * C * blocks;
      for (size_t T = 0; T < blocks; ++T) {
        zeroes[T] = static_cast<int64_t>(count[T]);
        for (size_t c = 1; c <= m; ++c) zeroes[T] -= zeroes[c * blocks + T];
      }
    }
  }
}

// A pair's sums by rest score r = 0..R-1 of its subjects: their number, the
// sums of x_i, x_j, their squares and products, and (for yes/no items) the
// subjects passing only i and only j.
struct PairMoments {
  size_t R = 0;
  std::vector<int64_t> sums;  // [k * R + r], k as below: a kind's sums rest score after rest score
  enum { kN, kI, kJ, kII, kJJ, kIJ, kOnlyI, kOnlyJ, kKinds };
  explicit PairMoments(size_t rests) : R(rests), sums(kKinds * rests, 0) {}
  int64_t* Of(int kind) { return sums.data() + static_cast<size_t>(kind) * R; }
  int64_t Of(int kind, size_t r) const { return sums[static_cast<size_t>(kind) * R + r]; }
  int64_t Over(int kind, size_t from, size_t to) const {
    int64_t sum = 0;
    for (size_t r = from; r < to; ++r) sum += Of(kind, r);
    return sum;
  }
};

// The subjects' counts by total score, T = 0..scores-1, gathered a block at a time.
struct SubjectCounts {
  size_t scores = 0;
  std::vector<int64_t> items;  // [(t * C + c) * scores + T]: scoring c on items[t]
  // A chunk of the pairs' loop: each pair's positions p < r, and its sums by rest score.
  std::vector<std::array<size_t, 2>> pairs;
  std::vector<PairMoments> moments;
  PersonSums person;  // of H^T within subjects over every item
};

// The pairs' loop takes its pairs a chunk at a time, as many as keep their
// sums by rest score within kFitChunkBytes (at least one pair): the blocks of
// subjects are read again for every chunk.
size_t PairsPerChunk(size_t R) {
  return std::max<size_t>(
      1, kFitChunkBytes / (PairMoments::kKinds * sizeof(int64_t) * std::max<size_t>(R, 1)));
}

// Monotonicity within subjects: the items' groups by the subjects' rest scores.
std::vector<MonotonicityItem> MonotonicityWithin(const FitInput& in, const ScaleFit& fit,
                                                 const SubjectCounts& counted,
                                                 const ExactReal& minvi) {
  const size_t J = in.items.size();
  const size_t C = static_cast<size_t>(in.m) + 1;
  const size_t R = (J - 1) * static_cast<size_t>(in.m) + 1;  // rest scores 0..R-1
  std::vector<int64_t> hist(J * R * C, 0);                   // [(t * R + r) * C + c]
  const size_t scores = counted.scores;
  for (size_t t = 0; t < J; ++t) {
    int64_t* h = hist.data() + t * R * C;
    for (size_t c = 0; c < C; ++c) {
      const int64_t* count = counted.items.data() + (t * C + c) * scores;
      for (size_t T = c; T < scores && T - c < R; ++T) h[(T - c) * C + c] += count[T];
    }
  }
  std::vector<MonotonicityItem> out(J);
  for (size_t t = 0; t < J; ++t) {
    MonotonicityItem& item = out[t];
    item.item = in.items[t];
    item.H = in.hWithin[t];
    std::vector<int64_t> counts(R, 0);
    for (size_t r = 0; r < R; ++r) {
      for (size_t c = 0; c < C; ++c) counts[r] += hist[(t * R + r) * C + c];
    }
    item.minsize = fit.minsize;
    if (fit.enoughSubjects) {
      for (const ScoreRange& range : GroupScores(counts, fit.minsize)) {
        FitGroup g;
        g.low = static_cast<double>(range.low);
        g.high = static_cast<double>(range.high);
        g.counts.assign(C, 0);
        for (size_t r = range.from; r < range.to; ++r) {
          for (size_t c = 0; c < C; ++c)
            g.counts[c] += static_cast<double>(hist[(t * R + r) * C + c]);
        }
        for (size_t r = range.from; r < range.to; ++r) g.n += static_cast<double>(counts[r]);
        FinishGroup(g, in.m);
        item.groups.push_back(std::move(g));
      }
    }
    CheckMonotonicity(item, in.m, true, minvi);
  }
  return out;
}

// The level-2 minsize for L level-1 groups; none without them.
std::optional<int64_t> MinsizeBetween(int64_t subjects, size_t groups) {
  if (groups == 0) return std::nullopt;
  const auto m = static_cast<int64_t>(
      std::floor(static_cast<double>(subjects) / (static_cast<double>(groups) + 1.75)));
  return std::max<int64_t>(1, m);
}

// Monotonicity between subjects: the items' groups by the objects' rest scores.
std::vector<MonotonicityItem> MonotonicityBetween(const FitInput& in, const ObjectSums& os,
                                                  const std::vector<MonotonicityItem>& within,
                                                  const ExactReal& minvi) {
  const size_t J = os.J, C = os.C, S = os.n.size();
  const int64_t N = os.N;
  std::vector<MonotonicityItem> out(J);
  std::vector<int64_t> rest(S);
  std::vector<double> quotient, unused, shares(C * S);
  ObjectGroups grouped;
  for (size_t t = 0; t < J; ++t) {
    MonotonicityItem& item = out[t];
    item.item = in.items[t];
    item.H = in.hBetween[t];
    item.minsize = MinsizeBetween(N, within[t].groups.size());
    if (item.minsize) {
      RestScoresOfObjects(os, t, t, rest, quotient, unused);
      GroupObjects(rest, os.n, *item.minsize, grouped);
      // Each object's share of subjects in each category, [c * S + s].
      for (size_t c = 0; c < C; ++c) {
        for (size_t s = 0; s < S; ++s) shares[c * S + s] = os.Category(s, t, c);
      }
      DivideByObject(os.subjects.data(), S, C, shares.data());
      for (const ObjectGroup& og : grouped.groups) {
        FitGroup g;
        g.low = static_cast<double>(og.low) / 1e4;
        g.high = static_cast<double>(og.high) / 1e4;
        g.n = static_cast<double>(og.objects.size());
        g.counts.assign(C, 0);
        for (const size_t s : og.objects) {
          for (size_t c = 0; c < C; ++c) g.counts[c] += shares[c * S + s];
        }
        FinishGroup(g, in.m);
        // The mean of the objects' means, summed as such.
        double means = 0;
        for (const size_t s : og.objects) means += os.Mean(s, t);
        g.mean = means / g.n;
        item.groups.push_back(std::move(g));
      }
    }
    CheckMonotonicity(item, in.m, false, minvi);
  }
  return out;
}

// One group of a pair, from the sums of its units (subjects or objects): the
// ordering's figures; the test is left to the caller.
struct PairSums {
  double n = 0, si = 0, sj = 0, sii = 0, sjj = 0;
};
OrderingGroup OrderingGroupOf(const PairSums& p, double low, double high) {
  OrderingGroup g;
  g.low = low;
  g.high = high;
  g.n = p.n;
  g.meanI = p.si / p.n;
  g.meanJ = p.sj / p.n;
  g.sdI = Sd(p.n, p.si, p.sii);
  g.sdJ = Sd(p.n, p.sj, p.sjj);
  g.t = g.p = kNaN;
  return g;
}

void AddToPair(OrderingPair& pair, OrderingGroup& g, double d) {
  ++pair.vi;
  pair.sum += d;
  pair.maxvi = std::max(pair.maxvi, d);
  g.violation = true;
  if (!std::isnan(g.p)) {
    g.significant = g.p < kAlpha;
    pair.tmax = Largest(pair.tmax, g.t);
    if (g.significant) ++pair.tsig;
  }
}

// The one-sided paired t-test of mean_i < mean_j over n differences with
// the sum D and the sum of squares Q; `noSpread` where they are all equal.
void PairedT(OrderingGroup& g, double n, double D, double Q, bool noSpread) {
  if (n < 2) return;
  if (noSpread) {
    g.t = kInf;
    g.p = 0;
    return;
  }
  const double var = (Q - D * D / n) / (n - 1);
  g.t = std::fabs((D / n) / std::sqrt(var / n));
  g.p = StudentUpperTail(g.t, n - 1);
}

// Adds the subjects in both of the sets a of item i and b of item j, a, b =
// 1..M, in each block of words: to out[((a - 1) * M + b - 1) * blocks + T]. Word w
// of set a is bi[w * M + a - 1].
template <size_t M>
[[gnu::always_inline]] inline void BothByBlock(const uint64_t* bi, const uint64_t* bj,
                                               const size_t* start, size_t blocks, int64_t* out) {
  for (size_t T = 0; T < blocks; ++T) {
    int64_t both[M * M] = {};
    const uint64_t* x = bi + start[T] * M;
    const uint64_t* y = bj + start[T] * M;
    for (size_t w = start[T]; w < start[T + 1]; ++w, x += M, y += M) {
      for (size_t a = 0; a < M; ++a) {
        const uint64_t word = x[a];
        for (size_t b = 0; b < M; ++b) both[a * M + b] += BitCount(word & y[b]);
      }
    }
    for (size_t k = 0; k < M * M; ++k) out[k * blocks + T] += both[k];
  }
}
// The same for m steps: one copy with the processor's own bit count, and
// one for processors that count the bits of several words at once.
#define NESCAL_BOTH_BY_BLOCK(m, bi, bj, start, blocks, out)             \
  switch (m) {                                                          \
    case 1:                                                             \
      return BothByBlock<1>(bi, bj, start, blocks, out);                \
    case 2:                                                             \
      return BothByBlock<2>(bi, bj, start, blocks, out);                \
    case 3:                                                             \
      return BothByBlock<3>(bi, bj, start, blocks, out);                \
    case 4:                                                             \
      return BothByBlock<4>(bi, bj, start, blocks, out);                \
    default:                                                            \
      return BothByBlock<kMaxStepsForSets>(bi, bj, start, blocks, out); \
  }
NESCAL_WITH_BIT_COUNT void BothByBlockNarrow(const uint64_t* bi, const uint64_t* bj, size_t m,
                                             const size_t* start, size_t blocks, int64_t* out) {
  NESCAL_BOTH_BY_BLOCK(m, bi, bj, start, blocks, out)
}
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__)
[[gnu::target("avx512vpopcntdq,avx512vl,popcnt")]] void BothByBlockWide(
    const uint64_t* bi, const uint64_t* bj, size_t m, const size_t* start, size_t blocks,
    int64_t* out) {
  NESCAL_BOTH_BY_BLOCK(m, bi, bj, start, blocks, out)
}
#endif
#undef NESCAL_BOTH_BY_BLOCK
// Word w of set a at bi[w * m + a - 1].
void BothByBlock(const uint64_t* bi, const uint64_t* bj, size_t m, const size_t* start,
                 size_t blocks, int64_t* out) {
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__)
  static const bool wide =
      __builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("avx512vl");
  if (wide) return BothByBlockWide(bi, bj, m, start, blocks, out);
#endif
  BothByBlockNarrow(bi, bj, m, start, blocks, out);
}
static_assert(kMaxStepsForSets == 5);

// Adds the cells [x_i * C + x_j] of subjects of one rest score r(s), s = x_i + x_j.
// C is a size_t, or a std::integral_constant where the loops may know it.
template <typename Size, typename RestOf>
void AddCells(PairMoments& pm, const int64_t* cell, Size C, RestOf restOf) {
  const auto m = static_cast<int64_t>(C) - 1;
  for (int64_t sum = 0; sum <= 2 * m; ++sum) {
    const size_t r = restOf(static_cast<size_t>(sum));
    if (r >= pm.R) continue;
    // Along the diagonal x_i + x_j = sum: x_j, its square and x_i x_j follow from x_i.
    int64_t N = 0, A = 0, A2 = 0;
    for (int64_t a = std::max<int64_t>(0, sum - m); a <= std::min(m, sum); ++a) {
      const int64_t f = cell[static_cast<size_t>(a) * C + static_cast<size_t>(sum - a)];
      N += f;
      A += a * f;
      A2 += a * a * f;
    }
    pm.Of(PairMoments::kN)[r] += N;
    pm.Of(PairMoments::kI)[r] += A;
    pm.Of(PairMoments::kJ)[r] += sum * N - A;
    pm.Of(PairMoments::kII)[r] += A2;
    pm.Of(PairMoments::kJJ)[r] += sum * sum * N - 2 * sum * A + A2;
    pm.Of(PairMoments::kIJ)[r] += sum * A - A2;
  }
  if (C > 1) {
    const size_t r = restOf(1);
    if (r < pm.R) {
      pm.Of(PairMoments::kOnlyI)[r] += cell[C];
      pm.Of(PairMoments::kOnlyJ)[r] += cell[1];
    }
  }
}

// Adds to a pair's sums by rest score from its subjects of categories a, b >= 1 by
// total score T = 0..scores-1, both[((a - 1) * m + b - 1) * scores + T], and the
// items' subjects of each category by total score, items[(t * C + c) * scores + T];
// `work` holds the counts of the pair's other categories, every total score side by side.
template <typename Size>
void AddPairMoments(const std::vector<int64_t>& both, const std::vector<int64_t>& items,
                    size_t scores, Size C, size_t ti, size_t tj, PairMoments& pm,
                    std::vector<int64_t>& work) {
  const size_t m = C - 1, n = scores;
  const int64_t* ni = items.data() + ti * C * n;  // [c * n + T]
  const int64_t* nj = items.data() + tj * C * n;
  // Those of a = 0 or b = 0 as what the others leave of each category's
  // subjects: cell (a, 0) at [(a - 1) * n], (0, b) at [(m + b - 1) * n], (0, 0) at [2 m n].
  work.resize((2 * m + 1) * n);
  int64_t* zeroZero = work.data() + 2 * m * n;
  std::fill(zeroZero, zeroZero + n, 0);
  for (size_t c = 0; c < C; ++c) {
    for (size_t T = 0; T < n; ++T) zeroZero[T] += ni[c * n + T];
  }
  const auto cell = [&](size_t a, size_t b) -> const int64_t* {
    if (a > 0 && b > 0) return both.data() + ((a - 1) * m + b - 1) * n;
    if (a > 0) return work.data() + (a - 1) * n;
    if (b > 0) return work.data() + (m + b - 1) * n;
    return zeroZero;
  };
  for (size_t a = 1; a < C; ++a) {
    int64_t* rest = work.data() + (a - 1) * n;
    std::copy(ni + a * n, ni + (a + 1) * n, rest);
    for (size_t b = 1; b < C; ++b) {
      const int64_t* x = cell(a, b);
      for (size_t T = 0; T < n; ++T) rest[T] -= x[T];
    }
    for (size_t T = 0; T < n; ++T) zeroZero[T] -= rest[T];
  }
  for (size_t b = 1; b < C; ++b) {
    int64_t* rest = work.data() + (m + b - 1) * n;
    std::copy(nj + b * n, nj + (b + 1) * n, rest);
    for (size_t a = 1; a < C; ++a) {
      const int64_t* x = cell(a, b);
      for (size_t T = 0; T < n; ++T) rest[T] -= x[T];
    }
    for (size_t T = 0; T < n; ++T) zeroZero[T] -= nj[b * n + T];
  }
  // Rest score r = T - x_i - x_j, along each diagonal x_i + x_j = sum: x_j,
  // its square and x_i x_j follow from x_i.
  int64_t* sN = pm.Of(PairMoments::kN);
  int64_t* sI = pm.Of(PairMoments::kI);
  int64_t* sJ = pm.Of(PairMoments::kJ);
  int64_t* sII = pm.Of(PairMoments::kII);
  int64_t* sJJ = pm.Of(PairMoments::kJJ);
  int64_t* sIJ = pm.Of(PairMoments::kIJ);
  const auto diagonal = [&](auto constant) {
    constexpr size_t sum = decltype(constant)::value;
    if (sum > 2 * m || sum >= n) return;
    const size_t rests = std::min(pm.R, n - sum);
    const size_t lo = sum > m ? sum - m : 0, hi = std::min<size_t>(m, sum);
    // The cells along the diagonal, at rest score 0.
    std::array<const int64_t*, sum + 1> x{};
    for (size_t a = lo; a <= hi; ++a) x[a] = cell(a, sum - a) + sum;
    constexpr auto s = static_cast<int64_t>(sum);
    for (size_t r = 0; r < rests; ++r) {
      int64_t N = 0, A = 0, A2 = 0;
      for (size_t a = lo; a <= hi; ++a) {
        const int64_t f = x[a][r];
        const auto da = static_cast<int64_t>(a);
        N += f;
        A += da * f;
        A2 += da * da * f;
      }
      sN[r] += N;
      sI[r] += A;
      sJ[r] += s * N - A;
      sII[r] += A2;
      sJJ[r] += s * s * N - 2 * s * A + A2;
      sIJ[r] += s * A - A2;
    }
  };
  [&]<size_t... sums>(std::index_sequence<sums...>) {
    (diagonal(std::integral_constant<size_t, sums>{}), ...);
  }
  (std::make_index_sequence<2 * kMaxStepsForSets + 1>{});
  if (C > 1 && n > 1) {
    const size_t rests = std::min(pm.R, n - 1);
    const int64_t* onlyI = cell(1, 0) + 1;
    const int64_t* onlyJ = cell(0, 1) + 1;
    int64_t* sOnlyI = pm.Of(PairMoments::kOnlyI);
    int64_t* sOnlyJ = pm.Of(PairMoments::kOnlyJ);
    for (size_t r = 0; r < rests; ++r) {
      sOnlyI[r] += onlyI[r];
      sOnlyJ[r] += onlyJ[r];
    }
  }
}
// The same with the categories known to the loops.
void AddPairMoments(const std::vector<int64_t>& both, const std::vector<int64_t>& items,
                    size_t scores, size_t C, size_t ti, size_t tj, PairMoments& pm,
                    std::vector<int64_t>& work) {
  static_assert(kMaxStepsForSets == 5);
  const auto with = [&](auto constant) {
    AddPairMoments(both, items, scores, constant, ti, tj, pm, work);
  };
  switch (C) {
    case 2:
      return with(std::integral_constant<size_t, 2>{});
    case 3:
      return with(std::integral_constant<size_t, 3>{});
    case 4:
      return with(std::integral_constant<size_t, 4>{});
    case 5:
      return with(std::integral_constant<size_t, 5>{});
    case 6:
      return with(std::integral_constant<size_t, 6>{});
    default:
      return AddPairMoments<size_t>(both, items, scores, C, ti, tj, pm, work);
  }
}

// A pair's counts [(r * C + x_i) * C + x_j] subject by subject: the cell is
// key - x_i (C^2 - C) - x_j (C^2 - 1), the key a subject's total score
// times C^2, counted in four tables by turns so that increments of one cell
// seldom wait on each other.
template <typename Total>
void CountPairsBySubjects(const FitInput& in, const std::vector<size_t>& columns, size_t from,
                          size_t n, const Total* totals, size_t C, size_t ti, size_t tj,
                          std::vector<int64_t>& hist) {
  const auto ci = static_cast<int32_t>(C * C - C), cj = static_cast<int32_t>(C * C - 1);
  const auto zero = static_cast<int32_t>(in.rowZero) * (ci + cj);
  const auto side = static_cast<int32_t>(C * C);
  const size_t cells = hist.size();
  std::vector<int32_t> tables(4 * cells, 0);
  int32_t* t0 = tables.data();
  int32_t* t1 = t0 + cells;
  int32_t* t2 = t1 + cells;
  int32_t* t3 = t2 + cells;
  ForEachPart(in, from, n, [&](const AnswerPart& part) {
    const uint8_t* xi = part.Item(columns[ti]);
    const uint8_t* xj = part.Item(columns[tj]);
    const Total* total = totals + part.place;
    const size_t step = part.subjectStep, N = part.count;
    const auto cell = [&](size_t s) {
      return static_cast<size_t>(static_cast<int32_t>(total[s]) * side + zero - xi[s * step] * ci -
                                 xj[s * step] * cj);
    };
    size_t s = 0;
    for (; s + 3 < N; s += 4) {
      ++t0[cell(s)];
      ++t1[cell(s + 1)];
      ++t2[cell(s + 2)];
      ++t3[cell(s + 3)];
    }
    for (; s < N; ++s) ++t0[cell(s)];
  });
  for (size_t c = 0; c < cells; ++c) hist[c] += int64_t{t0[c]} + t1[c] + t2[c] + t3[c];
}

// Calls each(from, n, totals) for the blocks of kBlock subjects in turn, the
// n subjects from `from` on (from 0), with room for their total scores: in
// bytes where the highest total, `highest`, fits one, else in 32 bits.
template <typename Each>
void ForEachBlock(size_t subjects, size_t highest, Each each) {
  std::vector<uint8_t> narrow;
  std::vector<uint32_t> wide;
  for (size_t from = 0; from < subjects; from += kBlock) {
    const size_t n = std::min(kBlock, subjects - from);
    if (highest <= UINT8_MAX) {
      narrow.resize(n);
      each(from, n, narrow.data());
    } else {
      wide.resize(n);
      each(from, n, wide.data());
    }
  }
}

// The counts of the pairs of the pairs' loop from its `first` on (positions
// p < r in `order`), as many as a chunk takes or are left, into counts.pairs
// and counts.moments, a block of subjects at a time, each pair's sums handed
// to done(q, sums) in the chunk's order once whole; with the first chunk
// also the counts of every item and the sums of H^T, which start at nought.
using PairDone = std::function<void(size_t, const PairMoments&)>;
void CountSubjects(const FitInput& in, const std::vector<size_t>& order, size_t first,
                   SubjectCounts& counts, const PairDone& done) {
  const size_t J = in.items.size();
  const size_t C = static_cast<size_t>(in.m) + 1, m = C - 1;
  const bool bySets = in.m <= kMaxStepsForSets;
  const size_t R = J < 2 ? 0 : (J - 2) * m + 1;  // a pair's rest scores
  const size_t scores = counts.scores, chunk = PairsPerChunk(R);
  const bool everyItem = first == 0;
  counts.pairs.clear();
  for (size_t p = 0, q = 0; p < J && counts.pairs.size() < chunk; ++p) {
    if (q + (J - 1 - p) <= first) {  // the row of pairs lies before the chunk
      q += J - 1 - p;
      continue;
    }
    for (size_t r = p + 1; r < J && counts.pairs.size() < chunk; ++r, ++q)
      if (q >= first) counts.pairs.push_back({p, r});
  }
  const size_t subjects =
      std::accumulate(in.objectSubjects.begin(), in.objectSubjects.end(), size_t{0});
  // With one block of subjects each pair's sums are whole once counted: one
  // table serves every pair in turn.
  const bool oneBlock = subjects > 0 && subjects <= kBlock;
  counts.moments.assign(oneBlock ? 1 : counts.pairs.size(), PairMoments(R));
  const auto moments = [&](size_t q) -> PairMoments& { return counts.moments[oneBlock ? 0 : q]; };
  const auto counted = [&](size_t q) {
    if (!oneBlock) return;
    done(q, counts.moments[0]);
    std::fill(counts.moments[0].sums.begin(), counts.moments[0].sums.end(), 0);
  };
  PersonSums again(J, m);  // the sums of H^T of a later chunk, not wanted
  const std::vector<size_t> columns = ColumnsOf(in, PositionsOf(in));
  ScoreSets sets;
  std::vector<int64_t> hist, both, cells;
  ForEachBlock(subjects, scores - 1, [&](size_t from, size_t n, auto* totals) {
    AddPersons(in, columns, from, n, everyItem ? counts.person : again, totals);
    if (bySets) {
      SetsByTotal(in, columns, from, n, m, totals, sets);
      if (everyItem)
        for (size_t k = 0; k < counts.items.size(); ++k) counts.items[k] += sets.count[k];
      for (size_t q = 0; q < counts.pairs.size(); ++q) {
        const auto [p, r] = counts.pairs[q];
        // The sets of categories 1..m of each item.
        both.assign(scores * m * m, 0);
        const size_t words = sets.words * m;  // of an item
        BothByBlock(sets.bits.get() + order[p] * words, sets.bits.get() + order[r] * words, m,
                    sets.start.data(), scores, both.data());
        AddPairMoments(both, sets.count, scores, C, order[p], order[r], moments(q), cells);
        counted(q);
      }
      return;
    }
    for (size_t t = 0; t < J && everyItem; ++t) {
      int64_t* count = counts.items.data() + t * C * scores;
      ForEachPart(in, from, n, [&](const AnswerPart& part) {
        const uint8_t* x = part.Item(columns[t]);
        for (size_t j = 0; j < part.count; ++j)
          ++count[static_cast<size_t>(x[j * part.subjectStep] - in.rowZero) * scores +
                  totals[part.place + j]];
      });
    }
    for (size_t q = 0; q < counts.pairs.size(); ++q) {
      const auto [p, r] = counts.pairs[q];
      hist.assign(R * C * C, 0);
      CountPairsBySubjects(in, columns, from, n, totals, C, order[p], order[r], hist);
      for (size_t rest = 0; rest < R; ++rest)
        AddCells(moments(q), hist.data() + rest * C * C, C, [rest](size_t) { return rest; });
      counted(q);
    }
  });
  if (!oneBlock)
    for (size_t q = 0; q < counts.pairs.size(); ++q) done(q, counts.moments[q]);
}

// The ordering within subjects of the pair at positions ti, tj from its sums.
OrderingPair OrderingWithin(const FitInput& in, const ScaleFit& fit, const PairMoments& pm,
                            size_t ti, size_t tj, const ExactReal& minvi) {
  const size_t R = pm.R;
  OrderingPair pair;
  pair.i = in.items[ti];
  pair.j = in.items[tj];
  pair.tmax = kNaN;
  std::vector<int64_t> counts(R);
  for (size_t r = 0; r < R; ++r) counts[r] = pm.Of(PairMoments::kN, r);
  if (!fit.enoughSubjects) return pair;
  const std::vector<ScoreRange> ranges = GroupScores(counts, fit.minsize);
  pair.groups.reserve(ranges.size());
  for (const ScoreRange& range : ranges) {
    const auto over = [&](int kind) { return pm.Over(kind, range.from, range.to); };
    const int64_t n = over(PairMoments::kN), si = over(PairMoments::kI), sj = over(PairMoments::kJ),
                  sii = over(PairMoments::kII), sjj = over(PairMoments::kJJ),
                  q = sii + sjj - 2 * over(PairMoments::kIJ), f01 = over(PairMoments::kOnlyI),
                  f10 = over(PairMoments::kOnlyJ);
    const auto dn = static_cast<double>(n);
    OrderingGroup g =
        OrderingGroupOf({dn, static_cast<double>(si), static_cast<double>(sj),
                         static_cast<double>(sii), static_cast<double>(sjj)},
                        static_cast<double>(range.low), static_cast<double>(range.high));
    if (Exceeds(Wide{sj} - si, Wide{n}, minvi)) {
      if (n >= 2) {
        if (in.m == 1) {
          const SignTest test = SignTestOf(f01, f10);
          g.t = test.z;
          g.p = test.p;
        } else {
          const int64_t D = si - sj;
          PairedT(g, dn, static_cast<double>(D), static_cast<double>(q),
                  Wide{n} * q - Wide{D} * D == 0);
        }
      }
      AddToPair(pair, g, g.meanJ - g.meanI);
    }
    pair.groups.push_back(g);
  }
  pair.ac = std::max<int64_t>(0, static_cast<int64_t>(pair.groups.size()) - 1);
  return pair;
}

// The ordering between subjects of the pair at positions ti, tj, with the
// number of the pair's level-1 groups.
// Work tables of the ordering between subjects, kept from one pair to the next.
struct PairWork {
  std::vector<int64_t> rest;
  std::vector<double> quotient, d;  // each object's rest score's quotient, the means' difference
  ObjectGroups grouped;
  // Per group: its sums, and the sums of squares around its means.
  struct Spread {
    double vi = 0, vj = 0;
  };
  std::vector<PairSums> sums;
  std::vector<double> D;  // of the differences
  std::vector<bool> noSpread;
  std::vector<Spread> spread;
};

// Calls each(0, s) for the objects s of `a` and each(1, s) for those of `b`,
// each span in its order, the two in turns: sums over two groups as two
// chains of additions that do not wait on each other.
template <typename Each>
[[gnu::always_inline]] inline void InTurns(std::span<const uint32_t> a, std::span<const uint32_t> b,
                                           Each each) {
  const size_t both = std::min(a.size(), b.size());
  for (size_t u = 0; u < both; ++u) {
    each(std::integral_constant<size_t, 0>{}, a[u]);
    each(std::integral_constant<size_t, 1>{}, b[u]);
  }
  for (size_t u = both; u < a.size(); ++u) each(std::integral_constant<size_t, 0>{}, a[u]);
  for (size_t u = both; u < b.size(); ++u) each(std::integral_constant<size_t, 1>{}, b[u]);
}

OrderingPair OrderingBetween(const FitInput& in, const ObjectSums& os, size_t ti, size_t tj,
                             size_t groupsWithin, const ExactReal& minvi, PairWork& work) {
  OrderingPair pair;
  pair.i = in.items[ti];
  pair.j = in.items[tj];
  pair.tmax = kNaN;
  const auto minsize = MinsizeBetween(os.N, groupsWithin);
  if (!minsize) return pair;
  // The difference as the quotient of whole numbers, rounded once, so that
  // equal differences are equal doubles.
  std::vector<int64_t>& rest = work.rest;
  RestScoresOfObjects(os, ti, tj, rest, work.quotient, work.d);
  const double* meanI = os.MeansOf(ti);
  const double* meanJ = os.MeansOf(tj);
  const double* d = work.d.data();
  GroupObjects(rest, os.n, *minsize, work.grouped);
  const std::vector<ObjectGroup>& groups = work.grouped.groups;
  const size_t G = groups.size();
  // The sums of each group over its objects in their order, two groups at a time.
  work.sums.assign(G, {});
  work.D.assign(G, 0);
  work.noSpread.assign(G, true);
  work.spread.assign(G, {});
  const auto objectsOf = [&](size_t g) {
    return g < G ? groups[g].objects : std::span<const uint32_t>{};
  };
  for (size_t g = 0; g < G; g += 2) {
    PairSums p[2];
    double D[2] = {0, 0};
    bool noSpread[2] = {true, true};  // all the differences equal
    const double d0[2] = {d[groups[g].objects.front()],
                          g + 1 < G ? d[groups[g + 1].objects.front()] : 0};
    InTurns(objectsOf(g), objectsOf(g + 1), [&](auto k, size_t s) {
      const double mi = meanI[s], mj = meanJ[s];
      p[k].n += 1;
      p[k].si += mi;
      p[k].sj += mj;
      p[k].sii += mi * mi;
      p[k].sjj += mj * mj;
      D[k] += d[s];
      noSpread[k] = noSpread[k] && d[s] == d0[k];
    });
    for (size_t k = 0; k < 2 && g + k < G; ++k) {
      work.sums[g + k] = p[k];
      work.D[g + k] = D[k];
      work.noSpread[g + k] = noSpread[k];
    }
  }
  pair.groups.reserve(G);
  for (const ObjectGroup& og : groups) {
    const size_t g = pair.groups.size();
    pair.groups.push_back(OrderingGroupOf(work.sums[g], static_cast<double>(og.low) / 1e4,
                                          static_cast<double>(og.high) / 1e4));
  }
  // Standard deviations around the means, in a second pass.
  for (size_t g = 0; g < G; g += 2) {
    const double mean[2][2] = {
        {pair.groups[g].meanI, pair.groups[g].meanJ},
        {g + 1 < G ? pair.groups[g + 1].meanI : 0, g + 1 < G ? pair.groups[g + 1].meanJ : 0}};
    PairWork::Spread v[2];
    InTurns(objectsOf(g), objectsOf(g + 1), [&](auto k, size_t s) {
      const double mi = meanI[s], mj = meanJ[s];
      v[k].vi += (mi - mean[k][0]) * (mi - mean[k][0]);
      v[k].vj += (mj - mean[k][1]) * (mj - mean[k][1]);
    });
    for (size_t k = 0; k < 2 && g + k < G; ++k) work.spread[g + k] = v[k];
  }
  for (size_t g = 0; g < G; ++g) {
    OrderingGroup& og = pair.groups[g];
    const double n = work.sums[g].n, D = work.D[g];
    if (n >= 2) {
      og.sdI = std::sqrt(work.spread[g].vi / (n - 1));
      og.sdJ = std::sqrt(work.spread[g].vj / (n - 1));
    }
    const double diff = og.meanJ - og.meanI;
    if (!Exceeds(diff, minvi)) continue;
    if (n >= 2) {
      if (work.noSpread[g]) {
        og.t = kInf;
        og.p = 0;
      } else {
        // The differences' spread, where the test needs it.
        double vd = 0;
        for (const size_t s : groups[g].objects) vd += (d[s] - D / n) * (d[s] - D / n);
        og.t = std::fabs((D / n) / std::sqrt(vd / (n - 1) / n));
        og.p = StudentUpperTail(og.t, n - 1);
      }
    }
    AddToPair(pair, og, diff);
  }
  pair.ac = std::max<int64_t>(0, static_cast<int64_t>(pair.groups.size()) - 1);
  return pair;
}

// Each item's summary over its pairs; H rounded to 3 decimals in crit.
std::vector<OrderingSummary> Summaries(const FitInput& in, const std::vector<OrderingPair>& pairs,
                                       const std::vector<double>& H) {
  const size_t J = in.items.size();
  std::vector<OrderingSummary> out(J);
  for (size_t t = 0; t < J; ++t) {
    OrderingSummary& s = out[t];
    s.item = in.items[t];
    s.H = H[t];
    s.tmax = kNaN;
    for (const OrderingPair& p : pairs) {
      if (p.i != s.item && p.j != s.item) continue;
      s.ac += p.ac;
      s.vi += p.vi;
      s.sum += p.sum;
      s.tsig += p.tsig;
      s.maxvi = std::max(s.maxvi, p.maxvi);
      s.tmax = Largest(s.tmax, p.tmax);
    }
    s.viPerAc = Quotient(static_cast<double>(s.vi), static_cast<double>(s.ac));
    s.sumPerAc = Quotient(s.sum, static_cast<double>(s.ac));
    s.crit = Crit(std::round(s.H * 1000) / 1000, s.ac, s.vi, s.maxvi, s.sum, s.tmax, s.tsig);
  }
  return out;
}

// H^T over units' vectors: the sum over pairs of two different units of
// their covariance over the vector's entries, over the same with every
// vector sorted; units whose entries are all equal left out.
class PersonScalability {
 public:
  explicit PersonScalability(size_t length) : column_(length, 0), sorted_(length, 0) {}
  // A unit's vector and the same sorted ascending.
  void Add(const double* v, const double* sorted) {
    const size_t L = column_.size();
    if (L == 0 || sorted[0] == sorted[L - 1]) return;  // no variation
    double mean = 0;
    for (size_t t = 0; t < L; ++t) mean += v[t];
    mean /= static_cast<double>(L);
    for (size_t t = 0; t < L; ++t) {
      column_[t] += v[t] - mean;
      sorted_[t] += sorted[t] - mean;
      squares_ += (v[t] - mean) * (v[t] - mean);
    }
  }
  double Value() const {
    double num = -squares_, den = -squares_;
    for (size_t t = 0; t < column_.size(); ++t) {
      num += column_[t] * column_[t];
      den += sorted_[t] * sorted_[t];
    }
    // The sums of the means' products: a difference below their rounding is none.
    double size = squares_;
    for (size_t t = 0; t < sorted_.size(); ++t) size += sorted_[t] * sorted_[t];
    return den > 1e-12 * size ? num / den : kNaN;
  }

 private:
  std::vector<double> column_, sorted_;
  double squares_ = 0;
};

// H^T within subjects over the items at positions `kept` from their sums,
// `itemSum` every item's sum of scores.
double PersonScalabilityWithin(const PersonSums& sums, const std::vector<size_t>& kept,
                               const std::vector<int64_t>& itemSum) {
  const size_t L = sums.L, m = sums.m;
  if (L < 2) return kNaN;
  const auto dL = static_cast<int64_t>(L);
  std::vector<int64_t> column(L), sortedColumn(L);
  for (size_t t = 0; t < L; ++t) {
    column[t] = dL * (itemSum[kept[t]] - sums.steadySum) - sums.varyingSum;
    int64_t reached = 0;  // varying subjects whose t-th smallest score reaches each step, summed
    for (size_t a = 1; a <= m; ++a) {
      for (size_t k = L - t; k <= L; ++k) reached += sums.reaching[(a - 1) * (L + 1) + k];
    }
    sortedColumn[t] = dL * reached - sums.varyingSum;
  }
  double num = -static_cast<double>(sums.ownSquares), den = -static_cast<double>(sums.ownSquares);
  for (size_t t = 0; t < L; ++t) {
    num += static_cast<double>(column[t]) * static_cast<double>(column[t]);
    den += static_cast<double>(sortedColumn[t]) * static_cast<double>(sortedColumn[t]);
  }
  return den > 0 ? num / den : kNaN;
}

// The sums of H^T within subjects over the items at positions `kept`, from
// a pass over the subjects.
PersonSums PersonSumsOf(const FitInput& in, const std::vector<size_t>& kept) {
  PersonSums sums(kept.size(), static_cast<size_t>(in.m));
  const std::vector<size_t> columns = ColumnsOf(in, kept);
  const size_t subjects =
      std::accumulate(in.objectSubjects.begin(), in.objectSubjects.end(), size_t{0});
  ForEachBlock(subjects, kept.size() * sums.m, [&](size_t from, size_t n, auto* totals) {
    AddPersons(in, columns, from, n, sums, totals);
  });
  return sums;
}

// Of scores in whole numbers over `scale`: each object's sum and sum of squares.
IntraclassCorrelation Icc(const std::vector<int64_t>& n, const std::vector<int64_t>& sum,
                          const std::vector<int64_t>& squares, double scale) {
  IntraclassCorrelation icc{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  double S2 = 0, R = 0, R2 = 0, all = 0;
  for (size_t s = 0; s < n.size(); ++s) {
    if (n[s] < 2) continue;
    const auto ns = static_cast<double>(n[s]);
    S2 += 1;
    R += ns;
    R2 += ns * ns;
    all += static_cast<double>(sum[s]) / scale;
  }
  if (S2 < 1) return icc;
  const double mean = all / R;
  // Whether the objects' means are all one, decided in whole numbers (sum_s
  // R = n_s times the sum of all), so that no spread between them is exactly none.
  int64_t subjects = 0, sums = 0;
  for (size_t s = 0; s < n.size(); ++s) {
    if (n[s] < 2) continue;
    subjects += n[s];
    sums += sum[s];
  }
  bool equalMeans = true;
  for (size_t s = 0; s < n.size() && equalMeans; ++s) {
    if (n[s] >= 2) equalMeans = Wide{sum[s]} * subjects == Wide{sums} * n[s];
  }
  double within = 0, between = 0;
  for (size_t s = 0; s < n.size(); ++s) {
    if (n[s] < 2) continue;
    const auto ns = static_cast<double>(n[s]);
    const double ms = static_cast<double>(sum[s]) / scale / ns;
    // n Q - S^2 exactly, so that no spread is exactly none.
    const Wide spread = Wide{n[s]} * squares[s] - Wide{sum[s]} * sum[s];
    within += static_cast<double>(spread) / ns / (scale * scale);
    between += ns * (ms - mean) * (ms - mean);
  }
  if (equalMeans) between = 0;
  // Each figure where it exists: with one such object only the within part.
  icc.df1 = S2 - 1;
  icc.df2 = R - S2;
  icc.sigma2 = within / icc.df2;
  if (S2 < 2) return icc;
  const double nTilde = (R - R2 / R) / (S2 - 1);
  const double msBetween = between / icc.df1;
  icc.tau2 = (msBetween - icc.sigma2) / nTilde;
  icc.icc = Quotient(icc.tau2, icc.tau2 + icc.sigma2);
  // Without spread within the objects F is infinite where they differ (p = 0).
  icc.F = icc.sigma2 > 0 ? msBetween / icc.sigma2 : msBetween > 0 ? kInf : kNaN;
  icc.p = FUpperTail(icc.F, icc.df1, icc.df2);
  return icc;
}

}  // namespace

std::optional<ExactReal> ParseExactReal(std::string_view text) {
  int64_t whole = 0, num = 0, den = 1;
  size_t i = text.starts_with('+') ? 1 : 0;  // a plus sign, as the other options take it
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    whole = whole * 10 + (text[i] - '0');
    digits = true;
    if (whole > 1000000) return std::nullopt;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (den == 1000000000000) return std::nullopt;
      num = num * 10 + (text[i] - '0');
      den *= 10;
      digits = true;
    }
  }
  if (!digits || i != text.size() || (whole == 1000000 && num > 0)) return std::nullopt;
  return ExactReal{whole * den + num, den};
}

int64_t DefaultMinsize(int64_t N) {
  int64_t m;
  if (N >= 500) {
    m = N / 10;
  } else if (N > 250) {
    m = N / 5;
  } else if (N >= 150) {
    m = N / 3;
  } else {
    m = 50;
  }
  return std::max<int64_t>(1, std::min(m, N / 2));
}

std::vector<size_t> RestScoreGroups(std::span<const int64_t> counts, int64_t minsize) {
  std::vector<size_t> ends;
  const int64_t N = std::accumulate(counts.begin(), counts.end(), int64_t{0});
  if (minsize < 1 || N < minsize) return ends;
  int64_t placed = 0, target = minsize;
  size_t d = 0;
  for (;;) {
    while (placed < target) placed += counts[d++];
    ends.push_back(d);
    if (placed == N) break;
    if (N - placed < minsize) {
      ends.back() = counts.size();
      break;
    }
    target = placed + minsize;
  }
  return ends;
}

int64_t RoundedTenThousandths(int64_t num, int64_t den) { return TenThousandths(num, den); }

SignTest SignTestOf(int64_t f01, int64_t f10) {
  const auto k = static_cast<double>(std::min(f01, f10));
  const auto n = static_cast<double>(f01 + f10);
  if (n == 0) return {kNaN, kNaN};
  const double b = ((2 * k + 1 - n) * (2 * k + 1 - n) - 10 * n) / (12 * n);
  const double z = std::fabs(std::sqrt(2 * k + 2 + b) - std::sqrt(2 * n - 2 * k + b));
  return {z, NormalUpperTail(z)};
}

double ViolationZ(double Ag, double Bg, double Ah, double Bh) {
  return std::fabs(2 * (std::sqrt((Bh + 1) * (Ag + 1)) - std::sqrt(Ah * Bg)) /
                   std::sqrt(Ag + Bg + Ah + Bh - 1));
}

namespace {
// Whether two coefficients H = 1 - F / E are equal up to the rounding of
// their sums: F and E each within `rounding` of their exact values (relative)
// put F / E within about 2 `rounding` of its own, so H within 2 `rounding`
// (1 - H) of the exact H, and two coefficients equal in exact arithmetic
// within twice that of each other.
bool SameCoefficient(double a, double b, double rounding) {
  if (!std::isfinite(a) || !std::isfinite(b)) return a == b;
  return std::fabs(a - b) <= 4 * rounding * std::max(std::fabs(1 - a), std::fabs(1 - b));
}
}  // namespace

std::vector<int32_t> BackwardSelection(
    const std::vector<int32_t>& items, const std::vector<OrderingPair>& pairs,
    const std::function<double(std::span<const int32_t>)>& scaleWithin, double rounding) {
  const size_t J = items.size();
  if (J < 2) return {};
  std::vector<size_t> place(static_cast<size_t>(items.back()) + 1, 0);
  for (size_t t = 0; t < J; ++t) place[static_cast<size_t>(items[t])] = t;
  std::vector<std::vector<bool>> bad(J, std::vector<bool>(J, false));
  for (const OrderingPair& p : pairs) {
    if (p.tsig == 0) continue;
    const size_t a = place[static_cast<size_t>(p.i)], b = place[static_cast<size_t>(p.j)];
    bad[a][b] = bad[b][a] = true;
  }
  std::vector<bool> kept(J, true);
  std::vector<int32_t> removed;
  for (;;) {
    std::vector<size_t> partners(J, 0);
    size_t most = 0;
    for (size_t a = 0; a < J; ++a) {
      if (!kept[a]) continue;
      for (size_t b = 0; b < J; ++b) partners[a] += kept[b] && bad[a][b];
      most = std::max(most, partners[a]);
    }
    if (most == 0) break;
    size_t chosen = J;
    double best = -kInf;
    for (size_t a = 0; a < J; ++a) {  // ascending: a later item wins exact ties
      if (!kept[a] || partners[a] != most) continue;
      std::vector<int32_t> rest;
      for (size_t b = 0; b < J; ++b) {
        if (kept[b] && b != a) rest.push_back(items[b]);
      }
      double h = scaleWithin ? scaleWithin(rest) : 0;
      if (std::isnan(h)) h = -kInf;
      if (chosen == J || h >= best || SameCoefficient(h, best, rounding)) {
        chosen = a;
        best = std::max(best, h);  // a near equal below does not lower the bar
      }
    }
    kept[chosen] = false;
    removed.push_back(items[chosen]);
  }
  return removed;
}

ExactReal MonotonicityMinvi(const FitSettings& settings) {
  return settings.minvi.value_or(ExactReal{3, 100});
}
ExactReal OrderingMinvi(const FitSettings& settings, int32_t m) {
  return settings.minvi.value_or(ExactReal{3 * int64_t{m}, 100});
}

ScaleFit CheckFit(const FitInput& in, const FitSettings& settings) {
  ScaleFit fit;
  fit.items = in.items;
  const size_t J = in.items.size();
  const size_t subjects =
      std::accumulate(in.objectSubjects.begin(), in.objectSubjects.end(), size_t{0});
  const ObjectSums os = SumsByObject(in);
  const auto N = static_cast<int64_t>(subjects);
  const ExactReal monoMinvi = MonotonicityMinvi(settings);
  const ExactReal iioMinvi = OrderingMinvi(settings, in.m);
  if (settings.minsize > 0) {
    fit.minsize = settings.minsize;
    fit.enoughSubjects = 2 * int64_t{settings.minsize} <= N;
  } else {
    fit.minsize = DefaultMinsize(N);
  }

  // The order by descending mean score; of equal means the later item first.
  std::vector<int64_t> itemSum(J, 0);
  for (size_t s = 0; s < os.n.size(); ++s) {
    for (size_t t = 0; t < J; ++t) itemSum[t] += os.Item(s, t);
  }
  std::vector<size_t> order(J);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return itemSum[a] != itemSum[b] ? itemSum[a] > itemSum[b] : a > b;
  });
  for (const size_t t : order) fit.order.push_back(in.items[t]);

  // The subjects' counts by total score, of every item and of the first
  // chunk of pairs; then each chunk's pairs, the next chunk counted after them.
  const size_t C = static_cast<size_t>(in.m) + 1, pairs = J * (J - 1) / 2;
  SubjectCounts counts{J * (C - 1) + 1, {}, {}, {}, PersonSums(J, C - 1)};
  counts.items.assign(J * C * counts.scores, 0);
  PairWork work;
  fit.orderingWithin.pairs.reserve(pairs);
  fit.orderingBetween.pairs.reserve(pairs);
  const PairDone eachPair = [&](size_t q, const PairMoments& pm) {
    const auto [p, r] = counts.pairs[q];
    OrderingPair w = OrderingWithin(in, fit, pm, order[p], order[r], iioMinvi);
    fit.orderingBetween.pairs.push_back(
        OrderingBetween(in, os, order[p], order[r], w.groups.size(), iioMinvi, work));
    fit.orderingWithin.pairs.push_back(std::move(w));
  };
  CountSubjects(in, order, 0, counts, eachPair);
  fit.monotonicityWithin = MonotonicityWithin(in, fit, counts, monoMinvi);
  fit.monotonicityBetween = MonotonicityBetween(in, os, fit.monotonicityWithin, monoMinvi);
  for (size_t first = counts.pairs.size(); first < pairs; first += counts.pairs.size())
    CountSubjects(in, order, first, counts, eachPair);
  fit.orderingWithin.items = Summaries(in, fit.orderingWithin.pairs, in.hWithin);
  fit.orderingBetween.items = Summaries(in, fit.orderingBetween.pairs, in.hBetween);
  fit.removed =
      BackwardSelection(in.items, fit.orderingWithin.pairs, in.scaleWithin, in.scaleRounding);

  // H^T within subjects on the kept items, between them on every item's object means.
  std::vector<size_t> kept;
  for (size_t t = 0; t < J; ++t) {
    if (std::find(fit.removed.begin(), fit.removed.end(), in.items[t]) == fit.removed.end())
      kept.push_back(t);
  }
  fit.orderingWithin.HT = PersonScalabilityWithin(
      kept.size() == J ? counts.person : PersonSumsOf(in, kept), kept, itemSum);
  std::vector<double> v(std::max<size_t>(J, 1));
  PersonScalability between(J);
  for (size_t s = 0; s < os.n.size(); ++s) {
    for (size_t t = 0; t < J; ++t) v[t] = os.Mean(s, t);
    std::vector<double> ordered(v.begin(), v.begin() + static_cast<long>(J));
    std::sort(ordered.begin(), ordered.end());
    between.Add(v.data(), ordered.data());
  }
  fit.orderingBetween.HT = J >= 2 ? between.Value() : kNaN;

  // Intraclass correlations of every item and of the mean item score.
  const size_t S = os.n.size();
  std::vector<int64_t> sum(S), squares(S);
  for (size_t t = 0; t < J; ++t) {
    for (size_t s = 0; s < S; ++s) {
      sum[s] = os.Item(s, t);
      squares[s] = os.Squares(s, t);
    }
    fit.iccItems.push_back(Icc(os.n, sum, squares, 1));
  }
  fit.iccScale = Icc(os.n, os.total, os.totalSq, static_cast<double>(J));
  return fit;
}
