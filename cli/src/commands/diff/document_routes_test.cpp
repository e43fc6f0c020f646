// End-to-end checks of `gridlark diff -f payload` and `-f outcome` on
// workbooks written by the fixture writer and on the example and corpus
// files.
#include "cli/src/commands/diff/document_routes.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/src/testing/diff_run_test.h"
#include "core/src/model/workbook/cell.h"
#include "core/src/testing/corpus_dir.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::parse_document;
using testing::RunResult;
using testing::TestCell;
using testing::XlsxWriter;

// Counts overlapping matches too, since the search resumes one character after the start of the
// last match: "aa" is found twice in "aaa". The texts searched for below cannot overlap
// themselves, so for them this is a plain count.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

// rows x cols numbers r*cols+c, with `edits` (A1 -> value) applied.
std::vector<TestCell> numbers(std::uint32_t rows, std::uint32_t cols, const std::map<std::string, double>& edits = {}) {
  std::vector<TestCell> cells;
  cells.reserve(std::size_t{rows} * cols);
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < cols; ++c) {
      const std::string ref = format_a1_address(r, c);
      // Only addresses inside the grid are looked up, so an edit outside rows x cols is silently
      // without effect. With 5 x 5 cells, C3 is r = 2, c = 2 and holds 2*5+2 = 12 unless edited.
      const auto edit = edits.find(ref);
      cells.push_back(testing::num(ref, edit != edits.end() ? edit->second : double(r * cols + c)));
    }
  }
  return cells;
}

using DocumentRoutes = testing::DiffRunTest;

// C3 goes from 12 to 100 and nothing else changes, so the sheet has to appear whole on both sides,
// with one operation and one rectangle of interest.
TEST_F(DocumentRoutes, OneEditedCellInPayload) {
  write("a.xlsx", XlsxWriter().sheet("Data", numbers(5, 5)));
  write("b.xlsx", XlsxWriter().sheet("Data", numbers(5, 5, {{"C3", 100}})));
  const RunResult run = diff({"a.xlsx", "b.xlsx", "-f", "payload"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(run.out.ends_with("}\n"));
  const json doc = parse_document(run.out);
  for (const char* side : {"old", "new"}) {
    const json& sheets = doc["sheets"][side]["sheets"];
    ASSERT_EQ(sheets.size(), 1u) << side;
    EXPECT_EQ(sheets[0]["name"], "Data");
    EXPECT_EQ(sheets[0]["cells"].size(), 25u);
    EXPECT_EQ(sheets[0]["truncated"], false);
    // A `note` would say that the preview was cut; 25 cells fit, so the key must be absent, not
    // empty.
    EXPECT_FALSE(sheets[0].contains("note"));
  }
  ASSERT_EQ(doc["alignments"].size(), 1u);
  const json& alignment = doc["alignments"][0];
  EXPECT_EQ(alignment["moves"], json::array());
  EXPECT_EQ(alignment["skipped"], false);
  for (const char* axis : {"rows", "cols"}) {
    ASSERT_EQ(alignment[axis].size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
      // Equal indices on both sides mean that no row or column was taken as inserted, removed or
      // moved. The loop runs for both axes, which have the same length because the grid is square.
      EXPECT_EQ(alignment[axis][i], (json{{"old", i}, {"new", i}, {"kind", "match"}}));
    }
  }
  // C3 has zero-based row 2 and column 2; the range 1 to 3 on both axes adds one neighbour on each
  // side of it.
  EXPECT_EQ(doc["interest_rects"],
            json::parse(R"([{"sheet": "Data", "rects": [{"id": "ir-1", "kind": "cell", "side": "both",
                           "rowStart": 1, "rowEnd": 3, "colStart": 1, "colEnd": 3}]}])"));
  EXPECT_EQ(doc["report"]["ops"].size(), 1u);
}

// Each case pushes a sheet past a different preview limit and counts how often the resulting
// message stands in the document. The counts matter as much as the texts: they tell a message
// given once for a sheet pair from one given for each side.
TEST_F(DocumentRoutes, PreviewLimits) {
  struct Case {
    const char* name;
    XlsxWriter old_book;
    XlsxWriter new_book;
    std::string expected;  // a text the document holds
    std::size_t count;     // how often
  };
  const auto sheet = [](std::uint32_t rows, std::uint32_t cols, std::vector<CellAddress> edited) {
    return XlsxWriter().sheet_xml("Data", testing::big_sheet_xml(rows, cols, edited));
  };
  // 500 x 100 is 50000 cells, a size that is still shown whole when the budget allows, so what
  // cuts these sheets is their number and not their size.
  XlsxWriter five_old;
  XlsxWriter five_new;
  for (int i = 1; i <= 5; ++i) {
    five_old.sheet_xml("S" + std::to_string(i), testing::big_sheet_xml(500, 100, {}));
    five_new.sheet_xml("S" + std::to_string(i), testing::big_sheet_xml(500, 100, {{2, 2}}));
  }
  // The first two cases lie one above the cap (10001 rows, 201 columns) and give one reason for
  // the pair. The third shows the 3 x 3 block around the edit, 9 of 600 x 100 = 60000 cells, with
  // a note on each side, hence 2. In the last, five sheets on two sides make 10 snapshots; four
  // are whole, so 6 carry the note.
  const Case cases[] = {
      {"rows cap", sheet(10001, 1, {}), sheet(10001, 1, {{5, 0}}),
       "\"skip_reason\": \"Preview disabled: sheet has 10001 rows (cap is 10000).\"", 1},
      {"columns cap", sheet(5, 201, {}), sheet(5, 201, {{2, 2}}),
       "\"skip_reason\": \"Preview disabled: sheet has 201 columns (cap is 200).\"", 1},
      {"cells around the edit", sheet(600, 100, {}), sheet(600, 100, {{2, 2}}),
       "\"note\": \"Preview limited: showing 9 of 60000 non-empty cells.\"", 2},
      {"budget shared by five sheets", five_old, five_new, "\"note\": \"Preview limited: snapshot budget reached.\"", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("a.xlsx", c.old_book);
    write("b.xlsx", c.new_book);
    const RunResult run = diff({"a.xlsx", "b.xlsx", "-f", "payload"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(occurrences(run.out, c.expected), c.count);
  }
  // The five sheets (the document is read as text: parsing 200000 cells
  // would take longer than the runs): the first four old ones whole.
  const RunResult run = diff({"a.xlsx", "b.xlsx", "-f", "payload"});
  // Reads the files left by the last case of the table, so the five-sheet case has to stay last.
  // Four whole sheets of 50000 use 200000 cells. The comma in the searched text keeps a longer
  // number such as 500000 from matching.
  EXPECT_EQ(occurrences(run.out, "\"included_cells\": 50000,"), 4u);
}

// A change that belongs to no sheet: the run still exits with 1, but the preview lists no sheet on
// either side. `sheets` and `alignments` stay present and empty, while `interest_rects` is left
// out altogether.
TEST_F(DocumentRoutes, OnlyADefinedNameDiffers) {
  write("a.xlsx", XlsxWriter().sheet("Data", numbers(2, 2)).defined_name("Total", "Data!$A$1"));
  write("b.xlsx", XlsxWriter().sheet("Data", numbers(2, 2)).defined_name("Total", "Data!$B$1"));
  const RunResult run = diff({"a.xlsx", "b.xlsx", "-f", "payload"});
  EXPECT_EQ(run.exit_code, 1);
  const json doc = parse_document(run.out);
  EXPECT_EQ(doc["sheets"], json::parse(R"({"old": {"sheets": []}, "new": {"sheets": []}})"));
  EXPECT_EQ(doc["alignments"], json::array());
  EXPECT_FALSE(doc.contains("interest_rects"));
}

TEST_F(DocumentRoutes, OutcomeOfIdenticalFilesEchoesTheConfiguration) {
  write("a.xlsx", XlsxWriter().sheet("Data", numbers(3, 3)));
  write("b.xlsx", XlsxWriter().sheet("Data", numbers(3, 3)));
  // Compared as text at the end of this test, because comparing parsed JSON objects ignores key
  // order and layout. It also pins `config` as the last member, and --timeout 5 as 5000
  // milliseconds.
  const std::string five_seconds =
      "  \"config\": {\n    \"preset\": \"balanced\",\n    \"limits\": {\n      \"maxMemoryMb\": null,\n"
      "      \"timeoutMs\": 5000,\n      \"maxOps\": null,\n      \"onLimitExceeded\": \"return_partial_result\"\n"
      "    }\n  }\n}\n";
  struct Case {
    std::vector<std::string> options;
    json config;
  };
  // The timeout of the second case is the largest 32-bit number of seconds; times 1000 it is
  // 4294967295000, which fits only if the product is formed in 64 bits. Limits that were not given
  // must show as null, not vanish.
  const Case cases[] = {
      {{}, json::parse(R"({"preset": "balanced", "limits": {"maxMemoryMb": null, "timeoutMs": null, "maxOps": null,
                           "onLimitExceeded": "return_partial_result"}})")},
      {{"--timeout", "4294967295", "--precise", "--max-ops", "7", "--max-memory", "64"},
       json::parse(R"({"preset": "most_precise", "limits": {"maxMemoryMb": 64, "timeoutMs": 4294967295000, "maxOps": 7,
                       "onLimitExceeded": "return_partial_result"}})")},
      {{"--fast", "--metrics-json", "m.json"},  // ignored on this route
       json::parse(R"({"preset": "fastest", "limits": {"maxMemoryMb": null, "timeoutMs": null, "maxOps": null,
                       "onLimitExceeded": "return_partial_result"}})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.dump());
    std::vector<std::string> args{"a.xlsx", "b.xlsx", "-f", "outcome"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = diff(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    const json doc = parse_document(run.out);
    // The mode names the road taken: small inputs carry the payload inside the outcome even when
    // nothing differs.
    EXPECT_EQ(doc["mode"], "payload");
    EXPECT_TRUE(doc.contains("payload"));
    EXPECT_EQ(doc["summary"]["complete"], true);
    EXPECT_EQ(doc["summary"]["opCount"], 0);
    EXPECT_EQ(doc["summary"]["counts"], json::parse(R"({"added": 0, "removed": 0, "modified": 0, "moved": 0})"));
    // With nothing to list, `warnings` and `sheets` are missing keys and not empty arrays, unlike
    // the four counts, which are written as 0.
    EXPECT_FALSE(doc["summary"].contains("warnings"));
    EXPECT_FALSE(doc["summary"].contains("sheets"));
    EXPECT_EQ(doc["summary"]["oldName"], "a.xlsx");
    EXPECT_EQ(doc["config"], c.config);
  }
  const RunResult run = diff({"a.xlsx", "b.xlsx", "-f", "outcome", "--timeout", "5"});
  EXPECT_TRUE(run.out.ends_with(five_seconds)) << run.out;
}

TEST_F(DocumentRoutes, MetricsFileIsRefusedOnThePayloadRoute) {
  write("a.xlsx", XlsxWriter().sheet("Data", numbers(3, 3)));
  // B2 holds 1*3+1 = 4 in the old file, so the inputs really differ and the refusal is not tied to
  // an empty report.
  write("b.xlsx", XlsxWriter().sheet("Data", numbers(3, 3, {{"B2", -1}})));
  expect_metrics_file_refused_on_payload("a.xlsx", "b.xlsx");
}

// Compares two independent routes over the same pair: the counters of a large outcome against the
// operations counted line by line in the JSON lines output.
TEST_F(DocumentRoutes, LargeOutcomeCountsTheStreamedOperations) {
  // 1000 x 1000 cells; 100 single cells edited, one per tenth row and column.
  std::vector<CellAddress> edited;
  // 37 shares no factor with 1000, so the 100 columns are all different, as are the rows: i = 27
  // gives column 999, i = 28 gives 1036 % 1000 = 36. No two edits share a row or a column.
  for (std::uint32_t i = 0; i < 100; ++i) edited.push_back({i * 10, (i * 37) % 1000});
  // 1000 x 1000 cells make 1000000, the value of kLargeModeThreshold, so a smaller sheet here
  // could turn the run into payload mode.
  write("a.xlsx", XlsxWriter().sheet_xml("Data", testing::big_sheet_xml(1000, 1000, {})));
  write("b.xlsx", XlsxWriter().sheet_xml("Data", testing::big_sheet_xml(1000, 1000, edited)));
  // --force-json is given to show that it does not bring the payload back on this route.
  const RunResult outcome = diff({"a.xlsx", "b.xlsx", "-f", "outcome", "--force-json"});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, "");
  const json doc = parse_document(outcome.out);
  EXPECT_EQ(doc["mode"], "large");
  EXPECT_FALSE(doc.contains("payload"));

  const RunResult lines = diff({"a.xlsx", "b.xlsx", "-f", "jsonl"});
  std::uint64_t ops = 0;
  std::uint64_t edits = 0;
  // `end` gets its value in the condition before the body uses it. A last line without a newline
  // would not be counted, so every operation line has to be terminated.
  for (std::size_t at = 0, end; (end = lines.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const json line = parse_document(lines.out.substr(at, end - at));
    // The header line describes the run and is no operation; counting it would put `ops` one above
    // opCount.
    if (line["kind"] == "Header") continue;
    ++ops;
    if (line["kind"] == "CellEdited") ++edits;
  }
  EXPECT_EQ(edits, 100u);
  EXPECT_EQ(doc["summary"]["opCount"], ops);
  EXPECT_EQ(doc["summary"]["counts"]["modified"], edits);
  ASSERT_EQ(doc["summary"]["sheets"].size(), 1u);
  EXPECT_EQ(doc["summary"]["sheets"][0]["sheetName"], "Data");
}

// Repeats the same diff and compares raw bytes, so that output depending on hash order or thread
// timing would show up as a difference between runs.
TEST_F(DocumentRoutes, RunsWriteTheSameBytes) {
  // Several changed sheets, one of them sparse.
  std::vector<TestCell> sparse_old;
  std::vector<TestCell> sparse_new;
  for (std::uint32_t i = 0; i < 300; ++i) {
    // 37 shares no factor with 5000, so the 300 rows are distinct and no address is written twice.
    // The cells are scattered over a range of 5000 x 400.
    const std::string ref = format_a1_address(i * 37 % 5000, i * 11 % 400);
    sparse_old.push_back(testing::num(ref, i));
    // Every seventh value changes its sign, so 7 becomes -7 while 8 stays as it is.
    sparse_new.push_back(testing::num(ref, i % 7 == 0 ? -double(i) : i));
  }
  write("a.xlsx", XlsxWriter().sheet("One", numbers(6, 4)).sheet("Sparse", sparse_old).sheet("Two", numbers(8, 3))
                      .sheet("Gone", numbers(2, 2)));
  // One has two edited cells, Two gains a ninth row, Gone exists only in the old file and New only
  // in the new one. The first eight rows of Two keep their values, since r*cols+c does not depend
  // on the number of rows.
  write("b.xlsx", XlsxWriter().sheet("One", numbers(6, 4, {{"B2", -1}, {"D6", -2}})).sheet("Sparse", sparse_new)
                      .sheet("Two", numbers(9, 3)).sheet("New", numbers(2, 2)));
  for (const char* format : {"payload", "outcome"}) {
    SCOPED_TRACE(format);
    const RunResult first = diff({"a.xlsx", "b.xlsx", "-f", format});
    EXPECT_EQ(first.exit_code, 1);
    EXPECT_TRUE(parse_document(first.out).is_object());
    // Four more runs, each compared with the first; parsing is done once because equal bytes parse
    // alike.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(diff({"a.xlsx", "b.xlsx", "-f", format}).out, first.out);
  }
}

// Checks the summary of the outcome against the operation list of the JSON report, then the sheet
// order of summary and payload, all on the same example pair.
TEST_F(DocumentRoutes, ExampleWorkbooks) {
  const fs::path examples = testing::source_dir() / "examples";
  const std::string old_path = (examples / "budget-old.xlsx").string();
  const std::string new_path = (examples / "budget-new.xlsx").string();
  const json report = parse_document(diff({old_path, new_path, "-f", "json"}).out);
  const RunResult outcome_run = diff({old_path, new_path, "-f", "outcome"});
  EXPECT_EQ(outcome_run.exit_code, 1);
  const json outcome = parse_document(outcome_run.out);
  const json& summary = outcome["summary"];
  EXPECT_EQ(summary["opCount"], report["ops"].size());
  std::map<std::string, std::uint64_t> by_kind;
  // operator[] starts a missing kind at 0, which also lets the sums below name kinds that this
  // pair does not produce.
  for (const json& op : report["ops"]) ++by_kind[op["kind"].get<std::string>()];
  EXPECT_EQ(summary["counts"]["added"], by_kind["RowAdded"] + by_kind["SheetAdded"] + by_kind["ColumnAdded"] +
                                           by_kind["NamedRangeAdded"]);
  EXPECT_EQ(summary["counts"]["removed"],
            by_kind["RowRemoved"] + by_kind["SheetRemoved"] + by_kind["ColumnRemoved"] + by_kind["NamedRangeRemoved"]);
  // A rename and a changed name count as modified, along with edited cells and replaced rows or
  // rectangles; a new operation kind needs a place in one of these four sums.
  EXPECT_EQ(summary["counts"]["modified"], by_kind["CellEdited"] + by_kind["SheetRenamed"] + by_kind["RowReplaced"] +
                                              by_kind["RectReplaced"] + by_kind["NamedRangeChanged"]);
  EXPECT_EQ(summary["counts"]["moved"], by_kind["BlockMovedRows"] + by_kind["BlockMovedColumns"] +
                                           by_kind["BlockMovedRect"]);
  std::vector<std::string> sheets;
  for (const json& sheet : summary["sheets"]) sheets.push_back(sheet["sheetName"]);
  // The renamed sheet is listed under its new name, and the order is by name.
  EXPECT_EQ(sheets, (std::vector<std::string>{"Notes Q2", "Staff", "Summary"}));

  const json payload = parse_document(diff({old_path, new_path, "-f", "payload"}).out);
  std::vector<std::string> aligned;
  for (const json& alignment : payload["alignments"]) aligned.push_back(alignment["sheet"]);
  EXPECT_EQ(aligned, (std::vector<std::string>{"Notes Q2", "Staff", "Summary"}));
  // Index 0 is Notes Q2 by the order checked just above.
  const json& notes = payload["alignments"][0];
  EXPECT_EQ(notes["skipped"], false);
  // Every old row of Notes Q1 stands in the renamed sheet's alignment once.
  std::size_t old_rows = 0;
  // An entry whose `old` is null is a row found only in the new sheet, so it is left out of the
  // count.
  for (const json& entry : notes["rows"]) old_rows += entry["old"].is_null() ? 0 : 1;
  for (const json& old_sheet : payload["sheets"]["old"]["sheets"]) {
    if (old_sheet["name"] == "Notes Q1") {
      EXPECT_EQ(old_rows, old_sheet["nrows"].get<std::size_t>());
    }
  }
}

TEST_F(DocumentRoutes, CorpusPairs) {
  const fs::path corpus = testing::corpus_dir();
  const fs::path vba_old = corpus / "vba" / "VBAWebSpecs_8e30e5c.xlsm";
  const fs::path vba_new = corpus / "vba" / "VBAWebSpecs_25d0a0c.xlsm";
  const fs::path styles = corpus / "calamine" / "styles_1M.xlsx";
  // One missing file skips the whole test, the large run included, so a checkout without the
  // corpus does not fail.
  if (!fs::exists(vba_old) || !fs::exists(vba_new) || !fs::exists(styles)) GTEST_SKIP() << "corpus not present";

  const RunResult payload_run = diff({vba_old.string(), vba_new.string(), "-f", "payload"});
  EXPECT_EQ(payload_run.exit_code, 1);
  const json payload = parse_document(payload_run.out);
  // The pair differs without touching a sheet: five modified operations and exit code 1, yet no
  // snapshots, no alignments and no `sheets` key in the summary.
  EXPECT_EQ(payload["sheets"], json::parse(R"({"old": {"sheets": []}, "new": {"sheets": []}})"));
  EXPECT_EQ(payload["alignments"], json::array());
  const RunResult outcome_run = diff({vba_old.string(), vba_new.string(), "-f", "outcome"});
  EXPECT_EQ(outcome_run.exit_code, 1);
  const json outcome = parse_document(outcome_run.out);
  EXPECT_EQ(outcome["summary"]["counts"]["modified"], 5);
  EXPECT_FALSE(outcome["summary"].contains("sheets"));

  // The same file on both sides takes the large road and must still end in 0, which needs both an
  // operation count of 0 and a complete run.
  const RunResult large_run = diff({styles.string(), styles.string(), "-f", "outcome"});
  EXPECT_EQ(large_run.exit_code, 0);
  const json large = parse_document(large_run.out);
  EXPECT_EQ(large["mode"], "large");
  EXPECT_EQ(large["summary"]["opCount"], 0);
}

}  // namespace
}  // namespace gridlark
