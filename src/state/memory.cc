// The memory at hand is read from the system and the process's limits once,
// when a command-line run knows its items.
#include "state/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "state/run_end.h"

namespace {

// Bytes per entry of a (K+1) x (K+1) table of item pairs, as the peak
// memory of whole runs grows with K (runs of 200, 400 and 800 items on 30
// lines), with a fifth or more to spare. Yes/no items, then items' steps:
// the pooled tables alone take 108 and 217; with the standard errors, the
// selection and the checks of fit 683 and 765; with the JSON results as well
// 1,663 and 2,334.
struct PairBytes {
  uint64_t pooled;    // the tables every run keeps
  uint64_t analyses;  // added by standard errors, the selection, the checks of fit, a figure
  uint64_t json;      // added by the JSON results
};
constexpr PairBytes kYesNoBytes{160, 680, 1250};
constexpr PairBytes kStepBytes{320, 640, 1900};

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
  const auto side = static_cast<uint64_t>(std::max<int64_t>(items, 0)) + 1;
  if (side > (uint64_t{1} << 26)) return UINT64_MAX;  // beyond any memory
  const PairBytes& bytes = use.polytomous ? kStepBytes : kYesNoBytes;
  const uint64_t perPair =
      bytes.pooled + (use.analyses ? bytes.analyses : 0) + (use.json ? bytes.json : 0);
  return side * side * perPair;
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
