/*
 * Finds a shortest edit script between two signature sequences and returns it as an alignment. The
 * forward search allows one more edit per step and saves the furthest positions before each, until
 * both sequences are used up. The backtrack reads those snapshots from last to first, so the
 * script is built backwards and then reversed. A search cut short returns no partial result.
 */
#include "core/src/align/alignment/internal/myers.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace gridlark::detail {

std::optional<AlignmentResult> myers_align(std::span<const RowMeta> old_records,
                                           std::span<const RowMeta> new_records, StopCheck* stop,
                                           WorkBudget* budget, std::uint32_t max_edits) {
  const std::int64_t a = static_cast<std::int64_t>(old_records.size());
  const std::int64_t b = static_cast<std::int64_t>(new_records.size());
  // Deleting every old record and inserting every new one takes a + b edits, so a larger limit
  // changes nothing.
  const std::int64_t max_d = std::min<std::int64_t>(a + b, max_edits);
  const std::int64_t offset = max_d + 1;
  // Step max_d reads one diagonal beyond each end, hence indices 0 to 2 * max_d + 2.
  std::vector<std::int32_t> v(static_cast<std::size_t>(2 * max_d + 3), 0);
  auto at = [&](std::int64_t k) -> std::int32_t& { return v[static_cast<std::size_t>(k + offset)]; };
  // The furthest x reached on diagonals -(d+1) .. d+1 before each step d,
  // the steps one after the other: step d's v[k + d + 1] starts at d (d + 2).
  // Those diagonals lie inside `v` for every d up to max_d, so each step's
  // values are one copied range.
  std::vector<std::int32_t> trace;
  std::int64_t steps = 0;
  bool done = false;
  for (std::int64_t d = 0; d <= max_d && !done; ++d) {
    if (stop_requested(stop)) return std::nullopt;
    const auto first = v.begin() + (offset - d - 1);
    trace.insert(trace.end(), first, first + (2 * d + 3));
    ++steps;
    // A step's work: its diagonals, and the records its snakes pass.
    std::uint64_t work = static_cast<std::uint64_t>(d) + 1;
    // Diagonals reached after d edits share d's parity, so writing at(k) leaves the neighbours
    // this step still reads untouched.
    for (std::int64_t k = -d; k <= d; k += 2) {
      // Coming from k + 1 inserts a new record and keeps x; coming from k - 1 deletes an old one.
      // A tie deletes. For AB to BA, step 2 on diagonal 0 compares 1 with 2 and inserts.
      std::int64_t x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
      std::int64_t y = x - k;
      const std::int64_t snake_from = x;
      while (x < a && y < b && old_records[static_cast<std::size_t>(x)].signature ==
                                   new_records[static_cast<std::size_t>(y)].signature) {
        ++x;
        ++y;
      }
      work += static_cast<std::uint64_t>(x - snake_from);
      at(k) = static_cast<std::int32_t>(x);
      if (x >= a && y >= b) {
        done = true;
        break;
      }
    }
    // Charged after the step, so even a step that reached the end is refused when its work does
    // not fit.
    if (budget != nullptr && !budget->take(work)) return std::nullopt;
  }
  if (!done) return std::nullopt;

  // Backtrack from (A, B); the script comes out in reverse.
  enum class Step : std::uint8_t { Pair, Insert, Delete };
  struct Edit {
    Step step;
    std::int64_t x, y;
  };
  std::vector<Edit> script;
  std::int64_t x = a, y = b;
  for (std::int64_t d = steps - 1; d >= 0; --d) {
    const std::int32_t* snap = trace.data() + d * (d + 2);
    auto snap_at = [&](std::int64_t k) { return snap[k + d + 1]; };
    const std::int64_t k = x - y;
    // This must stay the same rule as in the forward search, or the walk leaves the path that was
    // found.
    const std::int64_t prev_k = (k == -d || (k != d && snap_at(k - 1) < snap_at(k + 1))) ? k + 1 : k - 1;
    const std::int64_t prev_x = snap_at(prev_k);
    const std::int64_t prev_y = prev_x - prev_k;
    while (x > prev_x && y > prev_y) {
      script.push_back({Step::Pair, x - 1, y - 1});
      --x;
      --y;
    }
    // Step 0 has no edit before it: its predecessor is the artificial point (0, -1).
    if (d > 0) {
      // With the snake undone, an unchanged x means that only y advanced.
      if (x == prev_x) {
        script.push_back({Step::Insert, prev_x, prev_y});
      } else {
        script.push_back({Step::Delete, prev_x, prev_y});
      }
    }
    x = prev_x;
    y = prev_y;
  }
  AlignmentResult result;
  for (auto it = script.rbegin(); it != script.rend(); ++it) {
    switch (it->step) {
      case Step::Pair:
        result.matched.emplace_back(old_records[static_cast<std::size_t>(it->x)].index,
                                    new_records[static_cast<std::size_t>(it->y)].index);
        break;
      case Step::Insert: result.inserted.push_back(new_records[static_cast<std::size_t>(it->y)].index); break;
      case Step::Delete: result.deleted.push_back(old_records[static_cast<std::size_t>(it->x)].index); break;
    }
  }
  return result;
}

}  // namespace gridlark::detail
