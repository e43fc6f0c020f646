// Gap assembly: turns a chain of anchors into a complete alignment. The
// chain cuts both sequences into gaps (before the first anchor, between
// anchors, after the last); each gap is aligned on its own by a strategy
// chosen from its size, from whether it still holds a record Unique on both
// sides, from the recursion depth and from whether an accepted block move
// lies wholly inside it. Recursive anchoring finds new anchors inside a gap
// (unique within it, then k-gram windows) and assembles it again, one level
// deeper, up to max_recursion_depth.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/alignment/anchor.h"
#include "core/src/align/alignment/work_budget.h"
#include "core/src/align/grid_view/row_meta.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/common/stop_check.h"

namespace gridlark {

enum class GapStrategy : std::uint8_t {
  Empty,
  AllInserted,
  AllDeleted,
  Aligned,
  AlignWithMoves,
  PlaceMoves,
  Recurse,
  LargeWithMoves,
};

// The strategy for a gap of these records. `depth_exhausted`: the recursion
// depth has reached max_recursion_depth; `has_moves`: an accepted move lies
// wholly inside the gap.
GapStrategy classify_gap(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                         const DiffConfig& config, bool depth_exhausted, bool has_moves);

// Aligns the gaps around every anchor of `chain` (ascending on both sides,
// within the slices) and pairs the anchors; the slices are ascending by
// index. Moves inside one gap are placed there; a move spanning two gaps is
// dropped. All lists come back sorted, and no move twice. When `stop` asks
// to stop, the remaining gaps take the greedy alignment. `budget` (the
// sheet's, or none) bounds the edit scripts of gaps whose records repeat.
AlignmentResult assemble_gap(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                             std::vector<Anchor> chain, const DiffConfig& config, std::uint32_t depth,
                             std::span<const BlockMove> moves, StopCheck* stop = nullptr,
                             WorkBudget* budget = nullptr);

}  // namespace gridlark
