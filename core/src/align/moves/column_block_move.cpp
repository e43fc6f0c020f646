/*
 * Finds columns that changed places between two grids of one shape, in two ways. The single-block
 * search digests every cell into order-free column signatures, trims the columns that agree at
 * both ends, and tests whether one block explains what is left. The multi-block search reads the
 * signatures already in the views, pairs equal ones, keeps the longest chain in order and reports
 * the rest as moves. Both first refuse differing or oversized shapes, mostly empty sides and
 * signatures that repeat too often, and the later steps rely on the equal column counts.
 */
#include "core/src/align/moves/column_block_move.h"

#include <algorithm>
#include <bit>
#include <span>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "core/src/align/grid_view/signature_frequency.h"
#include "core/src/model/workbook/signature.h"

namespace gridlark {
namespace {

u128 to_u128(XXH128_hash_t h) { return make_u128(h.high64, h.low64); }

// cell_signature_bytes fills the buffer and returns the length in use, so only those bytes are
// hashed.
u128 cell_hash(const Cell& cell, std::uint64_t form) {
  unsigned char bytes[kMaxCellSignatureBytes];
  return to_u128(XXH3_128bits(bytes, cell_signature_bytes(cell, form, bytes)));
}

std::size_t empty_count(std::span<const ColMeta> records) {
  return static_cast<std::size_t>(
      std::count_if(records.begin(), records.end(), [](const ColMeta& r) { return r.non_blank_count == 0; }));
}

// The block that verifies with source `src` and destination `dst` inside
// the mismatch region ending at `end`, or none.
std::optional<ColumnBlockMove> verify_block(std::span<const ColMeta> old_cols, std::span<const ColMeta> new_cols,
                                            const HashStats& stats, std::size_t src, std::size_t dst,
                                            std::size_t end) {
  if (src >= end || dst >= end) return std::nullopt;
  // Takes the longest run that matches from both starts, without going past `end` into the columns
  // already known to agree.
  std::size_t len = 0;
  while (src + len < end && dst + len < end && old_cols[src + len].signature == new_cols[dst + len].signature) ++len;
  if (len == 0) return std::nullopt;
  // For A B C D against A C D B, trying C D with src 2 and dst 1 gives len 2 and overlapping
  // ranges. It is refused here, and the caller then finds B moving right instead.
  if (src < dst + len && dst < src + len) return std::nullopt;  // the ranges overlap

  // Outside the block both sides must agree in order.
  const std::size_t n = old_cols.size();
  // Walks both sides together, each jumping over its own copy of the block; any difference left
  // means that more than this block changed.
  std::size_t old_pos = 0, new_pos = 0;
  while (true) {
    if (old_pos == src) old_pos += len;
    if (new_pos == dst) new_pos += len;
    if (old_pos >= n || new_pos >= n) break;
    if (old_cols[old_pos].signature != new_cols[new_pos].signature) return std::nullopt;
    ++old_pos;
    ++new_pos;
  }
  if ((old_pos >= n) != (new_pos >= n)) return std::nullopt;

  // A signature seen twice on a side could belong to either column, so the block's origin would be
  // a guess. Two empty columns share a digest and rule a block out in this way.
  for (std::size_t k = 0; k < len; ++k) {
    const u128 sig = old_cols[src + k].signature;
    if (stats.old_count(sig) != 1 || stats.new_count(sig) != 1) return std::nullopt;
  }
  // Positions become the records' own `index` values here.
  return ColumnBlockMove{old_cols[src].index, new_cols[dst].index, static_cast<std::uint32_t>(len)};
}

std::optional<ColumnBlockMove> find_single_block(std::span<const ColMeta> old_cols,
                                                 std::span<const ColMeta> new_cols, const HashStats& stats) {
  const std::size_t n = old_cols.size();
  std::size_t first = 0;
  while (first < n && old_cols[first].signature == new_cols[first].signature) ++first;
  if (first == n) return std::nullopt;
  // The bound n - first keeps the suffix from running into the prefix when columns repeat.
  std::size_t suffix = 0;
  while (suffix < n - first && old_cols[n - 1 - suffix].signature == new_cols[n - 1 - suffix].signature) ++suffix;
  const std::size_t end = n - suffix;

  // Moved left: the new column at `first` came from further right.
  for (std::size_t pos = first; pos < end; ++pos) {
    if (old_cols[pos].signature == new_cols[first].signature) {
      if (auto block = verify_block(old_cols, new_cols, stats, pos, first, end)) return block;
      // A further match would mean the signature repeats among the old columns, which verify_block
      // refuses anyway, so the search turns to the other direction.
      break;
    }
  }
  // Moved right: the old column at `first` went further right.
  for (std::size_t pos = first; pos < end; ++pos) {
    if (new_cols[pos].signature == old_cols[first].signature) {
      return verify_block(old_cols, new_cols, stats, first, pos, end);
    }
  }
  return std::nullopt;
}

std::vector<ColMeta> content_records(const GridView& view, std::span<const u128> signatures) {
  // The copy keeps each record's index and blank count; only the signature changes, from the
  // view's to the order-free one.
  std::vector<ColMeta> records = view.col_meta;
  for (std::size_t col = 0; col < records.size(); ++col) records[col].signature = signatures[col];
  return records;
}

// Each old column's partner among the new ones (index into `new_cols`):
// equal signatures paired in their order of appearance. None when a column
// has no partner.
std::optional<std::vector<std::uint32_t>> partners(std::span<const ColMeta> old_cols,
                                                   std::span<const ColMeta> new_cols) {
  std::vector<std::uint32_t> by_signature(new_cols.size());
  for (std::uint32_t k = 0; k < by_signature.size(); ++k) by_signature[k] = k;
  // Stability keeps equal signatures in ascending column order, which is what pairs them by
  // appearance.
  std::stable_sort(by_signature.begin(), by_signature.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return new_cols[a].signature < new_cols[b].signature; });
  std::vector<std::uint32_t> order(old_cols.size());
  for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return old_cols[a].signature < old_cols[b].signature; });
  std::vector<std::uint32_t> out(old_cols.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    // With both sides sorted and equally long, any difference in content shows up as unequal
    // signatures at some rank. Old A B A against new B A A gives partners {1, 0, 2}.
    if (old_cols[order[k]].signature != new_cols[by_signature[k]].signature) return std::nullopt;
    out[order[k]] = by_signature[k];
  }
  return out;
}

// Which entries of `seq` form its longest increasing chain, of equally long
// ones the chain that ends first; O(n log n).
std::vector<bool> longest_increasing(std::span<const std::uint32_t> seq) {
  const std::size_t n = seq.size();
  std::vector<std::size_t> tails;  // tails[l]: the entry ending the best chain of length l + 1
  std::vector<std::size_t> before(n, n), length(n);
  for (std::size_t k = 0; k < n; ++k) {
    // The values at `tails` ascend, so the binary search is valid. Partners do not repeat, so the
    // chain is strictly increasing.
    const auto at = std::lower_bound(tails.begin(), tails.end(), seq[k],
                                     [&](std::size_t t, std::uint32_t v) { return seq[t] < v; });
    const auto l = static_cast<std::size_t>(at - tails.begin());
    if (l > 0) before[k] = tails[l - 1];
    length[k] = l + 1;
    if (at == tails.end()) {
      tails.push_back(k);
    } else {
      *at = k;
    }
  }
  std::vector<bool> in_chain(n, false);
  std::size_t end = n;
  // Partners {0, 3, 1, 2} get lengths 1, 2, 2, 3, so the chain ends at entry 3 and runs back
  // through 2 to 0. Entry 1 is left out and becomes the move.
  for (std::size_t k = 0; k < n && end == n; ++k) {
    if (length[k] == tails.size()) end = k;
  }
  for (std::size_t k = end; k != n; k = before[k]) in_chain[k] = true;
  return in_chain;
}

// Column moves are read only between sheets of one shape within the
// alignment's limits.
bool comparable_shapes(const Grid& old_grid, const Grid& new_grid, const DiffConfig& config) {
  const std::uint32_t ncols = old_grid.ncols();
  return ncols == new_grid.ncols() && old_grid.nrows() == new_grid.nrows() && ncols != 0 &&
         old_grid.nrows() <= config.max_align_rows && ncols <= config.max_align_cols;
}

}  // namespace

std::vector<u128> compute_column_records(const Grid& grid) {
  // Counted first, so that no column's list is copied as it grows.
  std::vector<std::size_t> counts(grid.ncols());
  grid.for_each_cell([&](std::uint32_t, std::uint32_t col, const Cell&) {
    if (col < grid.ncols()) ++counts[col];
  });
  std::vector<std::vector<u128>> hashes(grid.ncols());
  for (std::uint32_t col = 0; col < grid.ncols(); ++col) hashes[col].reserve(counts[col]);
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    if (col < grid.ncols()) hashes[col].push_back(cell_hash(cell, grid.formula_form(row, col, cell)));
  });
  // Columns are sorted and digested side by side: on a sheet of a million
  // rows each is a sort of a million hashes.
  std::vector<u128> signatures(grid.ncols());
  // Each task touches only the hashes and signature of its own columns, so no locking is needed.
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, grid.ncols()), [&](const tbb::blocked_range<std::uint32_t>& cols) {
    std::vector<unsigned char> bytes;
    for (std::uint32_t col = cols.begin(); col != cols.end(); ++col) {
      std::vector<u128>& column = hashes[col];
      // Sorting removes the row order but keeps repeats, so a value held twice still differs from
      // one held once.
      std::sort(column.begin(), column.end());
      if constexpr (std::endian::native == std::endian::little) {
        // Each hash in memory is already its feed: the low half, then the
        // high half, both little-endian.
        signatures[col] = to_u128(XXH3_128bits(column.data(), 16 * column.size()));
      } else {
        // Writes the same low-half-first, little-endian bytes by hand, so the signatures do not
        // depend on the machine.
        bytes.resize(16 * column.size());
        for (std::size_t k = 0; k < column.size(); ++k) {
          const std::uint64_t halves[2] = {low64(column[k]), high64(column[k])};
          for (int half = 0; half < 2; ++half) {
            for (int b = 0; b < 8; ++b) {
              bytes[16 * k + 8 * half + b] = static_cast<unsigned char>(halves[half] >> (8 * b));
            }
          }
        }
        signatures[col] = to_u128(XXH3_128bits(bytes.data(), bytes.size()));
      }
      column = {};
    }
  });
  return signatures;
}

std::optional<ColumnBlockMove> detect_column_block_move(const GridView& old_view, const GridView& new_view,
                                                        const DiffConfig& config) {
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  if (!comparable_shapes(old_grid, new_grid, config)) return std::nullopt;
  const std::uint32_t ncols = old_grid.ncols();
  const std::vector<ColMeta> old_cols = content_records(old_view, compute_column_records(old_grid));
  const std::vector<ColMeta> new_cols = content_records(new_view, compute_column_records(new_grid));
  // Exactly half empty still passes: of 4 columns, 2 may be empty but not 3.
  if (2 * empty_count(old_cols) > ncols || 2 * empty_count(new_cols) > ncols) return std::nullopt;
  const HashStats stats = col_hash_stats(old_cols, new_cols);
  if (max_hash_frequency(stats) > config.max_hash_repeat) return std::nullopt;
  return find_single_block(old_cols, new_cols, stats);
}

std::optional<AlignmentResult> detect_column_block_moves(const GridView& old_view, const GridView& new_view,
                                                         const DiffConfig& config) {
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  if (!comparable_shapes(old_grid, new_grid, config)) return std::nullopt;
  const std::uint32_t ncols = old_grid.ncols();
  // These signatures come with the views, so no cell is read here.
  const std::span<const ColMeta> old_cols = old_view.col_meta;
  const std::span<const ColMeta> new_cols = new_view.col_meta;
  if (2 * empty_count(old_cols) > ncols || 2 * empty_count(new_cols) > ncols) return std::nullopt;
  if (max_hash_frequency(col_hash_stats(old_cols, new_cols)) > config.max_hash_repeat) return std::nullopt;
  const std::optional<std::vector<std::uint32_t>> partner = partners(old_cols, new_cols);
  if (!partner) return std::nullopt;
  const std::vector<bool> stays = longest_increasing(*partner);
  AlignmentResult out;
  for (std::uint32_t col = 0; col < ncols; ++col) {
    const std::uint32_t to = (*partner)[col];
    if (stays[col]) {
      out.matched.emplace_back(col, to);
    } else if (!out.moves.empty() && out.moves.back().src_start + out.moves.back().len == col &&
               out.moves.back().dst_start + out.moves.back().len == to) {
      ++out.moves.back().len;
    } else {
      // Tested before a block is opened, so exactly `max_move_iterations` blocks are still
      // accepted.
      if (out.moves.size() == config.max_move_iterations) return std::nullopt;
      out.moves.push_back(BlockMove{col, to, 1});
    }
  }
  if (out.moves.empty()) return std::nullopt;
  return out;
}

std::optional<ColumnBlockMove> detect_column_block_move_from_grids(const Grid& old_grid, const Grid& new_grid,
                                                                   const DiffConfig& config) {
  const GridView old_view = build_grid_view(old_grid, config);
  const GridView new_view = build_grid_view(new_grid, config);
  return detect_column_block_move(old_view, new_view, config);
}

}  // namespace gridlark
