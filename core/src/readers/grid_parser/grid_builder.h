// Collects the cells of one worksheet as the scanner completes them and
// decides the grid's storage: dense (row-major slots) when the cells fill at
// least 40 % of an area of at least 4096 slots, or 40 % of the rectangle they
// actually use when that rectangle is large enough relative to the area
// (choose_dense_storage); sparse otherwise, and always sparse when the exact
// area exceeds kMaxDenseSlots, so a hostile dimension cannot allocate a huge
// array.
//
// The final shape is the cells' extent (one more than the largest row and
// column seen); the dimension only sizes the working storage. The storage
// kind of the result is the rule's answer for the final shape.
// While scanning, the builder keeps whichever working form is cheaper (an
// append-only list of cells, or dense slots). Dense slots are allocated for
// the rows the part's size promises at the rate its rows so far took (see
// set_part_size), at least the dimension's; rows past them grow the room in
// place (cell_slots.h), so neither a missing nor an understated dimension
// copies a placed cell. Only a wider row than the slots hold lays them out
// again. At the end the room past the last row is given back in place,
// without a copy, when the width is the slots' own.
//
// Cells handed over before the grid counts as built (with a dimension, once
// 4096 cells have been seen) replace earlier ones at the same address but an
// empty one removes nothing; afterwards an empty cell removes a stored one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/src/model/common/page_hints.h"
#include "core/src/model/workbook/cell.h"
#include "core/src/model/workbook/cell_slots.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// Dense storage is refused above this many slots (512 MiB of 16-byte
// cells): beyond it, a sheet is held sparse whatever its fill.
inline constexpr std::uint64_t kMaxDenseSlots = std::uint64_t{1} << 25;

struct UsedExtent {
  std::uint32_t max_row = 0;
  std::uint32_t max_col = 0;
};

// The fill rule. `used` is the largest zero-based row and column seen.
bool choose_dense_storage(std::uint32_t nrows, std::uint32_t ncols, std::uint64_t cell_count,
                          std::optional<UsedExtent> used);

class GridBuilder {
 public:
  struct Entry {
    std::uint32_t row;
    std::uint32_t col;
    Cell cell;
  };

  // Every completed cell element, empty ones included (they extend the
  // shape). Inlined into the scanner with the cell by value, so that the
  // cell goes from registers into its slot.
  [[gnu::always_inline]] void add_cell(std::uint32_t row, std::uint32_t col, Cell cell) {
    if (dense_ && row < alloc_rows_ && col < stride_) {
      note_extent(row, col);
      ++handed_;
      if (!cell.is_empty() || built_) {
        Cell& slot = slot_at(row, col);
        const bool was = !slot.is_empty();
        const bool now = !cell.is_empty();
        if (was != now) filled_ = now ? filled_ + 1 : filled_ - 1;
        slot = cell;
      }
      after_add();
      return;
    }
    add_cell_slow(row, col, cell);
  }

  // The height and width of the last valid `dimension`, or none: a hint
  // for the storage, never the grid's size.
  void set_dimension(std::optional<std::pair<std::uint32_t, std::uint32_t>> dimension);

  // The part's size, and how many of its bytes hold the cells handed over
  // so far: a hint for how many rows to allocate, never the grid's size.
  void set_part_size(std::uint64_t total) { part_total_ = total; }
  void set_bytes_seen(std::uint64_t seen) {
    part_seen_ = seen;
    seen_rows_ = 0;
  }
  // The same hint for cells handed over a piece at a time: the first `seen`
  // bytes hold `rows` rows, those of the piece about to be handed over
  // included, so that the rate is not taken from a piece half handed over.
  void set_rows_seen(std::uint64_t seen, std::uint32_t rows) {
    part_seen_ = seen;
    seen_rows_ = rows;
  }

  // Appends (row << 32 | col) for every cell held so far: every cell handed
  // over while the cells are listed, only the filled ones once they are in
  // dense slots. For the duplicate check, which asks once.
  void append_addresses(std::vector<std::uint64_t>& keys) const;

  // The sheet's grid; the builder is spent afterwards.
  Grid finish();

  // Lists of cells handed over at once, each in ascending address order and
  // after every cell held so far, may be stored on several threads, a list
  // each, when the slots hold them: prepare_slots_through(largest row and
  // column) says whether they do (and readies their rows), store_ascending
  // stores one list (and touches nothing shared but its own slots), and
  // note_stored counts them all once they are in, as add_cell per cell would.
  // Before a run of such lists, through (max_row, max_col) with `handed`
  // cells of which `filled` are filled: chooses the storage the checks made
  // while adding them one by one would choose, so that a sheet's first run
  // can go into dense slots too.
  void expect_run(std::uint32_t max_row, std::uint32_t max_col, std::uint64_t handed, std::uint64_t filled);
  bool prepare_slots_through(std::uint32_t max_row, std::uint32_t max_col) {
    if (!dense_ || max_row >= alloc_rows_ || max_col >= stride_) return false;
    if (static_cast<std::size_t>(max_row) * stride_ + max_col >= slots_.size()) construct_rows_through(max_row);
    return true;
  }
  void store_ascending(std::span<const Entry> cells) {
    for (const Entry& e : cells) {
      if (!e.cell.is_empty()) slots_[static_cast<std::size_t>(e.row) * stride_ + e.col] = e.cell;
    }
  }
  void note_stored(std::uint64_t handed, std::uint64_t filled, std::uint32_t max_row, std::uint32_t max_col) {
    note_extent(max_row, max_col);
    handed_ += handed;
    filled_ += filled;
    if (!built_ && dimension_ && handed_ >= kBuildAfter) mark_built();
    // check_storage has nothing to do for dense slots.
    since_check_ = static_cast<std::uint32_t>((since_check_ + handed) % kCheckEvery);
  }

 private:
  // The slot of (row, col) inside the allocation, its row constructed
  // first.
  Cell& slot_at(std::uint32_t row, std::uint32_t col) {
    const std::size_t index = static_cast<std::size_t>(row) * stride_ + col;
    if (index >= slots_.size()) [[unlikely]] construct_rows_through(row);
    return slots_[index];
  }
  void note_extent(std::uint32_t row, std::uint32_t col) {
    if (!any_ || row > max_row_) max_row_ = row;
    if (!any_ || col > max_col_) max_col_ = col;
    any_ = true;
  }
  void after_add() {
    if (!built_ && dimension_ && handed_ >= kBuildAfter) mark_built();
    if (++since_check_ == kCheckEvery) check_storage();
  }
  void add_cell_slow(std::uint32_t row, std::uint32_t col, const Cell& cell);
  void check_storage();
  void mark_built();
  std::uint32_t target_rows() const;
  // At least `rows`: the rows the part's size promises at the rate so far,
  // within the dense limit and at most a slot per 4 bytes of the part.
  std::uint32_t rows_to_allocate(std::uint64_t rows, std::uint32_t cols) const;
  std::uint32_t target_cols() const;
  std::optional<UsedExtent> used() const;
  // Over the cells held so far, or over `extent`, what they will be.
  bool want_dense(std::uint32_t nrows, std::uint32_t ncols, std::uint64_t count) const {
    return want_dense(nrows, ncols, count, used());
  }
  bool want_dense(std::uint32_t nrows, std::uint32_t ncols, std::uint64_t count,
                  std::optional<UsedExtent> extent) const;
  // Working-form switches; `rows`/`cols` are the slots to allocate.
  void to_dense(std::uint32_t rows, std::uint32_t cols);
  void to_entries();
  void store_entry_in_slots(const Entry& e, bool before_build);
  void allocate_slots(std::uint32_t rows, std::uint32_t cols);
  // Room for `rows` rows of the present width; no cell moves.
  void grow_rows(std::uint32_t rows);
  // A prefault over the room past the constructed rows, when there is
  // enough of it.
  void start_prefault();
  void construct_rows_through(std::uint32_t row);
  std::uint32_t constructed_rows() const {
    return stride_ == 0 ? 0 : static_cast<std::uint32_t>(slots_.size() / stride_);
  }
  // The slots as a grid of `nrows` rows; the rows past them are cut off.
  Grid take_dense_grid(std::uint32_t nrows);

  static constexpr std::uint32_t kCheckEvery = 4096;
  static constexpr std::uint64_t kBuildAfter = 4096;
  static constexpr std::size_t kNever = ~std::size_t{0};

  bool any_ = false;
  std::uint32_t max_row_ = 0;
  std::uint32_t max_col_ = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> dimension_;
  bool built_ = false;          // the grid counts as built (see above)
  std::uint64_t handed_ = 0;    // cells handed over, empty ones included
  std::uint32_t since_check_ = 0;
  std::uint64_t part_seen_ = 0;
  std::uint32_t seen_rows_ = 0;  // the rows in part_seen_, or 0: the rows handed over
  std::uint64_t part_total_ = 0;

  // Working form 1: cells in order; entries before `built_index_` were
  // handed over before the build.
  std::vector<Entry> entries_;
  std::size_t built_index_ = kNever;
  std::uint64_t entries_stored_ = 0;  // non-empty entries (duplicates counted)

  // Working form 2: dense slots, room for alloc_rows_ x stride_, constructed
  // a band of rows at a time as the cells reach them, so that a prefault
  // thread can take the first touch of the memory ahead of the scan. Slots
  // past the constructed rows are empty.
  bool dense_ = false;
  CellSlots slots_;
  std::uint32_t alloc_rows_ = 0;
  std::uint32_t stride_ = 0;
  std::uint64_t filled_ = 0;
  std::size_t prefault_from_ = 0;  // the byte of the slots where the prefault's range starts
  Prefault prefault_;              // last: stops before the slots go
};

}  // namespace gridlark
