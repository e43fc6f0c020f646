/*
 * Estimates the size of a workbook diff: the sheets of both sides go into one map keyed by
 * lower-cased name and kind, each key keeps its largest count, and those are summed.
 */
#include "cli/src/commands/diff/cell_estimate.h"

#include <map>
#include <string>
#include <utility>

#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/name_order.h"

namespace gridlark {

std::uint64_t estimate_cell_count(std::span<const Sheet> old_sheets,
                                  std::span<const Sheet> new_sheets) {
  PoolBorrow borrow;
  std::map<std::pair<std::string, SheetKind>, std::uint64_t> largest;
  auto add = [&](std::span<const Sheet> sheets) {
    for (const Sheet& sheet : sheets) {
      // A new key starts at 0, so a sheet found on one side only counts in full.
      std::uint64_t& count =
          largest[{unicode_lower(borrow.pool().resolve(sheet.name)), sheet.kind}];
      if (sheet.grid.cell_count() > count) count = sheet.grid.cell_count();
    }
  };
  add(old_sheets);
  add(new_sheets);
  std::uint64_t total = 0;
  for (const auto& [key, count] : largest) total += count;
  return total;
}

}  // namespace gridlark
