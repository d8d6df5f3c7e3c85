// The memory a run may take, and what its tables of item pairs need.
#pragma once

#include <cstdint>
#include <string>

// The bytes of memory the run may take: the machine's memory, or less where
// the process's limits on its address space or its data say so.
uint64_t MemoryAtHand();

// What a run does with its tables of item pairs, beyond the pooled tables
// that every run keeps.
struct PairTableUse {
  bool polytomous = false;  // the items' steps are analysed
  bool analyses = false;    // standard errors, the selection or a figure
  bool json = false;        // the results are written as JSON
  bool fit = false;         // the checks of fit
  int32_t steps = 1;        // of every item: 1 for yes/no items, and where not yet known
};

// About the bytes that the tables of item pairs of a run of `items` items
// take at their peak, every table that grows as the pairs do: the pooled
// counts and proportions, the coefficients, their standard errors, the work
// tables of the steps' analysis and the selection, the results' text, and
// the checks of fit's counts of every pair by rest score.
uint64_t PairTablesBytes(int64_t items, const PairTableUse& use);

// A number of bytes as a person reads it: "512 bytes", "3.2 MiB", "21.8 TiB".
std::string BytesText(uint64_t bytes);

// Stops the run in an orderly way when the tables of item pairs of `items`
// items would need more memory than there is, before any is taken.
void CheckItemMemory(int64_t items, const PairTableUse& use);
