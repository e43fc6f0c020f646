/*
 * Decides whether a single moved rectangle explains every difference between two grids of the same
 * shape. Row and column signatures are compared position by position, and the positions that
 * differ are folded into at most two runs per axis. Only then are cells read through the grids the
 * views point to, first to count changes inside the candidate rectangles and then to match one
 * against the other in both directions. Each check can end the search, and later ones lean on
 * earlier ones: the equal shapes checked at the start are what let one position index both sides.
 */
#include "core/src/align/moves/rect_block_move.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/src/align/grid_view/signature_frequency.h"
#include "core/src/model/common/saturating.h"
#include "core/src/model/workbook/cells_equal.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

// Differing cells at the same positions inside rows r x columns c, saturating.
std::uint32_t count_differences(const Grid& old_grid, const Grid& new_grid, IndexRun rows, IndexRun cols) {
  std::uint32_t n = 0;
  // Both bounds are inclusive, so an end equal to the largest 32-bit value would never be passed.
  for (std::uint32_t row = rows.start; row <= rows.end; ++row) {
    for (std::uint32_t col = cols.start; col <= cols.end; ++col) {
      if (cells_differ(old_grid.placed_cell(row, col), new_grid.placed_cell(row, col)) && n != kMaxCount) ++n;
    }
  }
  return n;
}

// Some old record's signature also stands on the new side.
template <class Record>
bool shares_a_signature(const std::vector<Record>& old_records, const HashStats& stats) {
  return std::ranges::any_of(old_records, [&](const Record& r) { return stats.new_count(r.signature) != 0; });
}

// Holds when every record in the run, old and new, has a signature found once on its own side and
// at most once on the other. Zero on the other side is fine, because a row that only partly moved
// has no equal there.
template <class Record>
bool runs_unique(const std::vector<Record>& old_records, const std::vector<Record>& new_records,
                 const HashStats& stats, IndexRun run) {
  for (std::uint32_t p = run.start; p <= run.end; ++p) {
    const u128 o = old_records[p].signature, w = new_records[p].signature;
    if (stats.old_count(o) != 1 || stats.new_count(o) > 1) return false;
    if (stats.new_count(w) != 1 || stats.old_count(w) > 1) return false;
  }
  return true;
}

bool rect_hashes_unique(const GridView& old_view, const GridView& new_view, const HashStats& row_stats,
                        const HashStats& col_stats, std::pair<IndexRun, IndexRun> rows,
                        std::pair<IndexRun, IndexRun> cols) {
  return runs_unique(old_view.row_meta, new_view.row_meta, row_stats, rows.first) &&
         runs_unique(old_view.row_meta, new_view.row_meta, row_stats, rows.second) &&
         runs_unique(old_view.col_meta, new_view.col_meta, col_stats, cols.first) &&
         runs_unique(old_view.col_meta, new_view.col_meta, col_stats, cols.second);
}

// The ends are inclusive: 1-3 and 3-5 overlap, 1-2 and 3-5 do not.
bool overlap(IndexRun a, IndexRun b) { return a.start <= b.end && b.start <= a.end; }

// The old rectangle src_rows x src_cols equals, cell for cell, the new one
// dst_rows x dst_cols, and the two do not overlap.
std::optional<RectBlockMove> rect_cells_equal(const Grid& old_grid, const Grid& new_grid, IndexRun src_rows,
                                              IndexRun src_cols, IndexRun dst_rows, IndexRun dst_cols) {
  // Two rectangles share a cell only if they meet on both axes, so a move sideways within the same
  // rows passes here.
  if (overlap(src_rows, dst_rows) && overlap(src_cols, dst_cols)) return std::nullopt;
  if (src_rows.length() != dst_rows.length() || src_cols.length() != dst_cols.length()) return std::nullopt;
  for (std::uint32_t i = 0; i < src_rows.length(); ++i) {
    for (std::uint32_t j = 0; j < src_cols.length(); ++j) {
      if (cells_differ(old_grid.placed_cell(src_rows.start + i, src_cols.start + j),
                       new_grid.placed_cell(dst_rows.start + i, dst_cols.start + j))) {
        return std::nullopt;
      }
    }
  }
  RectBlockMove move;
  move.src_start_row = src_rows.start;
  move.src_row_count = src_rows.length();
  move.src_start_col = src_cols.start;
  move.src_col_count = src_cols.length();
  move.dst_start_row = dst_rows.start;
  move.dst_start_col = dst_cols.start;
  return move;
}

// Reads the new records at the old positions, so both lists must have the same length. The result
// is ascending and free of repeats.
template <class Record>
std::vector<std::uint32_t> mismatched_positions(const std::vector<Record>& old_records,
                                                const std::vector<Record>& new_records) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t p = 0; p < old_records.size(); ++p) {
    if (old_records[p].signature != new_records[p].signature) out.push_back(p);
  }
  return out;
}

}  // namespace

std::optional<std::pair<IndexRun, IndexRun>> index_runs(std::span<const std::uint32_t> positions) {
  std::vector<std::uint32_t> sorted(positions.begin(), positions.end());
  std::sort(sorted.begin(), sorted.end());
  // A repeated value is not end + 1 and would open a run of its own, so repeats have to go before
  // the runs are built.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  if (sorted.empty()) return std::nullopt;
  std::vector<IndexRun> runs{IndexRun{sorted[0], sorted[0]}};
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i] == runs.back().end + 1) {
      runs.back().end = sorted[i];
    } else {
      if (runs.size() == 2) return std::nullopt;
      runs.push_back(IndexRun{sorted[i], sorted[i]});
    }
  }
  // Returning the single run twice lets the caller pair first with first and second with second
  // even when the move stays in the same rows or columns.
  if (runs.size() == 1) return std::pair{runs[0], runs[0]};
  if (runs[0].length() != runs[1].length()) return std::nullopt;
  return std::pair{runs[0], runs[1]};
}

std::optional<RectBlockMove> detect_rect_block_move(const GridView& old_view, const GridView& new_view,
                                                    const DiffConfig& config) {
  const std::size_t n = old_view.row_meta.size(), m = old_view.col_meta.size();
  if (n == 0 || m == 0 || n != new_view.row_meta.size() || m != new_view.col_meta.size()) return std::nullopt;
  if (n > config.max_align_rows || m > config.max_align_cols) return std::nullopt;
  for (const GridView* view : {&old_view, &new_view}) {
    const auto low = std::count_if(view->row_meta.begin(), view->row_meta.end(),
                                   [](const RowMeta& r) { return !is_informative(r); });
    const auto empty = std::count_if(view->col_meta.begin(), view->col_meta.end(),
                                     [](const ColMeta& c) { return c.non_blank_count == 0; });
    // Exactly half still passes: of 10 rows, 5 low-information ones are accepted and 6 are not.
    if (2 * static_cast<std::size_t>(low) > n || 2 * static_cast<std::size_t>(empty) > m) return std::nullopt;
  }
  const HashStats row_stats = row_hash_stats(old_view.row_meta, new_view.row_meta);
  const HashStats col_stats = col_hash_stats(old_view.col_meta, new_view.col_meta);
  if (max_hash_frequency(row_stats) > config.max_hash_repeat ||
      max_hash_frequency(col_stats) > config.max_hash_repeat) {
    return std::nullopt;
  }
  if (!shares_a_signature(old_view.row_meta, row_stats) && !shares_a_signature(old_view.col_meta, col_stats)) {
    return std::nullopt;
  }
  const auto row_runs = index_runs(mismatched_positions(old_view.row_meta, new_view.row_meta));
  const auto col_runs = index_runs(mismatched_positions(old_view.col_meta, new_view.col_meta));
  if (!row_runs || !col_runs) return std::nullopt;
  const auto [r1, r2] = *row_runs;
  const auto [c1, c2] = *col_runs;
  // One run on both axes is one area edited in place, with no second rectangle to compare it with.
  if (r1 == r2 && c1 == c2) return std::nullopt;
  const std::uint64_t area = static_cast<std::uint64_t>(r1.length()) * c1.length();
  // Below this bound 2 * area is at most 2^32 - 2, so a count that saturated at 2^32 - 1 can never
  // pass for a full one.
  if (area >= (std::uint64_t{1} << 31)) return std::nullopt;
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  const std::uint32_t changed =
      saturating_add(count_differences(old_grid, new_grid, r1, c1), count_differences(old_grid, new_grid, r2, c2));
  // Every cell of both rectangles must have changed: two 2 x 2 rectangles need 8 changes. First
  // row run goes with first column run, so a move down and to the left, whose changes lie in the
  // other two corners, counts 0 here and is refused.
  if (changed != 2 * area) return std::nullopt;
  // With two runs on both axes the differing rows and columns cross in four places, and the two
  // outside the candidates must be unchanged. With a single run on one axis these crossings are
  // the candidates themselves, so the test would refuse every such move.
  if (r1 != r2 && c1 != c2 &&
      (count_differences(old_grid, new_grid, r1, c2) != 0 || count_differences(old_grid, new_grid, r2, c1) != 0)) {
    return std::nullopt;
  }
  if (!rect_hashes_unique(old_view, new_view, row_stats, col_stats, *row_runs, *col_runs)) return std::nullopt;
  auto forward = rect_cells_equal(old_grid, new_grid, r1, c1, r2, c2);
  auto backward = rect_cells_equal(old_grid, new_grid, r2, c2, r1, c1);
  // Equal results mean that neither direction matches, or that both do and the direction cannot be
  // told.
  if (forward.has_value() == backward.has_value()) return std::nullopt;
  return forward ? forward : backward;
}

// The views live only for this call, and the returned move holds plain indices, not references
// into them.
std::optional<RectBlockMove> detect_rect_block_move_from_grids(const Grid& old_grid, const Grid& new_grid,
                                                               const DiffConfig& config) {
  const GridView old_view = build_grid_view(old_grid, config);
  const GridView new_view = build_grid_view(new_grid, config);
  return detect_rect_block_move(old_view, new_view, config);
}

}  // namespace gridlark
