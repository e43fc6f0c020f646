// Where the rows (or the columns) of a sheet went under an alignment, as the
// re-addressing of formulas reads it (formula/formula_readdress.h).
#pragma once

#include <cstdint>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/formula/formula/formula_readdress.h"

namespace gridlark {

// Matched and moved indices go to their new index; deleted ones, and any
// old index below `old_count` the alignment does not place, are removed.
AxisMap axis_map_of(const AlignmentResult& alignment, std::uint32_t old_count);

// Indices compared in place over the first min(old_count, new_count): the
// old indices beyond the new count are removed, new ones beyond the old
// count were added at the end.
AxisMap in_place_axis(std::uint32_t old_count, std::uint32_t new_count);

}  // namespace gridlark
