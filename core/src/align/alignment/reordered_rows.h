// Rows that moved with their content unchanged, as a sort or a shuffle of a
// table leaves them. Every row is matched one to one with a row of the same
// content on the other side; the longest run of matches that increases on
// both sides stays in place, and every other match is a moved row. Moved
// rows that follow each other on both sides form one block move, a block of
// a single row included, so a reordered table needs no cell edit at all.
// Of several longest runs, the one that leaves the fewest block moves stays.
//
// The matching starts from the alignment's own pairs of equal rows (it has
// already chosen well among repeated rows, blank ones for instance); the rows
// it left one-sided or paired with a different row are matched by content,
// each new row, in order, with the earliest unmatched old row of its content.
// Empty rows are never matched by content: nothing in them says where they
// went, and a blank row "moved" among inserted and deleted ones is none.
// Given the rows' cells, a row left over on both sides that kept at least
// half of its cell values is matched too, as one row moved and edited: an
// edit made after a sort leaves the moves of the sort as they were.
#pragma once

#include <span>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/grid_view/grid_view.h"
#include "core/src/model/common/stop_check.h"
#include "core/src/model/common/u128.h"

namespace gridlark {

// Both sides' rows' cells, by row.
struct ReorderedRowCells {
  const RowCells& old_rows;
  const RowCells& new_rows;
};

// Rewrites `alignment` (a row alignment whose signatures are `old_signatures`
// and `new_signatures`, one per row) when some row's content is matched at
// another place: `moves` becomes the runs of moved rows, their pairs stay in
// `matched`; the alignment's pairs of differing rows are dissolved into
// `deleted` and `inserted`, for same-place pairing (same_place_pairing.h) to
// pair again by what the rows hold: the alignment paired them by position
// among rows that have since moved away. Among increasing runs of equal
// length the one leaving the fewest moves stays, then the one of the
// earliest old rows. An alignment with nothing to match and no crossing
// pairs is left as it is (its moves included).
// With `cells`, leftover rows that are one row edited are matched too.
// When `stop` asks to stop, rows not yet matched by content stay one-sided
// (and an alignment asked at once is left as it is).
// Example: old A B C D, new D A B C: the move {3, 0, 1}; A, B, C stay.
void extract_reordered_rows(AlignmentResult& alignment, std::span<const u128> old_signatures,
                            std::span<const u128> new_signatures, StopCheck* stop = nullptr,
                            const ReorderedRowCells* cells = nullptr);

}  // namespace gridlark
