/*
 * Checks how old and new rows and columns are lined up, using small reports and snapshots that
 * hold only sizes. The sized helper makes such a snapshot, and describe turns a list of entries
 * into one line of text, so a whole alignment is compared as a single string. The first test runs
 * a table of row operations, the second follows a move's id and record through a skipped sheet,
 * and the third checks which sheets are listed and in what order. The tests share no state and
 * reach the code through build_sheet_alignments.
 */
#include "ui_payload/src/alignment/sheet_alignment.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gridlark {
namespace {

// No cells are filled in, since these cases turn on sizes and operations alone.
SheetSnapshot sized(std::string name, std::uint32_t rows, std::uint32_t cols) {
  return SheetSnapshot{.name = std::move(name), .nrows = rows, .ncols = cols};
}

// "m0:0" match, "i:2" insert, "d:1" delete, "s5" move_src, "t0" move_dst.
std::string describe(const std::vector<AlignmentEntry>& entries) {
  std::string text;
  for (const AlignmentEntry& e : entries) {
    if (!text.empty()) text += ' ';
    // A match has no letter: old 2 beside new 3 gives 2:3, an insert at new 2 gives +2 and a
    // delete at old 1 gives -1. Each branch dereferences the index its kind relies on, so an entry
    // must hold that index.
    switch (e.kind) {
      case AlignmentKind::Match:
        text += std::to_string(*e.old_index) + ":" + std::to_string(*e.new_index);
        break;
      case AlignmentKind::Insert:
        text += "+" + std::to_string(*e.new_index);
        break;
      case AlignmentKind::Delete:
        text += "-" + std::to_string(*e.old_index);
        break;
      case AlignmentKind::MoveSrc:
        text += "s" + std::to_string(*e.old_index);
        break;
      case AlignmentKind::MoveDst:
        text += "t" + std::to_string(*e.new_index);
        break;
    }
  }
  return text;
}

TEST(SheetAlignment, RowsFollowTheOperations) {
  // String 0 is the sheet "Data".
  struct Case {
    const char* name;
    std::uint32_t old_rows;
    std::uint32_t new_rows;
    std::vector<DiffOp> ops;
    std::string rows;  // empty when skipped
    std::optional<std::string> reason;
  };
  const CellEdited edit{.sheet = 0, .addr = {0, 0}};
  // In the block move, new rows 0 and 1 come first as t0 t1, so old 0 to 4 stand beside new 2 to
  // 6; after s5 s6 both sides are level again at 7. The last case counts entries, not the rows of
  // a snapshot: 9998 matches, one insert and two deletes make 10001, though neither snapshot
  // exceeds 10000.
  const Case cases[] = {
      {"cell edits only", 3, 3, {edit}, "0:0 1:1 2:2", std::nullopt},
      {"one row added", 3, 4, {RowAdded{.sheet = 0, .row_idx = 2}}, "0:0 1:1 +2 2:3", std::nullopt},
      {"added and removed", 3, 3,
       {RowAdded{.sheet = 0, .row_idx = 1}, RowRemoved{.sheet = 0, .row_idx = 2}}, "0:0 +1 1:2 -2", std::nullopt},
      {"block moved up", 10, 10,
       {BlockMovedRows{.sheet = 0, .src_start_row = 5, .row_count = 2, .dst_start_row = 0}},
       "t0 t1 0:2 1:3 2:4 3:5 4:6 s5 s6 7:7 8:8 9:9", std::nullopt},
      {"sizes that the operations do not explain", 0, 5, {edit}, "", "Preview disabled: alignment inconsistent."},
      {"too many rows", 10001, 10001, {edit}, "", "Preview disabled: sheet has 10001 rows (cap is 10000)."},
      {"removed rows widen the view", 10000, 9999, {RowRemoved{.sheet = 0, .row_idx = 0}, RowRemoved{.sheet = 0, .row_idx = 1}, RowAdded{.sheet = 0, .row_idx = 0}},
       "", "Preview disabled: sheet has 10001 rows (cap is 10000)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DiffReport report{.strings = {"Data"}, .ops = c.ops};
    const std::vector<SheetAlignment> got =
        build_sheet_alignments(report, {sized("Data", c.old_rows, 2)}, {sized("Data", c.new_rows, 2)});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].skipped, c.reason.has_value());
    EXPECT_EQ(got[0].skip_reason, c.reason);
    EXPECT_EQ(describe(got[0].rows), c.rows);
    // Both snapshots have two columns and no case edits them, so they pair in order.
    if (!c.reason) {
      EXPECT_EQ(describe(got[0].cols), "0:0 1:1");
    }
  }
}

TEST(SheetAlignment, MovesCarryTheirIdsAndSurviveASkip) {
  const DiffReport report{.strings = {"Data"},
                          .ops = {BlockMovedRows{.sheet = 0, .src_start_row = 5, .row_count = 2, .dst_start_row = 0},
                                  BlockMovedColumns{.sheet = 0, .src_start_col = 1, .col_count = 0, .dst_start_col = 3}}};
  std::vector<SheetAlignment> got = build_sheet_alignments(report, {sized("Data", 10, 2)}, {sized("Data", 10, 2)});
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].moves.size(), 1u);  // a column move of count 0 is nothing
  EXPECT_EQ(got[0].moves[0].id, "r:5+2->0");
  EXPECT_EQ(got[0].moves[0].axis, "row");
  // Entry 0 is new row 0, where the moved block lands.
  EXPECT_EQ(got[0].rows[0].move_id, "r:5+2->0");
  // Eight matches, two sources and two destinations.
  EXPECT_EQ(got[0].rows.size(), 12u);

  // One axis over its cap skips the whole sheet: the ten rows would fit, yet their entries go too.
  got = build_sheet_alignments(report, {sized("Data", 10, 201)}, {sized("Data", 10, 201)});
  EXPECT_EQ(got[0].skip_reason, "Preview disabled: sheet has 201 columns (cap is 200).");
  EXPECT_TRUE(got[0].rows.empty());
  EXPECT_EQ(got[0].moves.size(), 1u);
}

TEST(SheetAlignment, SheetsAreListedOnceByTheBytesOfTheirNames) {
  // 0 Facts (renamed from 1 Data), 2 Zeta, 3 alpha, 4 Sheet10, 5 Sheet2, 6 <out of table>.
  const DiffReport report{
      .strings = {"Facts", "Data", "Zeta", "alpha", "Sheet10", "Sheet2"},
      .ops = {SheetRenamed{.sheet = 0, .from = 1, .to = 0}, RowAdded{.sheet = 0, .row_idx = 3},
              CellEdited{.sheet = 2}, CellEdited{.sheet = 3}, CellEdited{.sheet = 99}}};
  const std::vector<SheetAlignment> got = build_sheet_alignments(
      report, {sized("Data", 3, 1), sized("Zeta", 1, 1), sized("alpha", 1, 1), sized("Sheet2", 1, 1)},
      {sized("Facts", 4, 1), sized("Zeta", 1, 1), sized("alpha", 1, 1), sized("Sheet10", 1, 1)});
  std::vector<std::string> names;
  for (const SheetAlignment& a : got) names.push_back(a.sheet);
  // Bytes put '<' before the capitals and capitals before small letters, and Sheet10 before Sheet2
  // because '1' is below '2'. Data is absent because it was renamed away.
  EXPECT_EQ(names, (std::vector<std::string>{"<unknown>", "Facts", "Sheet10", "Sheet2", "Zeta", "alpha"}));
  EXPECT_FALSE(got[0].skipped);  // no edits and no sizes: consistent and empty
  EXPECT_TRUE(got[0].rows.empty());
  EXPECT_EQ(describe(got[1].rows), "0:0 1:1 2:2 +3");  // old sizes from Data
  EXPECT_EQ(got[2].skip_reason, "Preview disabled: alignment inconsistent.");  // added, no row operations
}

}  // namespace
}  // namespace gridlark
