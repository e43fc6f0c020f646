// How many cells a workbook diff will look at, from the counts the grids
// already hold: decides whether a JSON run switches to JSON lines.
#pragma once

#include <cstdint>
#include <span>

#include "core/src/model/workbook/workbook.h"

namespace gridlark {

// Sums, per (lower-cased name, kind), the larger stored-cell count of the
// sheets of both sides with that key. Borrows the thread's pool.
std::uint64_t estimate_cell_count(std::span<const Sheet> old_sheets,
                                  std::span<const Sheet> new_sheets);

}  // namespace gridlark
