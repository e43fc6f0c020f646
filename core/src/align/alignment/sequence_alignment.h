// Sequence alignment: which old record corresponds to which new record,
// which were inserted, deleted or moved, for the rows (or the columns) of two
// grid views. Cheap exact answers come first (identical sequences, one run
// on each side, run-by-run agreement); then the general road: unique
// anchors and their longest increasing chain, block moves between the
// records outside the chain, and recursive assembly of the gaps.
//
// Every call is deterministic: the hash maps it uses never decide a result
// by their iteration order, and the parallel steps write pre-sized slots
// (move scoring), count (runs of equal records) or copy (the signatures).
#pragma once

#include <span>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/grid_view/grid_view.h"
#include "core/src/align/grid_view/row_meta.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/common/stop_check.h"

namespace gridlark {

// Precondition: the records are classified (frequency classes) and their
// indices are 0, 1, 2, ... (the records of whole views). Always gives a
// result; every old index appears once in `matched` or `deleted`, every new
// index once in `matched` or `inserted`. `stop` (the diff's time limit) is
// polled in the costly steps; once it asks to stop, what is left is aligned
// greedily, so the result stays complete.
// Example: align_sequences(old_view.row_meta, new_view.row_meta, config).
AlignmentResult align_sequences(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                                const DiffConfig& config, StopCheck* stop = nullptr);

// align_sequences over the views' rows, with copies of both sides' row
// signatures in row order. With moves on (`max_move_iterations` not 0), rows
// that moved with their content unchanged are extracted (reordered_rows.h);
// rows reordered as a whole (most unique rows off the longest increasing
// chain) are matched by content alone, without assembling what lies between
// the chain's anchors; rows whose only change is one block moved are that
// one move, however their content repeats (repeated_block_move.h).
RowAlignment align_rows(const GridView& old_view, const GridView& new_view, const DiffConfig& config,
                        StopCheck* stop = nullptr);

}  // namespace gridlark
