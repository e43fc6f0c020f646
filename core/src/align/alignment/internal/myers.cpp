#include "core/src/align/alignment/internal/myers.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace gridlark::detail {
namespace {

// The furthest x reached on diagonals -(d+1) .. d+1 before step d.
struct Snapshot {
  std::int64_t d;
  std::vector<std::int32_t> v;  // v[k + d + 1]
  std::int32_t at(std::int64_t k) const { return v[static_cast<std::size_t>(k + d + 1)]; }
};

}  // namespace

std::optional<AlignmentResult> myers_align(std::span<const RowMeta> old_records,
                                           std::span<const RowMeta> new_records, StopCheck* stop) {
  const std::int64_t a = static_cast<std::int64_t>(old_records.size());
  const std::int64_t b = static_cast<std::int64_t>(new_records.size());
  const std::int64_t max_d = a + b;
  const std::int64_t offset = max_d + 1;
  std::vector<std::int32_t> v(static_cast<std::size_t>(2 * max_d + 3), 0);
  auto at = [&](std::int64_t k) -> std::int32_t& { return v[static_cast<std::size_t>(k + offset)]; };
  std::vector<Snapshot> trace;
  bool done = false;
  for (std::int64_t d = 0; d <= max_d && !done; ++d) {
    if (stop_requested(stop)) return std::nullopt;
    Snapshot snap{d, std::vector<std::int32_t>(static_cast<std::size_t>(2 * d + 3))};
    for (std::int64_t k = -d - 1; k <= d + 1; ++k) {
      snap.v[static_cast<std::size_t>(k + d + 1)] = (k + offset >= 0 && k + offset < static_cast<std::int64_t>(v.size())) ? at(k) : 0;
    }
    trace.push_back(std::move(snap));
    for (std::int64_t k = -d; k <= d; k += 2) {
      std::int64_t x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
      std::int64_t y = x - k;
      while (x < a && y < b && old_records[static_cast<std::size_t>(x)].signature ==
                                   new_records[static_cast<std::size_t>(y)].signature) {
        ++x;
        ++y;
      }
      at(k) = static_cast<std::int32_t>(x);
      if (x >= a && y >= b) {
        done = true;
        break;
      }
    }
  }

  // Backtrack from (A, B); the script comes out in reverse.
  enum class Step : std::uint8_t { Pair, Insert, Delete };
  struct Edit {
    Step step;
    std::int64_t x, y;
  };
  std::vector<Edit> script;
  std::int64_t x = a, y = b;
  for (auto it = trace.rbegin(); it != trace.rend(); ++it) {
    const Snapshot& snap = *it;
    const std::int64_t d = snap.d;
    const std::int64_t k = x - y;
    const std::int64_t prev_k = (k == -d || (k != d && snap.at(k - 1) < snap.at(k + 1))) ? k + 1 : k - 1;
    const std::int64_t prev_x = snap.at(prev_k);
    const std::int64_t prev_y = prev_x - prev_k;
    while (x > prev_x && y > prev_y) {
      script.push_back({Step::Pair, x - 1, y - 1});
      --x;
      --y;
    }
    if (d > 0) {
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
