/*
 * Checks the two comparisons of cells against each other's limits: cells_equal goes by formula
 * text and ignores the form, while values_equal ignores the text and leaves the form to its
 * caller. The last test ties values_equal plus the form to the bytes cell_signature_bytes writes,
 * by comparing every pair from one list of cells under both rules.
 */
#include "core/src/model/workbook/cells_equal.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/src/model/workbook/signature.h"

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
  // An absent cell matches only a cell with neither value nor formula, so a blank value already
  // counts as a difference. A formula that is added or changed is one too, even when the value
  // stays 1.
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
      // An absent cell has no formula to read, so it gets 0, as does a cell without one.
      return PlacedCell{cell, cell != nullptr ? cell->formula().value_or(0) : 0};
    };
    EXPECT_EQ(cells_equal(placed(c.old_cell), placed(c.new_cell)), c.equal);
  }
}

TEST(CellsEqual, FormulasAreEqualByTheirTextNotTheirForm) {
  // =B1*10 and =B2*10 share a form (rows align on it) but are no equal cells.
  const Cell b1(CellValue::of_number(6.0), StringId{3});
  const Cell b2(CellValue::of_number(6.0), StringId{4});
  // The first pair shares form 11 but has texts 3 and 4, so it differs; the second has one text
  // under forms 11 and 12 and is equal.
  EXPECT_FALSE(cells_equal({&b1, 11}, {&b2, 11}));
  EXPECT_TRUE(cells_equal({&b1, 11}, {&b1, 12}));
}

// Rows moved with edits count their kept cells by values_equal and the
// formulas' forms, where the rows' signatures hash the cells' bytes: the two
// must tell the same cells apart, or a row would be kept by one and not the
// other.
TEST(ValuesEqual, WithTheFormsTellCellsApartAsTheirSignatureBytesDo) {
  struct Placed {
    Cell cell;
    std::uint64_t form;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Neighbouring entries differ in one respect at a time. Among the three cells with value 1 and a
  // formula, texts 3 and 4 under form 7 count as the same, while text 3 under form 8 does not.
  // Text 1 and error 1 share an id, so only their kind separates them.
  const std::vector<Placed> cells = {
      {Cell(CellValue::of_number(1.0), std::nullopt), 0},
      {Cell(CellValue::of_number(1.0000000000000002), std::nullopt), 0},
      {Cell(CellValue::of_number(1.001), std::nullopt), 0},
      {Cell(CellValue::of_number(0.0), std::nullopt), 0},
      {Cell(CellValue::of_number(-0.0), std::nullopt), 0},
      {Cell(CellValue::of_number(nan), std::nullopt), 0},
      {Cell(CellValue::of_number(-nan), std::nullopt), 0},
      {Cell(CellValue::of_number(1.0), StringId{3}), 7},
      {Cell(CellValue::of_number(1.0), StringId{4}), 7},
      {Cell(CellValue::of_number(1.0), StringId{3}), 8},
      {Cell(std::nullopt, StringId{3}), 7},
      {Cell(CellValue::of_text(StringId{1}), std::nullopt), 0},
      {Cell(CellValue::of_text(StringId{2}), std::nullopt), 0},
      {Cell(CellValue::of_error(StringId{1}), std::nullopt), 0},
      {Cell(CellValue::of_bool(true), std::nullopt), 0},
      {Cell(CellValue::of_bool(false), std::nullopt), 0},
      {Cell(CellValue::blank(), std::nullopt), 0},
  };
  auto bytes_of = [](const Placed& p) {
    unsigned char out[kMaxCellSignatureBytes];
    // Only the bytes reported as written are kept; the rest of the buffer is uninitialized and
    // would make equal cells look different.
    return std::vector<unsigned char>(out, out + cell_signature_bytes(p.cell, p.form, out));
  };
  for (std::size_t a = 0; a < cells.size(); ++a) {
    // Each cell also meets itself, which matters for NaN, and each pair comes up in both orders.
    for (std::size_t b = 0; b < cells.size(); ++b) {
      SCOPED_TRACE(::testing::Message() << "cells " << a << " and " << b);
      const bool equal =
          values_equal(cells[a].cell, cells[b].cell) && cells[a].form == cells[b].form;
      // The test asks for agreement in both directions, so a pair told apart by only one of the
      // two rules fails.
      EXPECT_EQ(equal, bytes_of(cells[a]) == bytes_of(cells[b]));
    }
  }
}

}  // namespace
}  // namespace gridlark
