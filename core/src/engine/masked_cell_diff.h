// The cell diff of a sheet pair after its move stage found at least one
// move: the cells no move explains are compared, and when the grids differ
// in shape the rows and columns only one side has are reported. Everything
// the masks exclude was reported by the move stage and is left alone.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/grid_view/grid_view.h"
#include "core/src/align/moves/masked_projection.h"
#include "core/src/align/moves/region_mask.h"
#include "core/src/diff/diff_error.h"
#include "core/src/engine/emit.h"
#include "core/src/formula/formula/formula_readdress.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// The whole rows and columns the move stage moved, old index to new, and
// the cells it found shifted inside a band: the formulas that point into
// them follow them.
struct MovedLines {
  std::vector<IndexPair> rows;
  std::vector<IndexPair> cols;
  std::optional<ShiftedBand> band;
};

// The active rows and the active columns of both sides are paired
// (pair_index_lists: by position when the counts agree, as they do for
// grids of equal shape, else by sequence alignment) and every paired cell
// active in both masks is compared; a differing pair is one `CellEdited` at
// its new position, its formula change classified with the shift from old
// to new. Rows between moved blocks are compared through the pairing too.
// Grids of different shape then get `RowAdded`, `RowRemoved`,
// `ColumnAdded`, `ColumnRemoved` for the unpaired active lines; when a side
// has no active row, or only one side has active columns, the overlapping
// area is compared position by position instead and the lines beyond it
// are reported. Formulas are compared re-addressed through the pairing and
// `moved`. Reports "cell_diff" progress; an expired time limit ends the
// routine with success. Returns the first sink error.
[[nodiscard]] std::expected<void, DiffError> diff_masked_after_moves(
    const Grid& old_grid, const Grid& new_grid, const GridView& old_view, const GridView& new_view,
    const RegionMask& old_mask, const RegionMask& new_mask, EmitContext& ctx, const MovedLines& moved = {});

namespace detail {

// One `CellEdited` for every differing (old_rows[i], old_cols[j]) against
// (new_rows[i], new_cols[j]) active in both masks, row by row; with
// `check_time` the time limit is consulted before each row and an expired
// limit returns success at once (`*expired` set when given). Progress goes
// to "cell_diff" every 64 rows when `report` is set. Formulas follow the
// pairings and `moved`.
[[nodiscard]] std::expected<void, DiffError> emit_paired_cell_edits(
    EmitContext& ctx, const Grid& old_grid, const Grid& new_grid, const RegionMask& old_mask,
    const RegionMask& new_mask, const IndexPairing& rows, const IndexPairing& cols, bool report, bool* expired,
    const MovedLines& moved = {});

}  // namespace detail
}  // namespace gridlark
