// One block of columns moved in a sheet whose other columns stayed in order,
// some of them edited. The exact column-move detection asks every other
// column to be unchanged, and the sequence alignment of the columns, seeing
// an edited column and a moved one, reports several columns removed and
// added; this alignment pairs the columns left in order around one moved
// block instead, when that makes the shorter report.
#pragma once

#include <optional>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/grid_view/grid_view.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/common/string_pool.h"

namespace gridlark {

// Rows are compared in place. Each candidate takes a block of columns out
// of the old grid and puts it back elsewhere in the new one (a block of
// columns of equal content, or any single column), pairing the other
// columns in order. A block whose cells equal the new ones row by row
// (formulas re-addressed for the move) is one move; any other block is its
// columns removed and added, since no cell edit may land on a move's
// destination. A candidate costs its operations plus one edit per row whose
// values differ in a column pair; the cheapest wins when it costs less than
// pairing every column in place (ties: the shorter block, then a block
// moved left, then the block further left in the old grid). Where several
// columns changed places and some were edited, one block is not enough:
// each old column is paired with the new one it agrees with most, a chain
// of those pairs stays in place, the others that are unchanged move and the
// rest are removed and added; such a reading, weighed by its whole report
// (formulas that name a removed column are edits), replaces the block when
// that report is shorter. None when the grids differ in shape, a limit
// (`max_align_rows`, `max_align_cols`, 64 columns, 2^24 compared cells) is
// exceeded or no candidate is cheaper. `pool` holds the grids' formula texts.
// Example: columns K A B C against A' B K C (A edited) give the move
// {0 -> 2, 1 column} and matched (1,0) (2,1) (3,3).
std::optional<AlignmentResult> align_moved_column_block(const GridView& old_view, const GridView& new_view,
                                                        const DiffConfig& config, const StringPool& pool);

}  // namespace gridlark
