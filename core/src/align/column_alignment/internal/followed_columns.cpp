#include "core/src/align/column_alignment/internal/followed_columns.h"

#include <algorithm>
#include <utility>

#include "core/src/align/alignment/axis_maps.h"
#include "core/src/align/alignment/move_lookup.h"

namespace gridlark {
namespace {

// Each trial pairing re-addresses through a map of every old column, and a
// stretch tries each of its deleted columns for each inserted one: past
// this many column reads in all (well under a second), stretches stay
// deleted and inserted, so that a wide sheet that lost and gained
// thousands of columns is not held up by a pairing meant for a few.
constexpr std::uint64_t kMaxFollowColumnReads = std::uint64_t{1} << 24;

// How many sampled rows hold, in `new_col`, what `old_col` held (the cell
// equal, or its formula re-addressed), when more than half of the rows with
// a cell on either side do; else 0.
std::size_t cells_follow(const Grid& old_grid, const Grid& new_grid, const CellEquality& equality,
                         std::span<const IndexPair> sample, std::uint32_t old_col, std::uint32_t new_col) {
  std::size_t agree = 0, filled = 0;
  for (const auto& [old_row, new_row] : sample) {
    const Cell* o = old_grid.get_cell(old_row, old_col);
    const Cell* n = new_grid.get_cell(new_row, new_col);
    if ((o == nullptr || o->is_empty()) && (n == nullptr || n->is_empty())) continue;
    ++filled;
    const bool formulas = o != nullptr && n != nullptr && o->formula() && n->formula();
    agree += equality.equal(o, n) || (formulas && equality.formulas_equal(*o->formula(), *n->formula())) ? 1 : 0;
  }
  return agree * 2 > filled ? agree : 0;
}

template <class Values>
bool holds(const Values& values, std::uint32_t value) {
  return std::binary_search(values.begin(), values.end(), value);
}

}  // namespace

CellEquality equality_through(const Grid& old_grid, const AxisMap& rows, std::span<const IndexPair> cols,
                              const StringPool& pool) {
  Readdressing how;
  how.rows = rows;
  how.cols = AxisMap::from_pairs(old_grid.ncols(), cols);
  return CellEquality(pool, std::move(how));
}

std::optional<std::uint32_t> followed_column(const Grid& old_grid, const Grid& new_grid, const AxisMap& rows,
                                             std::span<const IndexPair> cols, std::span<const IndexPair> sample,
                                             std::span<const std::uint32_t> old_candidates, std::uint32_t new_col,
                                             const StringPool& pool) {
  std::size_t best = 0;
  std::optional<std::uint32_t> best_col;
  for (const std::uint32_t old_col : old_candidates) {
    std::vector<IndexPair> trial(cols.begin(), cols.end());
    trial.emplace_back(old_col, new_col);
    std::sort(trial.begin(), trial.end());
    const std::size_t agree =
        cells_follow(old_grid, new_grid, equality_through(old_grid, rows, trial, pool), sample, old_col, new_col);
    if (agree > best) best = agree, best_col = old_col;
  }
  return best_col;
}

std::vector<IndexPair> pair_followed_columns_in_place(AlignmentResult& cols, const Grid& old_grid,
                                                      const Grid& new_grid, const StringPool& pool) {
  if (cols.deleted.empty() || cols.inserted.empty()) return {};
  const std::uint32_t nrows = std::min(old_grid.nrows(), new_grid.nrows());
  const std::uint32_t step = std::max<std::uint32_t>(1, nrows / kFollowSampleRows);
  std::vector<IndexPair> sample;
  for (std::uint32_t row = 0; row < nrows; row += step) sample.emplace_back(row, row);
  const AxisMap rows = in_place_axis(old_grid.nrows(), new_grid.nrows());
  // Formulas re-address through the moves too; the stretches lie between
  // the pairs kept in order.
  std::vector<IndexPair> pairs = cols.matched;
  std::vector<IndexPair> bounds;
  const MoveLookup moved(cols.moves);
  for (const IndexPair& p : cols.matched) {
    if (!moved.carries(p)) bounds.push_back(p);
  }
  for (const BlockMove& move : cols.moves) {
    for (std::uint32_t k = 0; k < move.len; ++k) {
      const IndexPair p{move.src_start + k, move.dst_start + k};
      if (!std::binary_search(cols.matched.begin(), cols.matched.end(), p)) pairs.push_back(p);
    }
  }
  std::sort(pairs.begin(), pairs.end());
  bounds.emplace_back(old_grid.ncols(), new_grid.ncols());
  std::vector<IndexPair> made;
  std::uint64_t budget = kMaxFollowColumnReads;
  std::uint32_t old_from = 0, new_from = 0;
  for (const auto& [old_end, new_end] : bounds) {
    std::vector<std::uint32_t> old_left, new_left;
    for (std::uint32_t old_col = old_from; old_col < old_end; ++old_col) {
      if (holds(cols.deleted, old_col)) old_left.push_back(old_col);
    }
    for (std::uint32_t new_col = new_from; new_col < new_end; ++new_col) {
      if (holds(cols.inserted, new_col)) new_left.push_back(new_col);
    }
    const std::uint64_t reads = std::uint64_t{old_left.size()} * new_left.size() * old_grid.ncols();
    if (reads > budget) {
      new_left.clear();
    } else {
      budget -= reads;
    }
    for (const std::uint32_t new_col : new_left) {
      if (old_left.empty()) break;
      const std::optional<std::uint32_t> old_col =
          followed_column(old_grid, new_grid, rows, pairs, sample, old_left, new_col, pool);
      if (!old_col) continue;
      made.emplace_back(*old_col, new_col);
      pairs.insert(std::upper_bound(pairs.begin(), pairs.end(), made.back()), made.back());
      old_left.erase(old_left.begin(), std::upper_bound(old_left.begin(), old_left.end(), *old_col));
    }
    old_from = old_end + 1;
    new_from = new_end + 1;
  }
  if (made.empty()) return made;
  std::vector<bool> old_made(old_grid.ncols(), false), new_made(new_grid.ncols(), false);
  for (const auto& [o, n] : made) old_made[o] = new_made[n] = true;
  std::erase_if(cols.deleted, [&](std::uint32_t o) { return old_made[o]; });
  std::erase_if(cols.inserted, [&](std::uint32_t n) { return new_made[n]; });
  cols.matched.insert(cols.matched.end(), made.begin(), made.end());
  std::sort(cols.matched.begin(), cols.matched.end());
  return made;
}

}  // namespace gridlark
