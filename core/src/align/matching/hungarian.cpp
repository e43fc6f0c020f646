/*
 * Builds an n by n matrix full of `pad`, copies each given row over the start of its own row, and
 * leaves the solving and the stop polling to solve_assignment.
 */
#include "core/src/align/matching/hungarian.h"

#include <algorithm>

namespace gridlark {

Assignment solve_assignment_padded(std::span<const std::vector<std::int64_t>> cost, std::int64_t pad,
                                   StopCheck* stop) {
  std::size_t n = cost.size();
  for (const auto& row : cost) n = std::max(n, row.size());
  if (n == 0) return {};
  std::vector<std::vector<std::int64_t>> square(n, std::vector<std::int64_t>(n, pad));
  for (std::size_t row = 0; row < cost.size(); ++row) {
    std::copy(cost[row].begin(), cost[row].end(), square[row].begin());
  }
  return solve_assignment(square, n, stop);
}

}  // namespace gridlark
