/*
 * Checks the square solver and its padded wrapper in two ways: small matrices with a fixed
 * expected assignment, which also pin how ties break, and random ones whose total cost is compared
 * with an exhaustive search. A counting stop check covers the early exit.
 */
#include "core/src/align/matching/lap.h"

#include <algorithm>
#include <numeric>
#include <random>

#include <gtest/gtest.h>

#include "core/src/align/matching/hungarian.h"

namespace gridlark {
namespace {

using Matrix = std::vector<std::vector<std::int64_t>>;

std::int64_t total(const Matrix& cost, const Assignment& a) {
  std::int64_t sum = 0;
  for (std::size_t row = 0; row < a.size(); ++row) sum += cost[row][a[row]];
  return sum;
}

// Starts from the identity because next_permutation ends at the last permutation in sorted order,
// so a sorted start visits all n! of them. With n at most 7 that is 5040 totals.
std::int64_t brute_force_minimum(const Matrix& cost) {
  Assignment perm(cost.size());
  std::iota(perm.begin(), perm.end(), 0);
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  do {
    best = std::min(best, total(cost, perm));
  } while (std::next_permutation(perm.begin(), perm.end()));
  return best;
}

// After sorting, entry k must be k, which catches repeats as well as columns out of range: {0, 0,
// 2} fails at k = 1.
bool is_permutation_of_columns(const Assignment& a) {
  Assignment sorted = a;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    if (sorted[k] != k) return false;
  }
  return true;
}

TEST(Lap, KnownMatrices) {
  struct Case {
    const char* name;
    Matrix cost;
    Assignment expected;
  };
  // In "three" the expected assignment costs 1 + 2 + 2 = 5, against 4 + 0 + 2 = 6 for the
  // identity.
  const Case cases[] = {
      {"empty", {}, {}},
      {"single", {{5}}, {0}},
      {"diagonal_cheaper", {{1, 2}, {2, 1}}, {0, 1}},
      {"three", {{4, 1, 3}, {2, 0, 5}, {3, 2, 2}}, {1, 0, 2}},
      {"equal_costs_give_identity", {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}, {0, 1, 2}},
      // Two optima (cost 2): the lowest column wins for the first row.
      {"tie_prefers_lowest_column", {{1, 1}, {1, 1}}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(solve_assignment(c.cost, c.cost.size()), c.expected);
  }
}

TEST(Lap, PaddedMatrices) {
  struct Case {
    const char* name;
    Matrix cost;
    std::int64_t pad;
    Assignment expected;
  };
  const Case cases[] = {
      {"no_rows", {}, 5, {}},
      {"only_empty_rows", {{}, {}}, 5, {0, 1}},
      {"one_row_two_cols", {{3, 9}}, 5, {0, 1}},
      {"one_row_of_three", {{2, 0, 1}}, 0, {1, 0, 2}},
      {"ragged", {{4}, {1, 9, 9}}, 3, {1, 0, 2}},  // over [[4,3,3],[1,9,9],[3,3,3]]
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(solve_assignment_padded(c.cost, c.pad), c.expected);
  }
}

// The solver's cost must equal the brute-force optimum on random square,
// rectangular (padded) and small-range (tie-heavy) inputs.
TEST(Lap, MatchesBruteForceUpToSeven) {
  // The fixed seed makes a failing trial repeatable.
  std::mt19937_64 rng(12345);
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t rows = 1 + rng() % 7;
    const std::size_t cols = 1 + rng() % 7;
    const std::int64_t range = (trial % 2 == 0) ? 1000 : 3;  // small ranges force ties
    Matrix given(rows, std::vector<std::int64_t>(cols));
    for (auto& row : given) {
      // Shifts the values below zero too: a range of 3 gives -1 to 1, a range of 1000 gives -333
      // to 666.
      for (auto& x : row) x = static_cast<std::int64_t>(rng() % range) - range / 3;
    }
    const std::int64_t pad = static_cast<std::int64_t>(rng() % range);
    const std::size_t n = std::max(rows, cols);
    Matrix square(n, std::vector<std::int64_t>(n, pad));
    for (std::size_t r = 0; r < rows; ++r) std::copy(given[r].begin(), given[r].end(), square[r].begin());

    const Assignment padded = solve_assignment_padded(given, pad);
    ASSERT_EQ(padded.size(), n);
    EXPECT_TRUE(is_permutation_of_columns(padded));
    // Totals are compared, not assignments, because tied inputs can have several optimal
    // permutations.
    EXPECT_EQ(total(square, padded), brute_force_minimum(square)) << "trial " << trial;
    EXPECT_EQ(solve_assignment(square, n), padded);
  }
}

// Lets `n` polls pass and stops at the next one, so 0 stops at the first poll.
struct StopAfter final : StopCheck {
  int left;
  explicit StopAfter(int n) : left(n) {}
  bool should_stop() override { return left-- <= 0; }
};

TEST(Lap, StopGivesEmptyAssignment) {
  const Matrix cost = {{4, 1, 3}, {2, 0, 5}, {3, 2, 2}};
  StopAfter now(0);
  EXPECT_TRUE(solve_assignment(cost, 3, &now).empty());
  // A 3 by 3 solve polls at most 1 + 2 + 3 = 6 times, so this limit is not reached.
  StopAfter never(1000);
  EXPECT_EQ(solve_assignment(cost, 3, &never), (Assignment{1, 0, 2}));
}

}  // namespace
}  // namespace gridlark
