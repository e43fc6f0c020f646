// Myers' greedy O(ND) difference algorithm over record signatures (E. W.
// Myers, "An O(ND) Difference Algorithm and Its Variations", 1986): forward
// search with the furthest-reaching array saved after every step, then a
// backtrack with the same choice rule.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/alignment/work_budget.h"
#include "core/src/align/grid_view/row_meta.h"
#include "core/src/model/common/stop_check.h"

namespace gridlark::detail {

// The edit script as an alignment (pairs, insertions, deletions, all
// ascending; indices are the records' `index`). Empty optional when `stop`
// asked to stop (polled once per edit distance step), when the script takes
// more than `max_edits` insertions and deletions, or when a step's work (its
// diagonals and the records its snakes pass) is more than `budget` has left.
// Time is O((N + M) D) for D edits, memory O(N + M + D^2).
std::optional<AlignmentResult> myers_align(std::span<const RowMeta> old_records,
                                           std::span<const RowMeta> new_records, StopCheck* stop,
                                           WorkBudget* budget = nullptr, std::uint32_t max_edits = UINT32_MAX);

}  // namespace gridlark::detail
