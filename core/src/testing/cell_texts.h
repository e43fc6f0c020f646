// The one way tests write a cell as a text, for grids built in memory
// (cell_grid_fixture.h) and for workbooks written by the test writer.
//
// "" is no cell; "=f" a formula without a value; "=f|v" the formula f with
// the value v; anything else a value alone. How a value text reads (number,
// text, error, ...) is the fixture's own rule.
//
// Example: {"Total", "=SUM(B2:B4)|60"}.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/testing/xlsx_writer.h"

namespace gridlark::testing {

struct CellText {
  std::string_view value;  // empty when the cell has none
  std::optional<std::string_view> formula;
};

CellText split_cell_text(std::string_view text);

using TextRows = std::vector<std::vector<std::string>>;

// The cells of a table of texts for a sheet of the test writer, from A1:
// a value is a number when it reads whole as one, else a shared string; a
// formula's value is an error when it starts with '#', else a number.
std::vector<TestCell> cells_of(const TextRows& rows);

}  // namespace gridlark::testing
