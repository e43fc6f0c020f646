/*
 * Runs the keyed sheet diff over small literal tables and one large generated one, and checks the
 * operations, warnings and trace rules that come out. Every test but the last goes through one
 * helper, which builds both sheets in a borrowed pool, runs the diff and returns the three lists
 * as text. Tests with several variants hold them in a case table, and a scoped trace names the
 * variant that failed. Row operations count rows from zero while cell edits use A1 addresses, so
 * row 3 of the first kind is row 4 of the second.
 */
#include "core/src/engine/keyed_sheet_diff.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/src/testing/cell_grid_fixture.h"
#include "core/src/testing/emit_harness.h"
#include "core/src/testing/route_recorder.h"

namespace gridlark {
namespace {

using testing::CellRows;
using testing::EmitHarness;

// The warning for a count of one: the wording is fixed, so it reads "1 cells". Whole strings are
// compared, so any change to the text must be made here too.
constexpr std::string_view kUncompared1 =
    "database-mode: 1 cells outside the compared columns or in rows without a complete key differ and were not "
    "compared";

// Holds owned strings, so a result stays readable after the pool and the harness end with the
// helper's call.
struct Keyed {
  std::vector<std::string> ops;
  std::vector<std::string> warnings;
  std::vector<std::string> rules;  // as the trace names them
};

// Without `keys` the first column is the key; an explicit {} means no key columns at all. Both
// sheets take the name already in the harness context, as the diff wants the old sheet's name
// there. A failed diff fails the test but still returns what was collected.
Keyed keyed(const CellRows& old_rows, const CellRows& new_rows, std::vector<std::uint32_t> keys = {0},
            const DiffConfig& config = DiffConfig::balanced()) {
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  EmitHarness h(pool, config);
  const Sheet old_sheet{.grid = testing::cell_grid(pool, old_rows), .name = h.ctx.sheet};
  const Sheet new_sheet{.grid = testing::cell_grid(pool, new_rows), .name = h.ctx.sheet};
  // Declared before the diff runs, so that it exists when the route is named.
  const testing::RouteRecorder recorder;
  EXPECT_TRUE(diff_keyed_sheet(h.ctx, old_sheet, new_sheet, keys));
  return Keyed{h.summary(), h.warnings, recorder.rules()};
}

TEST(KeyedSheetDiff, RowsAreMatchedByKey) {
  const CellRows table = {{"id", "qty"}, {"1", "10"}, {"2", "20"}, {"3", "30"}};
  struct Case {
    const char* name;
    CellRows new_rows;
    std::vector<std::string> ops;
  };
  // The header row is matched like any other, by its key "id". In "moved and edited", key 1 goes
  // from row 1 to row 3 and its edit is addressed on the new side, B4. In the last case the old
  // row (2, 20) pairs with its equal, which leaves the new row 4 (2, 21) as added.
  const Case cases[] = {
      {"reordered", {{"id", "qty"}, {"3", "30"}, {"1", "10"}, {"2", "20"}}, {}},
      {"changed key", {{"id", "qty"}, {"1", "10"}, {"9", "20"}, {"3", "30"}}, {"RowRemoved 2", "RowAdded 2"}},
      {"moved and edited", {{"id", "qty"}, {"3", "30"}, {"2", "20"}, {"1", "11"}}, {"CellEdited B4"}},
      {"key once old, twice new", {{"id", "qty"}, {"1", "10"}, {"2", "20"}, {"3", "30"}, {"2", "21"}},
       {"DuplicateKeyCluster", "RowAdded 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Keyed got = keyed(table, c.new_rows);
    EXPECT_EQ(got.ops.size(), c.ops.size());
    // The size check above does not stop the test, so the loop ends at the shorter list.
    for (std::size_t i = 0; i < std::min(got.ops.size(), c.ops.size()); ++i) {
      EXPECT_TRUE(got.ops[i].starts_with(c.ops[i])) << got.ops[i] << " vs " << c.ops[i];
    }
    EXPECT_TRUE(got.warnings.empty());
  }
}

// A key repeated on both sides whose rows are the same, in any order, is no
// difference; a cluster is reported as soon as its multiset of rows differs.
TEST(KeyedSheetDiff, DuplicateKeyClustersAreReportedOnlyWhenTheirRowsChanged) {
  const CellRows table = {{"id", "qty", "city"}, {"1", "10", "Oslo"}, {"2", "20", "Rome"},
                          {"2", "20", "Rome"},   {"2", "21", "Lima"}, {"3", "30", "Pune"}};
  struct Case {
    const char* name;
    CellRows new_rows;
    std::vector<std::string> ops;
  };
  // Key 2 holds Rome twice and Lima once. With the counts swapped, one Rome row and one Lima row
  // are left over; they share no cell outside the key, so a removal and an addition are expected.
  // The edited row keeps Lima and changes 21 to 22, so it is expected to pair as one cell edit.
  const Case cases[] = {
      {"same table", table, {}},
      {"cluster reordered",
       {{"id", "qty", "city"}, {"1", "10", "Oslo"}, {"2", "21", "Lima"}, {"2", "20", "Rome"}, {"2", "20", "Rome"},
        {"3", "30", "Pune"}},
       {}},
      {"cluster spread over the table",
       {{"id", "qty", "city"}, {"2", "20", "Rome"}, {"1", "10", "Oslo"}, {"2", "21", "Lima"}, {"3", "30", "Pune"},
        {"2", "20", "Rome"}},
       {}},
      {"same rows, other counts",
       {{"id", "qty", "city"}, {"1", "10", "Oslo"}, {"2", "20", "Rome"}, {"2", "21", "Lima"}, {"2", "21", "Lima"},
        {"3", "30", "Pune"}},
       {"DuplicateKeyCluster", "RowRemoved", "RowAdded"}},
      {"a cluster row edited",
       {{"id", "qty", "city"}, {"1", "10", "Oslo"}, {"2", "20", "Rome"}, {"2", "20", "Rome"}, {"2", "22", "Lima"},
        {"3", "30", "Pune"}},
       {"DuplicateKeyCluster", "CellEdited B5"}},
      {"a cluster row removed",
       {{"id", "qty", "city"}, {"1", "10", "Oslo"}, {"2", "20", "Rome"}, {"2", "21", "Lima"}, {"3", "30", "Pune"}},
       {"DuplicateKeyCluster", "RowRemoved"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Keyed got = keyed(table, c.new_rows);
    // Stops the test on a wrong count, as the loop below indexes both lists by it.
    ASSERT_EQ(got.ops.size(), c.ops.size()) << ::testing::PrintToString(got.ops);
    for (std::size_t i = 0; i < got.ops.size(); ++i) EXPECT_TRUE(got.ops[i].starts_with(c.ops[i])) << got.ops[i];
    EXPECT_TRUE(got.warnings.empty());
  }
}

TEST(KeyedSheetDiff, UnusableKeysFallBack) {
  const CellRows table = {{"1", "a"}, {"2", "b"}};
  EXPECT_EQ(keyed(table, table, {}).warnings,
            std::vector<std::string>{"database-mode: no key columns provided; falling back to spreadsheet mode"});
  // Key columns count from zero: in this two-column table 2 is out of range, and 1, checked next,
  // is the last usable one.
  EXPECT_EQ(keyed(table, table, {2}).warnings,
            std::vector<std::string>{"database-mode: invalid key columns; falling back to spreadsheet mode"});
  EXPECT_TRUE(keyed(table, table, {1}).warnings.empty());
  // Neither old cell of column 0, the empty one and "~blank", may count as a key.
  EXPECT_EQ(keyed({{"", "a"}, {"~blank", "b"}}, {{"", "a"}}, {0}).warnings,
            std::vector<std::string>{"database-mode: no non-empty keys found; falling back to spreadsheet mode"});
}

// One trace line per pair: the keyed routes by their own names, a fall-back
// by the rule of the sheet diff it runs.
TEST(KeyedSheetDiff, TheTraceNamesTheRouteTaken) {
  const CellRows table = {{"1", "a"}, {"2", "b"}};
  const CellRows edited = {{"2", "b"}, {"1", "x"}};
  // A note below the table is compared by position, after the table.
  const CellRows with_note = {{"1", "a"}, {"2", "b"}, {"", "", "note"}};
  DiffConfig over_limits = DiffConfig::balanced();
  // Both sides have two rows, so a limit of one is exceeded. With the positional fallback set the
  // diff still succeeds, as the helper requires.
  over_limits.max_align_rows = 1;
  over_limits.on_limit_exceeded = LimitBehavior::FallbackToPositional;
  struct Case {
    const char* name;
    CellRows new_rows;
    std::vector<std::uint32_t> keys;
    DiffConfig config;
    std::vector<std::string> rules;
  };
  // The last case compares the table with itself without keys, so the rule comes from the ordinary
  // sheet diff: "identical".
  const Case cases[] = {
      {"keyed", edited, {0}, DiffConfig::balanced(), {"keyed"}},
      {"keyed with cells around the table", with_note, {0}, DiffConfig::balanced(), {"keyed"}},
      {"over the limits", edited, {0}, over_limits, {"keyed-over-limits"}},
      {"fall-back", table, {}, DiffConfig::balanced(), {"identical"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keyed(table, c.new_rows, c.keys, c.config).rules, c.rules);
  }
}

TEST(KeyedSheetDiff, CellsTheKeysCannotPairAreNotLostSilently) {
  // Column B, between the table's columns, holds notes in a third of the
  // rows: too sparse to be compared.
  const CellRows notes_old = {{"1", "n", "a"}, {"2", "", "b"}, {"3", "", "c"}, {"4", "m", "d"}, {"5", "", "e"},
                              {"6", "", "f"}};
  CellRows notes_new = notes_old;
  // Replaces the note "m", so column B stays filled in two of six rows and is as sparse as before.
  notes_new[3][1] = "changed";
  // Row 3 has no key.
  const CellRows blank_old = {{"1", "a"}, {"2", "b"}, {"", "c"}, {"4", "d"}};
  CellRows blank_new = blank_old;
  blank_new[2][1] = "changed";
  struct Case {
    const char* name;
    CellRows old_rows;
    CellRows new_rows;
    std::vector<std::string> warnings;
  };
  // The identical pairs show that the warning counts cells that differ, not cells left unpaired.
  const Case cases[] = {
      {"edited sparse note", notes_old, notes_new, {std::string(kUncompared1)}},
      {"edited blank-key row", blank_old, blank_new, {std::string(kUncompared1)}},
      {"identical notes", notes_old, notes_old, {}},
      {"identical blank-key row", blank_old, blank_old, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Keyed got = keyed(c.old_rows, c.new_rows);
    EXPECT_TRUE(got.ops.empty());
    EXPECT_EQ(got.warnings, c.warnings);
  }
}

TEST(KeyedSheetDiff, CellsBesideTheTableDoNotRepeatTableRows) {
  // A note right of the table (column D, first row only), outside the table.
  const CellRows old_rows = {{"1", "a", "", "note"}, {"2", "b"}, {"3", "c"}};
  struct Case {
    const char* name;
    CellRows new_rows;
    std::vector<std::string> ops;
  };
  // The extra row and the shifted row are already covered by the keys. Comparing table cells by
  // position as well would report them again, for instance key 3, which moves up from row 2 to row
  // 1, so exactly one operation is expected.
  const Case cases[] = {
      {"a last row added", {{"1", "a", "", "note"}, {"2", "b"}, {"3", "c"}, {"4", "d"}}, {"RowAdded 3"}},
      {"a middle row removed", {{"1", "a", "", "note"}, {"3", "c"}}, {"RowRemoved 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Keyed got = keyed(old_rows, c.new_rows);
    ASSERT_EQ(got.ops.size(), c.ops.size()) << ::testing::PrintToString(got.ops);
    for (std::size_t i = 0; i < got.ops.size(); ++i) EXPECT_TRUE(got.ops[i].starts_with(c.ops[i])) << got.ops[i];
    EXPECT_TRUE(got.warnings.empty());
  }
}

// A table far larger than the pieces its comparison is split into: the new
// side reversed with some cells edited gives exactly those edits, in the
// order of the old rows.
TEST(KeyedSheetDiff, EditsOfALargeTableComeInOldRowOrder) {
  constexpr std::uint32_t kRows = 40000;
  PoolBorrow borrow;
  StringPool& pool = borrow.pool();
  EmitHarness h(pool);
  Grid old_grid = Grid::dense(kRows, 3), new_grid = Grid::dense(kRows, 3);
  std::vector<std::string> want;
  for (std::uint32_t row = 0; row < kRows; ++row) {
    const std::uint32_t new_row = kRows - 1 - row;
    // Edits 41 rows, spread over the table: 5, 1002 and so on to 39885.
    const bool edited = row % 997 == 5;
    for (std::uint32_t col = 0; col < 3; ++col) {
      const double value = col == 0 ? row : row % 13 + col;
      old_grid.put_cell(row, col, Cell(CellValue::of_number(value), std::nullopt));
      // Column 2 holds row % 13 + 2, at least 2, so negating it changes the value. Old row 5 goes
      // from 7 to -7 in new row 39994. The key in column 0 is never edited.
      const double new_value = edited && col == 2 ? -value : value;
      new_grid.put_cell(new_row, col, Cell(CellValue::of_number(new_value), std::nullopt));
    }
    // Pushed in old row order but addressed on the new side, so the expected addresses run upwards
    // from the bottom of the sheet.
    if (edited) want.push_back("CellEdited " + format_a1_address(new_row, 2));
  }
  const Sheet old_sheet{.grid = std::move(old_grid), .name = h.ctx.sheet};
  const Sheet new_sheet{.grid = std::move(new_grid), .name = h.ctx.sheet};
  const std::uint32_t keys[] = {0};
  ASSERT_TRUE(diff_keyed_sheet(h.ctx, old_sheet, new_sheet, keys));
  EXPECT_EQ(h.summary(), want);
  EXPECT_TRUE(h.warnings.empty());
}

}  // namespace
}  // namespace gridlark
