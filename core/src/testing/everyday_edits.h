// Test-only generator of everyday edits to a table, as the application
// writes both versions: a rate cell, a header row, data rows of keys,
// numbers, category words and formulas (a product of two numbers of the
// row, a number times the fixed rate cell, named with or without '$'), and
// a totals row of SUMs over
// the data. A seed draws the table and where and how much each edit of a
// list changes: rows and columns inserted, deleted and moved, rows sorted,
// cells edited.
//
// Formulas are templates over logical cells, rendered on each side from
// where those cells stand there, so references follow inserts, deletes and
// moves without any rewriting of text: a reference to a deleted cell
// renders "#REF!", and a SUM covers the data rows it held, growing with
// rows inserted inside it and shrinking with rows deleted from it, as the
// application does. Cached values are computed from the rendered side.
//
// Example:
//   const EditKind edits[] = {EditKind::InsertRows, EditKind::EditCells};
//   EverydayCase c = everyday_case(17, edits, TableContents::WithFormulas);
//   std::string old_xlsx = XlsxWriter().sheet("Data", c.old_cells).build();
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/testing/xlsx_writer.h"

namespace gridlark::testing {

enum class EditKind : std::uint8_t {
  InsertRows,
  DeleteRows,
  MoveRows,
  SortRows,
  EditCells,
  InsertColumns,
  DeleteColumns,
  MoveColumns,
  // Two columns that formulas read deleted (any two but the key in a table
  // of values) and two new ones inserted away from where those stood: the
  // formula columns stay, their cells now reading #REF!.
  ReplaceReadColumns,
  // Every number and word of one data row revised at its place: the row
  // keeps only its key (and what its formulas read of other rows).
  ReviseRow,
  // One cell of a data row edited and a row inserted right below it.
  EditAndInsertBelow,
  // The data rows reversed.
  ReverseRows,
  // A block of cells in two data rows cut and pasted over two other data
  // rows of the same columns (with a row between the two places), new
  // values typed where it stood: two columns
  // of numbers or words next to each other, or in a table of formulas one
  // column that no formula reads (when it has one).
  MoveCells,
  // The same, pasted right beside where the block stood.
  MoveCellsBeside,
  // Cells inserted or deleted inside the table with the rest of their
  // column (or row) shifted along: in one or two columns shifting down or
  // up, in one or two rows shifting right or left. In a table of formulas
  // only cells that hold no formula and that no formula reads shift: a
  // key or word column, or the header row. Inserted cells are typed into
  // or left blank. Only alone.
  InsertCellsDown,
  DeleteCellsUp,
  InsertCellsRight,
  DeleteCellsLeft,
  // A block of two to eight data rows cut and inserted elsewhere in the
  // data, as one edit.
  MoveRowBlock,
  // One data row cut and inserted two or more rows away, within the data,
  // and one of its cells that no formula of its row reads edited.
  MoveAndEditRow,
};

// "insert rows", "sort rows", ...
std::string_view edit_kind_name(EditKind kind);

// Whether the table holds formulas (the products, rates and totals) or
// keys, numbers and words alone.
enum class TableContents : std::uint8_t { ValuesOnly, WithFormulas };

// The table's layout: the everyday table; a list one column of numbers wide
// (a header, and with formulas a SUM below); the table with a blank row
// between the data and the totals row; or the table whose data rows are a
// block of two to five rows repeated four to eight times, keys and all.
enum class TableShape : std::uint8_t { Table, List, SpacedTotals, Repeating };

struct EverydayCase {
  std::string description;  // the seed and each edit with its places
  std::vector<TestCell> old_cells;
  std::vector<TestCell> new_cells;
  // What was planted, as `op_summary` writes it (sorted): one RowAdded or
  // RowRemoved per line, one BlockMovedRows per run of moved rows (rows
  // outside the longest run kept in order, runs of rows next to each other
  // on both sides; a row whose cells changed counts as kept when at least
  // half of its cells kept their values and the columns stayed as they
  // were), a RowRemoved and a RowAdded per other row whose cells changed and
  // that no longer stands between the rows kept in order, the same for
  // columns (where no edit lands on a moved column), one CellEdited per
  // other cell on both sides whose value changed; for moved cells one
  // BlockMovedRect, the cells pasted over being no edit.
  std::vector<std::string> planted;
  // True when the planted operations are the report's only sound reading:
  // one insert or one delete of a block of rows, one edited cell, one block
  // of rows moved further than its length, columns read by formulas
  // replaced by others, a block of cells moved, cells inserted or deleted
  // with a shift where no shifted cell lands on one that held the same, one
  // row moved and edited (alone or after a column inserted).
  bool exact = false;
  // A row moved carrying its own edit was planted: with fuzzy moves off it
  // reads as a row removed and one added, and the plant is not exact there.
  bool moves_edited_row = false;
};

EverydayCase everyday_case(std::uint64_t seed, std::span<const EditKind> edits, TableContents contents,
                           TableShape shape = TableShape::Table);

}  // namespace gridlark::testing
