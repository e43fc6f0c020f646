/*
 * Keeps a sheet's cells either in a hash map keyed by row and column or in a row-major slot array,
 * with formula forms held beside them in the same kind of storage. insert_cell goes through
 * store_cell, which keeps the forms and the count of filled slots in step, and may then switch a
 * sparse grid to dense; nothing here switches back. Code that changes cells or forms drops the
 * cached signatures first, and row_sig and col_sig compute from the cells when no cached value
 * covers the index.
 */
#include "core/src/model/workbook/grid.h"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/src/model/common/check.h"
#include "core/src/model/workbook/signature.h"

namespace gridlark {

Grid Grid::dense(std::uint32_t nrows, std::uint32_t ncols) {
  Grid grid(nrows, ncols);
  grid.dense_ = true;
  grid.slots_ = CellSlots(static_cast<std::size_t>(nrows) * ncols);
  return grid;
}

Grid Grid::from_dense_slots(std::uint32_t nrows, std::uint32_t ncols, std::span<const Cell> slots) {
  CellSlots own;
  own.reserve(slots.size());
  own.resize(slots.size());
  std::uint64_t filled = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    own[i] = slots[i];
    filled += slots[i].is_empty() ? 0 : 1;
  }
  return from_counted_slots(nrows, ncols, std::move(own), filled);
}

Grid Grid::from_counted_slots(std::uint32_t nrows, std::uint32_t ncols, CellSlots slots,
                              std::uint64_t filled) {
  // inside() tests only the shape, so a shorter array would let get_cell read past its end: a 2 x
  // 3 grid needs exactly 6 slots.
  GL_CHECK(slots.size() == static_cast<std::uint64_t>(nrows) * ncols,
           "dense slots do not match the grid's shape");
  Grid grid(nrows, ncols);
  grid.dense_ = true;
  grid.filled_ = filled;
  grid.slots_ = std::move(slots);
  return grid;
}

const Cell* Grid::sparse_cell(std::uint32_t row, std::uint32_t col) const {
  auto it = sparse_.find(key(row, col));
  return it == sparse_.end() ? nullptr : &it->second;
}

void Grid::store_cell(std::uint32_t row, std::uint32_t col, const Cell& cell) {
  if (!inside(row, col)) return;
  // A recorded form belongs to the formula being replaced, so it goes with it. A caller that has a
  // form to record must therefore store the cell first and call set_formula_form afterwards.
  if (!dense_forms_.empty()) dense_forms_[slot_index(row, col)] = 0;
  if (!sparse_forms_.empty()) sparse_forms_.erase(key(row, col));
  if (!dense_) {
    // Empty cells never enter the map, which is what lets cell_count() return the map's size.
    if (cell.is_empty()) {
      sparse_.erase(key(row, col));
    } else {
      sparse_.insert_or_assign(key(row, col), cell);
    }
    return;
  }
  Cell& slot = slots_[slot_index(row, col)];
  // The count moves only when the slot changes between empty and non-empty, so the old content has
  // to be tested before it is overwritten.
  if (slot.is_empty() && !cell.is_empty()) ++filled_;
  if (!slot.is_empty() && cell.is_empty()) --filled_;
  slot = cell;
}

void Grid::insert_cell(std::uint32_t row, std::uint32_t col, const Cell& cell) {
  if (row_sigs_ || col_sigs_) {
    row_sigs_.reset();
    col_sigs_.reset();
  }
  store_cell(row, col, cell);
  // Switching storage destroys the map's nodes, so a pointer obtained earlier from get_cell may
  // dangle after any insert into a sparse grid.
  if (!dense_) densify_if_full();
}

void Grid::remap_string_ids(std::span<const StringId> to) {
  row_sigs_.reset();
  col_sigs_.reset();
  // Each cell is rewritten on its own: slots, and the map's buckets, are
  // shared out to the thread pool, a sheet of a million cells in tasks of
  // kRemapGrain.
  constexpr std::size_t kRemapGrain = std::size_t{1} << 15;
  if (dense_) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, slots_.size(), kRemapGrain),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t slot = range.begin(); slot != range.end(); ++slot) {
                          slots_[slot].remap_string_ids(to);
                        }
                      });
  } else {
    // Map iterators cannot be split by position, but buckets can be numbered. Each entry sits in
    // one bucket, so no two tasks write the same cell, and since keys stay as they are nothing
    // rehashes meanwhile.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, sparse_.bucket_count(), kRemapGrain),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t bucket = range.begin(); bucket != range.end(); ++bucket) {
                          for (auto it = sparse_.begin(bucket); it != sparse_.end(bucket); ++it) {
                            it->second.remap_string_ids(to);
                          }
                        }
                      });
  }
}

void Grid::densify_if_full() {
  const std::uint64_t area = static_cast<std::uint64_t>(nrows_) * ncols_;
  // Leaving here for small areas also keeps a grid with no rows or columns away from the division
  // below.
  if (area < kDensifyMinArea) return;
  // For 64 x 64 slots, 1638 cells give 0.3999 and stay sparse, while 1639 give 0.4001 and convert.
  if (static_cast<double>(sparse_.size()) / static_cast<double>(area) < kDensifyFill) return;
  // The fill rule bounds the area by 2.5 times the stored cells, so the dense
  // array is never larger than a small multiple of the map.
  CellSlots slots(static_cast<std::size_t>(area));
  for (const auto& [k, cell] : sparse_) {
    // The key holds the row in its high 32 bits and the column in its low 32, which the narrowing
    // cast keeps: 0x0000000200000005 is row 2, column 5.
    slots[slot_index(static_cast<std::uint32_t>(k >> 32), static_cast<std::uint32_t>(k))] = cell;
  }
  filled_ = sparse_.size();
  slots_ = std::move(slots);
  if (!sparse_forms_.empty()) {
    // Sized from slots_, so this must follow the move above; slots without a form keep 0.
    dense_forms_.assign(slots_.size(), 0);
    for (const auto& [k, form] : sparse_forms_) {
      dense_forms_[slot_index(static_cast<std::uint32_t>(k >> 32), static_cast<std::uint32_t>(k))] = form;
    }
    sparse_forms_ = {};
  }
  sparse_ = {};
  dense_ = true;
}

// Falls back to a hash of the formula's id when no form is recorded. Setting the lowest bit keeps
// that hash from being 0, which would read as no formula.
std::uint64_t Grid::stored_form(std::uint32_t row, std::uint32_t col, StringId formula) const {
  if (dense_) {
    if (!dense_forms_.empty() && inside(row, col)) {
      if (const std::uint64_t form = dense_forms_[slot_index(row, col)]; form != 0) return form;
    }
  } else if (!sparse_forms_.empty()) {
    if (auto it = sparse_forms_.find(key(row, col)); it != sparse_forms_.end()) return it->second;
  }
  // A seed of its own keeps stand-ins apart from computed forms.
  return XXH3_64bits_withSeed(&formula, sizeof formula, 0x9e3779b97f4a7c15ull) | 1;
}

void Grid::set_formula_form(std::uint32_t row, std::uint32_t col, std::uint64_t form) {
  if (!inside(row, col)) return;
  if (row_sigs_ || col_sigs_) {
    row_sigs_.reset();
    col_sigs_.reset();
  }
  if (dense_) {
    if (dense_forms_.empty()) {
      // Removing a form that was never recorded need not allocate an array for the whole grid.
      if (form == 0) return;
      dense_forms_.assign(slots_.size(), 0);
    }
    dense_forms_[slot_index(row, col)] = form;
  } else if (form == 0) {
    sparse_forms_.erase(key(row, col));
  } else {
    sparse_forms_.insert_or_assign(key(row, col), form);
  }
}

std::span<std::uint64_t> Grid::dense_form_slots() {
  GL_CHECK(dense_, "form slots of a dense grid");
  // Writes through the returned span are invisible to the grid, so the caches are dropped up front
  // and new ones should be set only once the forms are filled in.
  row_sigs_.reset();
  col_sigs_.reset();
  if (dense_forms_.empty()) dense_forms_.assign(slots_.size(), 0);
  return dense_forms_;
}

u128 Grid::row_sig(std::uint32_t row) const {
  if (row_sigs_ && row < row_sigs_->size()) return (*row_sigs_)[row];
  return row_signature(*this, row);
}

u128 Grid::col_sig(std::uint32_t col) const {
  if (col_sigs_ && col < col_sigs_->size()) return (*col_sigs_)[col];
  return col_signature(*this, col);
}

bool grid_storage_eq(const Grid& a, const Grid& b) {
  if (a.dense_ != b.dense_) return false;
  if (!a.dense_) {
    // With equal sizes and unique keys, finding each of a's keys in b proves that b has no others.
    if (a.sparse_.size() != b.sparse_.size()) return false;
    for (const auto& [k, cell] : a.sparse_) {
      auto it = b.sparse_.find(k);
      if (it == b.sparse_.end() || !(it->second == cell)) return false;
    }
    return true;
  }
  // Grids of 2 x 6 and 3 x 4 both have 12 slots, but the same index means another position in
  // each, hence the column test.
  if (a.ncols_ != b.ncols_ || a.slots_.size() != b.slots_.size()) return false;
  for (std::size_t i = 0; i < a.slots_.size(); ++i) {
    if (!(a.slots_[i] == b.slots_[i])) return false;
  }
  return a.filled_ == b.filled_;
}

}  // namespace gridlark
