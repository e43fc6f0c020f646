/*
 * Emits two cell pairs of one row pair into a recording harness, checks the addresses, contents
 * and formula class of the ops, then repeats the call on a failing sink to see its error returned.
 */
#include "core/src/engine/cell_edits.h"

#include <gtest/gtest.h>

#include "core/src/testing/cell_grid_fixture.h"
#include "core/src/testing/emit_harness.h"
#include "core/src/testing/failing_sink.h"

namespace gridlark {
namespace {

TEST(CellEdits, SnapshotsCarryTheNewAddressAndTheRowShift) {
  StringPool pool;
  testing::EmitHarness run(pool, DiffConfig::most_precise());

  const Cell old_formula = testing::cell_from_text(pool, "=A1|1");
  const Cell new_formula = testing::cell_from_text(pool, "=A2|1");
  const Cell text = testing::cell_from_text(pool, "x");
  // Rows 2 to 3 give a shift of +1, the same distance as from A1 to A2. The second pair has no new
  // cell, so its text is cleared.
  const CellPair pairs[] = {{&old_formula, &new_formula, 4}, {&text, nullptr, 6}};
  ASSERT_TRUE(emit_cell_edits(run.ctx, 2, 3, pairs));

  ASSERT_EQ(run.sink.ops().size(), 2u);
  EXPECT_EQ(run.op_count, 2u);
  const auto& filled = std::get<CellEdited>(run.sink.ops()[0]);
  EXPECT_EQ(filled.addr, (CellAddress{3, 4}));
  EXPECT_EQ(filled.from.addr, (CellAddress{3, 4}));
  EXPECT_EQ(filled.to.addr, (CellAddress{3, 4}));
  EXPECT_EQ(filled.from.formula, old_formula.formula());
  EXPECT_EQ(filled.to.formula, new_formula.formula());
  EXPECT_EQ(filled.formula_diff, FormulaDiffResult::Filled);
  const auto& cleared = std::get<CellEdited>(run.sink.ops()[1]);
  EXPECT_EQ(cleared.from.value->id, text.value()->id);
  EXPECT_FALSE(cleared.to.value.has_value());
  EXPECT_FALSE(cleared.to.formula.has_value());
  // Neither side of this pair holds a formula, so clearing the text counts as no formula change.
  EXPECT_EQ(cleared.formula_diff, FormulaDiffResult::Unchanged);

  testing::FailingSink failing;
  EmitContext failing_ctx = run.context_on(failing);
  const auto result = emit_cell_edits(failing_ctx, 2, 3, pairs);
  // Must end the test on success, since error() may be read only when the result holds an error.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), DiffError::Kind::SinkError);
}

}  // namespace
}  // namespace gridlark
