// Detection of one moved block of columns: the new grid is the old grid with
// one contiguous run of columns taken out and put back elsewhere, every
// column's content unchanged. Columns are compared by content signatures
// that ignore the order of their cells, so a block of columns still counts
// as moved when the rows were reordered too.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/grid_view/grid_view.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/common/u128.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

struct ColumnBlockMove {
  std::uint32_t src_start_col = 0;  // old grid
  std::uint32_t dst_start_col = 0;  // new grid
  std::uint32_t col_count = 0;      // at least 1

  friend bool operator==(const ColumnBlockMove&, const ColumnBlockMove&) = default;
};

// One signature per column (ncols entries): XXH3-128 over the column's cell
// hashes in ascending order, each cell hashed alone with the row-signature
// bytes of one cell. Independent of the order of the column's cells; an
// empty column gets the digest of no input.
std::vector<u128> compute_column_records(const Grid& grid);

// The single moved block, or none when the shapes differ, a limit
// (`max_align_rows`, `max_align_cols`) is exceeded, more than half the
// columns of a side are empty, a content signature repeats more than
// `max_hash_repeat` times, nothing moved, or the change is not one block.
// Example: columns A B C D against A C D B give {1, 3, 1}.
std::optional<ColumnBlockMove> detect_column_block_move(const GridView& old_view, const GridView& new_view,
                                                        const DiffConfig& config);

// Columns that changed places on a sheet whose rows all stayed, read from
// the views' column signatures alone (which follow the order of a column's
// cells), so that its cost grows with the columns, not the rows. Each
// column is paired with the one of equal signature on the other side (equal
// signatures in their order of appearance); the longest chain of pairs in
// order on both sides stays (of equally long ones, the one that ends first
// in the old grid), the other pairs move, runs of pairs next to each other
// on both sides as one block. `matched` holds the pairs that stay, `moves`
// the blocks. None when the shapes differ, a limit (`max_align_rows`,
// `max_align_cols`) is exceeded, more than half the columns of a side are
// empty, a signature repeats more than `max_hash_repeat` times, a column
// has no partner, nothing moved, or more than `max_move_iterations` blocks
// moved.
// Example: columns A B C D against D C B A give matched (0,3) and the moves
// {1 -> 2}, {2 -> 1}, {3 -> 0}.
std::optional<AlignmentResult> detect_column_block_moves(const GridView& old_view, const GridView& new_view,
                                                         const DiffConfig& config);

// detect_column_block_move over views built for the call (old, then new).
std::optional<ColumnBlockMove> detect_column_block_move_from_grids(const Grid& old_grid, const Grid& new_grid,
                                                                   const DiffConfig& config);

}  // namespace gridlark
