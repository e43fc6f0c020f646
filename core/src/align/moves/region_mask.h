// What detected block moves already explain on one side of a sheet pair:
// whole rows, whole columns and rectangles. A mask only grows; the later
// passes of move detection and the cell diff after it look only at what it
// leaves active.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

namespace gridlark {

struct MaskRect {
  std::uint32_t row_start = 0;
  std::uint32_t row_count = 0;
  std::uint32_t col_start = 0;
  std::uint32_t col_count = 0;
};

// Rectangles never touch the row and column sets or their bounds, and
// whole-row or whole-column exclusions add no rectangle.
struct RegionMask {
  std::vector<MaskRect> excluded_rects;  // in the order added
  std::optional<std::uint32_t> excluded_row_min, excluded_row_max;
  std::optional<std::uint32_t> excluded_col_min, excluded_col_max;
  std::unordered_set<std::uint32_t> excluded_rows;
  std::unordered_set<std::uint32_t> excluded_cols;
  std::uint32_t nrows = 0;
  std::uint32_t ncols = 0;

  // Excludes rows start .. start + count - 1 (the end saturating) and
  // widens the row bounds. `count` is at least 1.
  void exclude_rows(std::uint32_t start, std::uint32_t count);
  void exclude_cols(std::uint32_t start, std::uint32_t count);
  void exclude_rect(std::uint32_t row_start, std::uint32_t row_count, std::uint32_t col_start,
                    std::uint32_t col_count);

  // Only the column set counts: rows and rectangles do not.
  bool is_col_active(std::uint32_t col) const { return !excluded_cols.contains(col); }
  bool is_cell_active(std::uint32_t row, std::uint32_t col) const;
  std::vector<std::uint32_t> active_rows() const;  // ascending
  std::vector<std::uint32_t> active_cols() const;  // ascending

  // No excluded row, column or rectangle.
  bool is_empty() const { return excluded_rows.empty() && excluded_cols.empty() && excluded_rects.empty(); }
  // Every row or every column excluded: nothing is left to compare.
  bool is_exhausted() const { return excluded_rows.size() >= nrows || excluded_cols.size() >= ncols; }
};

// A mask of an nrows x ncols grid with nothing excluded.
RegionMask new_region_mask(std::uint32_t nrows, std::uint32_t ncols);

}  // namespace gridlark
