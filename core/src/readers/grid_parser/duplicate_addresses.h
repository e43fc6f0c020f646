// The cells and rows a worksheet names more than once. The grid keeps the
// last cell at an address, which hides the earlier one; these are what the
// reader warns about. A worksheet lists its rows and cells in order, so a
// cell whose address comes after every earlier one is new, at the cost of
// one comparison; only from the first cell out of order on are addresses
// kept (with those already in the grid) and sorted once at the end. Row
// numbers are kept as runs of consecutive numbers, which for an ordinary
// sheet is a handful of runs.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace gridlark {

// How many addresses were named more than once, and the first of them in
// address order (zero-based; `col` is 0 for rows).
struct RepeatedAddresses {
  std::uint64_t count = 0;
  std::uint32_t row = 0;
  std::uint32_t col = 0;
};

class DuplicateAddresses {
 public:
  // Every cell handed to the grid, in part order. `stored(keys)` appends the
  // key of every address already in the grid to `keys`; it is called once,
  // at the first cell out of order.
  template <class Stored>
  [[gnu::always_inline]] void note_cell(std::uint32_t row, std::uint32_t col, Stored&& stored) {
    const std::uint64_t key = address_key(row, col);
    if (!unordered_) [[likely]] {
      // `next_key_` is one past the last key, so that A1 (key 0) counts too.
      if (key >= next_key_) {
        next_key_ = key + 1;
        return;
      }
      unordered_ = true;
      stored(keys_);
    }
    keys_.push_back(key);
  }

  // Cells noted at once with keys ascending from `first` to `last`: true
  // (and they are noted) when every cell so far came in order and before
  // `first`, as note_cell per cell would find; false, noting nothing,
  // otherwise.
  bool note_ascending(std::uint64_t first, std::uint64_t last) {
    if (unordered_ || first < next_key_ || last < first) return false;
    next_key_ = last + 1;
    return true;
  }
  // Every row element whose number is known, in part order.
  void note_row(std::uint32_t row);

  // At the end of the part.
  std::optional<RepeatedAddresses> repeated_cells();
  std::optional<RepeatedAddresses> repeated_rows();

  static std::uint64_t address_key(std::uint32_t row, std::uint32_t col) {
    return (std::uint64_t{row} << 32) | col;
  }

 private:
  bool unordered_ = false;
  std::uint64_t next_key_ = 0;
  std::vector<std::uint64_t> keys_;
  // Rows in order, as inclusive runs; rows out of order beside them.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> row_runs_;
  std::vector<std::uint32_t> late_rows_;
};

}  // namespace gridlark
