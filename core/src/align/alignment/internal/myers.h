// Myers' greedy O(ND) difference algorithm over record signatures (E. W.
// Myers, "An O(ND) Difference Algorithm and Its Variations", 1986): forward
// search with the furthest-reaching array saved after every step, then a
// backtrack with the same choice rule.
#pragma once

#include <optional>
#include <span>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/grid_view/row_meta.h"
#include "core/src/model/common/stop_check.h"

namespace gridlark::detail {

// The edit script as an alignment (pairs, insertions, deletions, all
// ascending; indices are the records' `index`). Empty optional when `stop`
// asked to stop (polled once per edit distance step).
std::optional<AlignmentResult> myers_align(std::span<const RowMeta> old_records,
                                           std::span<const RowMeta> new_records, StopCheck* stop);

}  // namespace gridlark::detail
