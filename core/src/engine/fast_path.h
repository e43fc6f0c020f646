// The same-shape fast path: before any grid view is built, decide whether a
// large sheet pair that kept its shape changed in only a handful of rows (so
// only those rows need comparing), or shares almost no row content (so a
// positional comparison is all that is worth doing).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/src/align/grid_view/line_signatures.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/common/u128.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

enum class SameShapeCode : std::uint8_t {
  NoShortcut = 0,      // go on with move detection and alignment
  FewRowsChanged = 1,  // compare only the changed rows (and their context)
  Unrelated = 2,       // compare the whole sheet positionally
};

struct SameShapeChange {
  SameShapeCode code = SameShapeCode::NoShortcut;
  // For FewRowsChanged: the changed rows, ascending, without repeats.
  std::vector<std::uint32_t> changed_rows;
  // For NoShortcut after the signature stage: every row's signature of each
  // side, in row order, for the grid views to reuse, and with them a dense
  // side's column signatures and line counts from the same pass (only the
  // rows for a sparse side); empty otherwise.
  LineSignatures old_lines;
  LineSignatures new_lines;
};

// Reads the `fast_path_*` fields of `config`. Pairs of different shapes and
// pairs below `fast_path_min_rows` rows are NoShortcut without a cell read.
// Rows changed in place (their old and new contents appear nowhere else among
// the changed rows or the sheet) give FewRowsChanged; rows that moved or
// swapped give NoShortcut, so that move detection sees them.
// Example:
//   SameShapeChange c = classify_same_shape_change(old_grid, new_grid, config);
SameShapeChange classify_same_shape_change(const Grid& old_grid, const Grid& new_grid,
                                           const DiffConfig& config);

// Every row within `width` of a listed row (clipped to [0, row_count)),
// ascending without repeats; the list itself when it is empty or `width` is 0.
// Example: widen_rows_by_context({0, 9999}, 3, 10000) gives 0..3, 9996..9999.
std::vector<std::uint32_t> widen_rows_by_context(std::span<const std::uint32_t> rows,
                                                 std::uint32_t width, std::uint32_t row_count);

}  // namespace gridlark
