#include "core/src/align/column_alignment/moved_columns.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <functional>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "core/src/align/column_alignment/internal/followed_columns.h"
#include "core/src/formula/formula/readdressed_equality.h"

namespace gridlark {
namespace {

// Every column pair is compared over every row.
constexpr std::uint32_t kMaxCols = 64;
constexpr std::uint64_t kMaxComparedCells = std::uint64_t{1} << 24;
constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();
// Rows per band where the whole sheet is read on the thread pool: a sheet
// of 100000 rows is a hundred bands, enough to keep every thread busy.
constexpr std::uint32_t kBandRows = 1024;

AlignmentResult in_place_alignment(std::uint32_t ncols) {
  AlignmentResult a;
  for (std::uint32_t col = 0; col < ncols; ++col) a.matched.emplace_back(col, col);
  return a;
}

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

// A cell's value reduced so that two keys are equal exactly when the values
// are (cell_values_equal), and no value is a key of its own: the kind with a
// canonical payload, the bits of round_to_15_significant for a number (every
// NaN one, 0 and -0 one). One rounding per cell instead of one per pair.
struct ValueKey {
  std::uint64_t payload = 0;
  std::uint8_t kind = kNoValue;

  static constexpr std::uint8_t kNoValue = 0xff;
  friend bool operator==(const ValueKey&, const ValueKey&) = default;
};

ValueKey value_key(const Cell* cell) {
  const std::optional<CellValue> value = cell != nullptr ? cell->value() : std::nullopt;
  if (!value) return {};
  ValueKey key;
  key.kind = static_cast<std::uint8_t>(value->kind);
  switch (value->kind) {
    case ValueKind::Blank: break;
    case ValueKind::Number: key.payload = std::bit_cast<std::uint64_t>(round_to_15_significant(value->number)); break;
    case ValueKind::Text:
    case ValueKind::Error: key.payload = value->id; break;
    case ValueKind::Bool: key.payload = value->boolean ? 1 : 0; break;
  }
  return key;
}

// The rows [first, last) in bands of kBandRows, on the thread pool: `count`
// of each band, summed. The whole sheet is read for a column move, on the
// diff's one thread otherwise.
template <class Count>
std::uint64_t sum_over_bands(std::uint32_t nrows, Count&& count) {
  const std::size_t bands = (std::size_t{nrows} + kBandRows - 1) / kBandRows;
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, bands), std::uint64_t{0},
      [&](const tbb::blocked_range<std::size_t>& range, std::uint64_t sum) {
        for (std::size_t band = range.begin(); band < range.end(); ++band) {
          const auto first = static_cast<std::uint32_t>(band * kBandRows);
          sum += count(first, std::min<std::uint32_t>(nrows, first + kBandRows));
        }
        return sum;
      },
      std::plus<>());
}

// Rows whose values differ, for every (old column, new column). Each row's
// values are read once per side, not once per column pair; bands of rows
// count on the thread pool, into one table a thread, summed at the end.
std::vector<std::uint32_t> value_differences(const Grid& old_grid, const Grid& new_grid) {
  const std::uint32_t ncols = old_grid.ncols();
  const std::size_t bands = (std::size_t{old_grid.nrows()} + kBandRows - 1) / kBandRows;
  tbb::enumerable_thread_specific<std::vector<std::uint32_t>> thread_diffs(
      std::size_t{ncols} * ncols, 0);
  tbb::parallel_for(std::size_t{0}, bands, [&](std::size_t band) {
    std::vector<std::uint32_t>& diffs = thread_diffs.local();
    // A key's halves as words apart, which the counts (32-bit) cannot
    // alias: the compiler keeps them in registers across the counting.
    std::array<std::uint64_t, kMaxCols> old_payload, old_kind, new_payload, new_kind;
    const auto first = static_cast<std::uint32_t>(band * kBandRows);
    const std::uint32_t last = std::min<std::uint32_t>(old_grid.nrows(), first + kBandRows);
    for (std::uint32_t row = first; row < last; ++row) {
      for (std::uint32_t col = 0; col < ncols; ++col) {
        const ValueKey o = value_key(old_grid.get_cell(row, col));
        const ValueKey n = value_key(new_grid.get_cell(row, col));
        old_payload[col] = o.payload;
        old_kind[col] = o.kind;
        new_payload[col] = n.payload;
        new_kind[col] = n.kind;
      }
      for (std::uint32_t o = 0; o < ncols; ++o) {
        std::uint32_t* counts = diffs.data() + std::size_t{o} * ncols;
        const std::uint64_t payload = old_payload[o];
        const std::uint64_t kind = old_kind[o];
        for (std::uint32_t n = 0; n < ncols; ++n) {
          counts[n] += payload == new_payload[n] && kind == new_kind[n] ? 0 : 1;
        }
      }
    }
  });
  std::vector<std::uint32_t> diffs(std::size_t{ncols} * ncols, 0);
  for (const std::vector<std::uint32_t>& thread : thread_diffs) {
    for (std::size_t k = 0; k < diffs.size(); ++k) diffs[k] += thread[k];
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

// The operations of a column alignment of two grids of one shape: an edit
// per differing cell of its matched pairs (rows in place, formulas
// re-addressed for its pairs and moves), one per move, one per column
// removed or added. Counting stops at `enough`.
std::uint64_t report_cost(const Grid& old_grid, const Grid& new_grid, const AlignmentResult& a,
                          const StringPool& pool, std::uint64_t enough) {
  std::uint64_t cost = a.moves.size() + a.deleted.size() + a.inserted.size();
  std::vector<IndexPair> pairs = a.matched;
  for (const BlockMove& m : a.moves) {
    for (std::uint32_t k = 0; k < m.len; ++k) pairs.emplace_back(m.src_start + k, m.dst_start + k);
  }
  Readdressing how;
  how.cols = AxisMap::from_pairs(old_grid.ncols(), pairs);
  const CellEquality equality(pool, std::move(how));
  // Bands stop once the count so far reaches `enough`: a cost that reaches
  // it is only ever compared with it.
  std::atomic<std::uint64_t> counted{cost};
  return sum_over_bands(old_grid.nrows(), [&](std::uint32_t first, std::uint32_t last) {
    std::uint64_t band = 0;
    if (counted.load(std::memory_order_relaxed) >= enough) return band;
    for (std::uint32_t row = first; row < last; ++row) {
      for (const auto& [o, n] : a.matched) {
        band += equality.differ(old_grid.get_cell(row, o), new_grid.get_cell(row, n)) ? 1 : 0;
      }
    }
    counted.fetch_add(band, std::memory_order_relaxed);
    return band;
  }) + cost;
}

// Each old column with the new one whose values it agrees with most, one
// to one, in order of agreement (ties: the nearer column), when most of its
// rows agree.
std::vector<IndexPair> closest_columns(const std::vector<std::uint32_t>& diffs, std::uint32_t ncols,
                                       std::uint32_t nrows) {
  std::vector<IndexPair> all;
  for (std::uint32_t o = 0; o < ncols; ++o) {
    for (std::uint32_t n = 0; n < ncols; ++n) {
      if (2 * std::uint64_t{diffs[std::size_t{o} * ncols + n]} < nrows) all.emplace_back(o, n);
    }
  }
  auto distance = [](const IndexPair& p) { return p.first > p.second ? p.first - p.second : p.second - p.first; };
  std::stable_sort(all.begin(), all.end(), [&](const IndexPair& a, const IndexPair& b) {
    const std::uint32_t da = diffs[std::size_t{a.first} * ncols + a.second];
    const std::uint32_t db = diffs[std::size_t{b.first} * ncols + b.second];
    return da != db ? da < db : distance(a) < distance(b);
  });
  std::vector<bool> old_used(ncols, false), new_used(ncols, false);
  std::vector<IndexPair> pairs;
  for (const IndexPair& p : all) {
    if (old_used[p.first] || new_used[p.second]) continue;
    old_used[p.first] = new_used[p.second] = true;
    pairs.push_back(p);
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// The alignment that keeps `stays` of `pairs` (ascending by old column) in
// place: every other pair whose cells all equal the old ones re-addressed
// moves (runs of pairs next to each other on both sides as one block), the
// rest and every unpaired column are removed and added, but for a column
// that holds the old one's cells re-addressed between the same two kept
// pairs (a formula column whose values now read #REF!), which stays paired.
AlignmentResult keeping(const Grid& old_grid, const Grid& new_grid, const std::vector<IndexPair>& pairs,
                        const std::vector<bool>& stays, const StringPool& pool) {
  const std::uint32_t ncols = old_grid.ncols();
  std::vector<bool> replaced(pairs.size(), false);
  // A replaced column turns references to it into #REF!, which may break a
  // move read before: settle until no move breaks.
  for (bool changed = true; changed;) {
    changed = false;
    std::vector<IndexPair> kept;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      if (!replaced[k]) kept.push_back(pairs[k]);
    }
    Readdressing how;
    how.cols = AxisMap::from_pairs(ncols, kept);
    const CellEquality equality(pool, std::move(how));
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      if (stays[k] || replaced[k]) continue;
      for (std::uint32_t row = 0; row < old_grid.nrows(); ++row) {
        if (equality.differ(old_grid.get_cell(row, pairs[k].first), new_grid.get_cell(row, pairs[k].second))) {
          replaced[k] = changed = true;
          break;
        }
      }
    }
  }
  AlignmentResult out;
  std::vector<bool> old_paired(ncols, false), new_paired(ncols, false);
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (replaced[k]) continue;
    old_paired[pairs[k].first] = new_paired[pairs[k].second] = true;
    if (stays[k]) {
      out.matched.push_back(pairs[k]);
    } else if (!out.moves.empty() && out.moves.back().src_start + out.moves.back().len == pairs[k].first &&
               out.moves.back().dst_start + out.moves.back().len == pairs[k].second) {
      ++out.moves.back().len;
    } else {
      out.moves.push_back(BlockMove{pairs[k].first, pairs[k].second, 1});
    }
  }
  for (std::uint32_t col = 0; col < ncols; ++col) {
    if (!old_paired[col]) out.deleted.push_back(col);
    if (!new_paired[col]) out.inserted.push_back(col);
  }
  std::sort(out.moves.begin(), out.moves.end());
  pair_followed_columns_in_place(out, old_grid, new_grid, pool);
  return out;
}

// Of `pairs` (ascending by old column), for each pair the chain of pairs
// increasing on both sides through it that saves the most against moving
// or replacing them: a pair kept in place costs the rows whose values
// differ, one moved costs one operation when no value differs and two
// (removed and added) otherwise. Several columns moved and edited at once
// have more than one good reading; the candidates are weighed by their
// whole report.
std::vector<std::vector<bool>> chains_through_each(const std::vector<IndexPair>& pairs,
                                                   const std::vector<std::uint32_t>& diffs, std::uint32_t ncols) {
  const std::size_t n = pairs.size();
  std::vector<std::int64_t> worth(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::int64_t d = diffs[std::size_t{pairs[k].first} * ncols + pairs[k].second];
    worth[k] = (d == 0 ? 1 : 2) - d;
  }
  std::vector<std::int64_t> ending(n), starting(n);
  std::vector<std::size_t> before(n, n), after(n, n);
  for (std::size_t k = 0; k < n; ++k) {
    ending[k] = worth[k];
    for (std::size_t j = 0; j < k; ++j) {
      if (pairs[j].second < pairs[k].second && ending[j] > 0 && ending[j] + worth[k] > ending[k]) {
        ending[k] = ending[j] + worth[k];
        before[k] = j;
      }
    }
  }
  for (std::size_t k = n; k-- > 0;) {
    starting[k] = worth[k];
    for (std::size_t j = k + 1; j < n; ++j) {
      if (pairs[j].second > pairs[k].second && starting[j] > 0 && starting[j] + worth[k] > starting[k]) {
        starting[k] = starting[j] + worth[k];
        after[k] = j;
      }
    }
  }
  std::vector<std::vector<bool>> chains;
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<bool> chain(n, false);
    for (std::size_t j = k; j != n; j = before[j]) chain[j] = true;
    for (std::size_t j = after[k]; j != n; j = after[j]) chain[j] = true;
    if (std::find(chains.begin(), chains.end(), chain) == chains.end()) chains.push_back(std::move(chain));
  }
  return chains;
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
      // The columns the move shifts must still read as themselves: where
      // one mostly disagrees with the column it would have been, the
      // reading only trades its edits for a column removed and one added
      // (a column filled in under its header is no neighbour moved).
      const bool shifted_alike = std::all_of(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(kept),
                                             [&](const IndexPair& p) {
                                               return p.first == p.second || 2 * diff(p.first, p.second) < old_grid.nrows();
                                             });
      if (!shifted_alike) continue;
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
  // The single block above misses several columns moved or replaced at
  // once; readings that keep a chain of the closest column pairs in place
  // take over when their whole report is shorter.
  // That report is counted only once a reading is to be weighed against
  // it: columns edited in place give none, and it reads every cell.
  std::optional<std::uint64_t> shortest;
  const std::vector<IndexPair> closest = closest_columns(diffs, ncols, old_grid.nrows());
  for (const std::vector<bool>& stays : chains_through_each(closest, diffs, ncols)) {
    AlignmentResult candidate = keeping(old_grid, new_grid, closest, stays, pool);
    // Columns replaced where they stand are edits of their cells, however
    // many: these readings are for columns that changed places.
    if (candidate.moves.empty() && candidate.deleted == candidate.inserted) continue;
    if (!shortest) {
      shortest = report_cost(old_grid, new_grid, best ? *best : in_place_alignment(ncols), pool, kUnbounded);
    }
    const std::uint64_t cost = report_cost(old_grid, new_grid, candidate, pool, *shortest);
    if (cost < *shortest) {
      best = std::move(candidate);
      shortest = cost;
    }
  }
  return best;
}

}  // namespace gridlark
