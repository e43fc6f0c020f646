/*
 * Checks that count_op puts each diff operation in one of four counters (added, removed, modified,
 * moved) and that a sink turns a stream of operations into totals and per-sheet counts. The
 * CountOp cases call count_op directly on fresh or prefilled counters. The sink case calls begin,
 * emit and finish in that order and only then reads the results.
 */
#include "core/src/output/json/summary_sink.h"

#include <gtest/gtest.h>

#include <limits>

namespace gridlark {
namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// Starts from fresh counters and returns all four, so a case fails when a second counter moves as
// well as when the expected one does not.
OpCounts counted(const DiffOp& op) {
  OpCounts counts;
  count_op(counts, op);
  return counts;
}

TEST(CountOp, CategoryOfEveryFamily) {
  const OpCounts added{1, 0, 0, 0}, removed{0, 1, 0, 0}, modified{0, 0, 1, 0}, moved{0, 0, 0, 1};
  struct Case {
    const char* name;
    DiffOp op;
    OpCounts expected;
  };
  // QueryMetadataChanged is the one kind here whose category depends on its field: LoadToSheet
  // counts as added, even with both an old and a new value (2 and 3), while the other three fields
  // count as modified.
  const Case cases[] = {
      {"sheet_renamed", SheetRenamed{1, 2, 1}, modified},
      {"key_cluster", DuplicateKeyCluster{1, {}, {}, {}}, modified},
      {"row_replaced", RowReplaced{1, 0}, modified},
      {"column_removed", ColumnRemoved{1, 0, std::nullopt}, removed},
      {"rect_moved", BlockMovedRect{}, moved},
      {"columns_moved", BlockMovedColumns{}, moved},
      {"rect_replaced", RectReplaced{}, modified},
      {"cell", CellEdited{}, modified},
      {"vba_changed", VbaModuleChanged{1}, modified},
      {"chart_added", ChartAdded{1, 2}, added},
      {"query_renamed", QueryRenamed{1, 2}, modified},
      {"load_to_sheet", QueryMetadataChanged{1, QueryMetadataField::LoadToSheet, 2, 3}, added},
      {"load_to_model", QueryMetadataChanged{1, QueryMetadataField::LoadToModel, 2, 3}, modified},
      {"group_path", QueryMetadataChanged{1, QueryMetadataField::GroupPath, std::nullopt, 3},
       modified},
      {"connection_only", QueryMetadataChanged{1, QueryMetadataField::ConnectionOnly, 2, 3},
       modified},
      {"table_removed", TableRemoved{1}, removed},
      {"calculated_column", CalculatedColumnDefinitionChanged{}, modified},
      {"relationship_added", RelationshipAdded{}, added},
      {"measure_removed", MeasureRemoved{1}, removed},
      {"measure_changed", MeasureDefinitionChanged{}, modified},
      {"object_property", ModelObjectPropertyChanged{}, modified},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(counted(c.op), c.expected);
  }
}

TEST(CountOp, EveryVariantHasItsCategory) {
  // 11 added, 11 removed, 16 modified and 3 moved, plus the default
  // QueryMetadataChanged (LoadToSheet) in `added`.
  OpCounts totals;
  // The fold calls count_op once for each index below kDiffOpKindCount, each time with a
  // value-initialized alternative, so no kind has to be listed by hand.
  [&]<std::size_t... Kind>(std::index_sequence<Kind...>) {
    (count_op(totals, DiffOp{std::in_place_index<Kind>}), ...);
  }
  (std::make_index_sequence<kDiffOpKindCount>{});
  EXPECT_EQ(totals, (OpCounts{12, 11, 16, 3}));
}

TEST(SummarySink, CountsGridOperationsPerSheetAndEverythingInTotals) {
  SummarySink sink = new_summary_sink();
  const std::string_view first[] = {"", "old"};
  // The second begin replaces the string table of the first: "old" must be gone from strings()
  // below.
  const std::string_view second[] = {"", "Sheet1", "Sheet2"};
  ASSERT_TRUE(sink.begin(first).has_value());
  ASSERT_TRUE(sink.begin(second).has_value());
  for (DiffOp op : std::vector<DiffOp>{SheetAdded{2}, SheetRemoved{2}, RowAdded{1, 0, std::nullopt},
                                       CellEdited{1, {}, {}, {}, FormulaDiffResult::Unknown},
                                       BlockMovedRows{1, 0, 1, 2, std::nullopt}, ChartAdded{1, 3},
                                       QueryAdded{4}}) {
    ASSERT_TRUE(sink.emit(std::move(op)).has_value());
  }
  ASSERT_TRUE(sink.finish().has_value());
  EXPECT_EQ(sink.strings(), (std::vector<std::string>{"", "Sheet1", "Sheet2"}));
  // Added holds the sheet, row, chart and query; the sheet removal, the cell edit and the row move
  // give one each, which makes seven operations.
  EXPECT_EQ(sink.totals(), (OpCounts{4, 1, 1, 1}));
  ASSERT_EQ(sink.per_sheet().size(), 2u);  // the chart names sheet 1 but is not a grid operation
  const SheetOpCounts& sheet1 = sink.per_sheet().at(1);
  EXPECT_EQ(sheet1.sheet, 1u);
  // The row, the cell edit and the moved rows; sheet 2 gets its two from being added and removed.
  EXPECT_EQ(sheet1.op_count, 3u);
  EXPECT_EQ(sheet1.counts, (OpCounts{1, 0, 1, 1}));
  const SheetOpCounts& sheet2 = sink.per_sheet().at(2);
  EXPECT_EQ(sheet2.op_count, 2u);
  EXPECT_EQ(sheet2.counts, (OpCounts{1, 1, 0, 0}));
}

TEST(CountOp, Saturates) {
  // One more addition would wrap an unsigned 64-bit counter from its maximum to 0; it must stay at
  // the maximum instead.
  OpCounts counts{kMax64, 0, 0, 0};
  count_op(counts, SheetAdded{1});
  EXPECT_EQ(counts.added, kMax64);
}

}  // namespace
}  // namespace gridlark
