#include "core/src/model/workbook/cells_equal.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

TEST(CellsEqual, FollowsTheCellDifferenceRule) {
  const Cell empty;
  const Cell one(CellValue::of_number(1.0), std::nullopt);
  const Cell nearly_one(CellValue::of_number(1.0000000000000002), std::nullopt);
  const Cell blank(CellValue::blank(), std::nullopt);
  const Cell formula_only(std::nullopt, StringId{3});
  const Cell one_with_formula(CellValue::of_number(1.0), StringId{3});
  const Cell one_with_other_formula(CellValue::of_number(1.0), StringId{4});
  struct Case {
    const char* name;
    const Cell* old_cell;
    const Cell* new_cell;
    bool equal;
  };
  const Case cases[] = {
      {"both_absent", nullptr, nullptr, true},
      {"absent_and_empty", nullptr, &empty, true},
      {"empty_and_absent", &empty, nullptr, true},
      {"absent_and_blank_value", nullptr, &blank, false},
      {"value_and_absent", &one, nullptr, false},
      {"fifteen_digit_equal", &one, &nearly_one, true},
      {"blank_and_formula_only", &blank, &formula_only, false},
      {"formula_added_same_value", &one, &one_with_formula, false},
      {"formula_changed_same_value", &one_with_formula, &one_with_other_formula, false},
      {"same_formula_and_value", &one_with_formula, &one_with_formula, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Free cells: a formula's form stands for its text id here.
    auto placed = [](const Cell* cell) {
      return PlacedCell{cell, cell != nullptr ? cell->formula().value_or(0) : 0};
    };
    EXPECT_EQ(cells_equal(placed(c.old_cell), placed(c.new_cell)), c.equal);
  }
}

TEST(CellsEqual, FormulasAreEqualByTheirTextNotTheirForm) {
  // =B1*10 and =B2*10 share a form (rows align on it) but are no equal cells.
  const Cell b1(CellValue::of_number(6.0), StringId{3});
  const Cell b2(CellValue::of_number(6.0), StringId{4});
  EXPECT_FALSE(cells_equal({&b1, 11}, {&b2, 11}));
  EXPECT_TRUE(cells_equal({&b1, 11}, {&b1, 12}));
}

}  // namespace
}  // namespace gridlark
