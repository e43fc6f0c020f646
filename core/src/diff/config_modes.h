// Modes of the configuration that no preset sets, asked by what they mean
// rather than by the field values that select them.
#pragma once

#include "core/src/diff/diff_config.h"

namespace gridlark {

// "Moves off" (`max_move_iterations` 0): no move stage, no rows read as
// reordered, and the row alignment refined instead.
inline bool moves_off(const DiffConfig& config) { return config.max_move_iterations == 0; }

// The three effects of `disable_dense_row_replace`, one each:
// a row pair that differs almost everywhere may be reported as replaced;
inline bool replaced_row_rule_on(const DiffConfig& config) { return !config.disable_dense_row_replace; }
// rows whose signatures are equal are skipped unread;
inline bool skips_equal_rows(const DiffConfig& config) { return !config.disable_dense_row_replace; }
// every compared position is handed on, whether it differs or not.
inline bool reports_every_position(const DiffConfig& config) { return config.disable_dense_row_replace; }

}  // namespace gridlark
