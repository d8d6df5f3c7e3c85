// Tables by item number, and by pairs of item numbers, sized when a run knows
// its items. A new table has room for the dialogue's kmax items; a
// command-line run resizes the tables it keeps once it knows how many items
// its data file holds. Items are numbered from 1: entry 0 is unused.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "state/limits.h"

namespace item_table_detail {

// A run of `size` values, value-initialised, copied whole. Unlike a vector it
// holds bools as bools, so that every table hands out references and spans.
template <typename T>
class Cells {
 public:
  explicit Cells(size_t size) : size_(size), cells_(new T[size]()) {}
  Cells(const Cells& other) : Cells(other.size_) { std::copy(other.begin(), other.end(), begin()); }
  Cells(Cells&&) noexcept = default;
  Cells& operator=(const Cells& other) {
    if (this != &other) {
      if (size_ != other.size_) *this = Cells(other.size_);
      std::copy(other.begin(), other.end(), begin());
    }
    return *this;
  }
  Cells& operator=(Cells&&) noexcept = default;
  ~Cells() = default;

  size_t size() const { return size_; }
  T* begin() { return cells_.get(); }
  T* end() { return cells_.get() + size_; }
  const T* begin() const { return cells_.get(); }
  const T* end() const { return cells_.get() + size_; }
  void fill(const T& value) { std::fill(begin(), end(), value); }
  bool operator==(const Cells& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
  }

 private:
  size_t size_;
  std::unique_ptr<T[]> cells_;
};

// One row of values, indexed by the item's number as the program counts it
// (int32_t) or as a size.
template <typename T>
class Row {
 public:
  Row(T* first, size_t size) : first_(first), size_(size) {}
  T& operator[](size_t k) const {
    assert(k < size_);
    return first_[k];
  }
  T& operator[](int32_t k) const { return (*this)[static_cast<size_t>(k)]; }
  T* data() const { return first_; }
  T* begin() const { return first_; }
  T* end() const { return first_ + size_; }
  size_t size() const { return size_; }
  void fill(const T& value) const { std::fill(begin(), end(), value); }

 private:
  T* first_;
  size_t size_;
};

}  // namespace item_table_detail

// A table by item number [1..K] (entry 0 unused).
template <typename T>
class ItemTable {
 public:
  // Room for kmax items.
  ItemTable() : cells_(static_cast<size_t>(kmax) + 1) {}
  // Entries 0, 1, ... as listed, the others T{}; room for kmax items at least.
  ItemTable(std::initializer_list<T> values)
      : cells_(std::max(static_cast<size_t>(kmax) + 1, values.size())) {
    std::copy(values.begin(), values.end(), cells_.begin());
  }
  // Entries as listed, the others T{}; the room stays as it is.
  ItemTable& operator=(std::initializer_list<T> values) {
    cells_.fill(T{});
    std::copy(values.begin(), values.begin() + std::min(values.size(), size()), cells_.begin());
    return *this;
  }
  // A table with room for `items` items, or kmax where that is more.
  static ItemTable ForItems(int32_t items) {
    ItemTable t;
    t.Resize(items);
    return t;
  }
  // Room for `items` items, or kmax where that is more: entries kept, new
  // ones T{}.
  void Resize(int32_t items) {
    const size_t size = static_cast<size_t>(std::max(items, kmax)) + 1;
    if (size == cells_.size()) return;
    item_table_detail::Cells<T> cells(size);
    std::copy(cells_.begin(), cells_.begin() + std::min(size, cells_.size()), cells.begin());
    cells_ = std::move(cells);
  }

  T& operator[](size_t k) {
    assert(k < size());
    return cells_.begin()[k];
  }
  const T& operator[](size_t k) const {
    assert(k < size());
    return cells_.begin()[k];
  }
  T& operator[](int32_t k) { return (*this)[static_cast<size_t>(k)]; }
  const T& operator[](int32_t k) const { return (*this)[static_cast<size_t>(k)]; }

  size_t size() const { return cells_.size(); }
  T* data() { return cells_.begin(); }
  const T* data() const { return cells_.begin(); }
  T* begin() { return cells_.begin(); }
  T* end() { return cells_.end(); }
  const T* begin() const { return cells_.begin(); }
  const T* end() const { return cells_.end(); }
  void fill(const T& value) { cells_.fill(value); }
  bool operator==(const ItemTable&) const = default;

 private:
  item_table_detail::Cells<T> cells_;
};

// A table by pair of item numbers [1..K, 1..K] (row and column 0 unused),
// one run of values row after row; m[k] is row k, m[k][l] its entry l.
template <typename T>
class ItemMatrix {
 public:
  using RowView = item_table_detail::Row<T>;
  using ConstRowView = item_table_detail::Row<const T>;

  ItemMatrix() : side_(static_cast<size_t>(kmax) + 1), cells_(side_ * side_) {}
  // Every entry T{}; the room stays as it is. Only `m = {}` is meant.
  ItemMatrix& operator=(std::initializer_list<T> values) {
    assert(values.size() == 0);
    (void)values;
    cells_.fill(T{});
    return *this;
  }
  static ItemMatrix ForItems(int32_t items) {
    ItemMatrix m;
    m.Resize(items);
    return m;
  }
  // Room for `items` items, or kmax where that is more: entries kept, new
  // ones T{}.
  void Resize(int32_t items) {
    const size_t side = static_cast<size_t>(std::max(items, kmax)) + 1;
    if (side == side_) return;
    item_table_detail::Cells<T> cells(side * side);
    const size_t keep = std::min(side, side_);
    for (size_t k = 0; k < keep; ++k) {
      std::copy(cells_.begin() + k * side_, cells_.begin() + k * side_ + keep,
                cells.begin() + k * side);
    }
    side_ = side;
    cells_ = std::move(cells);
  }

  RowView operator[](size_t k) {
    assert(k < side_);
    return RowView(cells_.begin() + k * side_, side_);
  }
  ConstRowView operator[](size_t k) const {
    assert(k < side_);
    return ConstRowView(cells_.begin() + k * side_, side_);
  }
  RowView operator[](int32_t k) { return (*this)[static_cast<size_t>(k)]; }
  ConstRowView operator[](int32_t k) const { return (*this)[static_cast<size_t>(k)]; }

  // Rows (and columns) of the table, entry 0 included.
  size_t size() const { return side_; }
  void fill(const T& value) { cells_.fill(value); }
  bool operator==(const ItemMatrix&) const = default;

 private:
  size_t side_;
  item_table_detail::Cells<T> cells_;
};
