/*
 * Builds small workbooks in memory, runs the sheet part of the diff on them and compares the
 * emitted operations, as short text lines and in emission order, with the expected ones. Both
 * sides of a run intern their names into one `StringPool`, because the diff resolves and compares
 * old and new names by that pool's ids, and the summaries are read back through it. The sheets go
 * through `sheet_part`, which sets up the run context and turns its results into a `DiffSummary`.
 * Tables with one number per sheet cover pairing by sheetId and name, tables with whole grids
 * cover references between sheets and pairing by cells, and the last tests cover the limits and a
 * failing sink.
 */
#include "core/src/engine/workbook_diff.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "core/src/diff/diff_report.h"
#include "core/src/diff/diff_sink.h"
#include "core/src/formula/formula/formula_cache.h"
#include "core/src/testing/cell_grid_fixture.h"
#include "core/src/testing/failing_sink.h"
#include "core/src/testing/op_summary.h"
#include "core/src/testing/route_recorder.h"

namespace gridlark {
namespace {

// A sheet reduced to what pairing by sheetId and name needs. With `std::nullopt` as `sheet_id` the
// sheet never enters the sheetId index, so only its name or its cells can pair it.
struct SheetFixture {
  const char* name;
  std::optional<std::uint32_t> sheet_id;
  double value = 1.0;  // one cell at A1, so equal values give equal grids
};

// The sheet part as a run drives it, into `sink`.
std::expected<DiffSummary, DiffError> sheet_part(std::span<const Sheet> old_sheets, std::span<const Sheet> new_sheets,
                                                 const StringPool& pool, const DiffConfig& config, DiffSink& sink) {
  // The context writes its operation count and warnings straight into this summary, so it must be
  // declared before the context and needs no copying back after the diff.
  DiffSummary summary;
  RunLimits limits = new_run_limits(config, nullptr);
  // The context keeps a pointer to the cache, so the cache has to live until `diff_sheets` has
  // returned.
  FormulaCache cache;
  EmitContext run = diff_call_context(pool, config, &cache, sink, summary.op_count, summary.warnings, limits);
  // On an error the summary is dropped with the warnings gathered so far, and the caller sees only
  // the error.
  if (auto diffed = diff_sheets(old_sheets, new_sheets, run); !diffed) return std::unexpected(diffed.error());
  // One warning is enough to clear `complete`: a duplicate sheetId counts here just as a timeout
  // does, although the walk then reaches its end.
  summary.complete = summary.warnings.empty();
  return summary;
}

// Keeps the order of `specs`, which is the workbook order that decides between duplicate names.
// Call it with the same pool for both workbooks of a run.
std::vector<Sheet> sheets_of(StringPool& pool, const std::vector<SheetFixture>& specs) {
  std::vector<Sheet> sheets;
  for (const SheetFixture& want : specs) {
    Sheet sheet{Grid(1, 1), want.sheet_id, pool.intern(want.name), SheetKind::Worksheet};
    sheet.grid.insert_cell(0, 0, Cell(CellValue::of_number(want.value), std::nullopt));
    sheets.push_back(std::move(sheet));
  }
  return sheets;
}

// Pairs are walked by lower-cased name, so the expected operations follow that order and not the
// workbook's: "alpha" comes before "Zeta" although the byte "Z" sorts before "a".
TEST(WorkbookDiff, SheetPairing) {
  struct Case {
    const char* name;
    std::vector<SheetFixture> old_sheets;
    std::vector<SheetFixture> new_sheets;
    std::vector<std::string> ops;
    std::vector<std::string> warnings;
  };
  // In "first of three removed", id 1 joins Notes to Data, but Data also names an old sheet, so
  // the id pair does not stand; the names then pair Data and Summary, and Notes is left as
  // removed. In "renamed, same sheetId" the values 1 and 2 differ, yet the rename holds: one old
  // and one new candidate make a single pair, equal to the single guess, so the cells are not
  // weighed. "Extra" stays added although its cell equals Data's, because Data is paired under its
  // own name and is no candidate.
  const Case cases[] = {
      {"no sheets", {}, {}, {}, {}},
      {"renamed, same sheetId",
       {{"Data", 1, 1}},
       {{"Facts", 1, 2}},
       {"SheetRenamed Data->Facts", "CellEdited Facts!A1"},
       {}},
      {"case-only rename, same sheetId: grid ops name the new sheet",
       {{"Data", 1, 1}},
       {{"DATA", 1, 2}},
       {"CellEdited DATA!A1"},
       {}},
      {"case-only rename, no sheetIds: grid ops name the old sheet",
       {{"Data", std::nullopt, 1}},
       {{"DATA", std::nullopt, 2}},
       {"CellEdited Data!A1"},
       {}},
      // Workbook writers renumber sheetIds by position: names decide then.
      {"sheetId changed, name kept: the same sheet", {{"Data", 7, 1}}, {{"Data", 3, 2}}, {"CellEdited Data!A1"}, {}},
      {"first of three removed, sheetIds renumbered",
       {{"Notes", 1, 1}, {"Data", 2, 2}, {"Summary", 3, 3}},
       {{"Data", 1, 2}, {"Summary", 2, 3}},
       {"SheetRemoved Notes"},
       {}},
      {"reordered, sheetIds renumbered", {{"A", 1, 1}, {"B", 2, 2}}, {{"B", 1, 2}, {"A", 2, 1}}, {}, {}},
      {"sheet added first, sheetIds renumbered",
       {{"Data", 1, 1}},
       {{"Intro", 1, 5}, {"Data", 2, 1}},
       {"SheetAdded Intro"},
       {}},
      {"renamed beside a kept sheet, sheetIds kept",
       {{"Data", 1, 1}, {"Notes", 2, 2}},
       {{"Facts", 1, 1}, {"Notes", 2, 2}},
       {"SheetRenamed Data->Facts"},
       {}},
      {"unpartnered sheetId with no namesake stays added",
       {{"Data", 1, 1}},
       {{"Data", 1, 1}, {"Extra", 9, 1}},
       {"SheetAdded Extra"},
       {}},
      {"lower-cased keys order the walk",
       {{"Zeta", 1, 1}, {"alpha", 2, 1}},
       {{"Zeta", 1, 2}, {"alpha", 2, 2}},
       {"CellEdited alpha!A1", "CellEdited Zeta!A1"},
       {}},
      {"duplicate sheetId falls back to names",
       {{"A", 4, 1}, {"B", 4, 1}},
       {{"A", 1, 2}, {"B", 2, 1}},
       // The new sheets' ids have no partner, so their names pair them.
       {"CellEdited A!A1"},
       {"duplicate workbook sheetId in old workbook: id=4, falling back to name-based matching "
        "for those sheets."}},
      {"duplicate identity: the later sheet wins",
       {{"Sales", std::nullopt, 5}, {"SALES", std::nullopt, 1}},
       {{"Sales", std::nullopt, 1}},
       {},
       {"duplicate sheet identity in old workbook: 'sales' (Worksheet); later definition 'SALES' "
        "overwrites earlier one 'Sales'. The file may be corrupt."}},
  };
  // A new pool and sink per case keep names and operations of one case out of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringPool pool;
    std::vector<Sheet> old_sheets = sheets_of(pool, c.old_sheets);
    std::vector<Sheet> new_sheets = sheets_of(pool, c.new_sheets);
    VecSink sink;
    auto summary = sheet_part(old_sheets, new_sheets, pool, DiffConfig::balanced(),
                                            sink);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(testing::op_summaries(sink.ops(), pool), c.ops);
    EXPECT_EQ(summary->warnings, c.warnings);
    // The count is kept by the emit gate and the list by the sink; they must agree, or an
    // operation went round the gate or was counted without arriving.
    EXPECT_EQ(summary->op_count, sink.ops().size());
    EXPECT_EQ(summary->complete, c.warnings.empty());
  }
}

// A sheet with a whole grid, for tests where the contents matter. The outer list holds rows and
// the inner one columns, so the second string of the second row is B2.
struct GridSheet {
  const char* name;
  std::optional<std::uint32_t> sheet_id;
  testing::CellRows rows;
};

// The counterpart of `sheets_of` for whole grids. Cell texts and sheet names go into the same
// pool, which both workbooks of a run must share.
std::vector<Sheet> grid_sheets_of(StringPool& pool, const std::vector<GridSheet>& specs) {
  std::vector<Sheet> sheets;
  for (const GridSheet& want : specs) {
    sheets.push_back(Sheet{testing::cell_grid(pool, want.rows), want.sheet_id, pool.intern(want.name),
                           SheetKind::Worksheet});
  }
  return sheets;
}

// Sheets of two workbooks and the operations their sheet part gives.
struct SheetPairingCase {
  const char* name;
  std::vector<GridSheet> old_sheets;
  std::vector<GridSheet> new_sheets;
  std::vector<std::string> ops;
};

// Expects a run without warnings, so a case with duplicate sheetIds or names does not belong in
// its tables. A failed `ASSERT_TRUE` leaves only this function, and the calling loop goes on with
// the next case.
void expect_sheet_ops(const SheetPairingCase& c) {
  SCOPED_TRACE(c.name);
  StringPool pool;
  std::vector<Sheet> old_sheets = grid_sheets_of(pool, c.old_sheets);
  std::vector<Sheet> new_sheets = grid_sheets_of(pool, c.new_sheets);
  VecSink sink;
  auto summary = sheet_part(old_sheets, new_sheets, pool, DiffConfig::balanced(), sink);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(testing::op_summaries(sink.ops(), pool), c.ops);
  EXPECT_TRUE(summary->warnings.empty());
}

// A sheet that an earlier one points into is diffed ahead, for the axes
// those references follow; its own report then follows the sheets it points
// into as well, and each pair is traced once.
TEST(WorkbookDiff, SheetsPointedIntoFollowTheSheetsTheyPointInto) {
  // "A" points into "B", "B" into "C", which gains a first row.
  const testing::CellRows c_old = {{"c1"}, {"c2"}, {"c3"}, {"c4"}};
  // The added first row moves "c2" from A2 to A3 and "c3" from A3 to A4. An old `C!A2` that
  // becomes `C!A3` has therefore only followed its row, while `C!A4` names another cell.
  const testing::CellRows c_new = {{"new"}, {"c1"}, {"c2"}, {"c3"}, {"c4"}};
  // Used on both sides: B gains no row, so this reference keeps its number and A reports nothing
  // in either case.
  const testing::CellRows a = {{"=B!A1|c2"}};
  const testing::CellRows b_old = {{"=C!A2|c2"}};
  struct Case {
    const char* name;
    testing::CellRows b_new;
    std::vector<std::string> ops;
  };
  // The walk goes A, B, C. A needs B's axes and B needs C's before those sheets have had their
  // turn, so both are aligned ahead. C's added row is still reported only in C's turn, which is
  // why "RowAdded C!0" comes last.
  const Case cases[] = {
      {"the reference follows the row", {{"=C!A3|c2"}}, {"RowAdded C!0"}},
      {"the reference points elsewhere", {{"=C!A4|c3"}}, {"CellEdited B!A1", "RowAdded C!0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringPool pool;
    std::vector<Sheet> old_sheets = grid_sheets_of(pool, {{"A", 1, a}, {"B", 2, b_old}, {"C", 3, c_old}});
    std::vector<Sheet> new_sheets = grid_sheets_of(pool, {{"A", 1, a}, {"B", 2, c.b_new}, {"C", 3, c_new}});
    VecSink sink;
    const testing::RouteRecorder recorder;
    auto summary = sheet_part(old_sheets, new_sheets, pool, DiffConfig::balanced(), sink);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(testing::op_summaries(sink.ops(), pool), c.ops);
    EXPECT_TRUE(summary->warnings.empty());
    // B and C are aligned ahead and then diffed in their turn, yet the count has to stay at one
    // rule for each of the three pairs.
    EXPECT_EQ(recorder.rules().size(), 3u) << ::testing::PrintToString(recorder.rules());
  }
}

// A sheet pointed into that is compared by position was not aligned: the
// references into it keep their numbers, and one that the application
// rewrote reads as an edit again.
TEST(WorkbookDiff, ReferencesIntoASheetComparedByPositionKeepTheirNumbers) {
  StringPool pool;
  const testing::CellRows c_old = {{"c1"}, {"c2"}, {"c3"}};
  const testing::CellRows c_new = {{"new"}, {"c1"}, {"c2"}, {"c3"}};
  std::vector<Sheet> old_sheets = grid_sheets_of(pool, {{"A", 1, {{"=C!A2|c2"}}}, {"C", 2, c_old}});
  // The new formula is what an application would write after the row was added, since "c2" now
  // stands at A3. Without axes for C nothing links A2 to A3.
  std::vector<Sheet> new_sheets = grid_sheets_of(pool, {{"A", 1, {{"=C!A3|c2"}}}, {"C", 2, c_new}});
  DiffConfig config = DiffConfig::balanced();
  // C has 3 old and 4 new rows, both above this limit, which sends it to the comparison by
  // position.
  config.max_align_rows = 2;
  VecSink sink;
  auto summary = sheet_part(old_sheets, new_sheets, pool, config, sink);
  ASSERT_TRUE(summary.has_value());
  const std::vector<std::string> ops = testing::op_summaries(sink.ops(), pool);
  // `front()` on an empty vector is undefined, so the test must stop here if nothing was emitted.
  ASSERT_FALSE(ops.empty());
  // A is walked before C, so its edit comes first. What C itself reports by position is left open
  // on purpose of the check: only the reference matters here.
  EXPECT_EQ(ops.front(), "CellEdited A!A1");
}

// A writer that renames a sheet and renumbers the sheetIds by position
// leaves the sheet alone on both sides after pairing by id and by name; its
// cells at the same places then pair it as a rename.
TEST(WorkbookDiff, SheetsLeftAlonePairByTheirCells) {
  const testing::CellRows data = {{"id", "qty"}, {"1", "10"}, {"2", "20"}};
  // Only B2 differs from `data`, so 5 of 6 cells agree.
  const testing::CellRows data_edited = {{"id", "qty"}, {"1", "11"}, {"2", "20"}};
  // B2 and B3 differ, so 4 of 6 cells agree: enough to pair by itself, but less than
  // `data_edited`.
  const testing::CellRows data_twice_edited = {{"id", "qty"}, {"1", "11"}, {"2", "21"}};
  const testing::CellRows notes = {{"remember"}};
  // The share is measured against the sheet with more cells, and half is enough. With 2 of 4 equal
  // cells Data becomes Facts; with 1 of 4 it does not. Two equal cells against a sheet of six give
  // 2 of 6, too little, although both of Data's cells are found there. In "the highest share
  // wins", Other comes first in the workbook with 4 of 6, but Facts takes Data with 5 of 6. In the
  // last case the shares tie, so One goes to Uno and Two to Dos, and "dos" sorts before "uno" in
  // the output.
  const SheetPairingCase cases[] = {
      {"renamed and moved", {{"Data", 1, data}, {"Notes", 2, notes}}, {{"Notes", 1, notes}, {"Facts", 2, data_edited}},
       {"SheetRenamed Data->Facts", "CellEdited Facts!B2"}},
      {"half of the cells equal",
       {{"Data", 1, {{"a", "b"}, {"c", "d"}}}, {"Notes", 2, notes}},
       {{"Notes", 1, notes}, {"Facts", 2, {{"a", "b"}, {"x", "y"}}}},
       {"SheetRenamed Data->Facts", "CellEdited Facts!A2", "CellEdited Facts!B2"}},
      {"less than half equal",
       {{"Data", 1, {{"a", "b"}, {"c", "d"}}}, {"Notes", 2, notes}},
       {{"Notes", 1, notes}, {"Facts", 2, {{"a", "x"}, {"y", "z"}}}},
       {"SheetRemoved Data", "SheetAdded Facts"}},
      {"the fuller sheet's cells count",
       {{"Data", 1, {{"a", "b"}}}, {"Notes", 2, notes}},
       {{"Notes", 1, notes}, {"Facts", 2, {{"a", "b"}, {"c", "d"}, {"e", "f"}}}},
       {"SheetRemoved Data", "SheetAdded Facts"}},
      {"equal values elsewhere do not count",
       {{"Data", 1, {{"a", "b"}}}, {"Notes", 2, notes}},
       {{"Notes", 1, notes}, {"Facts", 2, {{"b", "a"}}}},
       {"SheetRemoved Data", "SheetAdded Facts"}},
      {"empty sheets do not pair", {{"Data", 1, {}}, {"Notes", 2, notes}}, {{"Notes", 1, notes}, {"Facts", 2, {}}},
       {"SheetRemoved Data", "SheetAdded Facts"}},
      {"the highest share wins",
       {{"Data", 1, data}, {"Notes", 2, notes}},
       {{"Notes", 1, notes}, {"Other", 2, data_twice_edited}, {"Facts", 3, data_edited}},
       {"SheetRenamed Data->Facts", "CellEdited Facts!B2", "SheetAdded Other"}},
      {"equal shares go by workbook order",
       {{"One", std::nullopt, data}, {"Two", std::nullopt, data}},
       {{"Uno", std::nullopt, data}, {"Dos", std::nullopt, data}},
       {"SheetRenamed Two->Dos", "SheetRenamed One->Uno"}},
  };
  for (const SheetPairingCase& c : cases) expect_sheet_ops(c);
}

// A writer that renumbers sheetIds by position puts another sheet at the
// sheetId of a renamed one, so a rename by sheetId is only a guess: where the
// cells pair one of its sheets better with another sheet, they win.
TEST(WorkbookDiff, RenamesBySheetIdGiveWayToBetterPairsByCells) {
  const testing::CellRows sales = {{"region", "sales"}, {"R1", "100"}, {"R2", "200"}};
  const testing::CellRows costs = {{"item", "cost", "vendor"}, {"I1", "7", "V1"}, {"I2", "14", "V2"}};
  const testing::CellRows month = {{"date", "amount"}, {"2024-03-01", "10"}, {"2024-03-02", "20"}};
  // Shares only its two header cells with `month`, like a monthly sheet copied and filled anew. It
  // also holds "30" at B2, as `summary` does.
  const testing::CellRows next_month = {{"date", "amount"}, {"2024-04-01", "30"}, {"2024-04-02", "40"}};
  const testing::CellRows summary = {{"month", "total"}, {"2024-03", "30"}};
  const testing::CellRows notes = {{"hello"}};
  // In the swap, the sheetIds guess Sales to Expenses and Costs to Revenue. Two old and two new
  // candidates give four possible pairs against two guesses, so the cells are read, and both
  // guesses fall to pairs that agree in full. When a guess breaks, its unpaired sheet is reported
  // alone: Summary's id 2 now belongs to 2024-04, which shares just B2 with it, so Summary goes to
  // Overview and 2024-04 is added.
  const SheetPairingCase cases[] = {
      {"two renamed, their order swapped",
       {{"Sales", 1, sales}, {"Costs", 2, costs}},
       {{"Expenses", 1, costs}, {"Revenue", 2, sales}},
       {"SheetRenamed Costs->Expenses", "SheetRenamed Sales->Revenue"}},
      {"renamed, a sheet inserted before it",
       {{"2024-03", 1, month}, {"Summary", 2, summary}},
       {{"2024-03", 1, month}, {"Notes", 2, notes}, {"Overview", 3, summary}},
       {"SheetAdded Notes", "SheetRenamed Summary->Overview"}},
      {"renamed, a copy of another sheet inserted before it",
       {{"2024-03", 1, month}, {"Summary", 2, summary}},
       {{"2024-03", 1, month}, {"2024-04", 2, next_month}, {"Overview", 3, summary}},
       {"SheetAdded 2024-04", "SheetRenamed Summary->Overview"}},
      {"renamed, a sheet before it removed",
       {{"2024-03", 1, month}, {"Notes", 2, notes}, {"Summary", 3, summary}},
       {{"2024-03", 1, month}, {"Overview", 2, summary}},
       {"SheetRemoved Notes", "SheetRenamed Summary->Overview"}},
      // Sales pairs by its sheetId as well as by its cells with Copy, which
      // comes first: the sheetId keeps it.
      {"an equal share keeps the sheetId pair",
       {{"Sales", 1, sales}, {"Summary", 2, summary}},
       {{"Copy", 3, sales}, {"Revenue", 1, sales}, {"Notes", 2, notes}, {"Overview", 4, summary}},
       {"SheetAdded Copy", "SheetAdded Notes", "SheetRenamed Summary->Overview", "SheetRenamed Sales->Revenue"}},
  };
  for (const SheetPairingCase& c : cases) expect_sheet_ops(c);
}

// The first timeout check comes before the sheets are indexed, so the run ends as a success with
// no operations and a single warning, not as an error.
TEST(WorkbookDiff, TimeoutZeroStopsBeforeAnySheet) {
  StringPool pool;
  std::vector<Sheet> new_sheets = sheets_of(pool, {{"A", 1}, {"B", 2}});
  DiffConfig config = DiffConfig::balanced();
  config.timeout_seconds = 0;
  VecSink sink;
  auto summary = sheet_part({}, new_sheets, pool, config, sink);
  ASSERT_TRUE(summary.has_value());
  EXPECT_TRUE(sink.ops().empty());
  EXPECT_EQ(summary->op_count, 0u);
  EXPECT_EQ(summary->warnings, std::vector<std::string>{
                                   "timeout after 0 seconds; diff aborted early; results may be "
                                   "incomplete"});
  EXPECT_FALSE(summary->complete);
}

// Each sheet exists only on the new side and so gives exactly one operation, which makes the limit
// easy to trace: A uses up the one allowed, and B and C are not reported.
TEST(WorkbookDiff, SheetOperationsCountAgainstTheOperationLimit) {
  StringPool pool;
  std::vector<Sheet> new_sheets = sheets_of(pool, {{"A", 1}, {"B", 2}, {"C", 3}});
  DiffConfig config = DiffConfig::balanced();
  config.max_ops = 1;
  VecSink sink;
  auto summary = sheet_part({}, new_sheets, pool, config, sink);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(testing::op_summaries(sink.ops(), pool), (std::vector<std::string>{"SheetAdded A"}));
  EXPECT_EQ(summary->op_count, 1u);
  // The list holds one entry: the limit warns once, not again for each sheet left over.
  EXPECT_EQ(summary->warnings,
            std::vector<std::string>{"op limit reached (1 ops); diff stopped early; results may be incomplete"});
  EXPECT_FALSE(summary->complete);
}

// One added sheet is enough, since its `SheetAdded` is the first operation to reach the sink.
TEST(WorkbookDiff, SinkErrorEndsTheCall) {
  StringPool pool;
  std::vector<Sheet> new_sheets = sheets_of(pool, {{"A", 1}});
  testing::FailingSink sink;
  auto summary =
      sheet_part({}, new_sheets, pool, DiffConfig::balanced(), sink);
  ASSERT_FALSE(summary.has_value());
  // The kind must still be the sink's own, as the sheet part hands errors on unchanged.
  EXPECT_EQ(summary.error().kind(), DiffError::Kind::SinkError);
}

}  // namespace
}  // namespace gridlark
