// Cells inserted or deleted with a shift inside one band of a sheet: the
// application moves every cell of the band past the insertion (below it for
// a shift down or up, beside it for a shift right or left) by the number of
// cells inserted or deleted, and leaves the rest of the sheet as it was. Two
// tables side by side, or one above another, keep the untouched one in
// place. The shifted cells are one rectangle moved along the band; its
// source and destination overlap whenever more cells were shifted than
// inserted or deleted.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/align/moves/rect_block_move.h"
#include "core/src/formula/formula/formula_readdress.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// The shifted cells as a move, in sheet indices: down or up when the
// columns of the move are the band (`dst_start_col` equals
// `src_start_col`), right or left when its rows are. The source ends at the
// band's last cell on the old side. Besides the move, the band holds on the
// new side the inserted cells (whatever was typed there) and, after a
// delete, the cells the shift left empty; the deleted cells were
// overwritten by the move unless more were deleted than stood past them.
struct CellShift {
  RectBlockMove move;
  // How many cells were inserted (positive) or deleted (negative) along the band.
  std::int32_t by = 0;
  bool down = true;  // along the rows (a shift down or up), else along the columns
  // Shifted cells that hold other than the cell that moved there.
  std::uint64_t edited = 0;
  // Of them, formulas re-addressed for the shift whose value changed (as
  // one reading a deleted cell does): no edit of the user's.
  std::uint64_t recomputed = 0;
};

// The shift that makes the two grids equal everywhere but the inserted cells
// and, after a delete, the cells the shift left empty: the cells other than
// formulas whose values differ at their own places lie in one run of
// columns (or of rows), the band (with the runs of formulas whose values
// changed next to it, or without them where they stayed in place and only
// read the shifted cells at their new addresses), past the first place they differ there every cell
// of the band stands `by` places further on the new side, and no value
// beside the band changed but formulas' (the cell diff reports them).
// Formulas compare re-addressed as the application rewrites them for the
// shift (`band_of`); a few shifted cells may hold another value or formula
// (edits of the moved cells, at most one in kEditedShare of those
// compared, or two, besides re-addressed formulas whose values changed),
// though the first line where the band differs must shift
// exactly. Of the two directions, and of an insertion and a deletion, the
// shift with the fewest such cells is taken, then the nearest, down before
// right. None when the grids are equal, the differences fit no shift, or
// the shift would move no cell. Reads each place of both grids a bounded
// number of times per candidate: one comparison of the grids in place,
// then one walk along the band per shift tried (at most kMaxTried per
// insertion and per deletion in each direction). `pool` holds the grids'
// formula texts.
std::optional<CellShift> detect_shifted_cells(const Grid& old_grid, const Grid& new_grid, const StringPool& pool);

// The cells one moved cell in this many compared may differ in.
constexpr std::uint32_t kEditedShare = 8;

// How the application re-addresses references for the shift: those lying
// across within the moved rectangle's band follow its cells.
ShiftedBand band_of(const CellShift& shift);

}  // namespace gridlark
