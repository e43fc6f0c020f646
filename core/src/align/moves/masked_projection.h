// A grid seen through its region mask: the projection onto the rows and
// columns still active (excluded rectangles read as empty), the single-block
// detectors run on two such projections with their answers mapped back to
// sheet indices, and the pairing of two sides' remaining index lists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/src/align/grid_view/grid_view.h"
#include "core/src/align/grid_view/row_meta.h"
#include "core/src/align/moves/column_block_move.h"
#include "core/src/align/moves/region_mask.h"
#include "core/src/align/moves/row_block_move.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// Projected row i is sheet row kept_rows[i]; likewise for columns. `grid`
// has no cached signatures, owns copies of the kept cells, and is dense
// exactly when the projected grid is.
struct MaskedProjection {
  std::vector<std::uint32_t> kept_rows;
  Grid grid{0, 0};
  std::vector<std::uint32_t> kept_cols;
};

// Onto the mask's active rows and columns.
MaskedProjection project_masked_grid(const Grid& grid, const RegionMask& mask);

// Onto the given lists (in their order); cells inactive in the mask are left
// out. Every listed index lies inside the grid.
MaskedProjection project_grid_onto_indices(const Grid& grid, const RegionMask& mask,
                                           std::span<const std::uint32_t> rows,
                                           std::span<const std::uint32_t> cols);

// Two lists of equal length; entry i of one corresponds to entry i of the
// other, and both ascend.
struct IndexPairing {
  std::vector<std::uint32_t> old_indices;
  std::vector<std::uint32_t> new_indices;
};

// Lists of equal length pair by position. Otherwise the two sequences of
// signatures (records looked up by sheet index: `old_records[i]` is old line
// i) are aligned with align_sequences, move extraction off, and the matched
// entries pair; unmatched entries stay out. (One best offset, as a cheaper
// rule would do, misaligns everything after a line inserted in the middle.)
IndexPairing pair_index_lists(std::span<const std::uint32_t> old_list, std::span<const std::uint32_t> new_list,
                              std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                              const DiffConfig& config);

// A view's column records as row records (class Common, not low-info), for
// pairing and aligning columns.
std::vector<RowMeta> column_records(const GridView& view);

// The masked single-block detectors: none when a mask has no active row or
// column; on two empty masks the plain detector on the whole grids;
// otherwise the detector on both projections (none when their shapes
// differ), its start indices mapped back. A block whose kept rows are not
// consecutive in the sheet on either side (it straddles an excluded block)
// is not reported: its mapped range would name rows that did not move.
std::optional<RowBlockMove> detect_masked_row_block_move(const Grid& old_grid, const Grid& new_grid,
                                                         const RegionMask& old_mask, const RegionMask& new_mask,
                                                         const DiffConfig& config);
std::optional<RowBlockMove> detect_masked_fuzzy_row_move(const Grid& old_grid, const Grid& new_grid,
                                                         const RegionMask& old_mask, const RegionMask& new_mask,
                                                         const DiffConfig& config);

// The same for a block of columns (order-independent column signatures),
// mapped through the kept columns.
std::optional<ColumnBlockMove> detect_masked_column_block_move(const Grid& old_grid, const Grid& new_grid,
                                                               const RegionMask& old_mask,
                                                               const RegionMask& new_mask, const DiffConfig& config);

// Whether entries start .. start + count - 1 of `kept` exist and are
// consecutive sheet indices.
bool kept_run_contiguous(std::span<const std::uint32_t> kept, std::uint32_t start, std::uint32_t count);

}  // namespace gridlark
