#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include <tbb/global_control.h>

#include "core/src/engine/fast_path.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kCols = 10;

// Row r holds r * 10 + c + 0.25 in column c; `edited` rows have column 4
// negated.
Grid build(std::uint32_t rows, const std::set<std::uint32_t>& edited) {
  std::vector<Cell> slots;
  slots.reserve(std::size_t{rows} * kCols);
  for (std::uint32_t row = 0; row < rows; ++row) {
    for (std::uint32_t col = 0; col < kCols; ++col) {
      double x = row * 10.0 + col + 0.25;
      if (col == 4 && edited.contains(row)) x = -x;
      slots.emplace_back(CellValue::of_number(x), std::nullopt);
    }
  }
  return Grid::from_dense_slots(rows, kCols, std::move(slots));
}

// The cell scan takes the sheet in waves of blocks on the pool: rows
// changed in the first wave and far past it come back in row order, and
// once one row more than the fast path takes is found the rest are not
// listed, whatever the thread count.
TEST(SameShapeFastPathLarge, ChangedRowsPastTheFirstWave) {
  constexpr std::uint32_t kRows = 230000;
  const DiffConfig config = DiffConfig::balanced();
  const Grid old_grid = build(kRows, {});
  std::set<std::uint32_t> many;
  for (std::uint32_t row = 1000; row < kRows; row += 6000) many.insert(row);  // 39 rows, past the limit
  struct Case {
    const char* name;
    std::set<std::uint32_t> edited;
    SameShapeCode code;
    std::vector<std::uint32_t> changed;
  };
  const Case cases[] = {
      {"three_rows_across_waves", {2, 150000, 229999}, SameShapeCode::FewRowsChanged, {2, 150000, 229999}},
      {"only_past_the_first_wave", {215000}, SameShapeCode::FewRowsChanged, {215000}},
      {"more_than_the_limit", many, SameShapeCode::NoShortcut, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Grid new_grid = build(kRows, c.edited);
    const SameShapeChange at_default = classify_same_shape_change(old_grid, new_grid, config);
    EXPECT_EQ(at_default.code, c.code);
    EXPECT_EQ(at_default.changed_rows, c.changed);
    tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
    const SameShapeChange serial = classify_same_shape_change(old_grid, new_grid, config);
    EXPECT_EQ(serial.code, at_default.code);
    EXPECT_EQ(serial.changed_rows, at_default.changed_rows);
  }
}

}  // namespace
}  // namespace gridlark
