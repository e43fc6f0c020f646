/*
 * Checks the workbook entry points on small workbooks built in memory: the order of operations,
 * the limits, the warnings and how errors surface. Packages are built by `opened` inside a borrow
 * of the thread's pool that ends before the diff starts, since the diff borrows that pool itself.
 * The same pairs are run into reports and directly into different sinks, so that the summary and
 * the operations can be compared between them. Package diffs and database mode are not exercised
 * here.
 */
#include "core/src/engine/diff_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/src/diff/diff_sink.h"
#include "core/src/output/json/json_lines.h"
#include "core/src/output/json/summary_sink.h"
#include "core/src/testing/op_summary.h"

namespace gridlark {
namespace {

// Compared as a whole text, so it must match the engine's warning character for character.
const char* const kUnverifiable =
    "[CSIGHT_DM_009] Permission bindings are DPAPI-encrypted and could not be validated on this "
    "platform; permissions have been defaulted to FirewallEnabled=true and "
    "WorkbookGroupType=null to match Excel fallback behavior.";

// One sheet "Data" whose row r holds `values[r]` in A and fixed distinct
// numbers in B and C, and the given names.
WorkbookPackage package(StringPool& pool, const std::vector<double>& values,
                        const std::vector<const char*>& names = {}) {
  // With values {1, 5, 3} the second row holds 5, 1001 and 2001. Two packages of equal length
  // therefore agree in B and C, and differ only where their values in A do.
  WorkbookPackage pkg;
  Sheet sheet{Grid(static_cast<std::uint32_t>(values.size()), 3), 1, pool.intern("Data"),
              SheetKind::Worksheet};
  for (std::uint32_t row = 0; row < values.size(); ++row) {
    sheet.grid.insert_cell(row, 0, Cell(CellValue::of_number(values[row]), std::nullopt));
    sheet.grid.insert_cell(row, 1, Cell(CellValue::of_number(1000 + row), std::nullopt));
    sheet.grid.insert_cell(row, 2, Cell(CellValue::of_number(2000 + row), std::nullopt));
  }
  pkg.workbook.sheets.push_back(std::move(sheet));
  for (const char* name : names) {
    // Names differ in their text alone; each one refers to the same cell.
    pkg.workbook.named_ranges.push_back(
        NamedRange{std::nullopt, pool.intern(name), pool.intern("=Data!$A$1")});
  }
  return pkg;
}

std::optional<DataMashup> unverifiable_mashup() {
  DataMashup mashup;
  // With no queries on this side and no mashup on the other, the binding status is the one thing
  // left to report.
  mashup.package_parts.main_section = "section Section1;";  // no queries to compare
  mashup.binding_status = PermissionBindingStatus::Unverifiable;
  return mashup;
}

// Two packages opened in the thread's pool, which the diff borrows itself.
template <class Make>
std::pair<WorkbookPackage, WorkbookPackage> opened(Make make) {
  // The pool is released when the lambda returns. Calling a diff inside `make` would borrow it
  // twice, which is an internal error.
  return with_thread_string_pool([&](StringPool& pool) { return make(pool); });
}

TEST(DiffEntry, IdenticalWorkbooksGiveAnEmptyCompleteReport) {
  const auto [a, b] = opened([](StringPool& pool) {
    return std::pair{package(pool, {1, 2, 3}, {"Total"}), package(pool, {1, 2, 3}, {"Total"})};
  });
  const DiffReport report = workbook_report(a, b, DiffConfig::balanced());
  EXPECT_EQ(report.version, "1");
  EXPECT_TRUE(report.ops.empty());
  EXPECT_TRUE(report.complete);
  EXPECT_TRUE(report.warnings.empty());
  with_thread_string_pool([&](StringPool& pool) {
    // The report's table is the whole pool in pool order, not just the texts that operations use;
    // here there are no operations at all.
    EXPECT_EQ(report.strings, std::vector<std::string>(pool.texts().begin(), pool.texts().end()));
  });
}

TEST(DiffEntry, ObjectOperationsFollowEveryGridOperation) {
  const auto [a, b] = opened(
      [](StringPool& pool) { return std::pair{package(pool, {1, 2, 3}), package(pool, {1, 5, 3}, {"Total"})}; });
  const DiffReport report = workbook_report(a, b, DiffConfig::balanced());
  // The value 2 became 5 in the second row and the new workbook gained a name, so exactly one
  // operation of each kind is expected, the grid one first.
  EXPECT_EQ(testing::op_kinds(report.ops), (std::vector<std::string>{"CellEdited", "NamedRangeAdded"}));
  EXPECT_TRUE(report.complete);
}

TEST(DiffEntry, SheetPartErrorBecomesAnIncompleteReportWithoutOperations) {
  const auto [a, b] = opened([](StringPool& pool) {
    return std::pair{package(pool, {1, 2, 3, 4}), package(pool, {4, 3, 2, 1}, {"Total"})};
  });
  DiffConfig config = DiffConfig::balanced();
  // Four rows against a limit of two, with `ReturnError`, make the grid diff fail instead of
  // falling back. The added name must be missing from the report too.
  config.max_align_rows = 2;
  config.on_limit_exceeded = LimitBehavior::ReturnError;
  const DiffReport report = workbook_report(a, b, config);
  EXPECT_TRUE(report.ops.empty());
  EXPECT_FALSE(report.complete);
  ASSERT_EQ(report.warnings.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // rest of the message is left open.
  EXPECT_EQ(report.warnings[0].rfind("[CSIGHT_DIFF_001] alignment limits exceeded for sheet "
                                     "'Data': rows=4, cols=3",
                                     0),
            0u)
      << report.warnings[0];
}

// A report that borrows the thread's pool holds the texts of one that copies
// them, the report of a failed diff included.
TEST(DiffEntry, ABorrowedTableHoldsWhatACopiedOneHolds) {
  const auto [a, b] = opened([](StringPool& pool) {
    return std::pair{package(pool, {1, 2, 3, 4}), package(pool, {4, 3, 2, 1}, {"Total"})};
  });
  DiffConfig failing = DiffConfig::balanced();
  failing.max_align_rows = 2;
  failing.on_limit_exceeded = LimitBehavior::ReturnError;
  // The two configurations cover both ways a report gets its table: from the sink after a
  // successful run, and directly from the pool after a failed one.
  for (const DiffConfig& config : {DiffConfig::balanced(), failing}) {
    const DiffReport copied = workbook_report(a, b, config);
    const DiffReport borrowed = workbook_report(a, b, config, nullptr, PoolTexts::Borrowed);
    // Without this check, two empty tables would pass as equal.
    EXPECT_FALSE(borrowed.strings.empty());
    EXPECT_EQ(borrowed.strings, copied.strings);
    EXPECT_EQ(borrowed.warnings, copied.warnings);
    EXPECT_EQ(borrowed.ops.size(), copied.ops.size());
  }
}

// Every operation leaves through the one gate: after a timeout nothing more
// is emitted, the defined names included.
TEST(DiffEntry, TimeoutZeroStopsEveryOperation) {
  const auto [a, b] = opened([](StringPool& pool) {
    // Without the limit there would be an edited cell, an added sheet and an added name to emit,
    // so an empty list shows that each part was stopped.
    WorkbookPackage with_extra = package(pool, {1, 5, 3}, {"Total"});
    with_extra.workbook.sheets.push_back(Sheet{Grid(1, 1), 2, pool.intern("Extra"), SheetKind::Worksheet});
    return std::pair{package(pool, {1, 2, 3}), std::move(with_extra)};
  });
  DiffConfig config = DiffConfig::balanced();
  config.timeout_seconds = 0;
  const DiffReport report = workbook_report(a, b, config);
  EXPECT_TRUE(report.ops.empty());
  // Exactly one: the limit is recorded once, however many operations are turned away after it.
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_NE(report.warnings[0].find("timeout"), std::string::npos) << report.warnings[0];
  EXPECT_FALSE(report.complete);
}

// Nothing reads the permissions: the warning is recorded, the result stays
// complete.
TEST(DiffEntry, UnverifiableBindingsAloneLeaveAnEqualDiffComplete) {
  // Optionals let the packages be filled inside the borrow and `b` be changed after it.
  std::optional<WorkbookPackage> a, b;
  with_thread_string_pool([&](StringPool& pool) {
    a = package(pool, {1});
    b = package(pool, {1});
  });
  b->data_mashup = unverifiable_mashup();

  const DiffReport report = workbook_report(*a, *b, DiffConfig::balanced());
  EXPECT_TRUE(report.ops.empty());
  EXPECT_EQ(report.warnings, std::vector<std::string>{kUnverifiable});
  EXPECT_TRUE(report.complete);

  // The same run without the report around it, to show that the summary already carries the
  // warning and the flag.
  SummarySink sink;
  const auto summary = diff_workbooks(*a, *b, DiffRun{DiffConfig::balanced(), sink});
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->op_count, 0u);
  EXPECT_EQ(summary->warnings, std::vector<std::string>{kUnverifiable});
  EXPECT_TRUE(summary->complete);
}

// Object operations count against the operation limit like grid ones: one
// grid operation, then nothing more.
TEST(DiffEntry, TheOperationLimitCountsObjectOperations) {
  const auto [a, b] = opened([](StringPool& pool) {
    // All three values in A differ and one name replaces another, so there are both grid and name
    // operations to cut off.
    return std::pair{package(pool, {1, 2, 3}, {"Old"}), package(pool, {7, 8, 9}, {"New"})};
  });
  DiffConfig config = DiffConfig::balanced();
  config.max_ops = 1;
  SummarySink sink;
  const auto summary = diff_workbooks(a, b, DiffRun{config, sink});
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->op_count, 1u);
  // Meeting the operation limit is a success with a warning, not an error.
  EXPECT_EQ(summary->warnings,
            std::vector<std::string>{"op limit reached (1 ops); diff stopped early; results may be incomplete"});
  EXPECT_FALSE(summary->complete);
  EXPECT_EQ(sink.totals().added + sink.totals().removed + sink.totals().modified + sink.totals().moved, 1u);
  // The sink saw the pool's texts at begin, the held operations' names included.
  EXPECT_NE(std::find(sink.strings().begin(), sink.strings().end(), "New"), sink.strings().end());

  // A limit of exactly all operations loses nothing; one fewer loses the
  // last name.
  VecSink unlimited;
  // The unlimited run gives the full list that the limited runs below are measured against.
  ASSERT_TRUE(diff_workbooks(a, b, DiffRun{DiffConfig::balanced(), unlimited}).has_value());
  const std::vector<std::string> kinds = testing::op_kinds(unlimited.ops());
  // At least one grid operation, one name removed and one added; it also makes `back` valid.
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_TRUE(kinds.back().starts_with("NamedRange")) << kinds.back();
  // With n operations in all, a limit of n emits every one and stays complete, as the limit warns
  // only when a further operation is turned away. A limit of n - 1 keeps the first n - 1 in order
  // and is incomplete.
  for (const std::uint64_t limit : {kinds.size(), kinds.size() - 1}) {
    config.max_ops = limit;
    VecSink limited;
    const auto run = diff_workbooks(a, b, DiffRun{config, limited});
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->op_count, limit);
    EXPECT_EQ(testing::op_kinds(limited.ops()), std::vector<std::string>(kinds.begin(), kinds.begin() + limit));
    EXPECT_EQ(run->complete, limit == kinds.size());
  }
}

// Fails on the k-th line it is given (the header is line 0).
class FailingWriter final : public ByteWriter {
 public:
  // Counts calls, not newlines, so it relies on the sink writing each line with one call.
  explicit FailingWriter(int fail_at) : fail_at_(fail_at) {}
  std::expected<void, OutputError> write_all(std::string_view bytes) override {
    // The old count is compared: with `fail_at` 2, calls 0 and 1 are kept and the third fails,
    // leaving none of its bytes in the text.
    if (lines_++ == fail_at_) return std::unexpected(OutputError{28});
    text_.append(bytes);
    return {};
  }
  std::expected<void, OutputError> flush() override { return {}; }
  const std::string& text() const { return text_; }

 private:
  int fail_at_;
  int lines_ = 0;
  std::string text_;
};

// The same workbook pair into the three sinks: the same operations in the
// same order, and a sink failing at its k-th operation ends the diff with
// that error after k - 1 accepted ones.
TEST(DiffEntry, OneDiffThroughEverySink) {
  const auto [a, b] = opened([](StringPool& pool) {
    // Rows 2, 4 and 6 differ in A (2 to 9, 4 to 8, 6 to 7), which gives the three edits expected
    // below.
    return std::pair{package(pool, {1, 2, 3, 4, 5, 6}), package(pool, {1, 9, 3, 8, 5, 7})};
  });
  VecSink vec;
  const auto summary = diff_workbooks(a, b, DiffRun{DiffConfig::balanced(), vec});
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->op_count, 3u);
  const std::vector<DiffOp> expected_ops = vec.ops();

  StringWriter lines;
  JsonLinesSink jsonl(lines, "1");
  ASSERT_TRUE(diff_workbooks(a, b, DiffRun{DiffConfig::balanced(), jsonl}).has_value());
  std::size_t line_count = 0;
  std::size_t pos = 0;
  while ((pos = lines.text().find('\n', pos)) != std::string::npos) ++line_count, ++pos;
  // One header line and one line per operation: 1 + 3 = 4.
  EXPECT_EQ(line_count, 1 + expected_ops.size());
  EXPECT_NE(lines.text().find("\"kind\":\"CellEdited\""), std::string::npos);

  FailingWriter failing(/*fail_at=*/2);
  JsonLinesSink failing_sink(failing, "1");
  const auto failed = diff_workbooks(a, b, DiffRun{DiffConfig::balanced(), failing_sink});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), DiffError::Kind::SinkError);
  EXPECT_EQ(std::count(failing.text().begin(), failing.text().end(), '\n'), 2);

  SummarySink counting;
  const auto counted = diff_workbooks(a, b, DiffRun{DiffConfig::balanced(), counting});
  ASSERT_TRUE(counted.has_value());
  EXPECT_EQ(counted->op_count, expected_ops.size());
  // Every operation is a cell edit, so the modified total alone accounts for all three.
  EXPECT_EQ(counting.totals().modified, expected_ops.size());
  EXPECT_TRUE(counted->complete);
}

}  // namespace
}  // namespace gridlark
