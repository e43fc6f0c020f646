// One block of rows that moved within the mismatch region of two views and
// may have been edited on the way, as long as it stays similar enough.
#pragma once

#include <optional>
#include <span>

#include "core/src/align/grid_view/grid_view.h"
#include "core/src/align/grid_view/row_meta.h"
#include "core/src/align/moves/row_block_move.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// Tries block lengths 1 .. min(`max_fuzzy_block_rows`, region - 1), up then
// down, each needing the rest of the region shifted exactly and the block
// at least `fuzzy_similarity_threshold` similar or with most of its cells
// kept (most_cells_kept). Where none passes, the region's ends give up a
// few rows edited in place (sharing a cell with the row at their place) and
// the search runs again. None under the
// preconditions of detect_row_block_move, for a region under 2 rows, or
// when two candidates pass (ambiguous). The block's rows need not be unique.
std::optional<RowBlockMove> detect_fuzzy_row_block_move(const GridView& old_view, const GridView& new_view,
                                                        const DiffConfig& config);

std::optional<RowBlockMove> detect_fuzzy_row_block_move_from_grids(const Grid& old_grid, const Grid& new_grid,
                                                                   const DiffConfig& config);

// The larger of the Jaccard index of the two blocks' signature sets (0 for
// two empty blocks) and (positions with equal signatures + 1) / (|a| + 1).
double block_similarity(std::span<const RowMeta> a, std::span<const RowMeta> b);

// Whether the `count` rows from view position `old_from` and from
// `new_from` kept more than half of their non-blank cells (counted on the
// fuller of each two rows), each equal to the cell in its column on the
// other side (a formula by its form, whatever value it computed): a row
// whose content mostly differs is no row moved, nor is a row of two cells
// that kept one.
bool most_cells_kept(const GridView& old_view, std::uint32_t old_from, const GridView& new_view,
                     std::uint32_t new_from, std::uint32_t count);

}  // namespace gridlark
