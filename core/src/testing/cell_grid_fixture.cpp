/*
 * Turns tables of short texts into Grid objects for tests. cell_from_text() splits a text into
 * formula and value and interns its strings into the caller's pool; cell_grid() places such cells,
 * and letter_grid() builds its rows as texts and goes through cell_grid(). Signatures are cached
 * last in each grid, once its cells are in place.
 */
#include "core/src/testing/cell_grid_fixture.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "core/src/model/workbook/formula_form.h"
#include "core/src/model/workbook/signature.h"
#include "core/src/testing/cell_texts.h"

namespace gridlark::testing {
namespace {

std::optional<CellValue> value_from_text(StringPool& pool, std::string_view text) {
  // No value at all, as for a formula written without one; "~blank" gives an explicit Blank
  // instead.
  if (text.empty()) return std::nullopt;
  if (text == "~blank") return CellValue::blank();
  if (text == "TRUE" || text == "FALSE") return CellValue::of_bool(text == "TRUE");
  if (text.front() == '#') return CellValue::of_error(pool.intern(text));
  double number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must parse: "1.5" is a Number, while "1.5x" stops early and "1e999" is out of
  // range, so both become Text.
  if (ec == std::errc() && end == text.data() + text.size()) return CellValue::of_number(number);
  return CellValue::of_text(pool.intern(text));
}

void cache_signatures(Grid& grid) {
  std::vector<u128> rows(grid.nrows()), cols(grid.ncols());
  for (std::uint32_t row = 0; row < grid.nrows(); ++row) rows[row] = row_signature(grid, row);
  for (std::uint32_t col = 0; col < grid.ncols(); ++col) cols[col] = col_signature(grid, col);
  grid.set_row_signatures(std::move(rows));
  grid.set_col_signatures(std::move(cols));
}

}  // namespace

Cell cell_from_text(StringPool& pool, std::string_view text) {
  const CellText cell = split_cell_text(text);
  return Cell(value_from_text(pool, cell.value),
              cell.formula ? std::optional<StringId>(pool.intern(*cell.formula)) : std::nullopt);
}

Grid cell_grid(StringPool& pool, const CellRows& rows, std::uint32_t ncols) {
  std::size_t width = ncols;
  // Short rows are allowed: the longest row sets the width unless ncols is larger.
  for (const auto& row : rows) width = std::max(width, row.size());
  Grid grid(static_cast<std::uint32_t>(rows.size()), static_cast<std::uint32_t>(width));
  for (std::uint32_t row = 0; row < rows.size(); ++row) {
    for (std::uint32_t col = 0; col < rows[row].size(); ++col) {
      // An empty text leaves the position without a cell, which keeps the grid sparse.
      if (!rows[row][col].empty()) grid.insert_cell(row, col, cell_from_text(pool, rows[row][col]));
    }
  }
  compute_formula_forms(grid, pool);
  cache_signatures(grid);
  return grid;
}

Grid distinct_grid(StringPool& pool, std::uint32_t nrows, std::uint32_t ncols, std::string_view salt) {
  Grid grid(nrows, ncols);
  for (std::uint32_t row = 0; row < nrows; ++row) {
    for (std::uint32_t col = 0; col < ncols; ++col) {
      const std::string text = "r" + std::to_string(row) + "c" + std::to_string(col) + std::string(salt);
      grid.insert_cell(row, col, Cell(CellValue::of_text(pool.intern(text)), std::nullopt));
    }
  }
  cache_signatures(grid);
  return grid;
}

Grid letter_grid(StringPool& pool, std::string_view rows) {
  CellRows cells;
  std::vector<std::string> texts;
  // The cells hold views into these strings, so the vector must not reallocate while it grows. A
  // character adds at most two strings, which this capacity covers.
  texts.reserve(rows.size() * 2);
  for (const char ch : rows) {
    if (ch == '.') {
      cells.emplace_back();
      continue;
    }
    const bool edited = ch >= 'a' && ch <= 'z';
    const char letter = edited ? static_cast<char>(ch - 'a' + 'A') : ch;
    texts.push_back(std::string(1, letter) + "1");
    // 'b' gives "B1" and "B2'", so it shares its first cell with 'B' and differs only in the
    // second.
    texts.push_back(std::string(1, letter) + (edited ? "2'" : "2"));
    cells.push_back({texts[texts.size() - 2], texts.back()});
  }
  // The explicit width keeps two columns even when each row is empty.
  return cell_grid(pool, cells, 2);
}

}  // namespace gridlark::testing
