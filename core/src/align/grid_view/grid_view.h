// A grid view: the read-only, alignment-ready form of one sheet's grid. For
// every row its non-empty cells in column order; for every row and column a
// compact record (signature, counts, first position; rows also a frequency
// class). Alignment and move detection work on views and go back to the grid
// only to compare cells.
//
// A sparse grid's view lists every row's cells, sorted; a dense grid's view
// lists none: its rows' cells are read from the grid's slots in place, so
// the view of a million dense cells costs a count per row, not a copy.
//
// Dense grids hash and count their rows and columns in one pass on the
// work-stealing pool; large sparse grids sort their rows and build
// the row records there, and hash their columns there when the memory
// budget allows; every parallel step is a pure function of its index writing its own
// slot, so a view is identical whatever the thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "core/src/align/grid_view/line_signatures.h"
#include "core/src/align/grid_view/row_meta.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/common/large_array.h"
#include "core/src/model/common/u128.h"
#include "core/src/model/workbook/cell.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// A non-empty cell of a row: its column and the cell stored in the grid.
struct ViewCell {
  std::uint32_t col = 0;
  const Cell* cell = nullptr;
};

// The non-empty cells of one row in column order, borrowed and cheap to
// copy: either a list (a sparse view's, or one a caller built; for a column
// the "columns" are rows) or the slots of a dense grid's row, whose empty
// slots the iterator skips. The list or the grid must outlive it.
class RowCellsRef {
 public:
  // Yields ViewCell by value. A list iterator walks `list_` and keeps
  // `slot_` null; a slot iterator keeps `list_` null and stops `slot_` only
  // on filled slots or at `end_`, so equality compares both pointers and a
  // position before the end is a list one exactly when `list_` is set.
  class iterator {
   public:
    // A forward iterator, but an input one to the older categories, whose
    // forward iterators must yield references.
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = ViewCell;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = ViewCell;

    iterator() = default;
    ViewCell operator*() const {
      if (list_ != nullptr) return *list_;
      return ViewCell{static_cast<std::uint32_t>(slot_ - row_), slot_};
    }
    iterator& operator++() {
      if (list_ != nullptr) {
        ++list_;
      } else {
        slot_ = next_filled(slot_ + 1, end_);
      }
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.list_ == b.list_ && a.slot_ == b.slot_;
    }

   private:
    friend class RowCellsRef;
    iterator(const ViewCell* list, const Cell* slot, const Cell* row, const Cell* end)
        : list_(list), slot_(slot), row_(row), end_(end) {}
    static const Cell* next_filled(const Cell* slot, const Cell* end) {
      while (slot != end && slot->is_empty()) ++slot;
      return slot;
    }
    const ViewCell* list_ = nullptr;
    const Cell* slot_ = nullptr;
    const Cell* row_ = nullptr;  // the row's first slot: column 0
    const Cell* end_ = nullptr;
  };

  RowCellsRef() = default;
  RowCellsRef(std::span<const ViewCell> list) : list_(list.data()), size_(list.size()) {}
  // A dense row's slots holding `count` non-empty cells.
  static RowCellsRef slots(std::span<const Cell> row, std::size_t count) {
    RowCellsRef ref;
    ref.slots_ = row.data();
    ref.ncols_ = row.size();
    ref.size_ = count;
    return ref;
  }

  iterator begin() const {
    if (slots_ == nullptr) return iterator(list_, nullptr, nullptr, nullptr);
    const Cell* end = slots_ + ncols_;
    return iterator(nullptr, iterator::next_filled(slots_, end), slots_, end);
  }
  iterator end() const {
    if (slots_ == nullptr) return iterator(list_ + size_, nullptr, nullptr, nullptr);
    const Cell* end = slots_ + ncols_;
    return iterator(nullptr, end, slots_, end);
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  ViewCell front() const { return *begin(); }  // not on an empty row

 private:
  const ViewCell* list_ = nullptr;
  const Cell* slots_ = nullptr;  // set for a dense row
  std::size_t ncols_ = 0;
  std::size_t size_ = 0;
};

// The cells of every row, row r at `[r]`. A sparse grid's rows are held in
// one array with row offsets, so a million-row view costs two allocations;
// a dense grid's are its slots, and only each row's count is held.
class RowCells {
 public:
  std::size_t size() const {
    if (dense_ != nullptr) return counts_.size();
    return offsets_.empty() ? 0 : offsets_.size() - 1;
  }
  RowCellsRef operator[](std::size_t row) const {
    if (dense_ != nullptr) {
      return RowCellsRef::slots(dense_->row_slots(static_cast<std::uint32_t>(row)), counts_[row]);
    }
    return cells_.span().subspan(offsets_[row], offsets_[row + 1] - offsets_[row]);
  }

 private:
  friend struct GridViewBuilder;
  // Sparse grids.
  LargeArray<ViewCell> cells_;  // every slot written by the build
  std::vector<std::size_t> offsets_;  // nrows + 1 entries once built
  // Dense grids.
  const Grid* dense_ = nullptr;
  std::vector<std::uint32_t> counts_;  // non-empty cells, one per row
};

// Borrows the grid and its cells: the grid must outlive the view and stay
// unchanged while the view is used.
struct GridView {
  RowCells row_cells;
  std::vector<RowMeta> row_meta;  // one per row, index order, classified
  std::vector<ColMeta> col_meta;  // one per column, index order
  const Grid* grid = nullptr;
  // Whether some cell holds a formula: where either side holds none, no
  // pair of cells compares two formulas.
  bool holds_formulas = false;
};

// Which steps of a view build run on the pool. Rows go parallel for sparse
// grids of at least 2048 rows and 200000 stored cells. Columns go parallel
// for sparse grids of at least 200000 stored cells and 8 columns, unless a
// memory budget is set and the estimate is not below 80 percent of it
// (5 * estimate < max_memory_mb * 4194304 is required): the per-column lists
// cost 8 bytes per cell where the sequential walk keeps one hash state per
// column. Dense grids need no plan: their records are always built on the
// pool, reading the slots in place.
struct GridViewPlan {
  bool parallel_rows = false;
  bool parallel_cols = false;
  std::uint64_t estimate_bytes = 0;  // the size estimate the column choice used
};
GridViewPlan plan_grid_view(const Grid& grid, const DiffConfig& config);

// Reads `max_memory_mb`, `rare_threshold` and `low_info_threshold`. Never
// fails; a stored cell outside the grid's shape is a broken invariant.
// `row_signatures` are the rows' signatures when already known (one per
// row, in row order, as all_row_signatures gives them), else empty; a dense
// grid's view hashes its rows and columns in one pass and takes none.
// Example: GridView view = build_grid_view(grid, DiffConfig::balanced());
GridView build_grid_view(const Grid& grid, const DiffConfig& config, std::span<const u128> row_signatures = {});

// The same view from what one pass over the grid gave (dense_line_signatures
// of a dense grid: signatures and counts, taken over, so that the slots are
// read again only for each row's first cell). For any other `lines` the
// view above, with `lines.rows` as the known row signatures.
GridView build_grid_view(const Grid& grid, const DiffConfig& config, LineSignatures lines);

// The signature of cells of row `row` of `grid` in the order given (XXH3-128
// of their signature bytes, the formulas' forms looked up in the grid;
// columns do not enter). Equal to the grid's row signature of the same
// cells, and to the empty signature for no cells.
u128 hash_row(const Grid& grid, std::uint32_t row, RowCellsRef cells);

}  // namespace gridlark
