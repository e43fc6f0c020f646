/*
 * Checks key column detection and the header name test on small in-memory grids. Each table is
 * built through a string pool, and the same pool goes to the function under test, since header
 * text is resolved from ids held in the cells. Expected results are column indexes, with an empty
 * list meaning that no key was chosen.
 */
#include "core/src/align/keyed/key_detection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/testing/cell_grid_fixture.h"

namespace gridlark {
namespace {

using Cols = std::vector<std::uint32_t>;
using Table = testing::CellRows;

// Row 0 of `table` is the header unless it is the only row, when it also serves as the data row.
struct Case {
  const char* name;
  Table table;
  Cols expected;
};

TEST(DetectKeyColumns, ChoosesOnlyWithoutAmbiguity) {
  // Distinctness is measured against data rows: in three_unique_pairs each column has 2 distinct
  // values in 4 rows, exactly the 0.5 a candidate needs, and all three pairs are unique, so none
  // is chosen. In no_candidates each column has 1 in 3, which is too few.
  const Case cases[] = {
      {"id_column",
       {{"ID", "Name", "Qty"}, {"1", "a", "5"}, {"2", "b", "5"}, {"3", "a", "6"}},
       {0}},
      {"id_column_not_first", {{"Name", "Customer_ID"}, {"a", "c1"}, {"a", "c2"}}, {1}},
      {"two_unique_id_named", {{"ID", "Name", "Order_ID"}, {"1", "a", "x"}, {"2", "b", "y"}}, {}},
      {"only_id_unique", {{"ID", "Name", "Order_ID"}, {"1", "a", "x"}, {"2", "a", "x"}}, {0}},
      // A gap makes the id column unusable; Name is then the one unique column.
      {"id_column_with_gap", {{"ID", "Name"}, {"1", "a"}, {"", "b"}, {"3", "c"}}, {1}},
      {"blank_value_is_a_gap", {{"ID", "Qty"}, {"1", "5"}, {"~blank", "5"}}, {}},
      {"no_id_one_unique", {{"Name", "Qty"}, {"a", "5"}, {"b", "5"}, {"c", "6"}}, {0}},
      {"no_id_two_unique", {{"Name", "Qty"}, {"a", "5"}, {"b", "6"}}, {}},
      // StoreID makes an id-named column exist, so the unique but not id-named
      // Ticket is dropped and the pair holding StoreID wins.
      {"pair_with_id_named",
       {{"Region", "StoreID", "Ticket"},
        {"N", "1", "t1"},
        {"N", "2", "t2"},
        {"S", "1", "t3"},
        {"S", "2", "t4"}},
       {0, 1}},
      {"unique_pair",
       {{"Region", "Month", "Qty"},
        {"N", "Jan", "5"},
        {"N", "Feb", "5"},
        {"S", "Jan", "5"},
        {"S", "Feb", "6"}},
       {0, 1}},
      {"three_unique_pairs",
       {{"A", "B", "C"}, {"1", "x", "p"}, {"1", "y", "q"}, {"2", "x", "q"}, {"2", "y", "p"}},
       {}},
      {"header_and_one_row_id", {{"ID", "Name"}, {"1", "x"}}, {0}},
      {"header_and_one_row_one_filled", {{"Name", "Qty"}, {"x", ""}}, {0}},
      {"header_and_one_row_ambiguous", {{"Name", "Qty"}, {"x", "5"}}, {}},
      {"one_row_only", {{"id", "x"}}, {0}},
      {"no_candidates", {{"Name", "Qty"}, {"a", "5"}, {"a", "5"}, {"a", "5"}}, {}},
  };
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect_key_columns(testing::cell_grid(pool, c.table), pool), c.expected);
  }
  // A grid without rows or without columns returns before any cell is read.
  EXPECT_EQ(detect_key_columns(Grid(0, 3), pool), Cols{});
  EXPECT_EQ(detect_key_columns(Grid(3, 0), pool), Cols{});
}

// The pair search only looks at the first six candidates, so the one unique
// pair, made with the seventh, is never found.
TEST(DetectKeyColumns, PairSearchBoundedToSixCandidates) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  // Every column has 2 distinct values in 4 data rows, so all seven are candidates. The first two
  // data rows agree on c0 to c5, so no pair among those six is unique; c0 with c6 gives 1x, 1y,
  // 2x, 2y.
  const Grid grid = testing::cell_grid(pool, {{"c0", "c1", "c2", "c3", "c4", "c5", "c6"},
                                               {"1", "1", "1", "1", "1", "1", "x"},
                                               {"1", "1", "1", "1", "1", "1", "y"},
                                               {"2", "1", "1", "1", "1", "1", "x"},
                                               {"2", "2", "2", "2", "2", "2", "y"}});
  EXPECT_EQ(detect_key_columns(grid, pool), Cols{});
}

TEST(HeaderLooksLikeId, TrimsAndLowerCases) {
  struct HeaderCase {
    std::string_view header;
    bool expected;
  };
  // "key" and "sku" must match the whole trimmed name, so "keys" fails, while "_id" may stand
  // anywhere, so "order_id_2" passes.
  const HeaderCase cases[] = {
      {"id", true},     {"ID", true},         {" Customer_ID\u00a0", true},
      {"userid", true}, {"Paid", true},       {"Key", true},
      {"\tSKU ", true}, {"order_id_2", true}, {"keys", false},
      {"idx", false},   {"Name", false},      {"", false},
      {"5", false},     {"\u0130D", false},  // full lower-casing gives "i" and a combining dot
  };
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.header);
    // Only the header cell is filled, because the name test reads row 0 and ignores the data rows.
    Grid grid(2, 1);
    grid.insert_cell(0, 0, testing::cell_from_text(pool, c.header));
    EXPECT_EQ(header_looks_like_id(grid, pool, 0), c.expected);
  }
}

}  // namespace
}  // namespace gridlark
