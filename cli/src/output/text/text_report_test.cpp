/*
 * Pins the exact wording and layout of the text report. Table-driven cases check single
 * operations, cell values and path labels through the formatting functions directly; the remaining
 * tests write whole reports or summaries into a string writer and compare the output. The ids and
 * strings come from shared fixtures, so an expected text such as "Sales" depends on what the
 * fixture table holds under that id. The last test uses a failing writer to check how an error
 * ends the output.
 */
#include "cli/src/output/text/text_report.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/output/text/op_text_lines.h"
#include "cli/src/output/text/report_texts.h"
#include "cli/src/testing/report_fixtures.h"

namespace gridlark {
namespace {

using namespace gridlark::testing;
using Lines = std::vector<std::string>;

// Returns what was written and also records a test failure if writing reports an error, so callers
// can compare the text alone. The default paths give the header "Comparing: old.xlsx -> new.xlsx".
std::string text_of(const DiffReport& report, DetailLevel detail = DetailLevel::Normal,
                    std::string_view old_path = "old.xlsx", std::string_view new_path = "new.xlsx") {
  StringWriter out;
  EXPECT_TRUE(write_text_report(out, report, old_path, new_path, detail).has_value());
  return out.text();
}

// One side of a cell edit; leaving out the formula means that side has none.
CellSnapshot snapshot(CellAddress addr, std::optional<CellValue> value, std::optional<StringId> formula = {}) {
  return CellSnapshot{.addr = addr, .value = value, .formula = formula};
}

StepRecord step(StringId name, StepType type) { return StepRecord{.name = name, .step_type = type}; }

TEST(TextReport, EveryOperationKindAtNormalAndVerboseDetail) {
  struct Case {
    const char* name;
    DiffOp op;
    Lines normal;
    // An empty list stands for "same as normal", so a case cannot express that verbose detail
    // should give no lines at all.
    Lines verbose;  // empty: the same as at normal detail
  };
  // Addresses count from zero, row first, so {1, 1} is shown as B2.
  const CellAddress b2{1, 1};
  // The moves show how start and count become ranges: three rows from index 1 are rows 2-4, and at
  // target index 9 rows 10-12. The rectangle has two rows and three columns, so B2:D3 lands at row
  // index 10 and column index 5 as F11:H12. Hashes appear at verbose detail, padded to sixteen
  // hexadecimal digits. Formula lines normally wait for verbose detail too, but they appear at
  // normal detail when both value texts are equal, since the line would otherwise show no change.
  // A formula id outside the table gives no formula line.
  const std::vector<Case> cases = {
      {"sheet_added", SheetAdded{kSheet1}, {"Sheet \"Sheet1\": ADDED"}, {}},
      {"sheet_removed_unknown_id", SheetRemoved{kMissingId}, {"Sheet \"<unknown>\": REMOVED"}, {}},
      {"sheet_renamed", SheetRenamed{kNewName, kOldName, kNewName}, {"Sheet renamed: \"Old\" -> \"New\""}, {}},
      {"row_added", RowAdded{.sheet = kSheet1, .row_idx = 0}, {"Row 1: ADDED"}, {}},
      {"row_removed_last_row_does_not_wrap", RowRemoved{.sheet = kSheet1, .row_idx = 4294967295u},
       {"Row 4294967296: REMOVED"}, {}},
      {"duplicate_key_cluster",
       DuplicateKeyCluster{kSheet1, {CellValue::blank(), CellValue::of_number(7)}, {0, 2}, {5}},
       {"Duplicate key cluster: key=[<empty>, 7] left_rows=2 right_rows=1"},
       {"Duplicate key cluster: key=[<empty>, 7] left_rows=1, 3 right_rows=6"}},
      {"row_replaced", RowReplaced{kSheet1, 9}, {"Row 10: REPLACED"}, {}},
      {"column_added", ColumnAdded{.sheet = kSheet1, .col_idx = 27}, {"Column AB: ADDED"}, {}},
      {"column_removed", ColumnRemoved{.sheet = kSheet1, .col_idx = 0}, {"Column A: REMOVED"}, {}},
      {"rows_moved_with_hash", BlockMovedRows{kSheet1, 1, 3, 9, 0xabc},
       {"Block moved: rows 2-4 → rows 10-12"},
       {"Block moved: rows 2-4 → rows 10-12", "  (hash: 0000000000000abc)"}},
      {"columns_moved_without_hash", BlockMovedColumns{kSheet1, 0, 2, 25, std::nullopt},
       {"Block moved: columns A-B → columns Z-AA"}, {}},
      {"rect_moved", BlockMovedRect{kSheet1, 1, 2, 1, 3, 10, 5, 0xffffffffffffffffu},
       {"Block moved: B2:D3 → F11:H12"},
       {"Block moved: B2:D3 → F11:H12", "  (hash: ffffffffffffffff)"}},
      {"rect_replaced", RectReplaced{kSheet1, 0, 4, 0, 2}, {"Rect replaced: A1:B4"}, {}},
      {"cell_edited_formula_lines",
       CellEdited{.sheet = kSheet1,
                  .addr = b2,
                  .from = snapshot(b2, CellValue::of_number(5), kFormulaA),
                  .to = snapshot(b2, CellValue::of_text(kText5), kFormulaB)},
       {"Cell B2: 5 → \"five\""},
       {"Cell B2: 5 → \"five\"", "  old formula: =SUM(A1:A3)", "  new formula: =A1*2"}},
      {"cell_edited_formula_alone",
       CellEdited{.sheet = kSheet1,
                  .addr = b2,
                  .from = snapshot(b2, CellValue::of_number(5), kFormulaA),
                  .to = snapshot(b2, CellValue::of_number(5), kFormulaB)},
       {"Cell B2: 5 → 5", "  old formula: =SUM(A1:A3)", "  new formula: =A1*2"}, {}},
      {"cell_edited_formula_added_without_values",
       CellEdited{.sheet = kSheet1, .addr = b2, .from = snapshot(b2, std::nullopt), .to = snapshot(b2, std::nullopt, kFormulaB)},
       {"Cell B2: <empty> → <empty>", "  new formula: =A1*2"}, {}},
      {"cell_edited_formula_id_outside_table",
       CellEdited{.sheet = kSheet1,
                  .addr = b2,
                  .from = snapshot(b2, std::nullopt, kMissingId),
                  .to = snapshot(b2, CellValue::blank())},
       {"Cell B2: <empty> → <blank>"}, {}},
      {"vba_added", VbaModuleAdded{kData}, {"VBA module \"Data\": ADDED"}, {}},
      {"vba_removed", VbaModuleRemoved{kData}, {"VBA module \"Data\": REMOVED"}, {}},
      {"vba_changed", VbaModuleChanged{kData}, {"VBA module \"Data\": CHANGED"}, {}},
      {"name_added", NamedRangeAdded{kData}, {"Named range \"Data\": ADDED"}, {}},
      {"name_removed", NamedRangeRemoved{kData}, {"Named range \"Data\": REMOVED"}, {}},
      {"name_changed", NamedRangeChanged{kData, kFormulaA, kFormulaB}, {"Named range \"Data\": CHANGED"},
       {"Named range \"Data\": CHANGED", "  refers_to: SUM(A1:A3) -> A1*2"}},
      {"chart_added", ChartAdded{kSheet1, kData}, {"Chart \"Data\": ADDED"}, {}},
      {"chart_removed", ChartRemoved{kSheet1, kData}, {"Chart \"Data\": REMOVED"}, {}},
      {"chart_changed", ChartChanged{kSheet1, kData}, {"Chart \"Data\": CHANGED"}, {}},
      {"query_added", QueryAdded{kQuery}, {"Query \"Sales\": ADDED"}, {}},
      {"query_removed", QueryRemoved{kQuery}, {"Query \"Sales\": REMOVED"}, {}},
      {"query_renamed", QueryRenamed{kOldName, kNewName}, {"Query renamed: \"Old\" → \"New\""}, {}},
      {"query_definition_without_detail",
       QueryDefinitionChanged{.name = kQuery, .change_kind = QueryChangeKind::FormattingOnly},
       {"Query \"Sales\": definition changed (formatting only)"}, {}},
      {"query_metadata_absent_side",
       QueryMetadataChanged{kQuery, QueryMetadataField::LoadToModel, std::nullopt, kData},
       {"Query \"Sales\": load_to_model changed: <none> → Data"}, {}},
      {"query_metadata_id_outside_table",
       QueryMetadataChanged{kQuery, QueryMetadataField::GroupPath, kMissingId, kOldName},
       {"Query \"Sales\": group_path changed: <unknown> → Old"}, {}},
      {"table_added", TableAdded{kTable}, {"Table \"Fact\": ADDED"}, {}},
      {"table_removed", TableRemoved{kTable}, {"Table \"Fact\": REMOVED"}, {}},
      {"model_column_added_with_type", ModelColumnAdded{kTable, kColumn, kInt64}, {"Column \"Fact.Amount\": ADDED"},
       {"Column \"Fact.Amount\": ADDED", "  type: Int64"}},
      {"model_column_added_type_outside_table", ModelColumnAdded{kTable, kColumn, kMissingId},
       {"Column \"Fact.Amount\": ADDED"}, {}},
      {"model_column_removed", ModelColumnRemoved{kTable, kColumn}, {"Column \"Fact.Amount\": REMOVED"}, {}},
      {"model_column_type_changed", ModelColumnTypeChanged{kTable, kColumn, kInt64, kMissingId},
       {"Column \"Fact.Amount\": type changed: Int64 -> <none>"}, {}},
      {"model_column_property_changed",
       ModelColumnPropertyChanged{kTable, kColumn, ModelColumnProperty::SortBy, std::nullopt, kData},
       {"Column \"Fact.Amount\": sort_by changed: <none> -> Data"}, {}},
      {"calculated_column_changed",
       CalculatedColumnDefinitionChanged{.table = kTable, .name = kColumn, .change_kind = DaxChangeKind::Semantic},
       {"Calculated column \"Fact.Amount\": definition changed (semantic change)"}, {}},
      {"relationship_added", RelationshipAdded{kTable, kColumn, kData, kOther},
       {"Relationship Fact[Amount] -> Data[Other]: ADDED"}, {}},
      {"relationship_removed", RelationshipRemoved{kTable, kColumn, kData, kOther},
       {"Relationship Fact[Amount] -> Data[Other]: REMOVED"}, {}},
      {"relationship_property_changed",
       RelationshipPropertyChanged{kTable, kColumn, kData, kOther, RelationshipProperty::IsActive, kOldName,
                                   std::nullopt},
       {"Relationship Fact[Amount] -> Data[Other]: is_active changed: Old -> <none>"}, {}},
      {"measure_added", MeasureAdded{kQuery}, {"Measure \"Sales\": ADDED"}, {}},
      {"measure_removed", MeasureRemoved{kQuery}, {"Measure \"Sales\": REMOVED"}, {}},
      {"measure_changed", MeasureDefinitionChanged{.name = kQuery, .change_kind = DaxChangeKind::Unknown},
       {"Measure \"Sales\": definition changed (unknown)"}, {}},
      {"measure_property_changed",
       ModelObjectPropertyChanged{ModelObjectKind::Measure, kTable, kQuery, ModelObjectProperty::FormatString,
                                  kOldName, kNewName},
       {"Measure \"Sales\": format_string changed: Old -> New"}, {}},
      {"table_property_changed",
       ModelObjectPropertyChanged{ModelObjectKind::Table, kTable, std::nullopt, ModelObjectProperty::Hidden,
                                  std::nullopt, kMissingId},
       {"Table \"Fact\": hidden changed: <none> -> <none>"}, {}},
  };
  const std::vector<std::string> strings = fixture_strings();
  // Marks which DiffOp alternatives have a case. The loop at the end reports those left unmarked,
  // so adding an alternative without a case fails this test.
  std::vector<bool> seen(kDiffOpKindCount, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen[c.op.index()] = true;
    EXPECT_EQ(format_op_text_lines(strings, c.op, DetailLevel::Normal), c.normal);
    // Verbose output is compared for the cases without a verbose list as well, which proves that
    // they gain no extra lines.
    EXPECT_EQ(format_op_text_lines(strings, c.op, DetailLevel::Verbose), c.verbose.empty() ? c.normal : c.verbose);
  }
  for (std::size_t variant = 0; variant < kDiffOpKindCount; ++variant) {
    EXPECT_TRUE(seen[variant]) << "no case for variant " << variant;
  }
}

TEST(TextReport, CellValueTexts) {
  struct Case {
    const char* name;
    std::optional<CellValue> value;
    const char* expected;
  };
  // Kept as named values because the table needs NaN and both signs of infinity, which have no
  // literal form.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The number cases sit at the edges of the formatter. 0.1 + 0.2 is slightly above 0.3 and rounds
  // back to it at ten decimals. 1e15 is the first value past the whole-number branch, yet it must
  // still show no decimals. 0.00048828125 is a power of two and so is stored exactly; its eleventh
  // decimal is a lone 5, a true tie, and the even digit 2 is kept.
  const Case cases[] = {
      {"absent", std::nullopt, "<empty>"},
      {"blank", CellValue::blank(), "<blank>"},
      {"whole", CellValue::of_number(5), "5"},
      {"negative_whole", CellValue::of_number(-3), "-3"},
      {"negative_zero", CellValue::of_number(-0.0), "-0"},
      {"fraction", CellValue::of_number(2.5), "2.5"},
      {"rounded_to_ten_places", CellValue::of_number(0.1 + 0.2), "0.3"},
      {"large_whole_uses_decimal_form", CellValue::of_number(1e15), "1000000000000000"},
      {"tiny_becomes_zero", CellValue::of_number(1e-11), "0"},
      {"nearest_double_digits", CellValue::of_number(123456789.123), "123456789.1229999959"},
      {"exact_tie_goes_to_even", CellValue::of_number(0.00048828125), "0.0004882812"},
      {"nan", CellValue::of_number(nan), "NaN"},
      {"infinity", CellValue::of_number(inf), "inf"},
      {"negative_infinity", CellValue::of_number(-inf), "-inf"},
      {"text_quote_and_line_feed", CellValue::of_text(kFixtureCount), "\"\\\"x\\n\""},
      {"text_backslash_cr_tab", CellValue::of_text(kFixtureCount + 1), "\"a\\\\b\\r\\t\""},
      {"text_outside_table", CellValue::of_text(kMissingId), "\"<unknown>\""},
      {"true", CellValue::of_bool(true), "TRUE"},
      {"false", CellValue::of_bool(false), "FALSE"},
      {"error", CellValue::of_error(kErrorDiv0), "#DIV/0!"},
      {"error_outside_table", CellValue::of_error(kMissingId), "#ERROR"},
  };
  std::vector<std::string> strings = fixture_strings();
  // The two appended texts take the ids kFixtureCount and kFixtureCount + 1 used in the cases
  // above. This relies on the fixture table having exactly kFixtureCount entries, and on
  // kMissingId staying outside the table after it has grown by two.
  strings.push_back("\"x\n");
  strings.push_back("a\\b\r\t");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_cell_value_text(c.value, strings), c.expected);
  }
}

// Ten decimals hide a change between numbers that differ beyond them; the
// line then shows both in their shortest round-trip form, and only then.
TEST(TextReport, EditedNumbersThatPrintAlikeShowTheirShortestForms) {
  struct Case {
    const char* name;
    std::optional<CellValue> from, to;
    const char* line;
  };
  // The first three pairs collapse to the same text at ten decimals ("0" or "0.1") and so switch
  // to the longer form. The others must keep the rounded form: 2.5 and 1e-20 already read
  // differently as "2.5" and "0", two equal numbers have no hidden difference to show, and an
  // absent side is not a number at all.
  const Case cases[] = {
      {"both_tiny", CellValue::of_number(1e-20), CellValue::of_number(2e-20), "Cell A1: 1e-20 → 2e-20"},
      {"past_the_tenth_decimal", CellValue::of_number(0.1), CellValue::of_number(0.10000000000001),
       "Cell A1: 0.1 → 0.10000000000001"},
      {"tiny_against_zero", CellValue::of_number(0), CellValue::of_number(1e-12), "Cell A1: 0 → 1e-12"},
      {"texts_differ", CellValue::of_number(2.5), CellValue::of_number(1e-20), "Cell A1: 2.5 → 0"},
      {"same_number_formula_changed", CellValue::of_number(0.1 + 0.2), CellValue::of_number(0.1 + 0.2),
       "Cell A1: 0.3 → 0.3"},
      {"number_against_absent", CellValue::of_number(1e-20), std::nullopt, "Cell A1: 0 → <empty>"},
  };
  const std::vector<std::string> strings = fixture_strings();
  const CellAddress a1{0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither side carries a formula, so at normal detail the expected result is the cell line
    // alone.
    const DiffOp op = CellEdited{.sheet = kSheet1, .addr = a1, .from = snapshot(a1, c.from), .to = snapshot(a1, c.to)};
    EXPECT_EQ(format_op_text_lines(strings, op, DetailLevel::Normal), Lines{c.line});
  }
}

TEST(TextReport, RangesColumnsAndRowLists) {
  EXPECT_EQ(column_letter_text(0), "A");
  EXPECT_EQ(column_letter_text(26), "AA");
  // Index 16383 is the last column of an Excel worksheet and covers the step to three letters.
  EXPECT_EQ(column_letter_text(16383), "XFD");
  EXPECT_EQ(format_range_a1(1, 1, 4, 3), "B2:D5");
  // A single cell is still written with both corners.
  EXPECT_EQ(format_range_a1(0, 0, 1, 1), "A1:A1");
  EXPECT_EQ(format_row_list(std::vector<std::uint32_t>{}), "");
  EXPECT_EQ(format_row_list(std::vector<std::uint32_t>{0, 4}), "1, 5");
}

TEST(TextReport, HeaderLabelIsTheFileName) {
  struct Case {
    const char* path;
    const char* label;
  };
  // Covers both separators, a trailing separator and the paths that have no usable last component.
  // For "dir/.." the last part is "..", which would say nothing as a label, so the whole path is
  // expected back.
  const Case cases[] = {
      {"old.xlsx", "old.xlsx"},
      {"dir/sub/old.xlsx", "old.xlsx"},
      {"C:\\Users\\me\\old.xlsx", "old.xlsx"},
      {"/abs/dir/", "dir"},
      {"dir/..", "dir/.."},
      {"..", ".."},
      {"/", "/"},
      {"C:\\", "C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_label(c.path), c.label);
  }
  // The first 24 characters end within the second name, just far enough to show that the directory
  // parts of both paths are gone.
  EXPECT_EQ(text_of(report_of({}), DetailLevel::Normal, "C:\\work\\a.xlsx", "../b.xlsx").substr(0, 24),
            "Comparing: a.xlsx -> b.x");
}

TEST(TextReport, EmptyReports) {
  // The blank line belongs to the header. With no operations there is no section, and the category
  // lines are left out because their counts are zero.
  EXPECT_EQ(text_of(report_of({})),
            "Comparing: old.xlsx -> new.xlsx\n\nNo differences found.\n---\nSummary:\n  Total changes: 0\n"
            "  Status: complete\n");
  // A report can be empty and incomplete at once; the status line is then the sole hint that
  // changes may be missing.
  EXPECT_TRUE(text_of(report_of({}, false)).ends_with("  Total changes: 0\n  Status: INCOMPLETE (some changes may be missing)\n"));
}

TEST(TextReport, SectionsInTheirOrderWithSheetsByteOrdered) {
  // The operations are mixed on purpose, so the expected order cannot come from the input order.
  // The argument false marks the report as incomplete.
  const DiffReport report = report_of(
      {
          RowAdded{.sheet = kSheet2, .row_idx = 1},
          MeasureAdded{kQuery},
          ChartChanged{kSheet10, kData},
          QueryRemoved{kQuery},
          NamedRangeAdded{kData},
          SheetAdded{kSheet10},
          VbaModuleChanged{kOther},
          ColumnAdded{.sheet = kData, .col_idx = 2},
      },
      false);
  // Sheet10 comes before Sheet2 because the names are compared byte by byte and '1' is less than
  // '2'. The chart is listed under its sheet, while the defined name and the VBA module go to the
  // workbook section. The category lines add up to 5 of the 8 changes; those three operations
  // count in the total alone.
  EXPECT_EQ(text_of(report),
            "Comparing: old.xlsx -> new.xlsx\n"
            "\n"
            "Workbook:\n"
            "  Named range \"Data\": ADDED\n"
            "  VBA module \"Other\": CHANGED\n"
            "\n"
            "Sheet \"Data\":\n"
            "  Column C: ADDED\n"
            "\n"
            "Sheet \"Sheet10\":\n"
            "  Chart \"Data\": CHANGED\n"
            "  Sheet \"Sheet10\": ADDED\n"
            "\n"
            "Sheet \"Sheet2\":\n"
            "  Row 2: ADDED\n"
            "\n"
            "Power Query:\n"
            "  Query \"Sales\": REMOVED\n"
            "\n"
            "Model:\n"
            "  Measure \"Sales\": ADDED\n"
            "\n"
            "---\n"
            "Summary:\n"
            "  Total changes: 8\n"
            "  Sheet changes: 1\n"
            "  Row changes: 1\n"
            "  Column changes: 1\n"
            "  Query changes: 1\n"
            "  Model changes: 1\n"
            "  Status: INCOMPLETE (some changes may be missing)\n");
}

TEST(TextReport, SheetNamesOrderByBytesNotCase) {
  DiffReport report = report_of({});
  // Replaces the fixture table, so the ids 1, 2 and 3 below mean "b", "B" and "a". Byte order puts
  // "B" (0x42) before "a" (0x61) and "b" (0x62), whereas an order that ignores case would begin
  // with "a".
  report.strings = {"", "b", "B", "a"};
  report.ops = {SheetAdded{1}, SheetAdded{2}, SheetAdded{3}};
  const std::string text = text_of(report);
  const auto upper = text.find("Sheet \"B\":\n");
  const auto lower_a = text.find("Sheet \"a\":\n");
  const auto lower_b = text.find("Sheet \"b\":\n");
  // Only this position needs the check. A failed search gives npos, the largest value, which would
  // satisfy the last comparison if "b" were missing; a missing "B" or "a" makes one of the
  // comparisons fail by itself.
  ASSERT_NE(lower_b, std::string::npos);
  EXPECT_LT(upper, lower_a);
  EXPECT_LT(lower_a, lower_b);
}

TEST(TextReport, VerboseFormulaLinesAreIndentedUnderTheSection) {
  const CellAddress a1{0, 0};
  // The new side has no formula, so a single "old formula" line is expected.
  const DiffReport report = report_of({CellEdited{.sheet = kSheet1,
                                                  .addr = a1,
                                                  .from = snapshot(a1, CellValue::of_number(1), kFormulaA),
                                                  .to = snapshot(a1, CellValue::of_number(2))}});
  // The formula line has four spaces: two from the section and two of its own. Matching through to
  // "---" also checks that one blank line closes the section and that no "new formula" line
  // follows.
  EXPECT_NE(text_of(report, DetailLevel::Verbose)
                .find("Sheet \"Sheet1\":\n  Cell A1: 1 → 2\n    old formula: =SUM(A1:A3)\n\n---\n"),
            std::string::npos);
}

TEST(TextReport, QuietDetailWritesTheSummaryAlone) {
  // All three kinds lie outside the category ranges, so the total is 3 and no category line
  // appears. The header and the sections must be missing as well.
  const DiffReport report = report_of({VbaModuleAdded{kData}, VbaModuleRemoved{kOther}, ChartAdded{kSheet1, kData}});
  EXPECT_EQ(text_of(report, DetailLevel::Summary), "---\nSummary:\n  Total changes: 3\n  Status: complete\n");
}

TEST(TextReport, SummaryCountsEachCategory) {
  const CellAddress a1{0, 0};
  // Used twice below, to show that equal operations are counted one by one and not merged.
  const CellEdited edit{.sheet = kSheet1, .addr = a1, .from = snapshot(a1, std::nullopt), .to = snapshot(a1, std::nullopt)};
  // Many fields keep their defaults, which is enough because the summary looks at an operation's
  // variant index and not at its contents. The kinds are mostly taken from different places within
  // their ranges, so a wrong bound changes a count.
  const DiffReport report = report_of({SheetRenamed{kNewName, kOldName, kNewName},
                                       RowAdded{.sheet = kSheet1},
                                       DuplicateKeyCluster{.sheet = kSheet1},
                                       RowReplaced{kSheet1, 0},
                                       ColumnRemoved{.sheet = kSheet1},
                                       BlockMovedRect{kSheet1, 0, 1, 0, 1, 2, 2, std::nullopt},
                                       RectReplaced{kSheet1, 0, 1, 0, 1},
                                       edit,
                                       edit,
                                       ChartAdded{kSheet1, kData},
                                       NamedRangeRemoved{kData},
                                       QueryMetadataChanged{.name = kQuery},
                                       RelationshipAdded{kTable, kColumn, kData, kOther},
                                       ModelObjectPropertyChanged{}});
  StringWriter out;
  ASSERT_TRUE(write_text_summary(out, report).has_value());
  // The category counts add up to 12; the chart and the defined name make up the rest of the 14. A
  // duplicate key cluster counts as a row change, and a replaced rectangle as a block move.
  EXPECT_EQ(out.text(),
            "---\nSummary:\n  Total changes: 14\n  Sheet changes: 1\n  Row changes: 3\n  Column changes: 1\n"
            "  Block moves: 2\n  Cell edits: 2\n  Query changes: 1\n  Model changes: 2\n  Status: complete\n");
}

// Wraps the detail in a semantic change of the "Sales" query, so that the tests below differ in
// the detail alone.
QueryDefinitionChanged changed_query(QuerySemanticDetail detail) {
  return QueryDefinitionChanged{.name = kQuery, .change_kind = QueryChangeKind::Semantic, .semantic_detail = detail};
}

// The first five entries cover the four kinds of step difference, with one modified step that
// lists all three kinds of change and one that lists none. The last two exist to exceed the limit
// at normal detail, and the final one also has a name id outside the table.
std::vector<StepDiff> seven_step_diffs() {
  return {
      StepAdded{step(kData, StepType::TableSelectRows)},
      StepRemoved{step(kOther, StepType::TableJoin)},
      StepReordered{kColumn, 1, 3},
      StepModified{step(kOldName, StepType::Other), step(kNewName, StepType::TableRenameColumns),
                   {StepRenamed{kOldName, kNewName}, StepSourceRefsChanged{{kData}, {kOther, kColumn}},
                    StepParamsChanged{}}},
      StepModified{step(kData, StepType::TableRemoveColumns), step(kData, StepType::TableRemoveColumns), {}},
      StepAdded{step(kTable, StepType::TableNestedJoin)},
      StepAdded{step(kMissingId, StepType::TableTransformColumnTypes)},
  };
}

TEST(TextReport, QueryStepLinesAreCappedByDetail) {
  const std::vector<std::string> strings = fixture_strings();
  const DiffOp op = changed_query(QuerySemanticDetail{.step_diffs = seven_step_diffs()});
  // The counts line covers all seven differences even where the list is cut short. The reordered
  // step shows its positions 1 and 3 unchanged, and "refs -1 +2" gives the number of removed and
  // added references, not their names.
  const Lines first_five = {
      "Query \"Sales\": definition changed (semantic change)",
      "  steps: +3 -1 ~2 r1",
      "  + Data (Table.SelectRows)",
      "  - Other (Table.Join)",
      "  r Amount 1 -> 3",
      "  ~ New (Table.RenameColumns) [renamed Old -> New, refs -1 +2, params]",
      "  ~ Data (Table.RemoveColumns)",
  };
  Lines normal = first_five;
  // Normal detail stops after five differences and states how many are left: 7 - 5 = 2.
  normal.push_back("  ... (2 more)");
  EXPECT_EQ(format_op_text_lines(strings, op, DetailLevel::Normal), normal);
  // Verbose detail lists all seven, so the two remaining steps take the place of the "more" line.
  Lines verbose = first_five;
  verbose.push_back("  + Fact (Table.NestedJoin)");
  verbose.push_back("  + <unknown> (Table.TransformColumnTypes)");
  EXPECT_EQ(format_op_text_lines(strings, op, DetailLevel::Verbose), verbose);
}

TEST(TextReport, QueryAstSummaryAndMoveHints) {
  AstDiffSummary ast{.mode = AstDiffMode::LargeHeuristic, .inserted = 2, .deleted = 3, .updated = 4, .moved = 10};
  // Ten hints are more than verbose detail prints, and the hashes from 100 to 109 make it visible
  // which of them were kept.
  for (std::uint32_t hint = 0; hint < 10; ++hint) {
    ast.move_hints.push_back(AstMoveHint{.subtree_hash = 100 + hint, .from_preorder = hint, .to_preorder = hint + 1,
                                         .subtree_size = 5});
  }
  const std::vector<std::string> strings = fixture_strings();
  const DiffOp op = changed_query(QuerySemanticDetail{.ast_summary = ast});
  const Lines normal = format_op_text_lines(strings, op, DetailLevel::Normal);
  // The query line and the counts; the hints are not shown at normal detail.
  ASSERT_EQ(normal.size(), 2u);
  EXPECT_EQ(normal[1], "  ast: mode=LargeHeuristic moved=10 inserted=2 deleted=3 updated=4");
  const Lines verbose = format_op_text_lines(strings, op, DetailLevel::Verbose);
  // The query line, the counts and eight of the ten hints. Index 9 is therefore the eighth hint,
  // with hash 107. These hashes are decimal, unlike those of moved blocks.
  ASSERT_EQ(verbose.size(), 10u);
  EXPECT_EQ(verbose[2], "  ast_move: hash=100 size=5 from=0 to=1");
  EXPECT_EQ(verbose[9], "  ast_move: hash=107 size=5 from=7 to=8");

  // With step differences present the summary is not shown.
  const DiffOp both = changed_query(QuerySemanticDetail{.step_diffs = {StepReordered{kData, 0, 1}}, .ast_summary = ast});
  // The step lines replace the tree summary completely, even at verbose detail and with move hints
  // at hand.
  EXPECT_EQ(format_op_text_lines(strings, both, DetailLevel::Verbose),
            (Lines{"Query \"Sales\": definition changed (semantic change)", "  steps: +0 -0 ~0 r1", "  r Data 0 -> 1"}));
}

TEST(TextReport, FirstWriteErrorEndsTheReport) {
  const DiffReport report = report_of({SheetAdded{kSheet1}, SheetAdded{kData}});
  // Lets one write succeed. That one is the header with its blank line, so the failure hits the
  // heading of the first section.
  FailingWriter out(1);
  const auto written = write_text_report(out, report, "a.xlsx", "b.xlsx", DetailLevel::Normal);
  ASSERT_FALSE(written.has_value());
  // The writer's own error code has to arrive unchanged at the caller.
  EXPECT_EQ(written.error().os_error, EPIPE);
  EXPECT_EQ(out.text(), "Comparing: a.xlsx -> b.xlsx\n\n");
  // One successful call and the failing one. A higher count would mean that the report, or its
  // summary, went on writing after the error.
  EXPECT_EQ(out.calls(), 2);
}

}  // namespace
}  // namespace gridlark
