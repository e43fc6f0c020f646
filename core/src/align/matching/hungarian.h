// Assignment over a rectangular (or ragged) cost matrix: pads it to a square
// one with a given cost and solves that. The caller decides what a row or
// column of padding means (typically "left unmatched").
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/src/align/matching/lap.h"

namespace gridlark {

// n = max(number of rows, longest row); missing entries cost `pad`. Returns
// an assignment of length n (rows and columns at or beyond the given ones are
// padding), empty when n = 0 or when `stop` asks to stop first.
// Example: solve_assignment_padded({{3, 9}}, 5) == {0, 1} (over [[3,9],[5,5]]).
Assignment solve_assignment_padded(std::span<const std::vector<std::int64_t>> cost, std::int64_t pad,
                                   StopCheck* stop = nullptr);

}  // namespace gridlark
