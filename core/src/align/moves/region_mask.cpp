/*
 * Keeps track of which parts of a grid are excluded and answers what is left. Exclusions only add
 * up. Rows and columns go into sets with their lowest and highest index kept alongside, while
 * rectangles go into a list that only the per-cell test reads, so a row fully covered by
 * rectangles is still listed as active.
 */
#include "core/src/align/moves/region_mask.h"

#include <algorithm>

#include "core/src/model/common/saturating.h"

namespace gridlark {
namespace {

void exclude_range(std::unordered_set<std::uint32_t>& set, std::optional<std::uint32_t>& lo,
                   std::optional<std::uint32_t>& hi, std::uint32_t start, std::uint32_t count) {
  // A count of 0 has no last index, and start 0 would wrap below zero. Otherwise start 5 with
  // count 3 excludes 5 to 7.
  if (count == 0) return;
  const std::uint32_t last = saturating_add(start, count) - 1;
  for (std::uint64_t i = start; i <= last; ++i) set.insert(static_cast<std::uint32_t>(i));
  lo = lo ? std::min(*lo, start) : start;
  hi = hi ? std::max(*hi, last) : last;
}

std::vector<std::uint32_t> active(std::uint32_t n, const std::unordered_set<std::uint32_t>& excluded) {
  std::vector<std::uint32_t> out;
  // The set may hold indices past the grid's end, so its size is capped at n to keep the
  // subtraction from wrapping.
  out.reserve(n - std::min<std::size_t>(n, excluded.size()));
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!excluded.contains(i)) out.push_back(i);
  }
  return out;
}

}  // namespace

RegionMask new_region_mask(std::uint32_t nrows, std::uint32_t ncols) {
  RegionMask mask;
  mask.nrows = nrows;
  mask.ncols = ncols;
  return mask;
}

void RegionMask::exclude_rows(std::uint32_t start, std::uint32_t count) {
  exclude_range(excluded_rows, excluded_row_min, excluded_row_max, start, count);
}

void RegionMask::exclude_cols(std::uint32_t start, std::uint32_t count) {
  exclude_range(excluded_cols, excluded_col_min, excluded_col_max, start, count);
}

void RegionMask::exclude_rect(std::uint32_t row_start, std::uint32_t row_count, std::uint32_t col_start,
                              std::uint32_t col_count) {
  excluded_rects.push_back(MaskRect{row_start, row_count, col_start, col_count});
}

bool RegionMask::is_cell_active(std::uint32_t row, std::uint32_t col) const {
  if (excluded_rows.contains(row) || excluded_cols.contains(col)) return false;
  for (const MaskRect& r : excluded_rects) {
    if (row >= r.row_start && row < saturating_add(r.row_start, r.row_count) && col >= r.col_start &&
        col < saturating_add(r.col_start, r.col_count)) {
      return false;
    }
  }
  return true;
}

std::vector<std::uint32_t> RegionMask::active_rows() const { return active(nrows, excluded_rows); }
std::vector<std::uint32_t> RegionMask::active_cols() const { return active(ncols, excluded_cols); }

}  // namespace gridlark
