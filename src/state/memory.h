// The memory a run may take, and what its tables of item pairs need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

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
};

// About the bytes that the tables of item pairs of a run of `items` items
// take at their peak, every table that grows as the pairs do: the pooled
// counts and proportions, the coefficients, their standard errors, the work
// tables of the steps' analysis and the selection, the results' text, and
// the checks of fit's results for every pair and its counts of a chunk of
// pairs by rest score.
uint64_t PairTablesBytes(int64_t items, const PairTableUse& use);

// A number of bytes as a person reads it: "512 bytes", "3.2 MiB", "21.8 TiB".
std::string BytesText(uint64_t bytes);

// Stops the run in an orderly way when the tables of item pairs of `items`
// items would need more memory than there is, before any is taken.
void CheckItemMemory(int64_t items, const PairTableUse& use);

// Room of at least `bytes` bytes for a work table, freed with FreeWorkRoom
// given the same bytes; throws std::bad_alloc where there is no memory for
// it. On Linux rooms of a megabyte or more ask for large pages, so that
// their first touch takes one fault for every 2 MiB rather than one for
// every 4 KiB.
void* WorkRoom(size_t bytes);
void FreeWorkRoom(void* room, size_t bytes);

// A work table of plain entries, each written before it is read: room for
// at least the entries asked, their values undefined.
template <typename T>
class WorkTable {
  static_assert(std::is_trivial_v<T>);

 public:
  WorkTable() = default;
  WorkTable(const WorkTable&) = delete;
  WorkTable& operator=(const WorkTable&) = delete;
  ~WorkTable() { FreeWorkRoom(data_, room_ * sizeof(T)); }
  // Room for `count` entries; what it held is kept only where it had that room.
  void Reserve(size_t count) {
    if (count <= room_) return;
    T* data = static_cast<T*>(WorkRoom(count * sizeof(T)));
    FreeWorkRoom(data_, room_ * sizeof(T));
    data_ = data;
    room_ = count;
  }
  T* get() const { return data_; }

 private:
  T* data_ = nullptr;
  size_t room_ = 0;
};
