// Which old column a new one holds the cells of, formulas re-addressed
// through the rows and the columns paired so far. A formula column whose
// reference now reads #REF! because of a delete no longer looks like its
// old self, by content, value or shape, yet it holds exactly the old
// formulas re-addressed: every column alignment pairs it so, whatever the
// widths, and its cells are edits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/formula/formula/formula_readdress.h"
#include "core/src/formula/formula/readdressed_equality.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// Matched rows read to tell which old column a new one follows.
constexpr std::size_t kFollowSampleRows = 64;

// Cell equality with formulas re-addressed through the row map and the
// column pairs `cols` (old to new; old columns not in them are removed).
CellEquality equality_through(const Grid& old_grid, const AxisMap& rows, std::span<const IndexPair> cols,
                              const StringPool& pool);

// Of `old_candidates`, the old column whose cells `new_col` holds in the
// most rows of `sample` (matched row pairs), its formulas re-addressed with
// the columns paired as `cols` plus that pair, where more than half of the
// sampled rows with a cell on either side agree; the first such column on a
// tie, none without one. A totals row alone is too little: its SUM follows
// any pairing.
// Example: with old D paired to new E, old F2 =C2*D2 and new F2
// =#REF!*E2, followed_column(old_grid, new_grid, rows, pairs, sample, {4, 5}, 5, pool) is 5.
std::optional<std::uint32_t> followed_column(const Grid& old_grid, const Grid& new_grid, const AxisMap& rows,
                                             std::span<const IndexPair> cols, std::span<const IndexPair> sample,
                                             std::span<const std::uint32_t> old_candidates, std::uint32_t new_col,
                                             const StringPool& pool);

// Pairs the columns `cols` (a column alignment of two grids whose rows
// compare in place) left deleted and inserted between the same two of its
// pairs outside moves: each inserted column, from left to right, with the
// later deleted column of its stretch that it follows, as above. Moves the
// pairs made into `cols.matched` (kept sorted, as the deleted and inserted
// lists) and returns them, ascending. Stretches past a bound on the work
// (their deleted times inserted columns times the width) stay unpaired.
std::vector<IndexPair> pair_followed_columns_in_place(AlignmentResult& cols, const Grid& old_grid,
                                                      const Grid& new_grid, const StringPool& pool);

}  // namespace gridlark
