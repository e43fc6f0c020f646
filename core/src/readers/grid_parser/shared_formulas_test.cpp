#include "core/src/readers/grid_parser/shared_formulas.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

// A sheet of a few bytes per cell can ask for a long formula in each: the
// filling stops at its budget instead of exhausting memory.
TEST(SharedFormulas, FillingStopsAtItsBudget) {
  StringPool pool;
  const std::string text = "SUM(A1:A9)+" + std::string(100, '1');
  SharedFormulas formulas(3 * (text.size() + 16));
  formulas.add_group("0", pool.resolve(pool.intern(text)), 0, 1, std::nullopt);
  int filled = 0;
  for (std::uint32_t row = 1; row < 10; ++row) filled += formulas.formula_at("0", row, 1, pool) ? 1 : 0;
  EXPECT_EQ(filled, 3);
}

}  // namespace
}  // namespace gridlark
