// Two cheap detectors over the row records of two grid views, each answering
// none as soon as its pattern does not fit: one contiguous block of rows
// moved with every row unchanged (here), or moved and edited while staying
// similar (fuzzy_row_block_move.h). Pure computation on signatures.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/align/grid_view/grid_view.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// Rows are the records' `index` values (positions, for whole-grid views).
struct RowBlockMove {
  std::uint32_t src_start_row = 0;  // old grid
  std::uint32_t dst_start_row = 0;  // new grid
  std::uint32_t row_count = 0;      // at least 1

  friend bool operator==(const RowBlockMove&, const RowBlockMove&) = default;
};

// The one block whose removal leaves both sides equal in order, every row
// of it unique on both sides. None when the shapes differ, a side is empty
// or over `max_align_rows`/`max_align_cols`, more than half a side's rows
// are low-information, a signature repeats more than `max_hash_repeat`
// times, nothing changed, or the change is not one such block.
// Example: rows A B C D E against A D B C E give {3, 1, 1}.
std::optional<RowBlockMove> detect_row_block_move(const GridView& old_view, const GridView& new_view,
                                                  const DiffConfig& config);

// The same over views built for the call (old, then new).
std::optional<RowBlockMove> detect_row_block_move_from_grids(const Grid& old_grid, const Grid& new_grid,
                                                             const DiffConfig& config);

}  // namespace gridlark
