#include "core/src/align/moves/fuzzy_row_block_move.h"

#include <algorithm>
#include <unordered_set>

#include "core/src/align/grid_view/cells_kept.h"
#include "core/src/align/grid_view/column_merge.h"
#include "core/src/align/moves/internal/mismatch_region.h"
#include "core/src/model/workbook/cells_equal.h"
#include "core/src/model/workbook/signature.h"

namespace gridlark {
namespace {

// old[old_from + k] == new[new_from + k] for k < count.
bool shifted_equal(const std::vector<RowMeta>& old_rows, std::uint32_t old_from, const std::vector<RowMeta>& new_rows,
                   std::uint32_t new_from, std::uint32_t count) {
  for (std::uint32_t k = 0; k < count; ++k) {
    if (old_rows[old_from + k].signature != new_rows[new_from + k].signature) return false;
  }
  return true;
}

// Equal as their signature bytes are (values to 15 significant digits,
// formulas by their forms), without writing the bytes out.
bool same_cell(const Grid& old_grid, std::uint32_t old_row, const Grid& new_grid, std::uint32_t new_row,
               std::uint32_t col, const Cell& old_cell, const Cell& new_cell) {
  if (!values_equal(old_cell, new_cell)) return false;
  const std::uint64_t old_form = old_grid.formula_form(old_row, col, old_cell);
  return old_form == new_grid.formula_form(new_row, col, new_cell);
}

// A cell a moved row kept: the same cell, or the same formula by its form
// whatever its value, which follows the formula's inputs (a quantity edited
// in the row changes its amount without the user touching the amount).
bool kept_cell(const Grid& old_grid, std::uint32_t old_row, const Grid& new_grid, std::uint32_t new_row,
               std::uint32_t col, const Cell& old_cell, const Cell& new_cell) {
  const std::uint64_t old_form = old_grid.formula_form(old_row, col, old_cell);
  if (old_form != 0 && old_form == new_grid.formula_form(new_row, col, new_cell)) return true;
  return same_cell(old_grid, old_row, new_grid, new_row, col, old_cell, new_cell);
}

// Whether the rows at view position `pos` share a non-blank cell equal in
// its column: the one row there, edited in place.
bool shares_a_cell(const GridView& old_view, const GridView& new_view, std::uint32_t pos) {
  bool shared = false;
  merge_by_column(
      old_view.row_cells[pos], new_view.row_cells[pos], [](ViewCell) {}, [](ViewCell) {},
      [&](ViewCell x, ViewCell y) {
        shared = shared || same_cell(*old_view.grid, pos, *new_view.grid, pos, x.col, *x.cell, *y.cell);
      });
  return shared;
}

// Rows edited in place that each end of the region may give up: the totals
// a moved row's edit changes, a few of them.
constexpr std::size_t kMaxRowsEditedBeside = 3;

}  // namespace

bool most_cells_kept(const GridView& old_view, std::uint32_t old_from, const GridView& new_view,
                     std::uint32_t new_from, std::uint32_t count) {
  CellsKept kept;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t o = old_from + k, n = new_from + k;
    kept += cells_kept(old_view.row_cells[o], new_view.row_cells[n], [&](ViewCell x, ViewCell y) {
      return kept_cell(*old_view.grid, o, *new_view.grid, n, x.col, *x.cell, *y.cell);
    });
  }
  return kept.most();
}

double block_similarity(std::span<const RowMeta> a, std::span<const RowMeta> b) {
  std::unordered_set<u128, U128Hash> set_a, set_b;
  for (const RowMeta& r : a) set_a.insert(r.signature);
  for (const RowMeta& r : b) set_b.insert(r.signature);
  std::size_t common = 0;
  for (const u128& s : set_a) common += set_b.contains(s) ? 1 : 0;
  const std::size_t unite = set_a.size() + set_b.size() - common;
  const double jaccard = unite == 0 ? 0.0 : static_cast<double>(common) / static_cast<double>(unite);
  std::size_t equal = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) equal += a[i].signature == b[i].signature ? 1 : 0;
  const double positional = static_cast<double>(equal + 1) / static_cast<double>(a.size() + 1);
  return std::max(jaccard, positional);
}

std::optional<RowBlockMove> detect_fuzzy_row_block_move(const GridView& old_view, const GridView& new_view,
                                                        const DiffConfig& config) {
  const auto region = detail::row_mismatch_region(old_view, new_view, config);
  if (!region) return std::nullopt;
  const auto& old_rows = old_view.row_meta;
  const auto& new_rows = new_view.row_meta;
  const double threshold = config.fuzzy_similarity_threshold;
  const std::span<const RowMeta> old_span(old_rows), new_span(new_rows);
  // Rows edited on the way share few whole-row signatures: a block whose
  // rows kept most of their cells in their columns is similar too.
  auto similar = [&](std::uint32_t src, std::uint32_t dst, std::uint32_t len) {
    return block_similarity(old_span.subspan(src, len), new_span.subspan(dst, len)) >= threshold ||
           most_cells_kept(old_view, src, new_view, dst, len);
  };
  // The one block that opens or closes [g, e) and leaves the rest of it
  // shifted whole; `ambiguous` when two do.
  bool ambiguous = false;
  auto search = [&](std::uint32_t g, std::uint32_t e) -> std::optional<RowBlockMove> {
    const std::uint32_t m = e - g;
    if (m < 2) return std::nullopt;
    const std::uint32_t longest = std::min(config.max_fuzzy_block_rows, m - 1);
    std::optional<RowBlockMove> found;
    auto accept = [&](std::uint32_t src, std::uint32_t dst, std::uint32_t len) {
      const std::uint32_t src_index = old_rows[src].index, dst_index = new_rows[dst].index;
      if (src_index == dst_index) return true;
      if (found) return false;
      found = RowBlockMove{src_index, dst_index, len};
      return true;
    };
    for (std::uint32_t len = 1; len <= longest; ++len) {
      const std::uint32_t rest = m - len;
      // Up: the region's last len old rows open the new region; down: its
      // first len old rows close the new region.
      if ((shifted_equal(old_rows, g, new_rows, g + len, rest) && similar(e - len, g, len) &&
           !accept(e - len, g, len)) ||
          (shifted_equal(old_rows, g + len, new_rows, g, rest) && similar(g, e - len, len) &&
           !accept(g, e - len, len))) {
        ambiguous = true;
        return std::nullopt;
      }
    }
    return found;
  };
  const std::uint32_t g = region->begin, e = region->end;
  if (auto found = search(g, e); found || ambiguous) return found;
  // A number edited in the moved row changes the totals that read it too,
  // in place outside the block: the block is sought without them. Each end
  // gives up its differing rows, one at a time, while they stay in place
  // (share a cell with the row there).
  auto in_place = [&](std::uint32_t pos) { return shares_a_cell(old_view, new_view, pos); };
  auto differs = [&](std::uint32_t pos) { return old_rows[pos].signature != new_rows[pos].signature; };
  std::vector<std::uint32_t> ends{e}, begins{g};
  while (ends.size() <= kMaxRowsEditedBeside && ends.back() > g + 2 && in_place(ends.back() - 1)) {
    std::uint32_t end = ends.back() - 1;
    while (end > g && !differs(end - 1)) --end;
    ends.push_back(end);
  }
  while (begins.size() <= kMaxRowsEditedBeside && begins.back() + 2 < e && in_place(begins.back())) {
    std::uint32_t begin = begins.back() + 1;
    while (begin < e && !differs(begin)) ++begin;
    begins.push_back(begin);
  }
  std::optional<RowBlockMove> found;
  for (const std::uint32_t begin : begins) {
    for (const std::uint32_t end : ends) {
      if ((begin == g && end == e) || end < begin + 2) continue;
      const auto one = search(begin, end);
      if (ambiguous || (one && found && *one != *found)) return std::nullopt;
      if (one) found = one;
    }
  }
  return found;
}

std::optional<RowBlockMove> detect_fuzzy_row_block_move_from_grids(const Grid& old_grid, const Grid& new_grid,
                                                                   const DiffConfig& config) {
  const GridView old_view = build_grid_view(old_grid, config);
  const GridView new_view = build_grid_view(new_grid, config);
  return detect_fuzzy_row_block_move(old_view, new_view, config);
}

}  // namespace gridlark
