// One block of rows moved, and nothing else changed, where the rows repeat.
// Anchors are rows of unique content, so a block of repeated rows has none,
// and the rows around it match it in many ways: equal rows are paired by
// position or by the longest common run, and a block that moved as a whole
// comes out as many short moves, or as rows removed at one place and added
// at another. A single move is the whole story when the new rows are the old
// ones with one block cut out and put back elsewhere; this finds such a
// block directly from the rows' contents.
#pragma once

#include <optional>
#include <span>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/model/common/stop_check.h"
#include "core/src/model/common/u128.h"

namespace gridlark {

// The block move that turns the old rows into the new ones (one signature
// per row, in row order), when one does: of the moves that do, one of the
// fewest rows. None when the sides differ in length or are equal, when no
// single move explains them, or when `stop` asks to stop. Where equal rows
// stand at both ends of the block several moves say the same; the search
// looks at a few of them near the first and the last row that differ, and so
// may miss a move of a content that repeats along its whole length with a
// long period (it then says none, never a wrong move).
// Example: old A B C A B C A B, new A B A B C A B C: the move {0, 2, 3}
// (old rows 0-2, A B C, now at rows 2-4).
std::optional<BlockMove> find_repeated_block_move(std::span<const u128> old_signatures,
                                                  std::span<const u128> new_signatures, StopCheck* stop = nullptr);

// The alignment `move` gives: every row matched, the rows between the
// block's two places shifted by its length, and `move` itself.
// Precondition: `move` lies within `row_count` rows on both sides.
AlignmentResult alignment_of_block_move(std::uint32_t row_count, const BlockMove& move);

}  // namespace gridlark
