// Small grids written as tables of cell texts, for tests: the one grid
// language of the test support.
//
// Each text is one cell, its formula written as cell_texts.h says ("=f",
// "=f|v"). A value text reads: "~blank" an explicit Blank value; a decimal
// number ("1.5") a Number; "TRUE" or "FALSE" a Bool; "#..." an Error
// ("#N/A"); anything else a Text value. Texts are interned into `pool`.
//
// Example: Grid g = cell_grid(pool, {{"id", "qty"}, {"1", "=B1*5|5"}});
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/cell.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark::testing {

using CellRows = std::vector<std::vector<std::string_view>>;

Cell cell_from_text(StringPool& pool, std::string_view text);

// A sparse grid of rows.size() rows and the longest row's width (or `ncols`
// when larger), with its formulas' forms and cached row and column
// signatures as the reader leaves them.
Grid cell_grid(StringPool& pool, const CellRows& rows, std::uint32_t ncols = 0);

// A grid of nrows x ncols whose every cell holds a distinct text
// "r<row>c<col>" plus `salt`, so every row and column is unique.
Grid distinct_grid(StringPool& pool, std::uint32_t nrows, std::uint32_t ncols, std::string_view salt = "");

// A grid of one row per character, two columns wide, for detector tests
// where a letter stands for a row's content: 'A' is the row ("A1", "A2"),
// a lower-case letter the same row with its second cell edited ("A1",
// "A2'"), '.' an empty row. Row signatures are cached.
// Example: letter_grid(pool, "ABCDE") against letter_grid(pool, "ADBCE").
Grid letter_grid(StringPool& pool, std::string_view rows);

}  // namespace gridlark::testing
