// Step-level differences of two let queries: which steps were added or
// removed, which unchanged steps moved, and how paired steps changed
// (renamed, reading other steps, other parameters).
//
// Steps are aligned by an edit table over their kinds and parameter hashes;
// steps left over pair by a signature, then a name, that only one step on
// each side holds. Texts are interned in a fixed order, which the string ids
// of the report follow.
#pragma once

#include <vector>

#include "core/src/diff/query_op_records.h"
#include "core/src/formula/power_query/step_model.h"
#include "core/src/model/common/string_pool.h"

namespace gridlark {

// The alignment table has one cell per pair of steps; past this many the
// comparison gives no step differences and the caller summarises the trees.
inline constexpr std::uint64_t kMaxStepTableCells = 4'000'000;

// The differences, sorted by the position they refer to (the new position of
// an added, reordered or modified step, the old one of a removed step),
// emission order kept on ties. Interns into `pool`.
// Example: old {S, R}, new {S, F, R} with F new and R unchanged gives
// step_added F at 1 and step_reordered R from 1 to 2.
std::vector<StepDiff> diff_query_steps(const std::vector<MStep>& old_steps,
                                       const std::vector<MStep>& new_steps, StringPool& pool);

}  // namespace gridlark
