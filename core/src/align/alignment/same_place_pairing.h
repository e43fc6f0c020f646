// Pairing of what an alignment left deleted and inserted at the same place.
// The exact alignments pair only equal records, so an edited row (or column)
// next to an inserted or deleted one comes out as one record deleted and
// another inserted, and the edit itself is lost to the reader. Here every
// stretch of deleted old records and inserted new records that lie between
// the same two consecutive matched pairs (or an end) is looked at again:
// stretches of equal length pair by position (of rows, only when every
// position pairs two lines alike, one record or differing in at most two
// cells: rows that swapped places as well as changed pair as unequal
// stretches do); unequal ones pair records in order (a longest common
// subsequence, ties broken by the more agreeing cells), where two lines are
// one record when at least half of the non-empty cells of the fuller one
// agree at the same positions, or, of rows, when they share a cell that
// kept its value and is rare in its column (a row revised in all but its
// key). Where no row of an
// unequal stretch is one record with another and every row holds one cell
// of one column (a list), the rows pair from the top, the surplus left
// one-sided. Two cells
// agree when they are equal or both hold formulas that differ only in the
// row and column numbers of their references (a total whose range grew).
// Empty records are one record with each other.
//
// Records of moves are never touched, nor records whose exact content
// reappears on the other side (those are moves for the refinement to find).
// Of rows, a lone equal pair that cuts a stretch of changed rows into halves
// of unequal lengths is dropped where the stretch through it is as long on
// both sides and pairs by position with fewer edits than the rows the halves
// leave one-sided: a coincidence, as a revised value in a list one column
// wide that equals another row's old value.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/grid_view/grid_view.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/common/stop_check.h"
#include "core/src/model/common/string_pool.h"

namespace gridlark {

// Pairs rows of `alignment` (a row alignment of these views) in place:
// moves the pairs made from `deleted`/`inserted` into `matched`, keeping all
// lists sorted. Unequal stretches are compared only when the product of
// their lengths is at most `small_gap_cell_limit`. Returns the pairs made,
// ascending. `pool` holds the grids' formula texts. When `stop` asks to
// stop, the stretches not yet looked at stay deleted and inserted.
// Example: pair_rows_in_place(rows.alignment, old_view, new_view, pool, config);
std::vector<IndexPair> pair_rows_in_place(AlignmentResult& alignment, const GridView& old_view,
                                          const GridView& new_view, const StringPool& pool,
                                          const DiffConfig& config, StopCheck* stop = nullptr);

// Rows' cells in the paired columns of a column alignment, at the new
// side's columns, so that an old and a new row compare cell by cell.
class PairedColumnCells {
 public:
  // `cols`: the column pairs, old to new, ascending in both.
  PairedColumnCells(std::span<const IndexPair> cols, std::uint32_t old_ncols, std::uint32_t new_ncols);
  // The old row's cells of paired columns, renumbered to their new columns.
  void old_row(RowCellsRef cells, std::vector<ViewCell>& out) const;
  // The new row's cells of paired columns.
  void new_row(RowCellsRef cells, std::vector<ViewCell>& out) const;

 private:
  static constexpr std::uint32_t kUnpaired = 0xffffffffu;
  std::vector<std::uint32_t> new_col_of_;
  std::vector<bool> new_paired_;
};

// The same for a row alignment made on other signatures (`old_signatures`,
// `new_signatures`, by row) while the columns were aligned too: cells agree
// where their columns are paired in `cols` (old to new, ascending in both),
// and cells of unpaired columns are left out, so a row beside an inserted
// column still reads as the row it was.
std::vector<IndexPair> pair_rows_in_place_across_columns(AlignmentResult& alignment,
                                                         std::span<const u128> old_signatures,
                                                         std::span<const u128> new_signatures,
                                                         const GridView& old_view, const GridView& new_view,
                                                         std::span<const IndexPair> cols, const StringPool& pool,
                                                         const DiffConfig& config);

// Whether two rows read as one row edited: more than half of the fuller
// row's non-empty cells agree at the same columns (agreement as above).
bool rows_alike(RowCellsRef old_row, RowCellsRef new_row, const StringPool& pool);

// Whether two rows of these views are one record, as above: at least half
// of the fuller row's cells agree, or they share a cell that kept its value
// and that is rare in its column (no row within 16 of either holds it
// there): a key, not a category.
bool rows_one_record(const GridView& old_view, std::uint32_t old_row, const GridView& new_view, std::uint32_t new_row,
                     const StringPool& pool);

// The same for a column alignment of these views (lines are columns, cells
// agree at the same row).
std::vector<IndexPair> pair_columns_in_place(AlignmentResult& alignment, const GridView& old_view,
                                             const GridView& new_view, const StringPool& pool,
                                             const DiffConfig& config);

}  // namespace gridlark
