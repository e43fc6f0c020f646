// `gridlark diff --database` end to end on fixture workbooks (keyed reports,
// sheet choice, keys given or detected, the cells no key compares, the
// object and query operations beside the sheet, every format, the corpus's
// one huge cluster), and the parsing of --keys.
#include "cli/src/commands/diff/keyed_mode.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/diff_run_test.h"
#include "core/src/testing/corpus_dir.h"
#include "core/src/testing/datamashup_fixture.h"
#include "core/src/testing/vba_project_fixture.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::num;
using testing::RunResult;
using testing::shared;
using testing::TestCell;
using testing::XlsxWriter;
using Rows = std::vector<std::vector<std::string>>;

// Cells from rows of texts under A1: numbers where the text is one, shared
// strings otherwise; an empty text is no cell.
std::vector<TestCell> text_table(const Rows& rows) {
  std::vector<TestCell> cells;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t col = 0; col < rows[row].size(); ++col) {
      const std::string& text = rows[row][col];
      // Skipping still advances the column, so {"1", "", "5"} fills A and C and leaves B without a
      // cell. The skip must also come before the number test: strtod stops at once on an empty
      // text, which is also its end, so the text would pass for the number 0.
      if (text.empty()) continue;
      // The column is a single letter, so a row may hold at most 26 texts. Row index 1 and column
      // index 2 give "C2".
      const std::string ref = std::string(1, static_cast<char>('A' + col)) + std::to_string(row + 1);
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      // Only a text that strtod reads to its very end counts as a number: "10" becomes one, while
      // "10 kg" stops at the space and stays a string.
      if (end != nullptr && *end == '\0') {
        cells.push_back(num(ref, value));
      } else {
        cells.push_back(shared(ref, text));
      }
    }
  }
  return cells;
}

// The default name is the one the expected reports and warnings quote, so a case that passes
// another name must expect that name in its messages.
std::string book(const Rows& rows, const std::string& sheet = "Sheet1") {
  return XlsxWriter().sheet(sheet, text_table(rows)).build();
}

// Column A holds each key once, so it works with --keys A and can be found by --auto-keys. The
// header is index 0, so key 2 stands at index 2 and in sheet row 3, and `edited[2][2]` in the
// tests below is cell C3.
const Rows kTable = {{"ID", "Name", "Qty"}, {"1", "ann", "5"}, {"2", "bob", "6"}, {"3", "cy", "7"},
                     {"4", "dee", "8"},     {"5", "eve", "9"}, {"6", "fay", "10"}};
// Each quantity is ten times its key, so a value in a report tells which row it came from even
// after the row has moved.
const Rows kQuantities = {{"ID", "Qty"}, {"1", "10"}, {"2", "20"}, {"3", "30"}, {"4", "40"}, {"5", "50"}, {"6", "60"}};

// The newline just before "---" is cut off with the summary: a body followed by a blank line keeps
// one newline at its end, while "No differences found." has none. A text that lacks either mark
// comes back whole, and a failed comparison then shows all of it.
std::string body_of(const std::string& text) {
  // The text report without its "Comparing" line and summary.
  const std::size_t start = text.find("\n\n");
  const std::size_t end = text.find("\n---\n");
  return start == std::string::npos || end == std::string::npos ? text : text.substr(start + 2, end - start - 2);
}

// `database` only names the two workbooks, so a test must write a.xlsx and b.xlsx before calling
// it. Writing the same names again replaces the input for the next case.
class KeyedMode : public testing::DiffRunTest {
 protected:
  // `gridlark diff a.xlsx b.xlsx --database` with `options`.
  RunResult database(const std::vector<std::string>& options) {
    std::vector<std::string> args{"a.xlsx", "b.xlsx", "--database"};
    args.insert(args.end(), options.begin(), options.end());
    return diff(args);
  }
};

TEST(KeyColumns, ParsedInOrder) {
  EXPECT_EQ(parse_key_columns(" a , b ").value(), (std::vector<std::uint32_t>{0, 1}));
  // Letters are base-26 digits with A as 1: AA is 1 * 26 + 1 = 27, zero-based 26. The result keeps
  // the order given and is not sorted, and lower case counts the same as upper case.
  EXPECT_EQ(parse_key_columns("AA,c").value(), (std::vector<std::uint32_t>{26, 2}));
  // The last column that is accepted: counted from one it is 4294967295, the largest 32-bit value,
  // so its zero-based index is 4294967294. The next name, MWLQKWV, is refused as out of range in
  // the test of bad options.
  EXPECT_EQ(parse_key_columns("MWLQKWU").value(), (std::vector<std::uint32_t>{4294967294u}));
}

TEST_F(KeyedMode, KeyedTextReports) {
  // `old_rows` refers to one of the shared tables, which outlive the test; `new_rows` is held by
  // value because each case builds its own. `body` is compared with what `body_of` returns, not
  // with the whole output.
  struct Case {
    const char* name;
    const Rows& old_rows;
    Rows new_rows;
    std::string body;
    int exit_code;
  };
  // Rows are paired by key, so a move alone is no difference. A changed key is not an edit: key 2
  // is removed from row 3 and key 20 is added at row 3. An edit in a moved row is placed where the
  // row stands in the new sheet: key 5 goes from sheet row 6 to row 7, so its quantity is reported
  // at C7, and key 4 of the smaller table goes from row 5 to row 7, hence B7.
  const Case cases[] = {
      {"reordered_same_cells", kTable,
       {{"ID", "Name", "Qty"}, {"6", "fay", "10"}, {"5", "eve", "9"}, {"4", "dee", "8"}, {"3", "cy", "7"},
        {"2", "bob", "6"}, {"1", "ann", "5"}},
       "No differences found.",
       0},
      {"last_row_moved_to_the_top", kQuantities,
       {{"ID", "Qty"}, {"6", "60"}, {"1", "10"}, {"2", "20"}, {"3", "30"}, {"4", "40"}, {"5", "50"}},
       "No differences found.",
       0},
      {"changed_key", kTable,
       {{"ID", "Name", "Qty"}, {"1", "ann", "5"}, {"20", "bob", "6"}, {"3", "cy", "7"}, {"4", "dee", "8"},
        {"5", "eve", "9"}, {"6", "fay", "10"}},
       "Sheet \"Sheet1\":\n  Row 3: REMOVED\n  Row 3: ADDED\n",
       1},
      // Old row 5 (key 5) is new row 7: the edit is at row 8 in A1 terms.
      {"edit_in_moved_row", kTable,
       {{"ID", "Name", "Qty"}, {"1", "ann", "5"}, {"2", "bob", "6"}, {"3", "cy", "7"}, {"4", "dee", "8"},
        {"6", "fay", "10"}, {"5", "eve", "90"}},
       "Sheet \"Sheet1\":\n  Cell C7: 9 → 90\n",
       1},
      {"moved_from_row_5_to_row_7_and_edited", kQuantities,
       {{"ID", "Qty"}, {"1", "10"}, {"2", "20"}, {"3", "30"}, {"5", "50"}, {"6", "60"}, {"4", "41"}},
       "Sheet \"Sheet1\":\n  Cell B7: 40 → 41\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("a.xlsx", book(c.old_rows));
    write("b.xlsx", book(c.new_rows));
    const RunResult run = database({"--keys", "A"});
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(body_of(run.out), c.body) << run.out;
    // A fallback to the spreadsheet diff would leave a warning here, so the empty text also shows
    // that the keys were really used.
    EXPECT_EQ(run.err, "");
  }
}

// Both workbooks hold the same table, so a run that got as far as comparing would exit with 0. The
// exit code 2 can come only from the refusal.
TEST_F(KeyedMode, BadOptionsEndTheRunWithNothingWritten) {
  write("a.xlsx", book(kTable));
  write("b.xlsx", book(kTable));
  struct Case {
    std::vector<std::string> options;
    const char* err;
  };
  // A trailing comma leaves an empty last token, just as a doubled comma leaves one in the middle.
  // Duplicates are found by column, not by spelling: "B,b" names column 1 twice, and the message
  // quotes the second piece as typed. MWLQKWV is 4294967296 counted from one, one more than 32
  // bits hold.
  const Case cases[] = {
      {{"--keys", "A,,B"}, "Error: Invalid --keys: empty column token in 'A,,B'\n"},
      {{"--keys", "A,"}, "Error: Invalid --keys: empty column token in 'A,'\n"},
      {{"--keys", "A1"}, "Error: Invalid --keys: 'A1' is not a valid column letter (must be letters only, e.g. A, B, AA)\n"},
      {{"--keys", "B,b"}, "Error: Invalid --keys: duplicate column 'b'\n"},
      {{"--keys", "MWLQKWV"}, "Error: Column 'MWLQKWV' is out of range\n"},
      {{"--keys", "A", "--sheet", "Nope"}, "Error: Sheet 'Nope' not found. Available sheets: Sheet1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const RunResult run = database(c.options);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

// Keys that cannot be used fall back to the spreadsheet diff with a hint;
// detected keys are named. A sheet name quoted on the terminal is escaped.
TEST_F(KeyedMode, UnusableAndDetectedKeys) {
  // Every value occurs twice in its column, so neither column, nor both together, tells the two
  // data rows apart and detection has nothing to offer.
  const Rows repeated = {{"x", "y"}, {"1", "1"}, {"1", "1"}};
  // Both sides are the same workbook, so no cell can differ. An exit code of 1 therefore stands
  // for an incomplete result, which is what a fallback leaves behind.
  struct Case {
    const char* name;
    std::string workbook;  // both sides
    std::vector<std::string> options;
    int exit_code;
    std::string err;
  };
  // XFE is column 16385, one past the last column of an Excel sheet (XFD, 16384). It is still a
  // proper column name, so --keys parses and the run falls back with exit code 1 instead of ending
  // with 2. The hint then names A, the key that detection finds. Successful detection is only a
  // notice: it goes to standard error but leaves the exit code at 0.
  const Case cases[] = {
      {"invalid_key_column", book(kTable), {"--keys", "XFE"}, 1,
       "Warning: database-mode: invalid key columns; falling back to spreadsheet mode\n"
       "Hint: try --keys=A for unique key columns\n"},
      {"detected", book(kTable), {"--auto-keys"}, 0, "Auto-detected key columns: A\n"},
      {"nothing_detectable", book(repeated), {"--auto-keys"}, 1,
       "Warning: Could not auto-detect key columns for sheet 'Sheet1'; falling back to spreadsheet mode.\n"
       "Warning: database-mode: no key columns provided; falling back to spreadsheet mode\n"
       "Hint: specify --keys to force database mode when auto-detection is ambiguous.\n"},
      {"nothing_detectable_in_a_hostile_name", book(repeated, "T\x1b[31m"), {"--auto-keys"}, 1,
       "Warning: Could not auto-detect key columns for sheet 'T\\u{1b}[31m'; falling back to spreadsheet mode.\n"
       "Warning: database-mode: no key columns provided; falling back to spreadsheet mode\n"
       "Hint: specify --keys to force database mode when auto-detection is ambiguous.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("a.xlsx", c.workbook);
    write("b.xlsx", c.workbook);
    const RunResult run = database(c.options);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(KeyedMode, SheetChoice) {
  const std::string two = XlsxWriter().sheet("Sheet1", text_table(kTable)).sheet("Sheet2", text_table(kTable)).build();
  write("a.xlsx", two);
  write("b.xlsx", two);
  // The name is given in lower case on purpose: sheets are looked up ignoring case, so "sheet2"
  // must find "Sheet2" among the two.
  const RunResult chosen = database({"--keys", "A", "--sheet", "sheet2"});
  EXPECT_EQ(chosen.exit_code, 0);
  // The second name carries control characters (ESC and BEL). It needs a workbook of its own
  // because the error lists every sheet name of the input, and the other cases expect a plain
  // list.
  write("c.xlsx", XlsxWriter().sheet("Sheet1", text_table(kTable)).sheet("S\x1b]0;t\x07", text_table(kTable)).build());
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  // With two sheets and no --sheet, neither is picked by default and the run ends. An unknown name
  // is answered with the available ones in workbook order.
  const Case cases[] = {
      {{"a.xlsx", "b.xlsx"}, "Error: Multiple sheets found; please specify --sheet\n"},
      {{"a.xlsx", "b.xlsx", "--sheet", "Nope"}, "Error: Sheet 'Nope' not found. Available sheets: Sheet1, Sheet2\n"},
      // Names from the input and from the command line reach the terminal escaped.
      {{"c.xlsx", "c.xlsx", "--sheet", "Nope"},
       "Error: Sheet 'Nope' not found. Available sheets: Sheet1, S\\u{1b}]0;t\\u{7}\n"},
      {{"a.xlsx", "b.xlsx", "--sheet", "N\x1b[2J"},
       "Error: Sheet 'N\\u{1b}[2J' not found. Available sheets: Sheet1, Sheet2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> args = c.args;
    // The paths come first in each case and the common options are added behind them, so a case
    // may end in its own --sheet option.
    args.insert(args.end(), {"--database", "--keys", "A"});
    const RunResult run = diff(args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

// The mends: differing cells that nothing compares make the result
// incomplete; a table beside a note that grows or shrinks is reported once.
TEST_F(KeyedMode, SkippedCellsAndTablesBesideANote) {
  struct Case {
    const char* name;
    Rows old_rows;
    Rows new_rows;
    std::string body;
    std::string err;
  };
  // Both cases that expect this text change exactly one cell, hence the count of 1.
  const std::string skipped =
      "Warning: database-mode: 1 cells outside the compared columns or in rows without a complete key differ and "
      "were not compared\n";
  // In `notes` column B has no header and a single text at B3. In `blank_key` row 3 has no key, so
  // its text has no partner to be compared with. In `beside_note` column C is empty and D holds
  // only a header, so the table ends at B while the sheet reaches further right.
  const Rows notes = {{"ID", "", "Qty"}, {"1", "", "5"}, {"2", "check", "6"}, {"3", "", "7"}, {"4", "", "8"}};
  const Rows blank_key = {{"ID", "Qty"}, {"1", "5"}, {"", "subtotal"}, {"2", "6"}};
  const Rows beside_note = {{"ID", "Qty", "", "note"}, {"1", "5"}, {"2", "6"}, {"3", "7"}};
  // The first two cases edit only a cell that no key reaches: the body reports no difference and
  // the warning counts the cell. The last two change a whole row, key 4 added in row 5 and key 2
  // removed from row 3, and must give one line each, with no warning for the same cells.
  const Case cases[] = {
      {"sparse_note_edited", notes,
       {{"ID", "", "Qty"}, {"1", "", "5"}, {"2", "checked", "6"}, {"3", "", "7"}, {"4", "", "8"}},
       "No differences found.", skipped},
      {"blank_key_row_edited", blank_key, {{"ID", "Qty"}, {"1", "5"}, {"", "total"}, {"2", "6"}},
       "No differences found.", skipped},
      {"last_row_added", beside_note, {{"ID", "Qty", "", "note"}, {"1", "5"}, {"2", "6"}, {"3", "7"}, {"4", "8"}},
       "Sheet \"Sheet1\":\n  Row 5: ADDED\n", ""},
      {"middle_row_removed", beside_note, {{"ID", "Qty", "", "note"}, {"1", "5"}, {"3", "7"}},
       "Sheet \"Sheet1\":\n  Row 3: REMOVED\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("a.xlsx", book(c.old_rows));
    write("b.xlsx", book(c.new_rows));
    const RunResult run = database({"--keys", "A"});
    // The code is 1 in all four cases for two different reasons: an incomplete result in the first
    // two, a reported row in the last two.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(body_of(run.out), c.body) << run.out;
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(KeyedMode, EveryFormat) {
  write("a.xlsx", book(kTable));
  Rows edited = kTable;
  // The Qty of key 2, cell C3, goes from 6 to 60. One edit is enough to make each format report a
  // difference and exit with 1.
  edited[2][2] = "60";
  write("b.xlsx", book(edited));
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string out_start;
    std::string err;
    int exit_code;
  };
  // Only the start of the output is fixed here, enough to tell the formats apart. The "progress"
  // case expects an empty standard error because keyed mode accepts --progress but reports none.
  const Case cases[] = {
      {"text", {}, "Comparing: a.xlsx -> b.xlsx\n", "", 1},
      {"json", {"-f", "json"}, "{\n  \"version\": \"1\"", "", 1},
      {"jsonl", {"-f", "jsonl"}, "{\"kind\":\"Header\",\"version\":\"1\"", "", 1},
      {"git_diff", {"--git-diff"}, "diff --git a/a.xlsx b/b.xlsx\n", "", 1},
      {"progress", {"--progress"}, "Comparing: a.xlsx -> b.xlsx\n", "", 1},
      {"payload", {"-f", "payload"}, "{\n  \"report\": {\n    \"version\": \"1\"", "", 1},
      {"outcome", {"-f", "outcome"}, "{\n  \"mode\": \"payload\"", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options{"--keys", "A"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const RunResult run = database(options);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_TRUE(run.out.starts_with(c.out_start)) << run.out;
    // Every text starts with an empty prefix, so the check above would accept any output for a
    // case that expects none. Such a case needs the exact comparison.
    if (c.out_start.empty()) {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(run.err, c.err);
    // The comparison goes through std::string because two `const char*` would be compared by
    // address. The prefix covers only the header line, so the edit is looked for separately.
    if (c.name == std::string("jsonl")) {
      EXPECT_NE(run.out.find("{\"kind\":\"CellEdited\""), std::string::npos) << run.out;
    }
  }
}

// Refused on every route, on identical and on differing tables: before
// anything is written, or on JSON lines after the lines (no warning).
TEST_F(KeyedMode, MetricsFileIsRefusedInEveryFormat) {
  Rows edited = kTable;
  edited[2][2] = "60";
  write("a.xlsx", book(kTable));
  const char* refused = "Error: --metrics-json requires gridlark to be built with --features perf-metrics\n";
  // Pointers and not copies, so that the trace below can tell the identical side from the edited
  // one by address.
  const Rows* const new_sides[] = {&kTable, &edited};
  for (const Rows* new_rows : new_sides) {
    write("b.xlsx", book(*new_rows));
    // The last word of each entry names the format, which serves both the trace and the test for
    // "jsonl" below.
    for (const std::vector<std::string>& format : std::vector<std::vector<std::string>>{
             {"-f", "text"}, {"-f", "json"}, {"-f", "jsonl"}, {"-f", "payload"}, {"-f", "outcome"}, {"--git-diff"}}) {
      SCOPED_TRACE(format.back() + (new_rows == &kTable ? " identical" : " edited"));
      std::vector<std::string> options{"--keys", "A", "--metrics-json", "m.json"};
      options.insert(options.end(), format.begin(), format.end());
      const RunResult run = database(options);
      EXPECT_EQ(run.exit_code, 2);
      EXPECT_EQ(run.err, refused);
      // JSON lines are written while the diff runs, so the header is already out when the run is
      // refused. The other formats write nothing before the refusal.
      if (format.back() == "jsonl") {
        EXPECT_TRUE(run.out.starts_with("{\"kind\":\"Header\"")) << run.out;
      } else {
        EXPECT_EQ(run.out, "");
      }
    }
  }
}

// A workbook of `rows` whose DataMashup (no bindings) holds `section`.
std::string book_with_queries(const Rows& rows, const std::string& section) {
  // The wrapping order matters: the section text goes into a mashup stream, that is encoded as
  // base64, and the XML item around it becomes a custom part of the workbook.
  return XlsxWriter()
      .sheet("Sheet1", text_table(rows))
      .part("customXml/item1.xml", testing::custom_xml_item(testing::base64_of(testing::query_mashup_stream(section))))
      .build();
}

std::vector<std::string> kinds_of_lines(const std::string& out) {
  std::vector<std::string> kinds;
  // `end` gets its value in the condition, before the body uses it. Each line is parsed as a
  // document of its own, and text after the last newline is ignored, so a line that was cut off
  // does not count.
  for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    kinds.push_back(testing::parse_document(out.substr(at, end - at))["kind"].get<std::string>());
  }
  return kinds;
}

// The query operations follow the sheet's; what could not be compared
// beside the sheet is warned about and makes the result incomplete.
TEST_F(KeyedMode, QueriesAndModulesBesideTheSheet) {
  Rows edited = kTable;
  edited[2][2] = "60";
  // The two sections differ only in the literal 1 or 2, which is the single updated node in the
  // report below. The sheets differ in C3 alone, so two operations are expected in all.
  write("a.xlsx", book_with_queries(kTable, "section Section1;\nshared Q = 1;"));
  write("b.xlsx", book_with_queries(edited, "section Section1;\nshared Q = 2;"));
  const RunResult text = database({"--keys", "A"});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(body_of(text.out),
            "Sheet \"Sheet1\":\n  Cell C3: 6 → 60\n\nPower Query:\n  Query \"Section1/Q\": definition changed "
            "(semantic change)\n    ast: mode=SmallExact moved=0 inserted=0 deleted=0 updated=1\n")
      << text.out;
  const RunResult lines = database({"--keys", "A", "-f", "jsonl"});
  EXPECT_EQ(lines.exit_code, 1);
  EXPECT_EQ(lines.err, "");
  // The order is part of the check: header, then the sheet's operation, then the query's.
  EXPECT_EQ(kinds_of_lines(lines.out), (std::vector<std::string>{"Header", "CellEdited", "QueryDefinitionChanged"}))
      << lines.out;
  const RunResult outcome = database({"--keys", "A", "-f", "outcome"});
  EXPECT_EQ(outcome.exit_code, 1);
  // One cell edit and one query change; the header of the JSON lines has no counterpart in this
  // count.
  EXPECT_EQ(testing::parse_document(outcome.out)["summary"]["opCount"], 2);

  // The sheet is now the same as in a.xlsx and the section text has lost its "section" line.
  // Nothing differs in the cells, so an exit code of 1 must come from the queries that could not
  // be read.
  write("b.xlsx", book_with_queries(kTable, "shared Q = 2;"));
  testing::VbaProjectFixture project;
  project.modules.push_back({.name = "Lost", .source = "Sub B()\r\nEnd Sub\r\n"});
  // Built before `omit_stream` is set: the same project is written once with the module's stream
  // and once without, and the missing stream is the only difference between the two files.
  const std::string good_bin = testing::vba_project_bin(project);
  project.modules.back().omit_stream = true;
  write("good.xlsm", XlsxWriter().sheet("Sheet1", text_table(kTable)).part("xl/vbaProject.bin", good_bin));
  write("lost.xlsm",
        XlsxWriter().sheet("Sheet1", text_table(kTable)).part("xl/vbaProject.bin", testing::vba_project_bin(project)));
  // The new path comes first here, although the command line takes the old one first; the call
  // below puts them in order.
  struct Case {
    const char* new_path;
    const char* old_path;
    std::string warning;
  };
  const Case cases[] = {
      {"b.xlsx", "a.xlsx", "Warning: Power Query queries of the new input could not be compared: missing section header"},
      {"lost.xlsm", "good.xlsm", "Warning: VBA module Lost could not be read: "},
  };
  for (const Case& c : cases) {
    for (const char* format : {"text", "jsonl"}) {
      SCOPED_TRACE(std::string(c.new_path) + " " + format);
      const RunResult run = diff({c.old_path, c.new_path, "--database", "--keys", "A", "-f", format});
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_TRUE(run.err.starts_with(c.warning)) << run.err;
      // Queries that could not be read must not show up as removed or changed.
      EXPECT_EQ(run.out.find("Query \""), std::string::npos) << run.out;
      if (format == std::string("text")) {
        EXPECT_NE(run.out.find("INCOMPLETE"), std::string::npos) << run.out;
      }
    }
  }
}

// The corpus file: column A holds "Bold" in all 50000 rows. Against itself
// the one cluster holds the same rows on both sides, so it is no difference.
TEST_F(KeyedMode, OneHugeDuplicateKeyClusterOfTheCorpus) {
  const fs::path path = testing::corpus_dir() / "calamine" / "styles_1M.xlsx";
  // The corpus is optional, so a checkout without it skips the test and does not fail.
  if (!fs::exists(path)) GTEST_SKIP() << "corpus not present: " << path;
  const std::string file = path.string();
  const RunResult text = diff({file, file, "--database", "--keys", "A"});
  EXPECT_EQ(text.exit_code, 0) << text.out.substr(0, 500);
  EXPECT_EQ(text.out.find("Duplicate key cluster"), std::string::npos) << text.out.substr(0, 500);
  const RunResult json = diff({file, file, "--database", "--keys", "A", "-f", "json"});
  EXPECT_EQ(json.exit_code, 0);
  // The estimate is the size that turns -f json into JSON lines, so the output starts with a
  // header line although JSON was asked for.
  EXPECT_EQ(json.err,
            "Warning: estimated 1000000 cells in sheet 'Sheet 1'; switching to JSONL output. Use --force-json to "
            "keep JSON.\n");
  EXPECT_TRUE(json.out.starts_with("{\"kind\":\"Header\"")) << json.out.substr(0, 100);
}

}  // namespace
}  // namespace gridlark
