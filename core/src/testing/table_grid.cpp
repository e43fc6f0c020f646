/*
 * Turns a table of short texts into a grid: table_grid sizes the grid from the rows first, then
 * hands each text to table_cell, which picks the cell's kind and interns its strings in the
 * caller's pool.
 */
#include "core/src/testing/table_grid.h"

#include <algorithm>
#include <charconv>

namespace gridlark::testing {

Cell table_cell(StringPool& pool, std::string_view text) {
  if (text.empty()) return Cell();
  if (text == "~blank") return Cell(CellValue::blank(), std::nullopt);
  if (text == "TRUE" || text == "FALSE")
    return Cell(CellValue::of_bool(text == "TRUE"), std::nullopt);
  if (text.front() == '#') return Cell(CellValue::of_error(pool.intern(text)), std::nullopt);
  if (text.front() == '=') return Cell(std::nullopt, pool.intern(text.substr(1)));
  double number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The number must take up the whole text: "12" is a number, while "12a" stops early and becomes
  // text, as does "+5", since from_chars takes no leading plus.
  if (ec == std::errc() && end == text.data() + text.size())
    return Cell(CellValue::of_number(number), std::nullopt);
  return Cell(CellValue::of_text(pool.intern(text)), std::nullopt);
}

Grid table_grid(StringPool& pool, const TableRows& rows) {
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.size());
  Grid grid(static_cast<std::uint32_t>(rows.size()), static_cast<std::uint32_t>(width));
  std::uint32_t row_index = 0;
  for (const auto& row : rows) {
    std::uint32_t col = 0;
    for (const std::string_view text : row)
      grid.insert_cell(row_index, col++, table_cell(pool, text));
    ++row_index;
  }
  return grid;
}

}  // namespace gridlark::testing
