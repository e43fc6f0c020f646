// Column alignments of two grid views, over the views' column signatures:
// the cheap single inserted or deleted column, and the full sequence
// alignment of the columns, kept only when it explains the change as
// columns inserted, deleted or moved. Both answer none when the pattern
// does not fit; the caller then compares by rows.
#pragma once

#include <optional>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/grid_view/grid_view.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/common/string_pool.h"

namespace gridlark {

// Exactly one column inserted or deleted, every other column unchanged and
// in order; the changed column must be unique (inserted-unique or
// deleted-unique). None when the row counts differ, the column counts are
// not one apart, a limit (`max_align_rows`, `max_align_cols`) is exceeded
// or a column signature repeats more than `max_hash_repeat` times.
// Example: A B C against A X B C gives inserted [1], matched (0,0) (1,2) (2,3).
std::optional<AlignmentResult> align_single_column_change(const GridView& old_view, const GridView& new_view,
                                                          const DiffConfig& config);

// The sequence alignment of the columns, with the columns deleted and
// inserted at one place paired where they match (same_place_pairing.h) or
// where the new one holds the old one's cells, formulas re-addressed (a
// formula column that reads #REF! for a deleted column is its old self),
// accepted when it has inserted or deleted columns and its matched pairs are
// mostly unchanged (at least one pair equal, and no more changed pairs than
// equal ones, not counting the pairs made at one place: an edited cell in
// one column must not discard an inserted column), or when it has neither
// but has moves. None when nothing changed, a column signature repeats more
// than `max_hash_repeat` times, or the alignment is not accepted. `pool`
// holds the grids' formula texts.
std::optional<AlignmentResult> align_columns(const GridView& old_view, const GridView& new_view,
                                             const DiffConfig& config, const StringPool& pool);

}  // namespace gridlark
