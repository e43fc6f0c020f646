// The ways one gap between anchors can be aligned: an exact alignment for
// small gaps (a longest-common-subsequence table, or Myers' algorithm when
// the table would be too large), a greedy one for large gaps, and each of
// them followed by a search for moved blocks inside the gap.
//
// Every function takes the gap's records (ascending by index) and returns
// indices; none fails. When `stop` asks to stop, the exact algorithms give
// way to the greedy one so that a time limit bounds the work.
#pragma once

#include <cstdint>
#include <span>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/alignment/work_budget.h"
#include "core/src/align/grid_view/row_meta.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/common/stop_check.h"

namespace gridlark {

// Exact alignment: the LCS table when |old| x |new| <= cell_limit, else
// Myers; gaps longer than max_rows on either side go to align_large_gap.
// Ties in the table walk delete first. When nothing matches and both sides
// are as long, the records are paired by position.
AlignmentResult align_small_gap(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                                std::uint64_t cell_limit, std::uint32_t max_rows, StopCheck* stop = nullptr,
                                WorkBudget* budget = nullptr);

// Greedy alignment: each old record takes the first unused new record of its
// signature, and a longest chain of those pairs increasing on both sides is
// kept. Positional pairing when nothing matches and both sides are as long.
// Where records repeat and `budget` is given, Myers' edit script instead,
// when it fits in what the budget has left and takes few edits.
AlignmentResult align_large_gap(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                                WorkBudget* budget = nullptr);

// The gap's alignment plus the displaced runs of its pairs; when there are
// none, one moved block searched for directly. That block is placed: its
// records are paired as the move and the rest of the gap is aligned without
// them, so the block never also shows as deleted and inserted rows.
AlignmentResult align_gap_with_moves(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                                     const DiffConfig& config, StopCheck* stop = nullptr,
                                     WorkBudget* budget = nullptr);

// align_large_gap plus the displaced runs of its pairs.
AlignmentResult align_large_gap_with_moves(std::span<const RowMeta> old_records,
                                           std::span<const RowMeta> new_records, WorkBudget* budget = nullptr);

}  // namespace gridlark
