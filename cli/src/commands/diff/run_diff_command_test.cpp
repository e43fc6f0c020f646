// End-to-end checks of `gridlark diff` on workbooks written by the test
// fixture writer.
#include "cli/src/commands/diff/run_diff_command.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "cli/src/testing/diff_run_test.h"
#include "core/src/model/workbook/cell.h"
#include "core/src/testing/datamashup_fixture.h"
#include "core/src/testing/xlsx_writer.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::run_gridlark;
using testing::RunResult;
using testing::XlsxWriter;

using DiffCommand = testing::DiffRunTest;

// Cuts at each newline and drops it, so "a\nb\n" and "a\nb" both give two lines and empty text
// gives none. Callers use the size as a line count; a test that cares about the final newline has
// to look at the raw text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Three rows of three cells; only B2 varies, so its row still aligns.
std::string one_sheet(double b2) {
  using testing::num;
  // A2 and C2 stay 4 and 7 whatever b2 is, so books made with 5 and 6 still share two of the three
  // cells of row 2. That is why the tests can expect one edit of B2 instead of a removed row and
  // an added one.
  return XlsxWriter()
      .sheet("Sheet1", {num("A1", 1), num("B1", 2), num("C1", 3), num("A2", 4), num("B2", b2), num("C2", 7),
                        num("A3", 8), num("B3", 9), num("C3", 10)})
      .build();
}

// Each case ends before any comparison: exit code 2, nothing on standard output, and the whole of
// standard error compared, so a second error line would fail the case as surely as a wrong side.
TEST_F(DiffCommand, OpeningErrorsNameTheSideAndTheCause) {
  write("good.xlsx", one_sheet(5));
  write("no_types.xlsx", XlsxWriter().sheet("Sheet1", {testing::num("A1", 1)}).omit("[Content_Types].xml").build());
  fs::create_directories(dir_ / "folder.xlsx");
  std::vector<testing::TestCell> many;
  for (int row = 1; row <= 20000; ++row) {
    // 20000 rows of five columns give 100000 cells, so reading this file takes far longer than
    // finding that no_types.xlsx lacks its content types part. OLD's failure is therefore known
    // while NEW is still being read.
    for (const char* col : {"A", "B", "C", "D", "E"}) many.push_back(testing::num(fmt::format("{}{}", col, row), row));
  }
  write("large.xlsx", XlsxWriter().sheet("Sheet1", many).build());
  struct Case {
    const char* old_path;
    const char* new_path;
    const char* err;
  };
  // The wording separates two stages. A path that is missing or is a directory gives "Failed to
  // open", while a readable file that is no OPC package gives "Failed to parse" with its error
  // code and a suggestion. The side, old or new, follows the position of the argument, and the
  // path is shown as it was given.
  const Case cases[] = {
      // Both are opened at once: OLD's failure waits for NEW and wins.
      {"no_types.xlsx", "large.xlsx",
       "Error: Failed to parse old workbook: no_types.xlsx: [CSIGHT_CTR_004] not an OPC package (missing "
       "[Content_Types].xml). Suggestion: verify the file is a valid .xlsx workbook.\n"},
      {"no_types.xlsx", "folder.xlsx",
       "Error: Failed to parse old workbook: no_types.xlsx: [CSIGHT_CTR_004] not an OPC package (missing "
       "[Content_Types].xml). Suggestion: verify the file is a valid .xlsx workbook.\n"},
      {"missing.xlsx", "good.xlsx", "Error: Failed to open old file: missing.xlsx: No such file or directory\n"},
      // NEW is not looked at once OLD failed.
      {"missing.xlsx", "gone.xlsx", "Error: Failed to open old file: missing.xlsx: No such file or directory\n"},
      {"good.xlsx", "missing.xlsx", "Error: Failed to open new file: missing.xlsx: No such file or directory\n"},
      {"folder.xlsx", "good.xlsx", "Error: Failed to open old file: folder.xlsx: Is a directory\n"},
      {"good.xlsx", "no_types.xlsx",
       "Error: Failed to parse new workbook: no_types.xlsx: [CSIGHT_CTR_004] not an OPC package (missing "
       "[Content_Types].xml). Suggestion: verify the file is a valid .xlsx workbook.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.old_path) + " " + c.new_path);
    const RunResult run = diff({c.old_path, c.new_path});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

// NEW opens beside OLD, but its profile lines come after OLD's, and never
// when OLD failed.
TEST_F(DiffCommand, ProfileLinesOfNewFollowOld) {
  write("one.xlsx", one_sheet(5));
  // The second, empty sheet makes the sheet count differ between the inputs, 1 for one.xlsx and 2
  // for two.xlsx; that count is what tells OLD's profile lines from NEW's below.
  write("two.xlsx", XlsxWriter().sheet("Sheet1", {testing::num("A1", 1)}).sheet("More", {}).build());
  write("no_types.xlsx", XlsxWriter().sheet("Sheet1", {testing::num("A1", 1)}).omit("[Content_Types].xml").build());
  ::setenv("CELLSIGHT_PROFILE_OPEN", "1", 1);
  // The environment variable belongs to the whole test process, so it is set just around these two
  // runs and cleared before the first check. Left set, it would add profile lines to the exact
  // outputs that later tests compare.
  const RunResult opened = diff({"one.xlsx", "two.xlsx", "--format", "jsonl"});
  const RunResult failed = diff({"no_types.xlsx", "two.xlsx"});
  ::unsetenv("CELLSIGHT_PROFILE_OPEN");

  std::vector<std::string> perf;
  // Profile lines share standard output with the JSON lines, so they are picked out by their
  // prefix and the rest is skipped.
  for (const std::string& line : lines_of(opened.out)) {
    if (!line.starts_with("PERF_OPEN_")) continue;
    // Reduces a line to its first word and its sheet count, as in "PERF_OPEN_WORKBOOK sheets=1".
    // The search for the closing space starts one past the field's own leading space; if the field
    // ends the line, the huge length is cut at the end of the string. A line without the field
    // makes substr throw, which fails the test.
    const std::size_t sheets = line.find(" sheets=");
    perf.push_back(line.substr(0, line.find(' ')) + line.substr(sheets, line.find(' ', sheets + 1) - sheets));
  }
  // Comparing the whole list fixes the order as well as the content: both lines of OLD, then both
  // of NEW, with none interleaved although the inputs open side by side.
  EXPECT_EQ(perf, (std::vector<std::string>{"PERF_OPEN_WORKBOOK sheets=1", "PERF_OPEN_PACKAGE sheets=1",
                                            "PERF_OPEN_WORKBOOK sheets=2", "PERF_OPEN_PACKAGE sheets=2"}));
  EXPECT_EQ(failed.exit_code, 2);
  // The first run shows that profile lines go to standard output, so empty output here means that
  // NEW's lines were dropped along with the run.
  EXPECT_EQ(failed.out, "");
}

// The file names are part of the text, so it fits just a run of a.xlsx against b.xlsx.
constexpr const char* kNoDifferences =
    "Comparing: a.xlsx -> b.xlsx\n\nNo differences found.\n---\nSummary:\n  Total changes: 0\n"
    "  Status: complete\n";

// Exit code 0 takes both no operation and a complete result, which is why the text and json
// endings show the status beside the empty list or zero count. WarningOnlyReportExitsOne is the
// counterpart: zero changes, but incomplete, and exit code 1.
TEST_F(DiffCommand, IdenticalWorkbooksHaveNoDifferences) {
  write("a.xlsx", one_sheet(5));
  write("b.xlsx", one_sheet(5));
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string out;  // whole, or only its end for json
  };
  const Case cases[] = {
      {"text", {}, kNoDifferences},
      {"json", {"--format", "json"}, "  \"ops\": [],\n  \"complete\": true\n}\n"},
      {"git_diff", {"--git-diff"}, "diff --git a/a.xlsx b/b.xlsx\n--- a/a.xlsx\n+++ b/b.xlsx\n@@ No differences @@\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"a.xlsx", "b.xlsx"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = diff(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.out.ends_with(c.out)) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(DiffCommand, OneEditedCell) {
  write("a.xlsx", one_sheet(5));
  write("b.xlsx", one_sheet(6));
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string out;
  };
  // The same edit in three shapes: --quiet leaves out the heading and the sheet section and starts
  // at the summary, while --git-diff has no summary and splits the edit into a "-" line with 5 and
  // a "+" line with 6.
  const Case cases[] = {
      {"text", {},
       "Comparing: a.xlsx -> b.xlsx\n\nSheet \"Sheet1\":\n  Cell B2: 5 → 6\n\n---\nSummary:\n"
       "  Total changes: 1\n  Cell edits: 1\n  Status: complete\n"},
      {"quiet", {"--quiet"}, "---\nSummary:\n  Total changes: 1\n  Cell edits: 1\n  Status: complete\n"},
      {"git_diff", {"--git-diff"},
       "diff --git a/a.xlsx b/b.xlsx\n--- a/a.xlsx\n+++ b/b.xlsx\n@@ Sheet \"Sheet1\" @@\n- Cell B2: 5\n"
       "+ Cell B2: 6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"a.xlsx", "b.xlsx"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = diff(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
  const RunResult json = diff({"a.xlsx", "b.xlsx", "-f", "json"});
  EXPECT_EQ(json.exit_code, 1);
  // The space after the colon matters: a json document is written with it, while JSON lines are
  // written without, as in "kind":"Header". A fragment copied from one format to the other would
  // not be found.
  EXPECT_NE(json.out.find("\"kind\": \"CellEdited\""), std::string::npos) << json.out;
}

// A time limit of 0 stops the engine at its first check: no operation, one
// warning, and the incomplete result still exits 1.
TEST_F(DiffCommand, WarningOnlyReportExitsOne) {
  write("a.xlsx", one_sheet(5));
  // B2 differs from a.xlsx, so the count of 0 below comes from the stopped engine and not from
  // equal inputs.
  write("b.xlsx", one_sheet(6));
  const RunResult run = diff({"a.xlsx", "b.xlsx", "--timeout", "0"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.out.ends_with("  Total changes: 0\n  Status: INCOMPLETE (some changes may be missing)\n")) << run.out;
  EXPECT_TRUE(run.err.starts_with("Warning: ")) << run.err;
  // The first newline is also the last character, which proves one line, properly ended.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

// Not a terminal: plain lines only, one phase at 0% and 100% at least.
TEST_F(DiffCommand, ProgressOnAFileIsPlainLines) {
  write("a.xlsx", one_sheet(5));
  write("b.xlsx", one_sheet(6));
  const RunResult run = diff({"a.xlsx", "b.xlsx", "--progress"});
  EXPECT_EQ(run.exit_code, 1);
  // The leading space is needed: "100%\n" contains "0%\n", so without the space the final line of
  // a phase would satisfy the check for its start.
  EXPECT_NE(run.err.find(" 0%\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" 100%\n"), std::string::npos) << run.err;
  // A carriage return is what redraws a bar in place on a terminal; in a captured file it would
  // leave overwritten text behind.
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(line.starts_with("Progress: ")) << line;
}

// The refusal comes after the diff and its warnings, before any output; the
// named file is never written.
TEST_F(DiffCommand, MetricsJsonIsRefusedAfterTheDiff) {
  write("a.xlsx", one_sheet(5));
  write("b.xlsx", one_sheet(6));
  // The time limit of 0 is there to force a warning, so that standard error shows the order:
  // print_warnings runs first, then the refusal is returned before standard output is locked or
  // written. The resulting exit code 2 replaces the 1 that an incomplete report would give.
  const RunResult run = diff({"a.xlsx", "b.xlsx", "--metrics-json", "m.json", "--timeout", "0"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("Warning: ")) << run.err;
  EXPECT_TRUE(run.err.ends_with("Error: --metrics-json requires gridlark to be built with --features perf-metrics\n"))
      << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "m.json"));
}

// A reader that went away (`| head -1`) ends the run silently with exit 2,
// as diff(1) and git end; any other failed write keeps its error line.
TEST_F(DiffCommand, ClosedOutputEndsSilentlyOtherWriteErrorsAreShown) {
  write("a.xlsx", one_sheet(5));
  write("b.xlsx", one_sheet(6));
  struct Case {
    std::vector<std::string> args;
    const char* full_device_err;  // the line a full disk gives
  };
  // 28 is ENOSPC on Linux. The diff formats that write a finished document share this line.
  const char* const kFull = "Error: No space left on device (os error 28)\n";
  // Three kinds of wording meet here. JSON lines wrap the system error as a sink error of the
  // streaming diff, because the write fails while the engine is still handing over operations;
  // `info` and `--version` give the system message without its number, so they cannot use kFull.
  const Case cases[] = {
      {{"diff", "a.xlsx", "b.xlsx"}, kFull},
      {{"diff", "a.xlsx", "b.xlsx", "--git-diff"}, kFull},
      {{"diff", "a.xlsx", "b.xlsx", "-f", "json"}, kFull},
      {{"diff", "a.xlsx", "b.xlsx", "-f", "jsonl"},
       "Error: Streaming diff failed: [CSIGHT_DIFF_002] sink error: No space left on device (os error 28). "
       "Suggestion: check the output destination and retry.\n"},
      {{"diff", "a.xlsx", "b.xlsx", "-f", "payload"}, kFull},
      {{"diff", "a.xlsx", "b.xlsx", "-f", "outcome"}, kFull},
      {{"diff", "a.xlsx", "b.xlsx", "--database", "--keys", "A"}, nullptr},
      {{"info", "a.xlsx"}, "Error: No space left on device\n"},
      {{"--version"}, "Error: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    const RunResult closed = run_gridlark(c.args, dir_, testing::StdoutTarget::ClosedPipe);
    // A failed write gives 2 whatever the command would otherwise return; the plain diff of these
    // books would exit 1, since B2 differs.
    EXPECT_EQ(closed.exit_code, 2);
    EXPECT_EQ(closed.err, "");
    const RunResult full = run_gridlark(c.args, dir_, testing::StdoutTarget::FullDevice);
    EXPECT_EQ(full.exit_code, 2);
    // A null expectation leaves the wording open: it is then enough that standard error is a
    // single line starting with "Error: ".
    if (c.full_device_err != nullptr) {
      EXPECT_EQ(full.err, c.full_device_err);
    } else {
      EXPECT_TRUE(full.err.starts_with("Error: ")) << full.err;
      EXPECT_EQ(lines_of(full.err).size(), 1u) << full.err;
    }
  }
}

TEST_F(DiffCommand, JsonLinesOfIdenticalFilesIsTheHeaderAlone) {
  write("a.xlsx", one_sheet(5));
  write("b.xlsx", one_sheet(5));
  const RunResult run = diff({"a.xlsx", "b.xlsx", "-f", "jsonl"});
  EXPECT_EQ(run.exit_code, 0);
  // The header is written even when no operation follows, so a reader of the stream gets one
  // record for equal files, never empty output.
  ASSERT_EQ(lines_of(run.out).size(), 1u) << run.out;
  EXPECT_TRUE(run.out.starts_with("{\"kind\":\"Header\",\"version\":\"1\",\"strings\":[")) << run.out;
  EXPECT_TRUE(run.out.ends_with("]}\n")) << run.out;
  EXPECT_EQ(run.err, "");
}

// Grid operations stop at the limit; the held defined-name operation is
// still written after them, and the warning comes after the output.
TEST_F(DiffCommand, JsonLinesUnderAnOperationLimit) {
  using testing::num;
  // Three changes lie between the two books: B2 goes from 5 to 50, B3 from 8 to 80, and Total
  // moves from C3 to B3. Each edited row keeps two equal cells, so the grid changes are cell
  // edits.
  write("a.xlsx", XlsxWriter()
                      .sheet("Sheet1", {num("A1", 1), num("B1", 2), num("C1", 3), num("A2", 4), num("B2", 5),
                                        num("C2", 6), num("A3", 7), num("B3", 8), num("C3", 9)})
                      .defined_name("Total", "Sheet1!$C$3")
                      .build());
  write("b.xlsx", XlsxWriter()
                      .sheet("Sheet1", {num("A1", 1), num("B1", 2), num("C1", 3), num("A2", 4), num("B2", 50),
                                        num("C2", 6), num("A3", 7), num("B3", 80), num("C3", 9)})
                      .defined_name("Total", "Sheet1!$B$3")
                      .build());
  const RunResult run = diff({"a.xlsx", "b.xlsx", "-f", "jsonl", "--max-ops", "1"});
  EXPECT_EQ(run.exit_code, 1);
  const std::vector<std::string> lines = lines_of(run.out);
  // The defined name's change counts against the limit too.
  ASSERT_EQ(lines.size(), 2u) << run.out;
  // With a limit of 1 the two lines are the header, which does not count as an operation, and the
  // first cell edit.
  EXPECT_TRUE(lines[0].starts_with("{\"kind\":\"Header\""));
  EXPECT_TRUE(lines[1].starts_with("{\"kind\":\"CellEdited\"")) << lines[1];
  // The warning goes to standard error, so it does not end up among the JSON records.
  EXPECT_TRUE(run.err.starts_with("Warning: op limit reached")) << run.err;
  EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
}

// JSON lines are written whole before the refusal; no warning is printed.
TEST_F(DiffCommand, JsonLinesRefuseMetricsJsonAfterTheOutput) {
  write("a.xlsx", one_sheet(5));
  write("b.xlsx", one_sheet(6));
  // The time limit of 0 makes the diff incomplete here too, yet the exact comparison of standard
  // error leaves no room for a warning. This is the reverse of the report route in
  // MetricsJsonIsRefusedAfterTheDiff, which prints the warning and withholds the output.
  const RunResult run = diff({"a.xlsx", "b.xlsx", "-f", "jsonl", "--metrics-json", "m.json", "--timeout", "0"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(run.out.starts_with("{\"kind\":\"Header\"")) << run.out;
  EXPECT_EQ(run.err, "Error: --metrics-json requires gridlark to be built with --features perf-metrics\n");
  EXPECT_FALSE(fs::exists(dir_ / "m.json"));
}

// Power BI packages are opened through their DataMashup (an Office package's
// content types are never asked for) or, without one, their DataModelSchema.
TEST_F(DiffCommand, PowerBiPackagesThatCannotBeOpenedEndTheRun) {
  // The one good package. Each case pairs it with a bad or missing file, so the side named in the
  // error must be that of the other argument.
  write("a.pbix", testing::ZipWriter().add("DataMashup", testing::one_query_mashup_stream()).finish());
  write("plain.pbix", testing::ZipWriter().add("readme.txt", "hello").finish());
  // A package with a report layout but neither data part has an error code of its own,
  // CSIGHT_PKG_010. plain.pbix, whose single entry is unrelated, is instead told that DataMashup
  // is missing.
  write("layout_only.pbix", testing::ZipWriter().add("Report/Layout", "{}").finish());
  write("bad_model.pbix", testing::ZipWriter().add("Report/Layout", "{}").add("DataModelSchema", "{").finish());
  write("bad_framing.pbix", testing::ZipWriter().add("DataMashup", "short").finish());
  write("not_zip.pbix", "plain text");
  struct Case {
    const char* old_path;
    const char* new_path;
    const char* err;
  };
  // These are beginnings of the expected lines, not whole lines: several stop where the detail of
  // the JSON parser or the package reader would follow. Each still fixes the side and the file
  // name, and some the error code.
  const Case cases[] = {
      {"missing.pbix", "a.pbix", "Error: Failed to open old file: missing.pbix: No such file or directory\n"},
      {"a.pbix", "plain.pbix", "Error: Failed to parse new PBIX/PBIT: plain.pbix: "},
      {"layout_only.pbix", "a.pbix", "Error: Failed to parse old PBIX/PBIT: layout_only.pbix: [CSIGHT_PKG_010]"},
      {"a.pbix", "bad_model.pbix", "Error: Failed to parse new PBIX/PBIT: bad_model.pbix: [CSIGHT_PKG_009] unsupported "
                                   "format: DataModelSchema JSON parse error: "},
      {"bad_framing.pbix", "a.pbix", "Error: Failed to parse old PBIX/PBIT: bad_framing.pbix: "},
      {"not_zip.pbix", "a.pbix", "Error: Failed to parse old PBIX/PBIT: not_zip.pbix: [CSIGHT_CTR_003]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.old_path) + " " + c.new_path);
    const RunResult run = diff({c.old_path, c.new_path});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
  }
  // The table stops at the file name for plain.pbix, so the cause is looked for here in a run of
  // its own.
  EXPECT_NE(diff({"a.pbix", "plain.pbix"}).err.find("missing DataMashup at ZIP root"), std::string::npos);
}

// A sheet of `cells` numbers, 1000 to a row.
std::string numbers_sheet(std::uint32_t cells) {
  // The sheet is written directly as XML, with no TestCell per number. Zero cells would give an
  // empty sheetData.
  std::string xml =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  // Row and column count from 0, and the row attribute adds 1. The last row may be short: 999999
  // cells give 1000 rows, the last with 999 cells, because the inner loop also stops once row *
  // 1000 + col reaches the total.
  for (std::uint32_t row = 0; row * 1000 < cells; ++row) {
    xml += "<row r=\"" + std::to_string(row + 1) + "\">";
    for (std::uint32_t col = 0; col < 1000 && row * 1000 + col < cells; ++col) {
      xml += "<c r=\"" + format_a1_address(row, col) + "\"><v>" + std::to_string(col) + "</v></c>";
    }
    xml += "</row>";
  }
  xml += "</sheetData></worksheet>";
  return XlsxWriter().sheet_xml("Data", xml).build();
}

// The number is part of the text, so it fits just large.xlsx against small.xlsx: 999999 + 1 =
// 1000000.
constexpr const char* kSwitchWarning =
    "Warning: estimated 1000000 cells; switching to JSONL output. Use --force-json to keep JSON.\n";

// Estimates of 1000000 cells or more turn a json run into JSON lines. NEW
// holds one cell on another sheet, so the estimate is OLD's count plus one and
// the diff itself stays small.
TEST_F(DiffCommand, LargeJsonRunSwitchesToJsonLines) {
  // Together with the single cell of small.xlsx this gives exactly 1000000, which already
  // switches, since output_format_for keeps the format just for estimates below the threshold.
  // almost.xlsx gives 999998 + 1 = 999999 and stays json, so the pair pins the boundary from both
  // sides.
  write("large.xlsx", numbers_sheet(999999));
  write("almost.xlsx", numbers_sheet(999998));
  write("small.xlsx", XlsxWriter().sheet("Other", {testing::num("A1", 1)}).build());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool switches;
  };
  // The first three cases share one estimate, so the options alone decide: --force-json and
  // --git-diff each keep the chosen format, and without a switch there is no warning either.
  const Case cases[] = {
      {"json", {"large.xlsx", "small.xlsx", "-f", "json"}, true},
      {"force_json", {"large.xlsx", "small.xlsx", "-f", "json", "--force-json"}, false},
      {"git_diff", {"large.xlsx", "small.xlsx", "--git-diff"}, false},
      {"one_cell_short", {"almost.xlsx", "small.xlsx", "-f", "json"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = diff(c.args);
    EXPECT_EQ(run.exit_code, 1);  // Data removed, Other added
    if (c.switches) {
      EXPECT_EQ(run.err, kSwitchWarning);
      EXPECT_TRUE(run.out.starts_with("{\"kind\":\"Header\"")) << run.out.substr(0, 200);
    } else {
      EXPECT_EQ(run.err, "");
      EXPECT_FALSE(run.out.starts_with("{\"kind\":\"Header\"")) << run.out.substr(0, 200);
    }
  }
}

}  // namespace
}  // namespace gridlark

namespace gridlark {
namespace {

// A one-sheet workbook whose DataMashup (no bindings) holds `section`.
std::string workbook_with_queries(const std::string& section, double a1 = 1) {
  // The section text is wrapped from the inside out: mashup stream, base64, custom XML item. It
  // goes in as given, so a caller can also pass one without a section header. With a1 left at its
  // default, the grids of two books are equal and the differences come from the queries.
  return XlsxWriter()
      .sheet("Sheet1", {testing::num("A1", a1)})
      .part("customXml/item1.xml",
            testing::custom_xml_item(testing::base64_of(testing::query_mashup_stream(section))))
      .build();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(DiffCommand, QueryOperationsFollowTheObjectOperations) {
  // The two definitions differ in keyword case, parentheses and a comment, which the default run
  // reports as formatting only. The same pair under --fast is called a semantic change, because
  // that mode does not compare syntax trees.
  write("fmt_old.xlsx", workbook_with_queries("section Section1;\nshared Q = let a = 1 in a;"));
  write("fmt_new.xlsx", workbook_with_queries("section Section1;\nshared Q = LET a = 1 IN (a) /*c*/;"));
  RunResult run = diff({"fmt_old.xlsx", "fmt_new.xlsx"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_TRUE(contains(run.out, "  Query \"Section1/Q\": definition changed (formatting only)\n")) << run.out;
  run = diff({"fmt_old.xlsx", "fmt_new.xlsx", "-f", "json"});
  EXPECT_TRUE(contains(run.out, "\"change_kind\": \"formatting_only\"")) << run.out;
  run = diff({"fmt_old.xlsx", "fmt_new.xlsx", "--fast"});
  EXPECT_TRUE(contains(run.out, "(semantic change)")) << run.out;

  write("steps_old.xlsx", workbook_with_queries(
                              "section Section1;\nshared Q = let Source = T, Sorted = Table.Sort(Source, {\"a\"}) in Sorted;"));
  // Filtered is new, hence +1. Sorted keeps its name and its Table.Sort call but now reads
  // Filtered instead of Source: one reference lost and one gained, shown as [refs -1 +1], and
  // counted as the ~1. Source is the same in both and is not counted.
  write("steps_new.xlsx",
        workbook_with_queries("section Section1;\nshared Q = let Source = T, Filtered = Table.SelectRows(Source, "
                              "each [a] > 1), Sorted = Table.Sort(Filtered, {\"a\"}) in Sorted;"));
  run = diff({"steps_old.xlsx", "steps_new.xlsx"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(contains(run.out, "    steps: +1 -0 ~1 r0\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "    + Filtered (Table.SelectRows)\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "    ~ Sorted (Other) [refs -1 +1]\n")) << run.out;
  run = diff({"steps_old.xlsx", "steps_new.xlsx", "--git-diff"});
  EXPECT_TRUE(contains(run.out, "~   steps: +1 -0 ~1 r0")) << run.out;

  // A and C have the same definition under different names, so they are paired as a rename instead
  // of a removal and an addition. B has no such partner and is reported as removed, after the
  // rename.
  write("ren_old.xlsx", workbook_with_queries("section Section1;\nshared A = \"x\" & \"y\";\nshared B = 2;"));
  write("ren_new.xlsx", workbook_with_queries("section Section1;\nshared C = \"x\" & \"y\";"));
  run = diff({"ren_old.xlsx", "ren_new.xlsx"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(contains(run.out, "Query renamed: \"Section1/A\" \xE2\x86\x92 \"Section1/C\"")) << run.out;
  EXPECT_LT(run.out.find("Query renamed"), run.out.find("Query \"Section1/B\": REMOVED")) << run.out;
}

// A section that does not split compares no queries: the diff says so and is
// incomplete instead of reporting success.
TEST_F(DiffCommand, QueriesThatCannotBeComparedMakeTheDiffIncomplete) {
  write("old.xlsx", workbook_with_queries("section Section1;\nshared Q = 1;"));
  // The text starts at the query without "section Section1;", so it cannot be split, while the old
  // side can.
  write("new.xlsx", workbook_with_queries("shared Q = 2;"));
  const RunResult run = diff({"old.xlsx", "new.xlsx"});
  // No query operation is reported, so the exit code of 1 comes from the incomplete result.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_FALSE(contains(run.out, "Query \"")) << run.out;
  // The two streams are joined because the test does not fix which of them carries the message.
  EXPECT_TRUE(contains(run.out + run.err,
                       "Power Query queries of the new input could not be compared: missing section header"))
      << run.out << run.err;
  EXPECT_TRUE(contains(run.out, "INCOMPLETE")) << run.out;
}

// The query operations are held outside the operation limit.
// --max-ops counts query operations like the others: room for the two
// cell edits alone leaves the query out.
TEST_F(DiffCommand, QueryOperationsCountAgainstMaxOps) {
  // Builds a book with two cells and one query, so old and new can differ in exactly three places:
  // A1, B1 and the definition of Q.
  const auto book = [](double a1, double b1, const char* query) {
    return XlsxWriter()
        .sheet("Sheet1", {testing::num("A1", a1), testing::num("B1", b1)})
        .part("customXml/item1.xml", testing::custom_xml_item(testing::base64_of(testing::query_mashup_stream(
                                         std::string("section Section1;\nshared Q = ") + query + ";"))))
        .build();
  };
  write("old.xlsx", book(1, 2, "1"));
  write("new.xlsx", book(3, 4, "2"));
  for (const char* format : {"text", "jsonl"}) {
    // The changes are A1 from 1 to 3, B1 from 2 to 4 and Q from 1 to 2, with the query last. A
    // limit of 2 is used up by the cells, and 3 has room for all, in the report and the streamed
    // route alike.
    for (const auto& [limit, has_query] : {std::pair{"2", false}, std::pair{"3", true}}) {
      SCOPED_TRACE(std::string(format) + " --max-ops " + limit);
      const RunResult run = diff({"old.xlsx", "new.xlsx", "--max-ops", limit, "-f", format});
      EXPECT_EQ(run.exit_code, 1);
      // The report names the query, while the JSON lines name the kind of operation, so each
      // format needs its own fragment.
      const char* query = std::string_view(format) == "text" ? "Query \"Section1/Q\"" : "QueryDefinitionChanged";
      EXPECT_EQ(contains(run.out, query), has_query) << run.out;
    }
  }
}

}  // namespace
}  // namespace gridlark
