// Columns edited as a user edits them, through `gridlark diff`: a column
// added or deleted at the table's right edge is one column operation while
// a row that gains one cell there is that cell's edit, and a column moved
// beside edited columns is one move with the edits, or a removed and an
// added column when the moved column was edited itself; a column filled in
// under its header is the edits of its cells.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/report_lines.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

using testing::cells_of;
using testing::Lines;
using testing::Rows;
using testing::XlsxWriter;

// Staff with an id, a name and a team, and `extra` (one text per row, the
// header first) as a last column when given.
Rows staff(const std::vector<std::string>& extra = {}) {
  Rows rows{{"id", "name", "team"}, {"1", "Ada", "Eng"}, {"2", "Grace", "Eng"}, {"3", "Joan", "Ops"}, {"4", "Alan", "Ops"}};
  for (std::size_t row = 0; row < extra.size() && row < rows.size(); ++row) rows[row].push_back(extra[row]);
  return rows;
}

// Items with a quantity and a price, and `amounts` (one per item, "" for
// none) under an amount header.
Rows priced(const std::vector<std::string>& amounts) {
  Rows rows{{"item", "qty", "price", "amount"}};
  const char* prices[] = {"5", "7", "9", "4", "50", "60", "12", "8"};
  const char* quantities[] = {"1", "1", "1", "1", "2", "3", "2", "4"};
  for (std::size_t k = 0; k < amounts.size(); ++k) {
    rows.push_back({"item" + std::to_string(k + 1), quantities[k], prices[k], amounts[k]});
  }
  return rows;
}

// `rows` with each row's columns in the order `order` (indices of columns).
Rows reordered(const Rows& rows, const std::vector<std::size_t>& order) {
  Rows out;
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    for (const std::size_t col : order) cells.push_back(row[col]);
    out.push_back(cells);
  }
  return out;
}

TEST(ColumnEdits, ReportsAsAUserEditedTheColumns) {
  Rows edited = staff();
  edited[2][2] = "Sales";
  Rows moved_and_edited = reordered(staff(), {1, 2, 0});
  moved_and_edited[3][2] = "30";
  struct Case {
    const char* name;
    Rows old_rows, new_rows;
    Lines lines;
  };
  const Case cases[] = {
      {"column added at the right edge", staff(), staff({"since", "2019", "2021", "2022", "2025"}),
       {"Column D: ADDED"}},
      {"column deleted at the right edge", staff({"since", "2019", "2021", "2022", "2025"}), staff(),
       {"Column D: REMOVED"}},
      {"one row gains a cell past the width", staff(), staff({"", "", "note"}), {"Cell D3: <empty> → \"note\""}},
      {"column moved beside an edited column", staff(), reordered(edited, {1, 2, 0}),
       {"Cell B3: \"Eng\" → \"Sales\"", "Block moved: columns A-A → columns C-C"}},
      {"moved column edited itself", staff(), moved_and_edited, {"Column C: ADDED", "Column A: REMOVED"}},
      // Half the amounts equal their prices, so the price column moved to
      // where the amounts are would save edits; the prices did not move.
      {"column filled in under its header", priced(std::vector<std::string>(8)),
       priced({"5", "7", "9", "4", "100", "180", "24", "32"}),
       {"Cell D2: <empty> → 5", "Cell D3: <empty> → 7", "Cell D4: <empty> → 9", "Cell D5: <empty> → 4",
        "Cell D6: <empty> → 100", "Cell D7: <empty> → 180", "Cell D8: <empty> → 24", "Cell D9: <empty> → 32"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::diff_report_lines(XlsxWriter().sheet("Data", cells_of(c.old_rows)).build(),
                                         XlsxWriter().sheet("Data", cells_of(c.new_rows)).build())
                  .lines,
              c.lines);
  }
}

}  // namespace
}  // namespace gridlark
