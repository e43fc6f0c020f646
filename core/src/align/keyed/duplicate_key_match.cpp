#include "core/src/align/keyed/duplicate_key_match.h"

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "core/src/align/keyed/key_value.h"
#include "core/src/align/matching/hungarian.h"
#include "core/src/model/workbook/cells_equal.h"

namespace gridlark {
namespace {

// The exact assignment is cubic; above this many rows per side the greedy
// pairing takes over.
constexpr std::size_t kExactMaxRows = 16;
// Row comparisons between two polls of the stop check.
constexpr std::uint64_t kStopPollInterval = 256;

// The cells of some rows at the compared columns, row-major, fetched once so
// that the pairing loops do no grid lookups.
class RowCells {
 public:
  RowCells(const Grid& grid, std::span<const std::uint32_t> rows,
           std::span<const std::uint32_t> cols)
      : width_(cols.size()) {
    cells_.reserve(rows.size() * width_);
    for (const std::uint32_t row : rows) {
      for (const std::uint32_t col : cols) cells_.push_back(grid.placed_cell(row, col));
    }
  }
  std::span<const PlacedCell> row(std::size_t index) const {
    return std::span<const PlacedCell>(cells_).subspan(index * width_, width_);
  }

 private:
  std::size_t width_;
  std::vector<PlacedCell> cells_;
};

// Number of differing columns, counted up to `cap` (a pair at `cap` or more
// is not acceptable, so counting further is wasted).
std::uint32_t row_cost(std::span<const PlacedCell> old_cells, std::span<const PlacedCell> new_cells,
                       std::uint32_t cap) {
  std::uint32_t cost = 0;
  for (std::size_t col = 0; col < old_cells.size() && cost < cap; ++col) {
    if (!cells_equal(old_cells[col], new_cells[col])) ++cost;
  }
  return cost;
}

// A hash that agrees whenever cells_equal holds at every position: absent
// and empty cells hash alike, numbers by their 15-digit canonical bits.
std::uint64_t row_content_hash(std::span<const PlacedCell> cells, std::vector<std::uint64_t>& words) {
  words.clear();
  for (const auto& [cell, form] : cells) {
    if (cell == nullptr || cell->is_empty()) {
      words.insert(words.end(), {0, 0, 0});
      continue;
    }
    const std::optional<CellValue> value = cell->value();
    const std::optional<StringId> formula = cell->formula();
    std::uint64_t tag =
        (value ? 1 + static_cast<std::uint64_t>(value->kind) : 0) | (formula ? 0x100 : 0);
    std::uint64_t payload = 0;
    if (value) {
      switch (value->kind) {
        case ValueKind::Blank:
          break;
        case ValueKind::Number:
          payload = std::bit_cast<std::uint64_t>(round_to_15_significant(value->number));
          break;
        case ValueKind::Text:
        case ValueKind::Error:
          payload = value->id;
          break;
        case ValueKind::Bool:
          payload = value->boolean ? 1 : 0;
          break;
      }
    }
    words.insert(words.end(), {tag, payload, formula ? form : 0});
  }
  return XXH3_64bits_withSeed(words.data(), words.size() * sizeof(std::uint64_t),
                              keyed_hash_seed());
}

// The free new rows of one cost level, ascending; a taken row is skipped in
// amortised constant time (path-compressed links to the next free position),
// so old rows that each take an early new row do not rescan the taken ones.
class FreeRows {
 public:
  explicit FreeRows(const std::vector<bool>& taken) {
    for (std::size_t j = 0; j < taken.size(); ++j) {
      if (!taken[j]) rows_.push_back(static_cast<std::uint32_t>(j));
    }
    next_.resize(rows_.size() + 1);
    std::iota(next_.begin(), next_.end(), std::size_t{0});
  }
  std::size_t size() const { return rows_.size(); }
  std::uint32_t operator[](std::size_t pos) const { return rows_[pos]; }
  // The first free position at or after `pos`; size() when there is none.
  std::size_t next(std::size_t pos) {
    std::size_t root = pos;
    while (next_[root] != root) root = next_[root];
    while (next_[pos] != root) pos = std::exchange(next_[pos], root);
    return root;
  }
  void remove(std::size_t pos) { next_[pos] = pos + 1; }

 private:
  std::vector<std::uint32_t> rows_;
  std::vector<std::size_t> next_;
};

class ClusterPairing {
 public:
  ClusterPairing(const Grid& old_grid, const Grid& new_grid,
                 std::span<const std::uint32_t> left_rows,
                 std::span<const std::uint32_t> right_rows, std::span<const std::uint32_t> cols,
                 StopCheck* stop)
      : left_rows_(left_rows),
        right_rows_(right_rows),
        left_(old_grid, left_rows, cols),
        right_(new_grid, right_rows, cols),
        // At most half of the columns may differ: floor(n / 2) + 1 differences reject.
        threshold_(static_cast<std::uint32_t>(cols.size() / 2 + 1)),
        left_taken_(left_rows.size(), false),
        right_taken_(right_rows.size(), false),
        stop_(stop) {}

  ClusterMatch run() {
    if (left_rows_.empty() || right_rows_.empty()) {
      // Nothing to pair: every row is one-sided.
    } else if (std::max(left_rows_.size(), right_rows_.size()) <= kExactMaxRows) {
      pair_by_assignment();
    } else {
      pair_equal_rows();
      pair_greedily();
    }
    for (std::size_t i = 0; i < left_rows_.size(); ++i) {
      if (!left_taken_[i]) out_.left_only.push_back(left_rows_[i]);
    }
    for (std::size_t j = 0; j < right_rows_.size(); ++j) {
      if (!right_taken_[j]) out_.right_only.push_back(right_rows_[j]);
    }
    return std::move(out_);
  }

 private:
  void take(std::size_t i, std::size_t j) {
    left_taken_[i] = true;
    right_taken_[j] = true;
    out_.pairs.emplace_back(left_rows_[i], right_rows_[j]);
  }

  // The padding cost is the threshold, so an assignment to padding is never
  // cheaper than an unacceptable real pair; only real pairs under the
  // threshold are kept.
  void pair_by_assignment() {
    std::vector<std::vector<std::int64_t>> cost(left_rows_.size(),
                                                std::vector<std::int64_t>(right_rows_.size()));
    for (std::size_t i = 0; i < left_rows_.size(); ++i) {
      for (std::size_t j = 0; j < right_rows_.size(); ++j) {
        cost[i][j] = row_cost(left_.row(i), right_.row(j), static_cast<std::uint32_t>(-1));
      }
    }
    const Assignment assignment = solve_assignment_padded(cost, threshold_, stop_);
    if (assignment.empty()) return;
    for (std::size_t i = 0; i < left_rows_.size(); ++i) {
      const std::size_t j = assignment[i];
      if (j < right_rows_.size() && cost[i][j] < threshold_ && !right_taken_[j]) take(i, j);
    }
  }

  // The cost-0 pairs come first in the greedy order; equal rows are found by
  // a content hash (checked cell by cell) in linear time, taking for each old
  // row in order the first free equal new row, as the greedy would.
  void pair_equal_rows() {
    struct Bucket {
      std::vector<std::uint32_t> rights;  // ascending
      std::size_t first_free = 0;
    };
    std::vector<std::uint64_t> words;
    std::unordered_map<std::uint64_t, Bucket> buckets;
    for (std::size_t j = 0; j < right_rows_.size(); ++j) {
      buckets[row_content_hash(right_.row(j), words)].rights.push_back(
          static_cast<std::uint32_t>(j));
    }
    for (std::size_t i = 0; i < left_rows_.size(); ++i) {
      const auto it = buckets.find(row_content_hash(left_.row(i), words));
      if (it == buckets.end()) continue;
      Bucket& bucket = it->second;
      while (bucket.first_free < bucket.rights.size() &&
             right_taken_[bucket.rights[bucket.first_free]]) {
        ++bucket.first_free;
      }
      for (std::size_t k = bucket.first_free; k < bucket.rights.size(); ++k) {
        const std::uint32_t j = bucket.rights[k];
        if (!right_taken_[j] && row_cost(left_.row(i), right_.row(j), 1) == 0) {
          take(i, j);
          break;
        }
      }
    }
  }

  // The greedy over the rows left after pair_equal_rows, one cost level at a
  // time, without holding the list of all acceptable pairs (a cluster of
  // 50000 rows would need billions). Each free old row keeps a lower bound of
  // its cost to any free new row; free sets only shrink, so a bound stays
  // valid. At level c the old rows whose bound is c are taken in order, each
  // with its first free new row at cost c, which is exactly the greedy's
  // sequence of (c, i, j). A row without one raises its bound to the least
  // cost it saw.
  void pair_greedily() {
    std::vector<std::uint32_t> free_left;
    for (std::size_t i = 0; i < left_rows_.size(); ++i) {
      if (!left_taken_[i]) free_left.push_back(static_cast<std::uint32_t>(i));
    }
    std::vector<std::uint32_t> bound(left_rows_.size(), 1);
    while (!stopped_) {
      std::erase_if(free_left,
                    [&](std::uint32_t i) { return left_taken_[i] || bound[i] >= threshold_; });
      FreeRows free_right(right_taken_);
      if (free_left.empty() || free_right.size() == 0) return;
      std::uint32_t level = threshold_;
      for (const std::uint32_t i : free_left) level = std::min(level, bound[i]);
      for (const std::uint32_t i : free_left) {
        if (bound[i] != level) continue;
        std::uint32_t least = threshold_;
        bool paired = false;
        for (std::size_t pos = free_right.next(0); pos < free_right.size();
             pos = free_right.next(pos + 1)) {
          if (poll_stop()) return;
          const std::uint32_t j = free_right[pos];
          const std::uint32_t cost = row_cost(left_.row(i), right_.row(j), threshold_);
          if (cost <= level) {
            take(i, j);
            free_right.remove(pos);
            paired = true;
            break;
          }
          least = std::min(least, cost);
        }
        if (!paired) bound[i] = least;
      }
    }
  }

  bool poll_stop() {
    if (comparisons_++ % kStopPollInterval == 0 && stop_requested(stop_)) stopped_ = true;
    return stopped_;
  }

  std::span<const std::uint32_t> left_rows_;
  std::span<const std::uint32_t> right_rows_;
  RowCells left_;
  RowCells right_;
  std::uint32_t threshold_;
  std::vector<bool> left_taken_;
  std::vector<bool> right_taken_;
  StopCheck* stop_;
  std::uint64_t comparisons_ = 0;
  bool stopped_ = false;
  ClusterMatch out_;
};

}  // namespace

ClusterMatch match_duplicate_key_clusters(const Grid& old_grid, const Grid& new_grid,
                                          std::span<const std::uint32_t> left_rows,
                                          std::span<const std::uint32_t> right_rows,
                                          std::span<const std::uint32_t> cols, StopCheck* stop) {
  return ClusterPairing(old_grid, new_grid, left_rows, right_rows, cols, stop).run();
}

}  // namespace gridlark
