/*
 * Runs classify_formula_diff over pairs of cells made from short texts, each pair once with the
 * semantic comparison on and once with it off. With it off, two different formulas give TextChange
 * whatever their meaning; additions, removals and unchanged formulas come out alike in both modes.
 * A second test moves a formula sideways.
 */
#include "core/src/engine/formula_diff.h"

#include <gtest/gtest.h>

#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

using FD = FormulaDiffResult;

TEST(FormulaDiff, Classes) {
  // Both cells of a pair must come from one pool, since the classifier compares formula ids before
  // it looks at any text.
  StringPool pool;
  FormulaCache cache;
  const DiffConfig semantic = DiffConfig::most_precise();
  const DiffConfig textual = DiffConfig::balanced();
  struct Case {
    const char* name;
    const char* old_text;  // nullptr: no cell
    const char* new_text;
    std::int32_t row_shift;
    FD with_semantic;
    FD without_semantic;
  };
  // The pair =A1 and =A2 appears twice to show that the shift decides: one row down it is a fill,
  // in the same row a real change. Formulas that do not parse fall back to TextChange even in
  // semantic mode.
  const Case cases[] = {
      {"commuted_operands", "=A1+B1", "=B1+A1", 0, FD::FormattingOnly, FD::TextChange},
      {"letter_case", "=sum(a1:a3)", "=SUM(A1:A3)", 0, FD::FormattingOnly, FD::TextChange},
      {"filled_down_one_row", "=A1", "=A2", 1, FD::Filled, FD::TextChange},
      {"same_formulas_same_row", "=A1", "=A2", 0, FD::SemanticChange, FD::TextChange},
      {"unparseable", "=SUM(1 2)", "=SUM(1 3)", 0, FD::TextChange, FD::TextChange},
      {"added_keeping_value", "3", "=A1+2|3", 0, FD::Added, FD::Added},
      {"removed_keeping_value", "=A1+2|3", "3", 0, FD::Removed, FD::Removed},
      {"added_to_new_cell", nullptr, "=A1", 0, FD::Added, FD::Added},
      {"same_id_value_changed", "=A1|1", "=A1|2", 0, FD::Unchanged, FD::Unchanged},
      {"no_formulas", "1", "2", 0, FD::Unchanged, FD::Unchanged},
      {"no_cells", nullptr, nullptr, 0, FD::Unchanged, FD::Unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Cell> old_cell =
        c.old_text ? std::optional(testing::cell_from_text(pool, c.old_text)) : std::nullopt;
    const std::optional<Cell> new_cell =
        c.new_text ? std::optional(testing::cell_from_text(pool, c.new_text)) : std::nullopt;
    const Cell* o = old_cell ? &*old_cell : nullptr;
    const Cell* n = new_cell ? &*new_cell : nullptr;
    EXPECT_EQ(classify_formula_diff(pool, cache, o, n, c.row_shift, 0, semantic), c.with_semantic);
    EXPECT_EQ(classify_formula_diff(pool, cache, o, n, c.row_shift, 0, textual), c.without_semantic);
  }
}

TEST(FormulaDiff, ColumnShiftFills) {
  StringPool pool;
  FormulaCache cache;
  const Cell old_cell = testing::cell_from_text(pool, "=A1*2");
  const Cell new_cell = testing::cell_from_text(pool, "=B1*2");
  const DiffConfig config = DiffConfig::most_precise();
  EXPECT_EQ(classify_formula_diff(pool, cache, &old_cell, &new_cell, 0, 1, config), FD::Filled);
  // One row down, =A1*2 would become =A2*2 and not =B1*2, so the wrong axis must not count as a
  // fill.
  EXPECT_EQ(classify_formula_diff(pool, cache, &old_cell, &new_cell, 1, 0, config), FD::SemanticChange);
}

}  // namespace
}  // namespace gridlark
