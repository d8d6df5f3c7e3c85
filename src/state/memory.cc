// The memory at hand is read from the system and the process's limits once,
// when a command-line run knows its items.
#include "state/memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "state/limits.h"
#include "state/run_end.h"

namespace {

// Bytes per entry of a (K+1) x (K+1) table of item pairs, as the peak
// memory of whole runs grows from 400 to 800 items (files of 30 lines), with
// a fifth to spare. Yes/no items, then items' steps of three categories: the
// pooled tables alone take 120 and 280; with the standard errors, the
// selection and a figure 660 and 796; with the JSON results 708 and 1,217,
// and 715 and 1,276 with both.
struct PairBytes {
  double pooled;    // the tables every run keeps
  double analyses;  // with standard errors, the selection or a figure
  double json;      // with the JSON results, with or without those
};
constexpr PairBytes kYesNoBytes{150, 800, 860};
constexpr PairBytes kStepBytes{350, 960, 1540};
// The checks of fit count the pairs of items by the pair's rest score a
// chunk of pairs at a time, in kFitChunkBytes; their results take bytes per
// pair of items as the peak of runs of 1,000 subjects grows from 400 to 800
// yes/no items and from 200 to 400 items of three steps, with a fifth to
// spare: 3,293 and 3,740, with the JSON results 8,787 and 8,268.
struct FitBytes {
  double results, json;
};
constexpr FitBytes kFitBytesPerPair{4500, 10500};

uint64_t Limit(int resource) {
  struct rlimit limit {};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace

uint64_t MemoryAtHand() {
  uint64_t bytes = UINT64_MAX;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    bytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
  }
  return std::min({bytes, Limit(RLIMIT_AS), Limit(RLIMIT_DATA)});
}

uint64_t PairTablesBytes(int64_t items, const PairTableUse& use) {
  const auto K = static_cast<double>(std::max<int64_t>(items, 0));
  const PairBytes& perEntry = use.polytomous ? kStepBytes : kYesNoBytes;
  const double perPair = use.json       ? perEntry.json
                         : use.analyses ? perEntry.analyses
                                        : perEntry.pooled;
  double bytes = (K + 1) * (K + 1) * perPair;
  if (use.fit && K >= 2) {
    const double fitPerPair = use.json ? kFitBytesPerPair.json : kFitBytesPerPair.results;
    bytes += K * (K - 1) / 2 * fitPerPair + static_cast<double>(kFitChunkBytes);
  }
  // Beyond any memory where a count of bytes cannot hold it.
  return bytes >= 0x1p64 ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

std::string BytesText(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  auto value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

void CheckItemMemory(int64_t items, const PairTableUse& use) {
  const uint64_t needed = PairTablesBytes(items, use);
  const uint64_t atHand = MemoryAtHand();
  if (needed <= atHand) return;
  throw OrderlyStop{"Too many items for the memory at hand.\n" + std::to_string(items) +
                    " items need about " + BytesText(needed) +
                    " for their tables of item pairs; the run may take " + BytesText(atHand) +
                    ".\n"};
}

namespace {

// Rooms from this size on lie on whole large pages, marked as such.
constexpr size_t kLarge = size_t{1} << 20, kLargePage = size_t{2} << 20;
size_t WholeLargePages(size_t bytes) { return (bytes + kLargePage - 1) / kLargePage * kLargePage; }

}  // namespace

void* WorkRoom(size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes >= kLarge) {
    if (bytes > SIZE_MAX / 2 - kLargePage) throw std::bad_alloc();
    // Mapped with a large page to spare, then cut to a run of whole large
    // pages; mapped apart from the heap, to be given back whole when freed.
    const size_t whole = WholeLargePages(bytes), mapped = whole + kLargePage;
    void* map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    auto* first = static_cast<char*>(map);
    const auto at = reinterpret_cast<uintptr_t>(first);
    const size_t before = WholeLargePages(at) - at, after = mapped - before - whole;
    if (before > 0) munmap(first, before);
    if (after > 0) munmap(first + before + whole, after);
    madvise(first + before, whole, MADV_HUGEPAGE);  // advice only: refused, small pages
    return first + before;
  }
#endif
  void* room = std::malloc(std::max<size_t>(bytes, 1));
  if (room == nullptr) throw std::bad_alloc();
  return room;
}

void FreeWorkRoom(void* room, size_t bytes) {
  if (room == nullptr) return;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes >= kLarge) {
    munmap(room, WholeLargePages(bytes));
    return;
  }
#endif
  std::free(room);
}
