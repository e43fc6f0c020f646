/*
 * Checks the hashes that formula texts reduce to, first on single texts and then as a grid stores
 * them. The grid tests intern texts in a pool, place their ids in cells, run compute_formula_forms
 * and only then read the stored values back. Two of them compare against formula_form_of, which
 * reads a text with nothing kept from earlier ones, while the grid pass reuses results by text id
 * and by column.
 */
#include "core/src/model/workbook/formula_form.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/src/model/workbook/grid.h"
#include "core/src/model/workbook/signature.h"

namespace gridlark {
namespace {

TEST(FormulaForm, IgnoresWhatReferencesPointAtButNotHowTheyAreWritten) {
  struct Case {
    const char* name;
    const char* old_text;
    const char* new_text;
    bool same;
  };
  // A reference is hashed as a marker byte and two letters, row then column: 'a' for absolute, 'r'
  // for relative. A1+B1 and B1+A1 therefore give the same bytes, while $A$1 gives "aa" where A1
  // gives "rr". An added Data! brings its own mark and the '!' into the bytes, and a quoted "A5"
  // is copied as it stands.
  const Case cases[] = {
      {"filled_down", "A5*B5", "A6*B6", true},
      {"fixed_cell_moved", "B1*10", "B2*10", true},
      {"absolute_moved", "$A$1*B5", "$A$2*B6", true},
      {"range_grown", "SUM(B2:B10)", "SUM(B2:B11)", true},
      {"absolute_marks_kept", "$A$1*B5", "A1*B5", false},
      {"operands_swapped", "A1+B1", "B1+A1", true},
      {"operator_changed", "A1+B1", "A1-B1", false},
      {"reference_deleted", "A1*2", "#REF!*2", false},
      {"unparseable_filled", "VLOOKUP(A5,Sheet2!A:C,2,FALSE)", "VLOOKUP(A6,Sheet2!A:C,2,FALSE)", true},
      {"sheet_renamed", "'Notes Q1'!A5*2", "'Notes Q2'!A5*2", true},
      {"sheet_prefix_added", "A5*2", "Data!A5*2", false},
      {"string_literal_not_a_reference", "\"A5\"&A5", "\"A6\"&A6", false},
      {"function_changed", "SUM(A1:A3)", "MAX(A1:A3)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formula_form_of(c.old_text) == formula_form_of(c.new_text), c.same);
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
  EXPECT_EQ(grid.formula_form(0, 0, *grid.get_cell(0, 0)), 0u);
  // One column signature for the formula column whatever the texts.
  Grid same_form(3, 3);
  for (std::uint32_t row = 0; row < 3; ++row) {
    same_form.insert_cell(row, 1, Cell(CellValue::of_number(2.0 * row), pool.intern("A1*2")));
    same_form.insert_cell(row, 0, Cell(CellValue::of_number(row), std::nullopt));
    // Set after insert_cell, since storing a cell drops its form. All three rows take the form of
    // A1*2, the text in row 0 of the other grid.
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
  // Starts at row 1, because storing the cell at (0, 0) again would drop the form under test. The
  // loops add 63 * 40 = 2520 cells out of 4096.
  for (std::uint32_t row = 1; row < 64; ++row) {
    for (std::uint32_t col = 0; col < 40; ++col) {
      filling.insert_cell(row, col, Cell(CellValue::blank(), std::nullopt));
    }
  }
  // Stops if the grid is still sparse, as the comparison below would then prove nothing about the
  // change of storage.
  ASSERT_TRUE(filling.is_dense());
  EXPECT_EQ(filling.formula_form(0, 0, *filling.get_cell(0, 0)), sparse_form);
}

// A tall dense grid is read in bands of rows apart: every cell of every band
// gets its own text's form, a text repeated far apart or ids that meet in
// a band's memory of recent texts included.
TEST(FormulaForm, EveryRowOfATallGridGetsItsForm) {
  StringPool pool;
  Grid grid = Grid::dense(9000, 3);
  const StringId fixed = pool.intern("$A$1*2");
  for (std::uint32_t row = 0; row < grid.nrows(); ++row) {
    grid.put_cell(row, 0, Cell(CellValue::of_number(row), std::nullopt));
    // The constant row % 5 differs from the row above, so no text passes as a renumbered copy of
    // its neighbour and each is lexed in full. A full band also brings 2048 distinct ids to 1024
    // slots, so some must share one.
    grid.put_cell(row, 1, Cell(std::nullopt, pool.intern(fmt::format("SUM(A{0}:A{1})+{1}", row + 1, row % 5))));
    if (row % 7 == 0) grid.put_cell(row, 2, Cell(std::nullopt, fixed));
  }
  compute_formula_forms(grid, pool);
  std::uint32_t wrong = 0;
  for (std::uint32_t row = 0; row < grid.nrows(); ++row) {
    for (std::uint32_t col = 0; col < 3; ++col) {
      const Cell* cell = grid.get_cell(row, col);
      if (cell == nullptr) continue;
      const std::uint64_t want = cell->formula() ? formula_form_of(pool.resolve(*cell->formula())) : 0;
      wrong += grid.formula_form(row, col, *cell) == want ? 0 : 1;
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// Down a column each text is read against the one above it: one with only
// its references' row numbers changed shares its form, and anything else,
// however close, gets its own.
TEST(FormulaForm, ATextBelowAnotherGetsItsOwnForm) {
  struct Case {
    const char* name;
    const char* above;
    const char* below;
  };
  // A0*2 fails the quick comparison with A1*2 because row 0 is out of range; the full read then
  // keeps A0 as plain bytes. Sheet3!A1 fails it too, as the changed byte is no row digit, yet the
  // full read gives the same form because sheet names are taken out.
  const Case cases[] = {
      {"rows_renumbered", "SUM(A1:C1)", "SUM(A2:C2)"},
      {"row_grows_a_digit", "ROUND(E9/7,2)", "ROUND(E10/7,2)"},
      {"absolute_row", "$B$1*A1", "$B$2*A2"},
      {"whole_rows", "SUM(3:4)", "SUM(30:40)"},
      {"leading_zero", "A1*2", "A01*2"},
      {"last_row", "A1*2", "A1048576*2"},
      {"past_the_last_row", "A1*2", "A1048577*2"},
      {"past_every_limit", "A1*2", "A184467440737095516170*2"},
      {"row_zero", "A1*2", "A0*2"},
      {"row_digits_gone", "A1*2", "A*2"},
      {"row_becomes_a_name", "A1*2", "A1B*2"},
      {"constant_changed", "A1*2", "A2*3"},
      {"function_digits", "LOG10(A1)", "LOG11(A1)"},
      {"column_changed", "A1*2", "B1*2"},
      {"prefix_digits", "Sheet2!A1", "Sheet3!A1"},
      {"text_longer", "A1", "A1+1"},
      {"text_shorter", "A1+1", "A1"},
  };
  const auto ncols = static_cast<std::uint32_t>(std::size(cases));
  for (const bool dense : {true, false}) {
    SCOPED_TRACE(dense ? "dense" : "sparse");
    StringPool pool;
    Grid grid = dense ? Grid::dense(2, ncols) : Grid(2, ncols);
    for (std::uint32_t col = 0; col < ncols; ++col) {
      grid.put_cell(0, col, Cell(std::nullopt, pool.intern(cases[col].above)));
      grid.put_cell(1, col, Cell(std::nullopt, pool.intern(cases[col].below)));
    }
    compute_formula_forms(grid, pool);
    for (std::uint32_t col = 0; col < ncols; ++col) {
      SCOPED_TRACE(cases[col].name);
      const Cell* below = grid.get_cell(1, col);
      ASSERT_NE(below, nullptr);
      // The expected value comes from the lower text alone, so the table need not say which pairs
      // share a form.
      EXPECT_EQ(grid.formula_form(1, col, *below), formula_form_of(cases[col].below));
    }
  }
}

}  // namespace
}  // namespace gridlark
