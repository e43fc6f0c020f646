// The shared formulas of one worksheet. Excel writes a formula filled over a
// range once, in the range's first cell (<f t="shared" ref="C2:C201" si="0">
// A2*B2</f>), and gives the other cells only the group (<f t="shared"
// si="0"/>). Each such cell gets the first cell's text with its relative
// references moved by the cell's offset from the first cell, so a change to
// a filled-down formula below its first cell is seen, and a sheet written
// with shared formulas reads like the same sheet written one formula per
// cell. The references are found lexically, so formulas the parser refuses
// are filled too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/formula_refs.h"

namespace gridlark {

class SharedFormulas {
 public:
  // Filling is bounded: a few bytes of XML per cell can ask for a long
  // formula each, so past this many filled bytes in one sheet the other
  // cells keep no formula rather than exhaust memory.
  static constexpr std::uint64_t kDefaultFillBudget = std::uint64_t{512} << 20;
  explicit SharedFormulas(std::uint64_t fill_budget = kDefaultFillBudget) : budget_(fill_budget) {}

  // Records the first cell of group `si` at (row, col), whose formula text
  // is `text` (a pool text) and whose `ref` attribute is `ref` (raw; a
  // missing or unreadable range puts no bound on the group). A later first
  // cell of the same group replaces it.
  void add_group(std::string_view si, std::string_view text, std::uint32_t row, std::uint32_t col,
                 std::optional<std::string_view> ref);

  // The formula of another cell of group `si` at (row, col), interned into
  // `pool`; none when the group has no first cell yet or the cell lies
  // outside the group's range or above or left of its first cell, or when
  // the fill budget is spent.
  std::optional<StringId> formula_at(std::string_view si, std::uint32_t row, std::uint32_t col, StringPool& pool);

 private:
  struct Group {
    std::string_view text;
    std::vector<FormulaRef> refs;
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    std::uint32_t last_row = UINT32_MAX;
    std::uint32_t last_col = UINT32_MAX;
  };
  std::unordered_map<std::string, Group> groups_;
  std::uint64_t budget_;
};

}  // namespace gridlark
