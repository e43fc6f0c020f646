// What a rule of the sheet grid diff decides for one sheet pair, before any
// operation is written: how the paired rows are compared, which rows and
// columns only one side has, the moved blocks, and whether the columns past
// the narrower width are read as columns_past_width.h reads them. Every
// route of the driver (grid_diff.h) ends in one plan, which emit_plan
// (plan_emit.h) turns into operations; the rule's name goes to the trace.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/column_alignment/joint_alignment.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// How the rows a plan pairs are compared cell by cell.
enum class CellPass : std::uint8_t {
  // Nothing is paired (a sheet against one without cells).
  None,
  // The pairs of `rows.matched` over the common width, on the pool in
  // batches; consecutive replaced pairs run together (replaced_run.h).
  // Formulas follow the row alignment; columns stay in place.
  AlignedRows,
  // Row r against row r (r below both row counts) over every pair of
  // `cols.matched`; no replaced-row rule.
  AlignedColumns,
  // Every pair of `rows.matched` over every pair of `cols.matched`; no
  // replaced-row rule.
  PairedCells,
  // Row k against row k over the common width from the grids, walked by
  // cells on sparse grids; replaced pairs run together.
  InPlace,
  // InPlace over `listed_rows` only.
  InPlaceListed,
  // InPlace from the grid views, a row unchanged there skipped unread.
  InPlaceViews,
};

struct SheetPlan {
  // The rule that chose the plan, as the trace names it.
  std::string_view rule;
  CellPass cells = CellPass::None;
  // One-sided and moved lines are reported from `inserted`, `deleted` and
  // `moves`; `matched` is what the cell pass pairs (AlignedRows,
  // PairedCells, AlignedColumns for `cols`).
  AlignmentResult rows;
  AlignmentResult cols;
  // When set, the columns past the narrower width are reported over these
  // (old row, new row) pairs as columns_past_width.h says, and the plan's
  // own ColumnAdded and ColumnRemoved are left out.
  std::optional<std::vector<IndexPair>> past_width;
  // InPlaceListed only: the rows compared, ascending without repeats.
  std::vector<std::uint32_t> listed_rows;
};

// Rows compared as aligned: `rows` as the row alignment left them (moved
// blocks included), columns in place; where the widths differ, the columns
// past the narrower one over the matched and moved rows.
SheetPlan aligned_rows_plan(std::string_view rule, AlignmentResult rows, const Grid& old_grid,
                            const Grid& new_grid);

// Rows in place over the column alignment `cols`. When it keeps every column
// of the narrower grid in place and only adds (or only drops) the columns
// past its width, those are read past the width over the common rows.
SheetPlan aligned_columns_plan(std::string_view rule, const AlignmentResult& cols, const Grid& old_grid,
                               const Grid& new_grid);

// Rows and columns of a joint alignment; the columns past the width read as
// in aligned_columns_plan, over the matched rows.
SheetPlan joint_plan(std::string_view rule, const JointAlignment& joint, const Grid& old_grid,
                     const Grid& new_grid);

// Row k against row k by `cells` (one of the InPlace passes) over the
// common rows and columns; the rows of the longer side are added or
// removed (their cells not compared), and where the widths differ the
// columns past the narrower one are read over the common rows.
// Example: 10 x 5 against 12 x 4: rows 0-9 over 4 columns, column E past
// the new width, RowAdded 10 and 11.
SheetPlan in_place_plan(std::string_view rule, CellPass cells, const Grid& old_grid, const Grid& new_grid);

}  // namespace gridlark
