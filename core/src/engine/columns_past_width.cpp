#include "core/src/engine/columns_past_width.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/src/engine/cell_edits.h"
#include "core/src/engine/plan_emit.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kUnpaired = std::numeric_limits<std::uint32_t>::max();
// The time limit is consulted this often while the edits are emitted.
constexpr std::size_t kEditsPerCheck = 4096;

struct PastCell {
  std::uint32_t new_row;
  std::uint32_t col;
  std::uint32_t old_row;
  const Cell* cell;
};

// A column past the width: how many of its cells the wider grid holds, and
// the first of them.
struct PastColumn {
  std::uint32_t cells = 0;
  std::uint32_t row = 0;
  const Cell* cell = nullptr;
};

}  // namespace

std::expected<void, DiffError> emit_columns_past_width(EmitContext& ctx, const Grid& old_grid, const Grid& new_grid,
                                                       std::span<const IndexPair> pairs) {
  if (old_grid.ncols() == new_grid.ncols()) return {};
  const bool gained = new_grid.ncols() > old_grid.ncols();
  const Grid& wider = gained ? new_grid : old_grid;
  const std::uint32_t narrow = std::min(old_grid.ncols(), new_grid.ncols());
  std::vector<PastColumn> columns(wider.ncols() - narrow);
  wider.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    if (col < narrow) return;
    PastColumn& column = columns[col - narrow];
    if (column.cells++ == 0) column = {1, row, &cell};
  });
  // The partner of each row of the wider grid.
  std::vector<std::uint32_t> partner(wider.nrows(), kUnpaired);
  for (const auto& [old_row, new_row] : pairs) {
    const std::uint32_t row = gained ? new_row : old_row;
    if (row < partner.size()) partner[row] = gained ? old_row : new_row;
  }
  std::vector<PastCell> cells;
  // A lost column's cell is edited where its column lands once the removed
  // columns before it are gone; a gained column's cell is at its own index.
  std::uint32_t removed_before = 0;
  for (std::uint32_t k = 0; k < columns.size(); ++k) {
    const PastColumn& column = columns[k];
    if (column.cells >= 2 && !gained) ++removed_before;
    if (column.cells != 1 || partner[column.row] == kUnpaired) continue;
    const std::uint32_t other = partner[column.row];
    cells.push_back(gained ? PastCell{column.row, narrow + k, other, column.cell}
                           : PastCell{other, narrow + k - removed_before, column.row, column.cell});
  }
  std::sort(cells.begin(), cells.end(), [](const PastCell& a, const PastCell& b) {
    return a.new_row != b.new_row ? a.new_row < b.new_row : a.col < b.col;
  });
  for (std::size_t n = 0; n < cells.size(); ++n) {
    if (n % kEditsPerCheck == 0 && ctx.controller.check_timeout(ctx.warnings)) return {};
    const PastCell& past = cells[n];
    const auto row_shift = static_cast<std::int32_t>(static_cast<std::int64_t>(past.new_row) - past.old_row);
    const Cell* old_cell = gained ? nullptr : past.cell;
    const Cell* new_cell = gained ? past.cell : nullptr;
    if (auto r = emit_cell_edit(ctx, {past.new_row, past.col}, old_cell, new_cell, row_shift, 0); !r) return r;
  }
  std::vector<std::uint32_t> whole;
  for (std::uint32_t k = 0; k < columns.size(); ++k) {
    if (columns[k].cells >= 2) whole.push_back(narrow + k);
  }
  return emit_lines(ctx, gained ? LineChange::ColumnAdded : LineChange::ColumnRemoved, whole);
}

}  // namespace gridlark
