#include "core/src/readers/grid_parser/grid_builder.h"

#include <algorithm>
#include <cstdint>

#include "core/src/model/common/page_hints.h"
#include "core/src/model/common/saturating.h"

namespace gridlark {
namespace {

constexpr std::uint64_t kUsedThresholdCap = 250000;

// Below this much room a prefault thread costs more than the faults it
// takes over.
constexpr std::size_t kPrefaultBytes = std::size_t{8} << 20;
// How far the prefault runs ahead of the constructed rows: a few bands, so
// that the scan never waits for a fault, while slots allocated for rows that
// never come are never faulted.
constexpr std::size_t kPrefaultLead = std::size_t{8} << 20;
// Rows are constructed about this many cells at a time.
constexpr std::size_t kConstructCells = 65536;

}  // namespace

bool choose_dense_storage(std::uint32_t nrows, std::uint32_t ncols, std::uint64_t cell_count,
                          std::optional<UsedExtent> used) {
  const std::uint64_t full = static_cast<std::uint64_t>(nrows) * ncols;
  const std::uint32_t area = saturating_cast<std::uint32_t>(full);
  if (area >= Grid::kDensifyMinArea &&
      static_cast<double>(cell_count) / static_cast<double>(area) >= Grid::kDensifyFill) {
    return true;
  }
  if (!used || full == 0) return false;
  const std::uint64_t extent = static_cast<std::uint64_t>(saturating_add(used->max_row, 1)) *
                               saturating_add(used->max_col, 1);
  const std::uint64_t threshold =
      std::min({std::max(full / 20, Grid::kDensifyMinArea), full, kUsedThresholdCap});
  if (extent < threshold) return false;
  const std::uint32_t e = saturating_cast<std::uint32_t>(extent);
  return e >= Grid::kDensifyMinArea &&
         static_cast<double>(cell_count) / static_cast<double>(e) >= Grid::kDensifyFill;
}

std::uint32_t GridBuilder::target_rows() const {
  const std::uint32_t dim = dimension_ ? dimension_->first : 0;
  return std::max(dim, any_ ? saturating_add(max_row_, 1) : 0);
}

std::uint32_t GridBuilder::target_cols() const {
  const std::uint32_t dim = dimension_ ? dimension_->second : 0;
  return std::max(dim, any_ ? saturating_add(max_col_, 1) : 0);
}

std::uint32_t GridBuilder::rows_to_allocate(std::uint64_t rows, std::uint32_t cols) const {
  const std::uint64_t max_rows = kMaxDenseSlots / std::max<std::uint32_t>(cols, 1);
  if (part_total_ > part_seen_ && part_seen_ > 0 && any_) {
    // The rows so far took `part_seen_` bytes; the rest of the part is
    // taken to hold rows alike, with a sixteenth more for rows that grow.
    const std::uint64_t seen_rows = seen_rows_ != 0 ? seen_rows_ : max_row_ + 1ull;
    const double rate = static_cast<double>(seen_rows) / static_cast<double>(part_seen_);
    const double promised = rate * static_cast<double>(part_total_) * (1.0 + 1.0 / 16);
    const std::uint64_t plausible = part_total_ / 4 / std::max<std::uint32_t>(cols, 1);
    const auto estimate = static_cast<std::uint64_t>(std::min(promised, static_cast<double>(plausible)));
    rows = std::max(rows, estimate);
  }
  return static_cast<std::uint32_t>(std::min(rows, max_rows));
}

std::optional<UsedExtent> GridBuilder::used() const {
  if (!any_) return std::nullopt;
  return UsedExtent{max_row_, max_col_};
}

bool GridBuilder::want_dense(std::uint32_t nrows, std::uint32_t ncols, std::uint64_t count,
                             std::optional<UsedExtent> extent) const {
  return static_cast<std::uint64_t>(nrows) * ncols <= kMaxDenseSlots &&
         choose_dense_storage(nrows, ncols, count, extent);
}

void GridBuilder::mark_built() {
  built_ = true;
  if (!dense_) built_index_ = entries_.size();
}

void GridBuilder::set_dimension(std::optional<std::pair<std::uint32_t, std::uint32_t>> dimension) {
  dimension_ = dimension;
  if (!built_ && dimension_ && handed_ >= kBuildAfter) mark_built();
}

void GridBuilder::allocate_slots(std::uint32_t rows, std::uint32_t cols) {
  prefault_ = {};
  slots_ = CellSlots();
  slots_.reserve(static_cast<std::size_t>(rows) * cols);
  alloc_rows_ = rows;
  stride_ = cols;
  start_prefault();
}

void GridBuilder::grow_rows(std::uint32_t rows) {
  // The prefault stops first: growing may move the slots as a whole.
  prefault_ = {};
  slots_.reserve(static_cast<std::size_t>(rows) * stride_);
  alloc_rows_ = rows;
  start_prefault();
}

void GridBuilder::start_prefault() {
  prefault_from_ = slots_.size() * sizeof(Cell);
  const std::size_t room = static_cast<std::size_t>(alloc_rows_) * stride_ * sizeof(Cell) - prefault_from_;
  if (room >= kPrefaultBytes) prefault_ = Prefault(slots_.data() + slots_.size(), room, kPrefaultLead);
}

void GridBuilder::construct_rows_through(std::uint32_t row) {
  const std::uint64_t band = std::max<std::uint64_t>(1, kConstructCells / stride_);
  const std::uint64_t rows = std::min<std::uint64_t>(
      alloc_rows_, std::max<std::uint64_t>(row + 1ull, constructed_rows() + band));
  prefault_.reach(static_cast<std::size_t>(rows) * stride_ * sizeof(Cell) - prefault_from_);
  slots_.resize(static_cast<std::size_t>(rows) * stride_);
}

void GridBuilder::store_entry_in_slots(const Entry& e, bool before_build) {
  if (e.cell.is_empty() && before_build) return;
  Cell& slot = slot_at(e.row, e.col);
  const bool was = !slot.is_empty();
  const bool now = !e.cell.is_empty();
  if (was != now) filled_ = now ? filled_ + 1 : filled_ - 1;
  slot = e.cell;
}

void GridBuilder::to_dense(std::uint32_t rows, std::uint32_t cols) {
  if (dense_) {
    // Re-lay the stored cells out under the new width: the one growth
    // that copies them.
    CellSlots old = std::move(slots_);
    const std::uint32_t old_stride = stride_;
    const std::uint32_t keep_rows =
        std::min(rows, static_cast<std::uint32_t>(old.size() / old_stride));
    const std::uint32_t keep_cols = std::min(cols, old_stride);
    allocate_slots(rows, cols);
    prefault_.reach(static_cast<std::size_t>(keep_rows) * cols * sizeof(Cell));
    slots_.resize(static_cast<std::size_t>(keep_rows) * cols);
    for (std::uint32_t row = 0; row < keep_rows; ++row) {
      std::copy_n(old.begin() + static_cast<std::size_t>(row) * old_stride, keep_cols,
                  slots_.begin() + static_cast<std::size_t>(row) * cols);
    }
    return;
  }
  allocate_slots(rows, cols);
  filled_ = 0;
  dense_ = true;
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    store_entry_in_slots(entries_[index], index < built_index_);
  }
  entries_ = {};
  entries_stored_ = 0;
}

void GridBuilder::to_entries() {
  entries_.clear();
  entries_.reserve(static_cast<std::size_t>(filled_));
  for (std::uint32_t row = 0; row < constructed_rows(); ++row) {
    const Cell* line = slots_.data() + static_cast<std::size_t>(row) * stride_;
    for (std::uint32_t col = 0; col < stride_; ++col) {
      if (!line[col].is_empty()) entries_.push_back({row, col, line[col]});
    }
  }
  entries_stored_ = filled_;
  built_index_ = built_ ? 0 : kNever;
  prefault_ = {};
  slots_ = {};
  alloc_rows_ = stride_ = 0;
  filled_ = 0;
  dense_ = false;
}

void GridBuilder::add_cell_slow(std::uint32_t row, std::uint32_t col, const Cell& cell) {
  note_extent(row, col);
  ++handed_;
  if (dense_) {
    // Outside the slots: grow geometrically. More rows grow the room in
    // place; a wider row lays the slots out again, an amortised copy.
    std::uint64_t rows = alloc_rows_;
    std::uint64_t cols = stride_;
    if (col >= cols) cols = std::max<std::uint64_t>(col + 1ull, cols * 2);
    const std::uint64_t max_rows = kMaxDenseSlots / cols;
    if (row >= rows) rows = std::min(std::max<std::uint64_t>(row + 1ull, rows * 2), max_rows);
    if (row < rows) rows = std::max<std::uint64_t>(rows, rows_to_allocate(rows, static_cast<std::uint32_t>(cols)));
    const std::uint64_t count = built_ ? filled_ + 1 : handed_;
    if (row >= rows || !want_dense(target_rows(), target_cols(), count)) {
      to_entries();
    } else {
      if (cols == stride_) {
        grow_rows(static_cast<std::uint32_t>(rows));
      } else {
        to_dense(static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(cols));
      }
      store_entry_in_slots({row, col, cell}, !built_);
      after_add();
      return;
    }
  }
  entries_.push_back({row, col, cell});
  if (!cell.is_empty()) ++entries_stored_;
  after_add();
}

void GridBuilder::check_storage() {
  since_check_ = 0;
  if (dense_) return;
  const std::uint32_t rows = target_rows();
  const std::uint32_t cols = target_cols();
  if (want_dense(rows, cols, built_ ? entries_stored_ : handed_)) to_dense(rows_to_allocate(rows, cols), cols);
}

void GridBuilder::expect_run(std::uint32_t max_row, std::uint32_t max_col, std::uint64_t handed,
                             std::uint64_t filled) {
  if (dense_ || since_check_ + handed < kCheckEvery) return;
  const std::uint32_t rows = std::max(target_rows(), saturating_add(max_row, 1));
  const std::uint32_t cols = std::max(target_cols(), saturating_add(max_col, 1));
  const std::uint64_t count = built_ ? entries_stored_ + filled : handed_ + handed;
  // The extent as it will be once the run is in, as the checks would see it.
  const UsedExtent extent{any_ ? std::max(max_row_, max_row) : max_row, any_ ? std::max(max_col_, max_col) : max_col};
  if (want_dense(rows, cols, count, extent)) to_dense(rows_to_allocate(rows, cols), cols);
}

void GridBuilder::append_addresses(std::vector<std::uint64_t>& keys) const {
  auto key = [](std::uint32_t row, std::uint32_t col) { return (std::uint64_t{row} << 32) | col; };
  if (!dense_) {
    for (const Entry& e : entries_) keys.push_back(key(e.row, e.col));
    return;
  }
  for (std::uint32_t row = 0; row < constructed_rows(); ++row) {
    const Cell* line = slots_.data() + static_cast<std::size_t>(row) * stride_;
    for (std::uint32_t col = 0; col < stride_; ++col) {
      if (!line[col].is_empty()) keys.push_back(key(row, col));
    }
  }
}

Grid GridBuilder::take_dense_grid(std::uint32_t nrows) {
  prefault_ = {};
  slots_.resize(static_cast<std::size_t>(nrows) * stride_);
  // The rows allocated past the last go back to the system; the slots
  // stay where they are.
  slots_.shrink_to_fit();
  return Grid::from_counted_slots(nrows, stride_, std::move(slots_), filled_);
}

Grid GridBuilder::finish() {
  if (!any_) return Grid(0, 0);
  // The shape is the cells' own: a dimension past them would turn empty
  // rows and columns into content that one side has and the other lacks.
  const std::uint32_t nrows = saturating_add(max_row_, 1);
  const std::uint32_t ncols = saturating_add(max_col_, 1);
  if (dense_) {
    if (want_dense(nrows, ncols, built_ ? filled_ : handed_)) {
      if (alloc_rows_ < nrows || stride_ != ncols) to_dense(nrows, ncols);
      return take_dense_grid(nrows);
    }
    to_entries();
  }
  if (want_dense(nrows, ncols, built_ ? entries_stored_ : handed_)) {
    to_dense(nrows, ncols);
    return take_dense_grid(nrows);
  }
  Grid grid(nrows, ncols);
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    const Entry& e = entries_[index];
    if (e.cell.is_empty() && index < built_index_) continue;
    grid.put_cell(e.row, e.col, e.cell);
  }
  entries_ = {};
  return grid;
}

}  // namespace gridlark
