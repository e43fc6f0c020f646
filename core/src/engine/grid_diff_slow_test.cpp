#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "core/src/engine/grid_diff.h"
#include "core/src/formula/formula/formula_cache.h"
#include "core/src/testing/emit_harness.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kRows = 100000;
constexpr std::uint32_t kCols = 10;

// Old row r holds r * 10 + c in column c; a fresh row's ids start at 10^7.
// `edited` rows have their column 4 negated on the new side.
Grid build(const std::vector<std::uint32_t>& ids, const std::set<std::uint32_t>& edited) {
  std::vector<Cell> slots;
  slots.reserve(ids.size() * kCols);
  for (const std::uint32_t id : ids) {
    for (std::uint32_t col = 0; col < kCols; ++col) {
      double x = id * 10.0 + col + 0.25;
      if (col == 4 && edited.contains(id)) x = -x;
      slots.emplace_back(CellValue::of_number(x), std::nullopt);
    }
  }
  return Grid::from_dense_slots(static_cast<std::uint32_t>(ids.size()), kCols, std::move(slots));
}

// A million cells a side: 20 rows deleted, 20 inserted, 100 rows edited in
// one cell and a block of 50 rows moved, scattered over the sheet. The diff
// must name exactly those, at their own indices, whatever road it takes.
TEST(DiffSheetGridsLarge, ScatteredChangesAreReportedExactly) {
  std::vector<std::uint32_t> old_ids(kRows);
  for (std::uint32_t r = 0; r < kRows; ++r) old_ids[r] = r;

  std::vector<std::uint32_t> ids = old_ids;
  // The block 25000..25049 moves to just after old row 75000.
  ids.erase(ids.begin() + 25000, ids.begin() + 25050);
  ids.insert(std::find(ids.begin(), ids.end(), 75000u) + 1, old_ids.begin() + 25000, old_ids.begin() + 25050);
  std::set<std::uint32_t> deleted, edited;
  for (std::uint32_t k = 0; k < 20; ++k) deleted.insert(3001 + k * 4700);
  for (std::uint32_t k = 0; k < 100; ++k) edited.insert(1234 + k * 977);
  std::erase_if(ids, [&](std::uint32_t id) { return deleted.contains(id); });
  for (std::uint32_t k = 0; k < 20; ++k) {
    ids.insert(std::find(ids.begin(), ids.end(), 2000 + k * 4900), 10000000 + k);
  }

  PoolBorrow borrow;
  testing::EmitHarness h(borrow.pool());
  const Grid old_grid = build(old_ids, {});
  const Grid new_grid = build(ids, edited);
  ASSERT_TRUE(diff_sheet_grids(h.ctx, old_grid, new_grid).has_value());

  std::vector<std::string> expected;
  std::vector<std::uint32_t> new_index(10000020, std::numeric_limits<std::uint32_t>::max());
  for (std::uint32_t i = 0; i < ids.size(); ++i) new_index[ids[i]] = i;
  std::vector<std::string> added, removed, cells, moves;
  for (std::uint32_t k = 0; k < 20; ++k) added.push_back(fmt::format("RowAdded {}", new_index[10000000 + k]));
  for (const std::uint32_t id : deleted) removed.push_back(fmt::format("RowRemoved {}", id));
  for (const std::uint32_t id : edited) {
    cells.push_back(fmt::format("CellEdited {}", to_string(CellAddress{new_index[id], 4})));
  }
  moves.push_back(fmt::format("BlockMovedRows 25000+50->{}", new_index[25000]));

  std::vector<std::string> got = h.summary();
  std::sort(got.begin(), got.end());
  for (auto* part : {&added, &removed, &cells, &moves}) expected.insert(expected.end(), part->begin(), part->end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(h.warnings.empty());
}

}  // namespace
}  // namespace gridlark
