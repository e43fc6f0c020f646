// Rows paired at one place that all differ in the same few columns. Two
// neighbouring columns that changed places (or a column moved a short
// way) leave most cells of every row where they were, so the rows pair
// at one place beside the inserted or deleted ones and the columns are
// never aligned: every row comes out with an edit in each shifted column.
// Where that shows, the sheet is read again with rows and columns aligned
// together, and the reading with the shorter report is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/column_alignment/joint_alignment.h"
#include "core/src/align/grid_view/grid_view.h"
#include "core/src/engine/emit.h"
#include "core/src/model/common/u128.h"

namespace gridlark {

// Whether at least half of the pairs of `rows.matched` differ by their
// signatures (`old_signatures`, `new_signatures`, one per row) and, in a
// sample of those compared as the row-aligned diff compares them, at
// least two columns differ in more than half of the sampled pairs (a
// replaced row differing in all).
bool same_columns_differ(const EmitContext& ctx, const GridView& old_view, const GridView& new_view,
                         std::span<const u128> old_signatures, std::span<const u128> new_signatures,
                         const AlignmentResult& rows);

// Whether `joint` pairs every column of two grids of one width with itself.
bool columns_in_place(const JointAlignment& joint, std::uint32_t old_cols, std::uint32_t new_cols);

// The column reading of the rows as `rows` pairs them: the paired rows
// taken alone on each side, the columns aligned over them by the
// moved-column reading of a sheet of one shape (moved_columns.h), which
// tells two columns of like content apart by their cells row by row
// where their contents alone do not. None where that reading is none or
// the widths differ.
std::optional<JointAlignment> columns_moved_over_paired_rows(const EmitContext& ctx, const GridView& old_view,
                                                             const GridView& new_view, const AlignmentResult& rows);

// The operations of the report of the row alignment `rows`
// (diff_aligned_rows) of two grids of one width, counted without emitting.
std::uint64_t row_report_length(const EmitContext& ctx, const GridView& old_view, const GridView& new_view,
                                const AlignmentResult& rows);

// The operations of the report of `joint` (diff_aligned_rows_and_columns)
// of two grids, counted without emitting, up to at least `enough`.
std::uint64_t joint_report_length(const EmitContext& ctx, const Grid& old_grid, const Grid& new_grid,
                                  const JointAlignment& joint, std::uint64_t enough);

}  // namespace gridlark
