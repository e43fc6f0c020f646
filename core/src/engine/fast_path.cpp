// The classification runs in up to three stages, cheapest first:
//  1. shape and size, without reading a cell;
//  2. for well-filled pairs, a cell-by-cell scan that stops after one more
//     changed row than the fast path accepts;
//  3. the row-signature overlap of the two sides (a sample of each side looked
//     up among all rows of the other, so a shifted sheet still overlaps), and
//     for pairs that skipped stage 2, the changed rows by signature.
// Before accepting "few rows changed", an imbalance test makes sure the
// changed rows' contents do not reappear elsewhere: swapped or moved rows
// cancel out and go to move detection instead.
#include "core/src/engine/fast_path.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_reduce.h>
#include <tbb/parallel_sort.h>

#include "core/src/align/grid_view/line_signatures.h"
#include "core/src/engine/cell_compare.h"
#include "core/src/engine/row_signature_list.h"
#include "core/src/model/common/saturating.h"
#include "core/src/model/common/signature_map.h"

namespace gridlark {
namespace {

// Rows sampled per side for the overlap test; bounds its look-ups.
constexpr std::uint32_t kMaxSampledRows = 4096;
// Cells per block of the changed-row scan, and blocks per wave: a wave is
// about two million cells, a few milliseconds of one thread.
constexpr std::uint64_t kScanBlockCells = 16384;
constexpr std::uint64_t kScanWaveBlocks = 128;
// Signatures of the other side per task of the overlap look-ups.
constexpr std::size_t kOverlapGrain = 16384;

// All row signatures of both sides, in row order. A dense side's columns
// are hashed and its lines counted in the same pass over its cells, for the
// grid views; a sparse side has only its rows.
struct SheetSignatures {
  LineSignatures old_lines, new_lines;
  const std::vector<u128>& old_sigs() const { return old_lines.rows; }
  const std::vector<u128>& new_sigs() const { return new_lines.rows; }
};

SheetSignatures sheet_signatures(const Grid& old_grid, const Grid& new_grid) {
  SheetSignatures s;
  auto side = [](const Grid& grid) {
    if (grid.is_dense() && !grid.row_signatures()) return dense_line_signatures(grid);
    return LineSignatures{all_row_signatures(grid)};
  };
  tbb::parallel_invoke([&] { s.old_lines = side(old_grid); }, [&] { s.new_lines = side(new_grid); });
  return s;
}

// Both sides' signatures sorted (with repeats): sorted lists give distinct
// sets, intersections and per-signature counts by merging, at a fraction of
// the memory of two hash maps on million-row sheets.
struct SortedSignatures {
  std::vector<u128> old_sorted, new_sorted;
};

SortedSignatures sorted_signatures(const SheetSignatures& s) {
  SortedSignatures sorted{s.old_sigs(), s.new_sigs()};
  tbb::parallel_invoke([&] { tbb::parallel_sort(sorted.old_sorted.begin(), sorted.old_sorted.end()); },
                       [&] { tbb::parallel_sort(sorted.new_sorted.begin(), sorted.new_sorted.end()); });
  return sorted;
}

// Set and multiset comparison of two sorted lists.
struct SortedComparison {
  std::uint64_t old_distinct = 0, new_distinct = 0, common_distinct = 0;
  std::uint64_t abs_count_sum = 0;  // sum over signatures of |old count - new count|, saturating
};

SortedComparison compare_sorted(std::span<const u128> a, std::span<const u128> b) {
  SortedComparison out;
  std::size_t ia = 0, ib = 0;
  while (ia < a.size() || ib < b.size()) {
    const bool take_a = ib == b.size() || (ia < a.size() && a[ia] <= b[ib]);
    const bool take_b = ia == a.size() || (ib < b.size() && b[ib] <= a[ia]);
    const u128 key = take_a ? a[ia] : b[ib];
    std::uint64_t count_a = 0, count_b = 0;
    if (take_a) {
      while (ia < a.size() && a[ia] == key) ++ia, ++count_a;
      ++out.old_distinct;
    }
    if (take_b) {
      while (ib < b.size() && b[ib] == key) ++ib, ++count_b;
      ++out.new_distinct;
    }
    if (take_a && take_b) ++out.common_distinct;
    out.abs_count_sum = saturating_add(out.abs_count_sum, count_a > count_b ? count_a - count_b : count_b - count_a);
  }
  return out;
}

double jaccard(const SortedComparison& c) {
  const std::uint64_t uni = c.old_distinct + c.new_distinct - c.common_distinct;
  return uni == 0 ? 1.0 : static_cast<double>(c.common_distinct) / static_cast<double>(uni);
}

// Half the sum of |old count - new count| over the rows' signatures, and
// whether any count is non-zero.
struct Imbalance {
  std::uint64_t half_sum = 0;
  bool any = false;
};

Imbalance imbalance_of(const SortedComparison& c) { return {c.abs_count_sum / 2, c.abs_count_sum != 0}; }

// Stage 2: the rows that differ cell by cell, the first `limit` of them.
// Each row stops at its first difference. Blocks of rows are scanned a wave
// at a time on the pool, each listing at most `limit` rows, and the lists
// are joined in row order; no wave starts once `limit` rows are known, so a
// sheet changed near its top is read no further than a wave.
std::vector<std::uint32_t> scan_changed_rows(const Grid& old_grid, const Grid& new_grid, std::uint64_t limit) {
  const std::uint32_t nrows = old_grid.nrows();
  const std::uint32_t ncols = old_grid.ncols();
  const std::uint32_t block_rows =
      static_cast<std::uint32_t>(std::max<std::uint64_t>(1, kScanBlockCells / std::max<std::uint32_t>(1, ncols)));
  const std::uint64_t blocks = (std::uint64_t{nrows} + block_rows - 1) / block_rows;
  std::vector<std::uint32_t> rows;
  std::vector<std::vector<std::uint32_t>> wave_rows(kScanWaveBlocks);
  for (std::uint64_t wave = 0; wave < blocks && rows.size() < limit; wave += kScanWaveBlocks) {
    const std::size_t wave_blocks = static_cast<std::size_t>(std::min<std::uint64_t>(kScanWaveBlocks, blocks - wave));
    tbb::parallel_for(std::size_t{0}, wave_blocks, [&](std::size_t k) {
      std::vector<std::uint32_t>& own = wave_rows[k];
      own.clear();
      const std::uint64_t first = (wave + k) * block_rows;
      const auto last = static_cast<std::uint32_t>(std::min<std::uint64_t>(nrows, first + block_rows));
      for (auto row = static_cast<std::uint32_t>(first); row < last && own.size() < limit; ++row) {
        for (std::uint32_t col = 0; col < ncols; ++col) {
          if (!cells_equal(old_grid.placed_cell(row, col), new_grid.placed_cell(row, col))) {
            own.push_back(row);
            break;
          }
        }
      }
    });
    for (std::size_t k = 0; k < wave_blocks && rows.size() < limit; ++k) {
      const std::vector<std::uint32_t>& own = wave_rows[k];
      const auto take = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(own.size(), limit - rows.size()));
      rows.insert(rows.end(), own.begin(), own.begin() + take);
    }
  }
  return rows;
}

// True when the recorded rows changed in place: their old and new signatures
// do not cancel each other out. A row whose signature stayed changed only
// what its formulas point at, in place.
bool changed_in_place(const Grid& old_grid, const Grid& new_grid, std::span<const std::uint32_t> rows) {
  if (rows.empty()) return false;
  std::vector<u128> old_sigs, new_sigs;
  old_sigs.reserve(rows.size());
  new_sigs.reserve(rows.size());
  for (const std::uint32_t row : rows) {
    const u128 old_sig = old_grid.row_sig(row), new_sig = new_grid.row_sig(row);
    if (old_sig == new_sig) continue;
    old_sigs.push_back(old_sig);
    new_sigs.push_back(new_sig);
  }
  if (old_sigs.empty()) return true;
  std::sort(old_sigs.begin(), old_sigs.end());
  std::sort(new_sigs.begin(), new_sigs.end());
  const Imbalance e = imbalance_of(compare_sorted(old_sigs, new_sigs));
  return e.any && e.half_sum >= old_sigs.size();
}

// The rows where a formula's text differs at the same place, ascending:
// signatures hold formulas by their form, so these rows can keep theirs.
std::vector<std::uint32_t> formula_changed_rows(const Grid& old_grid, const Grid& new_grid) {
  std::vector<std::uint32_t> rows;
  auto visit = [&rows](const Grid& grid, const Grid& other) {
    grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
      if (!cell.formula()) return;
      const Cell* there = other.get_cell(row, col);
      if (there == nullptr || there->formula() != cell.formula()) rows.push_back(row);
    });
  };
  visit(old_grid, new_grid);
  visit(new_grid, old_grid);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// Rows 0, step, 2 x step, ... (at most kMaxSampledRows), plus the last row.
std::vector<std::uint32_t> sampled_rows(std::uint32_t nrows) {
  std::vector<std::uint32_t> rows;
  const std::uint32_t m = std::min(nrows, kMaxSampledRows);
  if (m == 0) return rows;
  const std::uint32_t step = nrows / m;
  for (std::uint64_t row = 0; row < nrows && rows.size() < m; row += step) {
    rows.push_back(static_cast<std::uint32_t>(row));
  }
  if (rows.back() != nrows - 1) rows.push_back(nrows - 1);
  return rows;
}

// The share of the distinct sampled signatures of each side that occur
// anywhere on the other side. Looking them up among all rows of the other
// side (not among its sample at the same indices) keeps a shifted sheet from
// looking unrelated. The other side is walked once against a table of the
// sample, which stays in cache, rather than sorted: a dense pair needs no
// sorted copy of a million signatures for anything else.
double sampled_overlap(const SheetSignatures& s, std::uint32_t nrows) {
  const std::vector<std::uint32_t> rows = sampled_rows(nrows);
  // Each distinct sampled signature, mapped to whether the other side has it.
  auto distinct_sample = [&](const std::vector<u128>& sigs) {
    SignatureMap sample(rows.size());
    for (const std::uint32_t row : rows) sample.try_emplace(sigs[row], 0);
    return sample;
  };
  // Chunks of the other side are looked up on the pool; an entry is counted
  // by the one look-up that marks it first, so the count is the same
  // whatever the order.
  auto found_in = [](SignatureMap& sample, const std::vector<u128>& other) {
    return tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, other.size(), kOverlapGrain), std::uint64_t{0},
        [&](const tbb::blocked_range<std::size_t>& range, std::uint64_t found) {
          for (std::size_t k = range.begin(); k != range.end(); ++k) {
            std::uint32_t* seen = sample.find(other[k]);
            if (seen == nullptr) continue;
            std::atomic_ref<std::uint32_t> mark(*seen);
            if (mark.load(std::memory_order_relaxed) == 0 && mark.exchange(1, std::memory_order_relaxed) == 0) {
              ++found;
            }
          }
          return found;
        },
        std::plus<>());
  };
  SignatureMap old_sample = distinct_sample(s.old_sigs());
  SignatureMap new_sample = distinct_sample(s.new_sigs());
  const std::uint64_t sampled = old_sample.size() + new_sample.size();
  if (sampled == 0) return 1.0;
  std::uint64_t old_found = 0, new_found = 0;
  tbb::parallel_invoke([&] { old_found = found_in(old_sample, s.new_sigs()); },
                       [&] { new_found = found_in(new_sample, s.old_sigs()); });
  return static_cast<double>(old_found + new_found) / static_cast<double>(sampled);
}

bool few_enough(std::uint64_t changed, std::uint32_t nrows, const DiffConfig& config) {
  const double unchanged = static_cast<double>(nrows - changed) / static_cast<double>(nrows);
  return changed <= config.fast_path_max_changed_rows && unchanged >= config.fast_path_unchanged_fraction;
}

}  // namespace

SameShapeChange classify_same_shape_change(const Grid& old_grid, const Grid& new_grid,
                                           const DiffConfig& config) {
  const std::uint32_t nrows = old_grid.nrows();
  if (nrows != new_grid.nrows() || old_grid.ncols() != new_grid.ncols() || nrows < config.fast_path_min_rows) {
    return {};
  }
  const std::uint64_t area = static_cast<std::uint64_t>(nrows) * old_grid.ncols();
  const bool dense = area > 0 && old_grid.cell_count() > area / 2 && new_grid.cell_count() > area / 2;

  if (dense) {
    const std::uint64_t limit = static_cast<std::uint64_t>(config.fast_path_max_changed_rows) + 1;
    std::vector<std::uint32_t> rows = scan_changed_rows(old_grid, new_grid, limit);
    if (few_enough(rows.size(), nrows, config) && changed_in_place(old_grid, new_grid, rows)) {
      return {SameShapeCode::FewRowsChanged, std::move(rows)};
    }
  }

  SheetSignatures sigs = sheet_signatures(old_grid, new_grid);
  if (sampled_overlap(sigs, nrows) < config.fast_path_max_signature_overlap) {
    return {SameShapeCode::Unrelated, {}};
  }
  auto no_shortcut = [&] {
    return SameShapeChange{SameShapeCode::NoShortcut, {}, std::move(sigs.old_lines), std::move(sigs.new_lines)};
  };
  if (dense) return no_shortcut();

  const SortedSignatures sorted = sorted_signatures(sigs);
  const SortedComparison whole = compare_sorted(sorted.old_sorted, sorted.new_sorted);
  if (jaccard(whole) < config.fast_path_max_signature_overlap) return {SameShapeCode::Unrelated, {}};
  std::vector<std::uint32_t> rows = changed_signature_rows(sigs.old_sigs(), sigs.new_sigs());
  const std::uint64_t by_signature = rows.size();
  const std::vector<std::uint32_t> by_formula = formula_changed_rows(old_grid, new_grid);
  std::vector<std::uint32_t> changed;
  std::set_union(rows.begin(), rows.end(), by_formula.begin(), by_formula.end(), std::back_inserter(changed));
  const Imbalance e = imbalance_of(whole);
  if (changed.empty() || !few_enough(changed.size(), nrows, config)) return no_shortcut();
  if (by_signature != 0 && (!e.any || e.half_sum < by_signature)) return no_shortcut();
  return {SameShapeCode::FewRowsChanged, std::move(changed)};
}

std::vector<std::uint32_t> widen_rows_by_context(std::span<const std::uint32_t> rows,
                                                 std::uint32_t width, std::uint32_t row_count) {
  if (rows.empty() || width == 0) return {rows.begin(), rows.end()};
  const std::uint32_t last = row_count == 0 ? 0 : row_count - 1;
  std::vector<std::uint32_t> out;
  for (const std::uint32_t row : rows) {
    const std::uint32_t lo = row > width ? row - width : 0;
    const std::uint32_t hi = std::min(last, saturating_add(row, width));
    if (lo > last) continue;
    for (std::uint64_t r = lo; r <= hi; ++r) out.push_back(static_cast<std::uint32_t>(r));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace gridlark
