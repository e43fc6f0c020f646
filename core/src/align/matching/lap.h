// Minimum-cost assignment of the rows of a square integer cost matrix to its
// columns: the Hungarian method with row and column potentials and shortest
// augmenting paths, O(n^3). Among assignments of equal cost it returns the one
// the method builds with strict comparisons, so equal values favour the lowest
// column index and a matrix of equal costs gives the identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/src/model/common/stop_check.h"

namespace gridlark {

// Entry r of an assignment is the column given to row r.
using Assignment = std::vector<std::size_t>;

// Precondition: `cost` has exactly n rows of exactly n entries, and sums of
// a few entries do not overflow 64 bits. n = 0 gives an empty assignment.
// When `stop` asks to stop before the solve finishes the result is empty
// (callers treat that as "no assignment"); it is polled once per augmenting
// step, each O(n).
// Example: solve_assignment({{4, 1, 3}, {2, 0, 5}, {3, 2, 2}}, 3) == {1, 0, 2}.
Assignment solve_assignment(std::span<const std::vector<std::int64_t>> cost, std::size_t n,
                            StopCheck* stop = nullptr);

}  // namespace gridlark
