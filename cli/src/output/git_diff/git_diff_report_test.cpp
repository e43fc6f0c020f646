/*
 * Pins the exact text of the git-diff format, one operation at a time through write_git_diff_op
 * and as whole documents through write_git_diff. The helpers collect the output in a StringWriter
 * and hand back the text, so each case is a plain string comparison in which spacing and line
 * feeds count. Operations name their strings by ids of the shared fixture table. The last test
 * uses a FailingWriter instead, to see the output stop at the first error.
 */
#include "cli/src/output/git_diff/git_diff_report.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/report_fixtures.h"

namespace gridlark {
namespace {

using namespace gridlark::testing;

std::string git_diff_of(const DiffReport& report, std::string_view old_path = "old.xlsx",
                        std::string_view new_path = "new.xlsx") {
  // The write is checked with EXPECT_TRUE because the fatal ASSERT macros return without a value
  // and cannot be used in a function that returns a string.
  StringWriter out;
  EXPECT_TRUE(write_git_diff(out, report, old_path, new_path).has_value());
  return out.text();
}

// Ids inside `op` are looked up in fixture_strings(), so a case must use the fixture constants;
// kMissingId stands for an id with no text there.
std::string op_lines(const DiffOp& op) {
  StringWriter out;
  EXPECT_TRUE(write_git_diff_op(out, fixture_strings(), op).has_value());
  return out.text();
}

// Leaving out `formula` gives an empty optional, a cell without a formula, which differs from a
// formula id that has no text.
CellSnapshot snapshot(CellAddress addr, std::optional<CellValue> value, std::optional<StringId> formula = {}) {
  return CellSnapshot{.addr = addr, .value = value, .formula = formula};
}

// Sets just the two fields the step lines print; the rest of the record keeps its defaults.
StepRecord step(StringId name, StepType type) { return StepRecord{.name = name, .step_type = type}; }

// Runs one table of operations with their expected lines, then checks that the table touched every
// alternative of DiffOp. A new alternative counted by kDiffOpKindCount therefore fails here until
// it has a case.
TEST(GitDiffReport, EveryOperationKind) {
  struct Case {
    const char* name;
    DiffOp op;
    const char* lines;
  };
  // Addresses are zero-based, row first, so {1, 1} prints as B2.
  const CellAddress b2{1, 1};
  const std::vector<Case> cases = {
      {"sheet_added", SheetAdded{kSheet1}, "+ Sheet \"Sheet1\": ADDED\n"},
      {"sheet_removed", SheetRemoved{kMissingId}, "- Sheet \"<unknown>\": REMOVED\n"},
      {"sheet_renamed", SheetRenamed{kNewName, kOldName, kNewName}, "~ Sheet renamed: \"Old\" -> \"New\"\n"},
      {"row_added", RowAdded{.sheet = kSheet1, .row_idx = 0}, "+ Row 1: ADDED\n"},
      {"row_removed", RowRemoved{.sheet = kSheet1, .row_idx = 4}, "- Row 5: REMOVED\n"},
      {"duplicate_key_cluster_counts_rows",
       DuplicateKeyCluster{kSheet1, {std::nullopt, CellValue::of_text(kText5)}, {0, 2}, {5}},
       "~ Duplicate key cluster: key=[<empty>, \"five\"] left_rows=2 right_rows=1\n"},
      {"row_replaced", RowReplaced{kSheet1, 9}, "~ Row 10: REPLACED\n"},
      {"column_added", ColumnAdded{.sheet = kSheet1, .col_idx = 27}, "+ Column AB: ADDED\n"},
      {"column_removed", ColumnRemoved{.sheet = kSheet1, .col_idx = 0}, "- Column A: REMOVED\n"},
      {"rows_moved_no_hash_shown", BlockMovedRows{kSheet1, 1, 3, 9, 0xabc},
       "- Block: rows 2-4 (moved)\n+ Block: rows 10-12 (moved)\n"},
      {"columns_moved", BlockMovedColumns{kSheet1, 0, 2, 25, std::nullopt},
       "- Block: columns A-B (moved)\n+ Block: columns Z-AA (moved)\n"},
      {"rect_moved", BlockMovedRect{kSheet1, 1, 2, 1, 3, 10, 5, 1},
       "- Block: B2:D3 (moved)\n+ Block: F11:H12 (moved)\n"},
      {"rect_replaced", RectReplaced{kSheet1, 0, 4, 0, 2}, "~ Rect replaced: A1:B4\n"},
      {"cell_edited_no_formulas_shown",
       CellEdited{.sheet = kSheet1,
                  .addr = b2,
                  .from = snapshot(b2, CellValue::of_number(5), kFormulaA),
                  .to = snapshot(b2, CellValue::of_number(6))},
       "- Cell B2: 5\n+ Cell B2: 6\n"},
      {"vba_added", VbaModuleAdded{kData}, "+ VBA module \"Data\": ADDED\n"},
      {"vba_removed", VbaModuleRemoved{kData}, "- VBA module \"Data\": REMOVED\n"},
      {"vba_changed", VbaModuleChanged{kData}, "~ VBA module \"Data\": CHANGED\n"},
      {"name_added", NamedRangeAdded{kData}, "+ Named range \"Data\": ADDED\n"},
      {"name_removed", NamedRangeRemoved{kData}, "- Named range \"Data\": REMOVED\n"},
      {"name_changed", NamedRangeChanged{kData, kFormulaA, kFormulaB},
       "- Named range \"Data\": SUM(A1:A3)\n+ Named range \"Data\": A1*2\n"},
      {"chart_added", ChartAdded{kSheet1, kData}, "+ Chart \"Data\": ADDED\n"},
      {"chart_removed", ChartRemoved{kSheet1, kData}, "- Chart \"Data\": REMOVED\n"},
      {"chart_changed", ChartChanged{kSheet1, kData}, "~ Chart \"Data\": CHANGED\n"},
      {"query_added", QueryAdded{kQuery}, "+ Query \"Sales\": ADDED\n"},
      {"query_removed", QueryRemoved{kQuery}, "- Query \"Sales\": REMOVED\n"},
      {"query_renamed", QueryRenamed{kOldName, kNewName}, "- Query \"Old\"\n+ Query \"New\" (renamed)\n"},
      {"query_definition", QueryDefinitionChanged{.name = kQuery, .change_kind = QueryChangeKind::Renamed},
       "~ Query \"Sales\": definition changed (renamed)\n"},
      {"query_metadata", QueryMetadataChanged{kQuery, QueryMetadataField::ConnectionOnly, std::nullopt, kData},
       "- Query \"Sales\".connection_only: <none>\n+ Query \"Sales\".connection_only: Data\n"},
      {"table_added", TableAdded{kTable}, "+ Table \"Fact\": ADDED\n"},
      {"table_removed", TableRemoved{kTable}, "- Table \"Fact\": REMOVED\n"},
      {"model_column_added_with_type", ModelColumnAdded{kTable, kColumn, kInt64},
       "+ Column \"Fact.Amount\": ADDED (type=Int64)\n"},
      {"model_column_added_type_outside_table", ModelColumnAdded{kTable, kColumn, kMissingId},
       "+ Column \"Fact.Amount\": ADDED\n"},
      {"model_column_removed", ModelColumnRemoved{kTable, kColumn}, "- Column \"Fact.Amount\": REMOVED\n"},
      {"model_column_type_changed", ModelColumnTypeChanged{kTable, kColumn, std::nullopt, kInt64},
       "- Column \"Fact.Amount\": type: <none>\n+ Column \"Fact.Amount\": type: Int64\n"},
      {"model_column_property_changed",
       ModelColumnPropertyChanged{kTable, kColumn, ModelColumnProperty::FormatString, kData, kMissingId},
       "- Column \"Fact.Amount\": format_string: Data\n+ Column \"Fact.Amount\": format_string: <none>\n"},
      {"calculated_column_changed",
       CalculatedColumnDefinitionChanged{.table = kTable, .name = kColumn, .change_kind = DaxChangeKind::FormattingOnly},
       "~ Calculated column \"Fact.Amount\": definition changed (formatting only)\n"},
      {"relationship_added", RelationshipAdded{kTable, kColumn, kData, kOther},
       "+ Relationship Fact[Amount] -> Data[Other]: ADDED\n"},
      {"relationship_removed", RelationshipRemoved{kTable, kColumn, kData, kOther},
       "- Relationship Fact[Amount] -> Data[Other]: REMOVED\n"},
      {"relationship_property_changed",
       RelationshipPropertyChanged{kTable, kColumn, kData, kOther, RelationshipProperty::Cardinality, kOldName, kNewName},
       "- Relationship Fact[Amount] -> Data[Other]: cardinality: Old\n"
       "+ Relationship Fact[Amount] -> Data[Other]: cardinality: New\n"},
      {"measure_added", MeasureAdded{kQuery}, "+ Measure \"Sales\": ADDED\n"},
      {"measure_removed", MeasureRemoved{kQuery}, "- Measure \"Sales\": REMOVED\n"},
      {"measure_changed", MeasureDefinitionChanged{.name = kQuery, .change_kind = DaxChangeKind::Semantic},
       "~ Measure \"Sales\": definition changed (semantic change)\n"},
      {"measure_property_changed",
       ModelObjectPropertyChanged{ModelObjectKind::Measure, kTable, kQuery, ModelObjectProperty::DisplayFolder,
                                  std::nullopt, kNewName},
       "- Measure \"Sales\": display_folder: <none>\n+ Measure \"Sales\": display_folder: New\n"},
      {"table_property_changed",
       ModelObjectPropertyChanged{ModelObjectKind::Table, kTable, std::nullopt, ModelObjectProperty::Description,
                                  kOldName, kNewName},
       "- Table \"Fact\": description: Old\n+ Table \"Fact\": description: New\n"},
  };
  // One flag per variant alternative; two cases of the same alternative, such as the two
  // ModelColumnAdded rows, set the same flag.
  std::vector<bool> seen(kDiffOpKindCount, false);
  for (const Case& c : cases) {
    // Adds the case name to a failure message, since the comparison alone would not tell which row
    // of the table failed.
    SCOPED_TRACE(c.name);
    seen[c.op.index()] = true;
    EXPECT_EQ(op_lines(c.op), c.lines);
  }
  // The flags are checked after the loop, so a missing alternative is reported by its index in the
  // variant even when other cases fail.
  for (std::size_t variant = 0; variant < kDiffOpKindCount; ++variant) {
    EXPECT_TRUE(seen[variant]) << "no case for variant " << variant;
  }
}

// Paths go into the header as given: backslashes stay single and unescaped, and an absolute path
// keeps its leading slash after the prefix, which gives "b//tmp/new.xlsx". With no operations a
// single hunk line says so.
TEST(GitDiffReport, EmptyReportIsTheHeaderAndOneHunk) {
  EXPECT_EQ(git_diff_of(report_of({}, false), "C:\\data\\old.xlsx", "/tmp/new.xlsx"),
            "diff --git a/C:\\data\\old.xlsx b//tmp/new.xlsx\n--- a/C:\\data\\old.xlsx\n+++ b//tmp/new.xlsx\n"
            "@@ No differences @@\n");
}

TEST(GitDiffReport, HunksInSectionOrderWithoutEmptyLines) {
  const CellAddress b2{1, 1};
  // The operations are deliberately out of section order: the measure comes first here and last in
  // the output, the defined name fourth here and first there. The two sheets get a hunk each, and
  // no blank line separates hunks.
  const DiffReport report = report_of({
      MeasureRemoved{kQuery},
      CellEdited{.sheet = kData,
                 .addr = b2,
                 .from = snapshot(b2, CellValue::of_number(5)),
                 .to = snapshot(b2, CellValue::of_number(6))},
      QueryAdded{kQuery},
      NamedRangeRemoved{kOther},
      RowAdded{.sheet = kSheet1, .row_idx = 2},
  });
  EXPECT_EQ(git_diff_of(report, "dir/old.xlsx", "dir/new.xlsx"),
            "diff --git a/dir/old.xlsx b/dir/new.xlsx\n"
            "--- a/dir/old.xlsx\n"
            "+++ b/dir/new.xlsx\n"
            "@@ Workbook @@\n"
            "- Named range \"Other\": REMOVED\n"
            "@@ Sheet \"Data\" @@\n"
            "- Cell B2: 5\n"
            "+ Cell B2: 6\n"
            "@@ Sheet \"Sheet1\" @@\n"
            "+ Row 3: ADDED\n"
            "@@ Power Query @@\n"
            "+ Query \"Sales\": ADDED\n"
            "@@ Model @@\n"
            "- Measure \"Sales\": REMOVED\n");
}

// A changed query is explained by its step differences when it has them, otherwise by the
// syntax-tree counts. Every detail line starts with "~", even one about an added step, because the
// query as a whole changed in place.
TEST(GitDiffReport, ChangedQueryShowsThreeStepsOrTheAstCounts) {
  const QueryDefinitionChanged steps{
      .name = kQuery,
      .semantic_detail = QuerySemanticDetail{.step_diffs = {
                                                 StepAdded{step(kData, StepType::TableSelectRows)},
                                                 StepModified{step(kOldName, StepType::Other),
                                                              step(kNewName, StepType::Other),
                                                              {StepParamsChanged{}}},
                                                 StepReordered{kColumn, 0, 2},
                                                 StepRemoved{step(kOther, StepType::TableJoin)},
                                                 StepRemoved{step(kTable, StepType::TableJoin)},
                                             }}};
  // Five differences go in: one added, one modified, one reordered and two removed, hence "+1 -2
  // ~1 r1". The counts cover all five, but just the first three get a line, so both removals are
  // visible only in the counts and in "(2 more)". A modified step is listed under its new name.
  EXPECT_EQ(op_lines(steps),
            "~ Query \"Sales\": definition changed (semantic change)\n"
            "~   steps: +1 -2 ~1 r1\n"
            "~   + Data (Table.SelectRows)\n"
            "~   ~ New (Other) [params]\n"
            "~   r Amount 0 -> 2\n"
            "~   ... (2 more)\n");

  AstDiffSummary ast{.mode = AstDiffMode::SmallExact, .inserted = 1, .deleted = 2, .updated = 3, .moved = 4};
  // The hint and the mode are set so that the expected text proves both are left out of this
  // format; only the four counts appear.
  ast.move_hints.push_back(AstMoveHint{.subtree_hash = 9});
  const QueryDefinitionChanged tree{.name = kQuery, .semantic_detail = QuerySemanticDetail{.ast_summary = ast}};
  EXPECT_EQ(op_lines(tree),
            "~ Query \"Sales\": definition changed (semantic change)\n"
            "~   ast: moved=4 inserted=1 deleted=2 updated=3\n");
}

// A moved block writes a "-" and a "+" line, so there is still output left to write when the first
// of them fails.
TEST(GitDiffReport, FirstWriteErrorEndsTheOutput) {
  const DiffReport report = report_of({BlockMovedRows{kSheet1, 0, 1, 5, std::nullopt}});
  FailingWriter out(2);  // the header, the hunk line, then the first "-" line fails
  const auto written = write_git_diff(out, report, "a.xlsx", "b.xlsx");
  // Fatal on purpose: calling error() on a result that holds a value is undefined behaviour, so
  // the test must not go on.
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().os_error, EPIPE);
  // The accepted text stops after the hunk line; nothing of the failed line is in it.
  EXPECT_TRUE(out.text().ends_with("@@ Sheet \"Sheet1\" @@\n"));
  // Two accepted writes and the failed one make three; a fourth call would mean the "+" line was
  // tried after the error.
  EXPECT_EQ(out.calls(), 3);
}

}  // namespace
}  // namespace gridlark
