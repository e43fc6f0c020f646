// Rows and columns aligned together, for a sheet pair whose column counts
// differ, or whose rows do not align alone. A column inserted, deleted or
// moved changes every row's signature, and a row inserted or deleted
// changes every column's, so neither alignment stands alone when both
// happened. The columns are first paired by their
// content (the multiset of their cells, which a few inserted rows barely
// change), the rows are then aligned on the cells of the paired columns
// only, and the columns left between two pairs are paired where the new
// column holds most of the old one's cells, formulas re-addressed through
// both alignments: a column whose formulas now read "#REF!" because of the
// delete is still its old self, and its changed cells are true edits.
// Columns without such evidence pair where a cell edit says less than a
// column removed and one added, and columns left on both sides that hold
// one content, unchanged, are a column moved. Rows whose paired cells differ are paired
// at one place as when the widths agree (same_place_pairing.h), so an
// edited row beside inserted or deleted ones stays one edited row.
#pragma once

#include <optional>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/grid_view/grid_view.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/common/string_pool.h"

namespace gridlark {

struct JointAlignment {
  AlignmentResult rows;  // row indices
  AlignmentResult cols;  // column indices; a moved column is a matched pair and a move
};

// None when either column count is over 1024 or
// `max_align_cols`, no column pairs by content, or the rows do not align on
// the paired columns (fewer than half of the matched rows equal there).
// `pool` holds the grids' formula texts.
// Example: columns A B C against A X B C, with a row inserted: cols matched
// (0,0) (1,2) (2,3), inserted [1]; rows matched around the inserted row.
std::optional<JointAlignment> align_rows_and_columns(const GridView& old_view, const GridView& new_view,
                                                     const DiffConfig& config, const StringPool& pool);

}  // namespace gridlark
