#include "core/src/column_alignment/moved_columns.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/src/formula/readdressed_equality.h"

namespace gridlark {
namespace {

// Every column pair is compared over every row.
constexpr std::uint32_t kMaxCols = 64;
constexpr std::uint64_t kMaxComparedCells = std::uint64_t{1} << 24;

// The columns left in order when `len` columns move from `src` to `dst`,
// then the block's own pairs.
std::vector<IndexPair> pairs_with_move(std::uint32_t ncols, std::uint32_t src, std::uint32_t dst, std::uint32_t len) {
  std::vector<IndexPair> pairs;
  std::uint32_t new_col = 0;
  for (std::uint32_t old_col = 0; old_col < ncols; ++old_col) {
    if (old_col >= src && old_col < src + len) continue;
    while (new_col >= dst && new_col < dst + len) ++new_col;
    pairs.emplace_back(old_col, new_col++);
  }
  for (std::uint32_t k = 0; k < len; ++k) pairs.emplace_back(src + k, dst + k);
  return pairs;
}

std::optional<CellValue> value_of(const Cell* cell) { return cell != nullptr ? cell->value() : std::nullopt; }

bool values_differ(const std::optional<CellValue>& a, const std::optional<CellValue>& b) {
  if (a.has_value() != b.has_value()) return true;
  return a && !cell_values_equal(*a, *b);
}

// Rows whose values differ, for every (old column, new column). Each row's
// values are read once per side, not once per column pair.
std::vector<std::uint32_t> value_differences(const Grid& old_grid, const Grid& new_grid) {
  const std::uint32_t ncols = old_grid.ncols();
  std::vector<std::uint32_t> diffs(std::size_t{ncols} * ncols, 0);
  std::vector<std::optional<CellValue>> old_values(ncols), new_values(ncols);
  for (std::uint32_t row = 0; row < old_grid.nrows(); ++row) {
    for (std::uint32_t col = 0; col < ncols; ++col) {
      old_values[col] = value_of(old_grid.get_cell(row, col));
      new_values[col] = value_of(new_grid.get_cell(row, col));
    }
    for (std::uint32_t o = 0; o < ncols; ++o) {
      for (std::uint32_t n = 0; n < ncols; ++n) {
        diffs[std::size_t{o} * ncols + n] += values_differ(old_values[o], new_values[n]) ? 1 : 0;
      }
    }
  }
  return diffs;
}

bool block_intact(const Grid& old_grid, const Grid& new_grid, const std::vector<IndexPair>& pairs, std::uint32_t src,
                  std::uint32_t dst, std::uint32_t len, const StringPool& pool) {
  Readdressing how;
  how.cols = AxisMap::from_pairs(old_grid.ncols(), pairs);
  const CellEquality equality(pool, std::move(how));
  for (std::uint32_t k = 0; k < len; ++k) {
    for (std::uint32_t row = 0; row < old_grid.nrows(); ++row) {
      if (equality.differ(old_grid.get_cell(row, src + k), new_grid.get_cell(row, dst + k))) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<AlignmentResult> align_moved_column_block(const GridView& old_view, const GridView& new_view,
                                                        const DiffConfig& config, const StringPool& pool) {
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  const std::uint32_t ncols = old_grid.ncols();
  if (ncols != new_grid.ncols() || old_grid.nrows() != new_grid.nrows() || ncols < 2 || ncols > kMaxCols ||
      ncols > config.max_align_cols || old_grid.nrows() > config.max_align_rows ||
      std::uint64_t{ncols} * ncols * old_grid.nrows() > kMaxComparedCells) {
    return std::nullopt;
  }
  const std::vector<std::uint32_t> diffs = value_differences(old_grid, new_grid);
  auto diff = [&](std::uint32_t o, std::uint32_t n) { return std::uint64_t{diffs[std::size_t{o} * ncols + n]}; };
  std::uint64_t in_place = 0;
  for (std::uint32_t col = 0; col < ncols; ++col) in_place += diff(col, col);

  const auto& old_cols = old_view.col_meta;
  const auto& new_cols = new_view.col_meta;
  std::optional<AlignmentResult> best;
  std::uint64_t best_cost = in_place;
  std::uint32_t best_len = 0;
  bool best_left = false;
  for (std::uint32_t src = 0; src < ncols; ++src) {
    for (std::uint32_t dst = 0; dst < ncols; ++dst) {
      if (src == dst) continue;
      // A block as long as its columns' contents match one to one.
      std::uint32_t len = 1;
      while (old_cols[src].signature == new_cols[dst].signature && src + len < ncols && dst + len < ncols &&
             old_cols[src + len].signature == new_cols[dst + len].signature) {
        ++len;
      }
      const std::vector<IndexPair> pairs = pairs_with_move(ncols, src, dst, len);
      const std::size_t kept = ncols - len;
      std::uint64_t cost = 0;
      for (std::size_t k = 0; k < kept; ++k) cost += diff(pairs[k].first, pairs[k].second);
      // Removed and added, or moved: the cheaper of the two is known once
      // the block is read.
      // Of equally short reports, the one that moves fewer columns, then one
      // that moves them left (as the exact column-move detection reads it).
      auto better = [&](std::uint64_t c) {
        if (c != best_cost) return c < best_cost;
        return best && (len < best_len || (len == best_len && src > dst && !best_left));
      };
      if (!better(cost + 1)) continue;
      const bool intact = block_intact(old_grid, new_grid, pairs, src, dst, len, pool);
      cost += intact ? 1 : 2 * std::uint64_t{len};
      if (!better(cost)) continue;
      AlignmentResult result;
      result.matched.assign(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(kept));
      std::sort(result.matched.begin(), result.matched.end());
      if (intact) {
        result.moves.push_back(BlockMove{src, dst, len});
      } else {
        for (std::uint32_t k = 0; k < len; ++k) {
          result.deleted.push_back(src + k);
          result.inserted.push_back(dst + k);
        }
      }
      best = std::move(result);
      best_cost = cost;
      best_len = len;
      best_left = src > dst;
    }
  }
  return best;
}

}  // namespace gridlark
