/*
 * Splits a cell text into formula and value, and turns tables of such texts into TestCell lists
 * with A1 references, skipping empty texts.
 */
#include "core/src/testing/cell_texts.h"

#include <cstdlib>

#include "core/src/model/workbook/cell.h"

namespace gridlark::testing {

CellText split_cell_text(std::string_view text) {
  if (!text.starts_with('=')) return {text, std::nullopt};
  // The first bar ends the formula, so a value may contain bars but a formula may not: "=f|v"
  // gives formula "f" and value "v".
  const std::size_t bar = text.find('|');
  if (bar == std::string_view::npos) return {{}, text.substr(1)};
  return {text.substr(bar + 1), text.substr(1, bar - 1)};
}

std::vector<TestCell> cells_of(const TextRows& rows) {
  std::vector<TestCell> cells;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t col = 0; col < rows[row].size(); ++col) {
      const std::string& text = rows[row][col];
      if (text.empty()) continue;
      const std::string ref = format_a1_address(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col));
      const CellText cell = split_cell_text(text);
      const std::string value(cell.value);
      if (cell.formula) {
        const std::string formula_text(*cell.formula);
        cells.push_back(value.starts_with('#') ? TestCell{ref, TestCell::Type::Error, value, formula_text}
                                               : formula(ref, formula_text, value));
        continue;
      }
      char* end = nullptr;
      const double number = std::strtod(value.c_str(), &end);
      // A number must use up the whole text: "12" becomes a number, while "12a" stops at the "a"
      // and becomes a shared string.
      cells.push_back(*end == '\0' ? num(ref, number) : shared(ref, value));
    }
  }
  return cells;
}

}  // namespace gridlark::testing
