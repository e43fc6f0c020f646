/*
 * Checks the rectangles made for each kind of operation, and how they are numbered and assigned to
 * sheets. The rects_of helper wraps operations in a report with one sheet, runs them through
 * sheet_op_groups and build_interest_rects with default options, and returns one line of text per
 * rectangle. The table test compares those lines with the expected ones, so ids, order and bounds
 * are checked together. The second test calls the builder directly because it needs two sheets and
 * a rename.
 */
#include "ui_payload/src/lib/interest_rects.h"
#include "ui_payload/src/snapshot/snapshot_sizes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gridlark {
namespace {

SheetSnapshot sized(std::string name, std::uint32_t rows, std::uint32_t cols) {
  return SheetSnapshot{.name = std::move(name), .nrows = rows, .ncols = cols};
}

// "id kind side r0-r1 c0-c1 [move]" per rectangle.
std::vector<std::string> describe(const std::vector<InterestRect>& rects) {
  std::vector<std::string> out;
  for (const InterestRect& r : rects) {
    std::string text = r.id + " " + r.kind + " " + r.side + " " + std::to_string(r.row_start) + "-" +
                       std::to_string(r.row_end) + " " + std::to_string(r.col_start) + "-" + std::to_string(r.col_end);
    if (r.move_id) text += " " + *r.move_id;
    out.push_back(text);
  }
  return out;
}

std::vector<std::string> rects_of(std::vector<DiffOp> ops, SheetSize old_size, SheetSize new_size) {
  const DiffReport report{.strings = {"Data"}, .ops = std::move(ops)};
  const std::vector<SheetInterestRects> got =
      build_interest_rects(sheet_op_groups(report), {sized("Data", old_size.rows, old_size.cols)},
                           {sized("Data", new_size.rows, new_size.cols)}, PreviewOptions{});
  // A sheet without rectangles gets no entry, so an empty result stands for an empty list.
  if (got.empty()) return {};
  // A fatal ASSERT_EQ returns without a value and would not compile in a function that returns
  // one.
  EXPECT_EQ(got.size(), 1u);
  return describe(got[0].rects);
}

TEST(InterestRects, ShapesPerOperation) {
  struct Case {
    const char* name;
    std::vector<DiffOp> ops;
    SheetSize old_size;
    SheetSize new_size;
    std::vector<std::string> rects;
  };
  // In the rect move, rows 1 to 2 and column 1 grow by one each way to 0-3 and 0-2, and the target
  // at 6,3 becomes 5-8 and 2-4. The clipped cell sits in a shared area of 3 by 4, so its row range
  // ends at 2 though the new side has 10 rows. In the duplicates case the second left row 3
  // vanishes, but the right one stays because its side differs.
  const Case cases[] = {
      {"row added", {RowAdded{.row_idx = 4}}, {10, 5}, {10, 5}, {"ir-1 row_added new 3-5 0-4"}},
      {"row added first and last", {RowAdded{.row_idx = 0}, RowAdded{.row_idx = 9}}, {10, 5}, {10, 5},
       {"ir-1 row_added new 0-1 0-4", "ir-2 row_added new 8-9 0-4"}},
      {"wide sheet band", {RowRemoved{.row_idx = 7}}, {10, 300}, {10, 300}, {"ir-1 row_removed old 6-8 0-80"}},
      {"tall sheet band", {ColumnRemoved{.col_idx = 0}}, {5000, 10}, {5000, 10}, {"ir-1 col_removed old 0-200 0-1"}},
      {"cell clipped to the shorter side", {CellEdited{.addr = {2, 2}}}, {3, 4}, {10, 4}, {"ir-1 cell both 1-2 1-3"}},
      {"cell past the shorter side", {CellEdited{.addr = {5, 0}}}, {3, 4}, {10, 4}, {}},
      {"row block move", {BlockMovedRows{.src_start_row = 5, .row_count = 2, .dst_start_row = 0}}, {10, 5}, {10, 5},
       {"ir-1 move_src old 4-7 0-4 r:5+2->0", "ir-2 move_dst new 0-2 0-4 r:5+2->0"}},
      {"rect move", {BlockMovedRect{.src_start_row = 1, .src_row_count = 2, .src_start_col = 1, .src_col_count = 1,
                                    .dst_start_row = 6, .dst_start_col = 3}},
       {10, 5}, {10, 5},
       {"ir-1 move_src old 0-3 0-2 rect:1,1+2x1->6,3", "ir-2 move_dst new 5-8 2-4 rect:1,1+2x1->6,3"}},
      {"duplicates are listed once", {DuplicateKeyCluster{.left_rows = {3, 3}, .right_rows = {3}}}, {10, 5}, {10, 5},
       {"ir-1 row_cluster old 2-4 0-4", "ir-2 row_cluster new 2-4 0-4"}},
      {"replaced row on both sides", {RowReplaced{.row_idx = 1}}, {10, 5}, {1, 5}, {"ir-1 row_replaced old 0-2 0-4"}},
      {"sheet operations only", {SheetAdded{}}, {10, 5}, {10, 5}, {}},
      {"rectangle replaced", {RectReplaced{.start_row = 2, .row_count = 4, .start_col = 1, .col_count = 0}}, {10, 5},
       {10, 5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rects_of(c.ops, c.old_size, c.new_size), c.rects);
  }
}

TEST(InterestRects, RenamedSheetHasNoOldSideAndSheetsNumberFromOne) {
  // 0 Facts renamed from 1 Data; 2 Other.
  const DiffReport report{.strings = {"Facts", "Data", "Other"},
                          .ops = {SheetRenamed{.sheet = 0, .from = 1, .to = 0}, RowRemoved{.sheet = 0, .row_idx = 1},
                                  CellEdited{.sheet = 0, .addr = {1, 1}}, RowAdded{.sheet = 0, .row_idx = 1},
                                  CellEdited{.sheet = 2, .addr = {0, 0}}}};
  // Facts exists only among the new snapshots, so neither the old side nor the shared one can hold
  // a rectangle for it.
  const std::vector<SheetInterestRects> got =
      build_interest_rects(sheet_op_groups(report), {sized("Data", 5, 5), sized("Other", 5, 5)},
                           {sized("Facts", 5, 5), sized("Other", 5, 5)}, PreviewOptions{});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].sheet, "Facts");
  // The removed row and the edited cell yield nothing and take no number, so the added row, third
  // in line, is still ir-1.
  EXPECT_EQ(describe(got[0].rects), (std::vector<std::string>{"ir-1 row_added new 0-2 0-4"}));
  EXPECT_EQ(got[1].sheet, "Other");
  // Numbering starts afresh for the second sheet, and padding around cell 0,0 grows only down and
  // to the right.
  EXPECT_EQ(describe(got[1].rects), (std::vector<std::string>{"ir-1 cell both 0-1 0-1"}));
}

}  // namespace
}  // namespace gridlark
