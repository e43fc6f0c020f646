// Adjustments of a row alignment before its cells are compared, and the
// questions that decide whether it is used at all. With move detection off,
// every move is dissolved into deletions and insertions (with it on, moved
// rows are found by reordered_rows.h).
// Row signatures are the grids' cached ones where present, else hashed;
// where the caller holds copies of them (RowAlignment: the views'
// signatures, one per row), those are used instead of hashing rows again.
#pragma once

#include <span>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/common/u128.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// True when both grids hold the same rows, counted with multiplicity, in
// any order (two empty grids included).
bool same_signature_multiset(const Grid& old_grid, const Grid& new_grid, std::span<const u128> old_signatures = {},
                             std::span<const u128> new_signatures = {});

// Dissolves every move into deleted and inserted rows and, when the sheets
// hold the same rows in another order, turns each matched pair of differing
// rows into one deleted and one inserted row. `moves` ends empty.
void refine_alignment(const Grid& old_grid, const Grid& new_grid, AlignmentResult& alignment,
                      std::span<const u128> old_signatures = {}, std::span<const u128> new_signatures = {});

// Whether the row alignment is too weak to stand on, so the sheet pair is
// better compared by position: rows were inserted or deleted, move detection
// is on (`max_move_iterations` not 0), and the matched pairs whose rows
// differ outnumber those whose rows are equal. A few edited rows beside an
// inserted one keep the alignment: that is what it is for. The pairs that
// `paired_in_place` lists (ascending; made by same_place_pairing.h, which
// paired them on purpose) are not counted.
bool alignment_untrustworthy(const Grid& old_grid, const Grid& new_grid, const AlignmentResult& alignment,
                             const DiffConfig& config, std::span<const u128> old_signatures = {},
                             std::span<const u128> new_signatures = {},
                             std::span<const IndexPair> paired_in_place = {});

}  // namespace gridlark
