// What kind of change turned one cell's formula into another: added,
// removed, only respelled (same canonical form), filled (the old formula
// moved by the row pair's offset), or a real change of computation.
#pragma once

#include <cstdint>

#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_op.h"
#include "core/src/formula/formula/formula_cache.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/cell.h"

namespace gridlark {

// Either cell may be null (no cell on that side). `row_shift`/`col_shift`
// say how far the new cell sits from the old one. Values never enter: a
// cell whose value changed under the same formula id is `Unchanged`.
// Parses through `cache` on the calling thread; never yields `Unknown`.
// Example: =A1 at row 2 against =A2 at row 3, shift (1, 0), semantic diff
// on: `Filled`; with semantic diff off: `TextChange`.
FormulaDiffResult classify_formula_diff(const StringPool& pool, FormulaCache& cache, const Cell* old_cell,
                                        const Cell* new_cell, std::int32_t row_shift, std::int32_t col_shift,
                                        const DiffConfig& config);

}  // namespace gridlark
