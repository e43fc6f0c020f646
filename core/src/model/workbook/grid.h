// The cells of one sheet: a fixed shape, sparse storage (a map) for sheets
// with few cells in a large area, dense row-major storage for well-filled
// ones, and optional caches of row and column signatures.
//
// Area and index arithmetic is 64-bit, and every lookup and store checks the
// row and the column against the shape, so no index can wrap onto another
// slot however large the area.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/src/model/common/check.h"
#include "core/src/model/common/fx_hash.h"
#include "core/src/model/common/u128.h"
#include "core/src/model/workbook/cell.h"
#include "core/src/model/workbook/cell_slots.h"

namespace gridlark {

class Grid {
 public:
  // A sparse grid turns dense once it holds at least this share of an area
  // of at least kDensifyMinArea slots.
  static constexpr std::uint64_t kDensifyMinArea = 4096;
  static constexpr double kDensifyFill = 0.4;

  // An empty sparse grid.
  Grid(std::uint32_t nrows, std::uint32_t ncols) : nrows_(nrows), ncols_(ncols) {}
  // A grid with nrows x ncols empty dense slots. The caller bounds the area:
  // the slots are allocated at once.
  static Grid dense(std::uint32_t nrows, std::uint32_t ncols);
  // A dense grid of `slots` (row-major, exactly nrows x ncols), copied into
  // slots of its own; for callers that lay the cells out themselves.
  static Grid from_dense_slots(std::uint32_t nrows, std::uint32_t ncols, std::span<const Cell> slots);
  // A dense grid over `slots` (row-major, exactly nrows x ncols), taken over
  // as they are, for a reader that filled them and counted the non-empty
  // ones: `filled` must be their number, and no pass counts them again.
  static Grid from_counted_slots(std::uint32_t nrows, std::uint32_t ncols, CellSlots slots,
                                 std::uint64_t filled);

  std::uint32_t nrows() const { return nrows_; }
  std::uint32_t ncols() const { return ncols_; }
  bool is_dense() const { return dense_; }

  // The non-empty cell at (row, col), or null. Never allocates. Inline: the
  // view and signature passes call it for every slot of a dense grid.
  const Cell* get_cell(std::uint32_t row, std::uint32_t col) const {
    if (!inside(row, col)) return nullptr;
    if (dense_) {
      const Cell& cell = slots_[slot_index(row, col)];
      return cell.is_empty() ? nullptr : &cell;
    }
    return sparse_cell(row, col);
  }

  // The slots of row `row` of a dense grid in column order, empty cells
  // where nothing is stored: for passes that read a row in place. The grid
  // must be dense and the row inside it.
  std::span<const Cell> row_slots(std::uint32_t row) const {
    GL_CHECK(dense_ && row < nrows_, "row slots of a dense grid's row");
    return std::span<const Cell>(slots_.data() + slot_index(row, 0), ncols_);
  }

  // Stores a cell (an empty cell removes), drops both signature caches and,
  // for sparse storage, densifies when the fill rule says so. Cells outside
  // the shape are ignored.
  void insert_cell(std::uint32_t row, std::uint32_t col, const Cell& cell);

  // Stores a cell (an empty cell removes) and drops both signature caches,
  // but never changes the kind of storage: for readers that have already
  // decided it. Cells outside the shape are ignored.
  void put_cell(std::uint32_t row, std::uint32_t col, const Cell& cell) {
    if (row_sigs_ || col_sigs_) {
      row_sigs_.reset();
      col_sigs_.reset();
    }
    store_cell(row, col, cell);
  }

  // Replaces the pool ids of every cell by `to[id]` (see
  // Cell::remap_string_ids) and drops both signature caches, which hash them.
  void remap_string_ids(std::span<const StringId> to);

  // The position-independent form of the formula of `cell`, the cell stored
  // at (row, col): the form recorded there, or, when none was computed (a
  // grid built without the pool), a stand-in that only the same formula id
  // shares; 0 for a cell without a formula. Never allocates.
  std::uint64_t formula_form(std::uint32_t row, std::uint32_t col, const Cell& cell) const {
    const auto id = cell.formula();
    return id ? stored_form(row, col, *id) : 0;
  }
  // The cell at (row, col), or none, with its formula's form.
  PlacedCell placed_cell(std::uint32_t row, std::uint32_t col) const {
    const Cell* cell = get_cell(row, col);
    return {cell, cell != nullptr ? formula_form(row, col, *cell) : 0};
  }
  // Records the form of the formula stored at (row, col) (form 0 removes
  // it) and drops both signature caches; storing a cell there again drops
  // the form. See compute_formula_forms.
  void set_formula_form(std::uint32_t row, std::uint32_t col, std::uint64_t form);
  // The forms of a dense grid in slot order (row * ncols + col; 0 where
  // none is recorded), for compute_formula_forms to fill on several threads
  // at once; drops both signature caches. The grid must be dense.
  std::span<std::uint64_t> dense_form_slots();

  // Number of non-empty cells.
  std::uint64_t cell_count() const { return dense_ ? filled_ : sparse_.size(); }

  // Visits every non-empty cell once as f(row, col, cell): row-major for dense
  // storage, the map's (deterministic, unspecified) order for sparse storage.
  template <class F>
  void for_each_cell(F&& f) const {
    if (dense_) {
      std::uint32_t row = 0, col = 0;
      for (const Cell& cell : slots_) {
        if (!cell.is_empty()) f(row, col, cell);
        if (++col == ncols_) {
          col = 0;
          ++row;
        }
      }
    } else {
      for (const auto& [key, cell] : sparse_) {
        f(static_cast<std::uint32_t>(key >> 32), static_cast<std::uint32_t>(key), cell);
      }
    }
  }

  // Signature of a row or column: the cached value when the cache covers the
  // index, else computed from the cells. Never fills a cache.
  u128 row_sig(std::uint32_t row) const;
  u128 col_sig(std::uint32_t col) const;
  const std::optional<std::vector<u128>>& row_signatures() const { return row_sigs_; }
  const std::optional<std::vector<u128>>& col_signatures() const { return col_sigs_; }
  void set_row_signatures(std::vector<u128> sigs) { row_sigs_ = std::move(sigs); }
  void set_col_signatures(std::vector<u128> sigs) { col_sigs_ = std::move(sigs); }

  // Storage equality: same storage kind and equal cells; the shape and the
  // caches are not compared.
  friend bool grid_storage_eq(const Grid& a, const Grid& b);

 private:
  struct KeyHash {
    std::size_t operator()(std::uint64_t key) const noexcept {
      return static_cast<std::size_t>(
          fx_step(fx_step(0, key >> 32), static_cast<std::uint32_t>(key)));
    }
  };
  static std::uint64_t key(std::uint32_t row, std::uint32_t col) {
    return (static_cast<std::uint64_t>(row) << 32) | col;
  }
  bool inside(std::uint32_t row, std::uint32_t col) const { return row < nrows_ && col < ncols_; }
  std::uint64_t slot_index(std::uint32_t row, std::uint32_t col) const {
    return static_cast<std::uint64_t>(row) * ncols_ + col;
  }
  const Cell* sparse_cell(std::uint32_t row, std::uint32_t col) const;
  void store_cell(std::uint32_t row, std::uint32_t col, const Cell& cell);
  void densify_if_full();
  std::uint64_t stored_form(std::uint32_t row, std::uint32_t col, StringId formula) const;

  std::uint32_t nrows_ = 0;
  std::uint32_t ncols_ = 0;
  bool dense_ = false;
  std::unordered_map<std::uint64_t, Cell, KeyHash> sparse_;
  CellSlots slots_;
  std::uint64_t filled_ = 0;
  std::optional<std::vector<u128>> row_sigs_;
  std::optional<std::vector<u128>> col_sigs_;
  // Formula forms: per slot for dense storage (0 = none, allocated with the
  // first form), per key for sparse storage.
  std::vector<std::uint64_t> dense_forms_;
  std::unordered_map<std::uint64_t, std::uint64_t, KeyHash> sparse_forms_;
};

}  // namespace gridlark
