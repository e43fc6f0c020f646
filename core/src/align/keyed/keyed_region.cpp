/*
 * Finds the table region of two grids from their key columns: the rows where each key cell has a
 * value, and the columns worth comparing in those rows. Each grid is scanned on its own, then the
 * columns are merged and the bounds drawn around both sides. A separate helper turns key columns
 * into positions within a column list such as the region's.
 */
#include "core/src/align/keyed/keyed_region.h"

#include <algorithm>

namespace gridlark {
namespace {

// A formula-only cell has no value and a `Blank` one does not count, which agrees with the cells
// whose key part is `Blank`.
bool has_key_value(const Cell* cell) {
  if (cell == nullptr) return false;
  const std::optional<CellValue> value = cell->value();
  return value && value->kind != ValueKind::Blank;
}

std::vector<std::uint32_t> complete_rows(const Grid& grid,
                                         std::span<const std::uint32_t> key_columns) {
  // With no key columns, `all_of` below would hold for each row and make the whole grid complete.
  if (grid.nrows() == 0 || grid.ncols() == 0 || key_columns.empty()) return {};
  // A key column beyond the width has no values, so no row can be complete.
  if (std::ranges::any_of(key_columns, [&](std::uint32_t col) { return col >= grid.ncols(); }))
    return {};
  std::vector<std::uint32_t> rows;
  for (std::uint32_t row = 0; row < grid.nrows(); ++row) {
    if (std::ranges::all_of(key_columns, [&](std::uint32_t col) {
          return has_key_value(grid.get_cell(row, col));
        })) {
      rows.push_back(row);
    }
  }
  return rows;
}

// `std::unique` drops only neighbouring duplicates, so the sort must come first.
void sort_unique(std::vector<std::uint32_t>& values) {
  std::ranges::sort(values);
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

// The key columns inside the grid plus every column stored in at least half
// of `rows`. One pass over the stored cells, so empty columns cost nothing.
std::vector<std::uint32_t> frequent_columns(const Grid& grid, std::span<const std::uint32_t> rows,
                                            std::span<const std::uint32_t> key_columns) {
  std::vector<std::uint32_t> cols;
  for (const std::uint32_t col : key_columns) {
    if (col < grid.ncols()) cols.push_back(col);
  }
  // With no rows the test below would read 0 >= 0 and take in every column.
  if (!rows.empty()) {
    std::vector<bool> in_rows(grid.nrows(), false);
    for (const std::uint32_t row : rows) in_rows[row] = true;
    std::vector<std::uint64_t> filled(grid.ncols(), 0);
    grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell&) {
      if (in_rows[row]) ++filled[col];
    });
    for (std::uint32_t col = 0; col < grid.ncols(); ++col) {
      // Doubling the count avoids rounding a half: of 3 rows, 2 filled pass (4 >= 3) and 1 does
      // not (2 < 3).
      if (2 * filled[col] >= rows.size()) cols.push_back(col);
    }
  }
  sort_unique(cols);
  return cols;
}

}  // namespace

std::optional<KeyedRegion> key_complete_rows(const Grid& old_grid, const Grid& new_grid,
                                             std::span<const std::uint32_t> key_columns) {
  KeyedRegion region;
  region.old_rows = complete_rows(old_grid, key_columns);
  region.new_rows = complete_rows(new_grid, key_columns);
  // One side with complete rows is enough for a region; the other may be empty.
  if (region.old_rows.empty() && region.new_rows.empty()) return std::nullopt;

  region.cols = frequent_columns(old_grid, region.old_rows, key_columns);
  const std::vector<std::uint32_t> new_cols =
      frequent_columns(new_grid, region.new_rows, key_columns);
  // Each side measured its columns against its own rows, so a column frequent in just one grid is
  // kept.
  region.cols.insert(region.cols.end(), new_cols.begin(), new_cols.end());
  sort_unique(region.cols);
  if (region.cols.empty()) return std::nullopt;

  // Both lists ascend, so the union's ends are the smaller first and the larger last.
  const auto& old_rows = region.old_rows;
  const auto& new_rows = region.new_rows;
  // Old rows [3, 5] and new rows [2, 4] give row_start 2 and row_end 5. An empty list has no front
  // or back, so it is ruled out first.
  region.row_start = old_rows.empty()   ? new_rows.front()
                     : new_rows.empty() ? old_rows.front()
                                        : std::min(old_rows.front(), new_rows.front());
  region.row_end = old_rows.empty()   ? new_rows.back()
                   : new_rows.empty() ? old_rows.back()
                                      : std::max(old_rows.back(), new_rows.back());
  region.col_start = region.cols.front();
  region.col_end = region.cols.back();
  return region;
}

std::optional<std::vector<std::uint32_t>> map_key_columns(
    std::span<const std::uint32_t> key_columns, std::span<const std::uint32_t> cols) {
  std::vector<std::uint32_t> positions;
  positions.reserve(key_columns.size());
  for (const std::uint32_t key : key_columns) {
    // Finds the key's place in `cols`: keys [4, 2] in [2, 3, 4] give [2, 0], in key order. One key
    // that is not there makes the whole result absent.
    const auto it = std::ranges::find(cols, key);
    if (it == cols.end()) return std::nullopt;
    positions.push_back(static_cast<std::uint32_t>(it - cols.begin()));
  }
  return positions;
}

}  // namespace gridlark
