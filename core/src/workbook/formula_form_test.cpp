/*
 * Checks that a formula's form stays equal when the formula moves together with its relative
 * references, and differs when what it computes differs. The first test compares pairs of texts
 * and cells from a table; the second stores forms in a Grid and follows them through column
 * signatures, a cell stored again and the switch to dense storage. The forms are computed only
 * after the cells are inserted, because inserting a cell drops the form it had.
 */
#include "core/src/workbook/formula_form.h"

#include <gtest/gtest.h>

#include "core/src/workbook/grid.h"
#include "core/src/workbook/signature.h"

namespace gridlark {
namespace {

std::uint64_t form(std::string_view text, std::uint32_t row, std::uint32_t col) {
  return FormulaShape(text).form_at(row, col);
}

TEST(FormulaForm, SeesWhatAFormulaComputesRelativeToItsCell) {
  struct Case {
    const char* name;
    const char* old_text;
    std::uint32_t old_row, old_col;
    const char* new_text;
    std::uint32_t new_row, new_col;
    bool same;
  };
  // Rows and columns are zero-based: "A5*B5" in row 5 is at row 4.
  const Case cases[] = {
      {"filled_down", "A5*B5", 4, 2, "A6*B6", 5, 2, true},
      {"filled_right", "A5*B5", 4, 2, "B5*C5", 4, 3, true},
      {"absolute_kept", "$A$1*B5", 4, 2, "$A$1*B6", 5, 2, true},
      {"absolute_moved", "$A$1*B5", 4, 2, "$A$2*B6", 5, 2, false},
      {"range_grown", "SUM(B2:B10)", 10, 1, "SUM(B2:B11)", 11, 1, false},
      {"operands_swapped", "A1+B1", 0, 2, "B1+A1", 0, 2, false},
      {"same_text_moved", "A5*B5", 4, 2, "A5*B5", 5, 2, false},
      {"unparseable_filled", "VLOOKUP(A5,Sheet2!A:C,2,FALSE)", 4, 3, "VLOOKUP(A6,Sheet2!A:C,2,FALSE)", 5, 3, true},
      {"other_sheet_kept", "Sheet2!A5*2", 4, 0, "Sheet2!A5*2", 5, 0, true},
      {"other_sheet_rewritten", "Sheet2!A5*2", 4, 0, "Sheet2!A6*2", 5, 0, false},
      {"string_literal_not_a_reference", "\"A5\"&A5", 4, 1, "\"A6\"&A6", 5, 1, false},
      {"row_range_filled", "SUM(5:5)", 4, 0, "SUM(6:6)", 5, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares equality with the expected flag, so one table holds both kinds of case. In
    // "range_grown" the end of the range stays one row above the formula, but its start B2 is 9
    // rows above row 10 and 10 rows above row 11, so the forms must differ.
    EXPECT_EQ(form(c.old_text, c.old_row, c.old_col) == form(c.new_text, c.new_row, c.new_col), c.same);
  }
}

TEST(FormulaForm, GridsStoreFormsThatSignaturesAndCopiesUse) {
  StringPool pool;
  Grid grid(3, 3);
  for (std::uint32_t row = 0; row < 3; ++row) {
    const std::string text = "A" + std::to_string(row + 1) + "*2";
    grid.insert_cell(row, 1, Cell(CellValue::of_number(2.0 * row), pool.intern(text)));
    grid.insert_cell(row, 0, Cell(CellValue::of_number(row), std::nullopt));
  }
  compute_formula_forms(grid, pool);
  EXPECT_EQ(grid.formula_form(0, 1, *grid.get_cell(0, 1)), grid.formula_form(2, 1, *grid.get_cell(2, 1)));
  // A cell that holds only a value has the form 0.
  EXPECT_EQ(grid.formula_form(0, 0, *grid.get_cell(0, 0)), 0u);
  // Every row computes "the cell to my left times 2": one column signature
  // for the formula column whatever the texts.
  Grid same_form(3, 3);
  for (std::uint32_t row = 0; row < 3; ++row) {
    same_form.insert_cell(row, 1, Cell(CellValue::of_number(2.0 * row), pool.intern("A1*2")));
    same_form.insert_cell(row, 0, Cell(CellValue::of_number(row), std::nullopt));
    // Gives every row the form of the first row of `grid`, so the two formula columns differ in
    // their texts but not in values or forms.
    same_form.set_formula_form(row, 1, grid.formula_form(0, 1, *grid.get_cell(0, 1)));
  }
  EXPECT_EQ(col_signature(grid, 1), col_signature(same_form, 1));
  // Storing a cell again drops its form: the stand-in follows the text id.
  const std::uint64_t before = grid.formula_form(1, 1, *grid.get_cell(1, 1));
  grid.insert_cell(1, 1, *grid.get_cell(1, 1));
  EXPECT_NE(grid.formula_form(1, 1, *grid.get_cell(1, 1)), before);
  // A sparse grid turning dense keeps its forms.
  Grid filling(64, 64);
  filling.insert_cell(0, 0, Cell(std::nullopt, pool.intern("B1")));
  compute_formula_forms(filling, pool);
  const std::uint64_t sparse_form = filling.formula_form(0, 0, *filling.get_cell(0, 0));
  // Starts at row 1 because storing cell (0, 0) again would drop the form under test. The loop
  // adds 63 * 40 = 2520 cells to a grid of 4096, and the assertion below confirms that this made
  // it dense.
  for (std::uint32_t row = 1; row < 64; ++row) {
    for (std::uint32_t col = 0; col < 40; ++col) {
      filling.insert_cell(row, col, Cell(CellValue::blank(), std::nullopt));
    }
  }
  ASSERT_TRUE(filling.is_dense());
  EXPECT_EQ(filling.formula_form(0, 0, *filling.get_cell(0, 0)), sparse_form);
}

}  // namespace
}  // namespace gridlark
