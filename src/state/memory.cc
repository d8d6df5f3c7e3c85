// The memory at hand is read from the system and the process's limits once,
// when a command-line run knows its items.
#include "state/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "state/run_end.h"

namespace {

// Bytes per entry of the tables of item pairs: seven pooled tables of the
// counts and proportions, three of the steps' analysis, the coefficients,
// their standard errors with intervals and tests, and the pair terms of the
// standard errors and of the selection, with room for copies.
constexpr uint64_t kBytesPerPair = 512;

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

uint64_t PairTablesBytes(int64_t items) {
  const auto side = static_cast<uint64_t>(std::max<int64_t>(items, 0)) + 1;
  if (side > (uint64_t{1} << 26)) return UINT64_MAX;  // beyond any memory
  return side * side * kBytesPerPair;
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

void CheckItemMemory(int64_t items) {
  const uint64_t needed = PairTablesBytes(items);
  const uint64_t atHand = MemoryAtHand();
  if (needed <= atHand) return;
  throw OrderlyStop{"Too many items for the memory at hand.\n" + std::to_string(items) +
                    " items need about " + BytesText(needed) +
                    " for their tables of item pairs; the run may take " + BytesText(atHand) +
                    ".\n"};
}
