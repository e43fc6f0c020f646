// A sales table of 100000 rows whose columns hold few distinct values
// (customers, categories, prices), through `gridlark diff`: a column
// inserted while rows are deleted and inserted is one column added and
// those rows, as it is on a small table. Columns of few values once all
// looked alike at this size, and every cell came out edited.
#include <string>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cli/src/testing/report_lines.h"

namespace gridlark {
namespace {

using testing::Lines;
using testing::Rows;

constexpr std::size_t kRows = 100000;

// Rows of date, customer, category, quantity, price and the amount as a
// formula of the two, under a header.
Rows sales() {
  const char* customers[] = {"Acme", "Globex", "Initech", "Umbrella", "Hooli", "Stark", "Wayne", "Wonka", "Tyrell", "Cyberdyne"};
  const char* categories[] = {"Hardware", "Software", "Services", "Support", "Training"};
  const int prices[] = {10, 20, 49, 99, 150, 250};
  Rows rows{{"Date", "Customer", "Category", "Qty", "Price", "Amount"}};
  std::uint64_t state = 42;
  auto next = [&] { return (state = state * 6364136223846793005ULL + 1442695040888963407ULL) >> 33; };
  for (std::size_t k = 0; k < kRows; ++k) {
    const std::size_t row = rows.size() + 1;
    const std::uint64_t qty = 1 + next() % 50;
    const int price = prices[next() % 6];
    rows.push_back({std::to_string(46000 + k / 500), customers[next() % 10], categories[next() % 5],
                    std::to_string(qty), std::to_string(price),
                    fmt::format("=D{}*E{}|{}", row, row, qty * static_cast<std::uint64_t>(price))});
  }
  return rows;
}

// `rows` with an empty column headed "Region" before the category, its
// formulas re-addressed as the application rewrites them.
Rows with_region(const Rows& rows) {
  Rows out;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    std::vector<std::string> row = rows[k];
    row.insert(row.begin() + 2, k == 0 ? "Region" : "");
    if (k > 0) {
      const std::string value = row[6].substr(row[6].find('|'));
      row[6] = fmt::format("=E{}*F{}{}", k + 1, k + 1, value);
    }
    out.push_back(std::move(row));
  }
  return out;
}

TEST(CategorisedTable, AColumnInsertedAmongRowChangesIsOneColumnAdded) {
  const Rows old_rows = sales();
  Rows changed = old_rows;
  changed.erase(changed.begin() + 1000, changed.begin() + 1003);
  changed.insert(changed.begin() + 75000, {{"46200", "Acme", "Support", "5", "99", "=D1*E1|495"},
                                           {"46200", "Hooli", "Training", "2", "250", "=D1*E1|500"}});
  const Rows new_rows = with_region(changed);
  Lines expected{"Row 75001: ADDED", "Row 75002: ADDED", "Row 1001: REMOVED", "Row 1002: REMOVED", "Row 1003: REMOVED",
                 "Column C: ADDED"};
  EXPECT_EQ(testing::diff_data_sheets(old_rows, new_rows).lines, expected);
}

}  // namespace
}  // namespace gridlark
