// Small grids written as tables of texts, for tests:
//   Grid g = table_grid(pool, {{"id", "qty"}, {"1", "5"}});
// Each text gives one cell: "" no cell, a decimal number a `Number`, "TRUE"
// or "FALSE" a `Bool`, "#..." an `Error`, "=..." a formula-only cell (the
// formula text is what follows "="), "~blank" a `Blank` value, anything else
// `Text`. The grid is as wide as its longest row and sparse unless it fills
// up enough to turn dense.
#pragma once

#include <string_view>
#include <vector>

#include "core/src/string_pool.h"
#include "core/src/workbook/grid.h"

namespace gridlark::testing {

using TableRows = std::vector<std::vector<std::string_view>>;

Cell table_cell(StringPool& pool, std::string_view text);
Grid table_grid(StringPool& pool, const TableRows& rows);

}  // namespace gridlark::testing
