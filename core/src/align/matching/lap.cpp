/*
 * Adds the rows one at a time. Each new row searches for the cheapest path through columns already
 * taken to a free one, adjusting the potentials as it goes, and the assignments then shift along
 * that path. The finished column-to-row table is inverted into the result.
 */
#include "core/src/align/matching/lap.h"

#include "core/src/model/common/check.h"

namespace gridlark {
namespace {

// Starting value of the running minima; far above any cost sum we build.
constexpr std::int64_t kInf = 0x1fffffffffffffff;

}  // namespace

Assignment solve_assignment(std::span<const std::vector<std::int64_t>> cost, std::size_t n,
                            StopCheck* stop) {
  if (n == 0) return {};
  GL_CHECK(cost.size() == n, "assignment matrix is not square");
  // One-based working arrays: column 0 and row 0 are the virtual start.
  std::vector<std::int64_t> u(n + 1, 0), v(n + 1, 0);
  // `p[col]` is the row holding a column, 0 while it is free; `way[col]` is the column visited
  // before it on the path.
  std::vector<std::size_t> p(n + 1, 0), way(n + 1, 0);
  std::vector<std::int64_t> minv;
  std::vector<char> used;
  for (std::size_t row = 1; row <= n; ++row) {
    GL_CHECK(cost[row - 1].size() == n, "assignment matrix row has the wrong length");
    p[0] = row;
    std::size_t j0 = 0;
    minv.assign(n + 1, kInf);
    used.assign(n + 1, 0);
    do {
      if (stop_requested(stop)) return {};
      used[j0] = 1;
      const std::size_t i0 = p[j0];
      const std::vector<std::int64_t>& cost_row = cost[i0 - 1];
      std::int64_t delta = kInf;
      std::size_t j1 = 0;
      for (std::size_t col = 1; col <= n; ++col) {
        if (used[col]) continue;
        const std::int64_t cur = cost_row[col - 1] - u[i0] - v[col];
        if (cur < minv[col]) {
          minv[col] = cur;
          way[col] = j0;
        }
        if (minv[col] < delta) {
          delta = minv[col];
          j1 = col;
        }
      }
      // Keeps the reduced costs of assigned pairs at zero and the others non-negative; without
      // this the next step could pick a path that is not cheapest.
      for (std::size_t col = 0; col <= n; ++col) {
        if (used[col]) {
          u[p[col]] += delta;
          v[col] -= delta;
        } else {
          minv[col] -= delta;
        }
      }
      j0 = j1;
    } while (p[j0] != 0);
    // Walks back to column 0, giving each column its predecessor's row. Column 0 holds the new
    // row, so that row enters last.
    do {
      const std::size_t j1 = way[j0];
      p[j0] = p[j1];
      j0 = j1;
    } while (j0 != 0);
  }
  Assignment assignment(n, 0);
  for (std::size_t col = 1; col <= n; ++col) {
    if (p[col] != 0) assignment[p[col] - 1] = col - 1;
  }
  return assignment;
}

}  // namespace gridlark
