// `gridlark diff --database` end to end on fixture workbooks (keyed reports,
// sheet choice, keys given or detected, the cells no key compares, every
// format, the corpus's one huge cluster), and the parsing of --keys.
#include "cli/src/commands/diff/database_mode.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/run_gridlark.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::num;
using testing::RunResult;
using testing::shared;
using testing::TestCell;
using testing::XlsxWriter;

// An ID column and a quantity column; `rows` lists (id, qty) pairs under a
// header row.
XlsxWriter table(const std::vector<std::pair<double, double>>& rows, std::vector<TestCell> extra = {}) {
  // The header takes A1 and B1, so the pairs start in row 2.
  std::vector<TestCell> cells{testing::shared("A1", "ID"), testing::shared("B1", "Qty")};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The index counts from zero and row 1 is the header, hence the 2: the first pair goes to A2
    // and B2.
    const std::string row = std::to_string(i + 2);
    cells.push_back(testing::num("A" + row, rows[i].first));
    cells.push_back(testing::num("B" + row, rows[i].second));
  }
  cells.insert(cells.end(), extra.begin(), extra.end());
  // The writer is returned unbuilt; write() turns it into bytes. The tests built on book() hold
  // finished bytes and use write_bytes() instead.
  return XlsxWriter().sheet("Sheet1", cells);
}

// Keys 1 to 6 are distinct and each quantity is ten times its key, so a value in a report points
// back to its row: 40 belongs to key 4, which stands in row 5.
const std::vector<std::pair<double, double>> kRows = {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}, {6, 60}};

// Turns a grid of strings into cells, with the type taken from the text itself: "5" becomes a
// number, "ann" a shared string, and "" no cell.
std::vector<TestCell> text_table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<TestCell> cells;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t col = 0; col < rows[row].size(); ++col) {
      const std::string& text = rows[row][col];
      // Leaving the cell out is what makes a blank key or a blank column in the fixtures below.
      // The check must come before strtod, whose end pointer would also sit at the terminator for
      // an empty string and yield a 0.
      if (text.empty()) continue;
      // Row and column count from zero, so row 2, column 2 is C3. The single letter limits a grid
      // to columns A to Z.
      const std::string ref = std::string(1, static_cast<char>('A' + col)) + std::to_string(row + 1);
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      // Text counts as a number only if strtod used it up to the terminator. Something like "5a"
      // would stop at the "a" and stay text.
      if (end != nullptr && *end == '\0') {
        cells.push_back(num(ref, value));
      } else {
        cells.push_back(shared(ref, text));
      }
    }
  }
  return cells;
}

// "Sheet1" is quoted in the expected reports and warnings, so the default and those texts must
// change together.
std::string book(const std::vector<std::vector<std::string>>& rows, const char* sheet = "Sheet1") {
  return XlsxWriter().sheet(sheet, text_table(rows)).build();
}

// Gives each test an empty directory of its own and runs the built program on the workbooks
// written there. diff() supplies the two file names and --database; diff_args() takes the
// arguments as they are, for tests that name other files or keep the full command in view.
class DatabaseMode : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name gives separate directories to test processes running side by side.
    dir_ = fs::path(::testing::TempDir()) / ("gridlark_db_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left, so that a test cannot
    // read an old workbook.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, const XlsxWriter& writer) {
    // The bytes are a zip archive, so the stream must not translate line ends. It is a temporary
    // and closes with the statement, before the program is run.
    std::ofstream(dir_ / name, std::ios::binary) << writer.build();
  }
  void write_bytes(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // `gridlark diff --database` on a.xlsx and b.xlsx; `diff_args` is
  // `gridlark diff` with its arguments as given.
  RunResult diff(std::vector<std::string> args) {
    // The fixed arguments go in front of the given ones, and diff_args() then puts the subcommand
    // before them: diff a.xlsx b.xlsx --database --keys A.
    args.insert(args.begin(), {"a.xlsx", "b.xlsx", "--database"});
    return diff_args(std::move(args));
  }
  RunResult diff_args(std::vector<std::string> args) {
    args.insert(args.begin(), "diff");
    return testing::run_gridlark(args, dir_);
  }
  // Made in SetUp, removed in TearDown, and passed to run_gridlark so that bare file names reach
  // the workbooks written here.
  fs::path dir_;
};

TEST(KeyColumns, ParsedInOrder) {
  // Spaces around a token are dropped, lower case is accepted, and the columns count from zero.
  EXPECT_EQ(parse_key_columns(" a , b ").value(), (std::vector<std::uint32_t>{0, 1}));
  // The result keeps the order given and is not sorted. AA follows Z, which is 25, so it is 26.
  EXPECT_EQ(parse_key_columns("AA,c").value(), (std::vector<std::uint32_t>{26, 2}));
  // The largest name that parses: 4294967294 is one below the maximum of a 32-bit unsigned
  // integer. The next name, MWLQKWV, is refused as out of range in the tests below.
  EXPECT_EQ(parse_key_columns("MWLQKWU").value(), (std::vector<std::uint32_t>{4294967294u}));
}

TEST_F(DatabaseMode, BadOptionsEndBeforeAnyOutput) {
  write("a.xlsx", table(kRows));
  write("b.xlsx", table(kRows));
  struct Case {
    std::vector<std::string> options;
    const char* err;
  };
  // The first four fail on the text of --keys. The last has a good key and fails on the sheet
  // name, with the same code and the same empty output.
  const Case cases[] = {
      {{"--keys", "A,,B"}, "Error: Invalid --keys: empty column token in 'A,,B'\n"},
      {{"--keys", "A1"}, "Error: Invalid --keys: 'A1' is not a valid column letter (must be letters only, e.g. A, B, AA)\n"},
      {{"--keys", "B,b"}, "Error: Invalid --keys: duplicate column 'b'\n"},
      {{"--keys", "MWLQKWV"}, "Error: Column 'MWLQKWV' is out of range\n"},
      {{"--keys", "A", "--sheet", "Nope"}, "Error: Sheet 'Nope' not found. Available sheets: Sheet1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const RunResult run = diff(c.options);
    // Code 2 marks a run that ended in an error; 1 is used for differences and for incomplete
    // results.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(DatabaseMode, RowsAreComparedByKey) {
  write("a.xlsx", table(kRows));
  struct Case {
    const char* name;
    XlsxWriter new_book;
    int exit_code;
    // Searched for within the output, so the rest of the report may change without touching these
    // cases.
    std::string out;  // a part of the text report
    std::string err;
  };
  // Rows are paired by ID wherever they stand, so a new order by itself gives code 0. In the
  // second case key 4 goes from row 5 to row 7 and its quantity from 40 to 41; the report uses the
  // new position, B7.
  const Case cases[] = {
      {"reordered", table({{6, 60}, {1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}), 0, "No differences found.", ""},
      {"moved from row 5 to row 7 and edited", table({{1, 10}, {2, 20}, {3, 30}, {5, 50}, {6, 60}, {4, 41}}), 1,
       "Cell B7: 40 → 41", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("b.xlsx", c.new_book);
    const RunResult run = diff({"--keys", "A"});
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    // Nothing on the error stream means that no fall back took place and the rows really were
    // paired by key.
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(DatabaseMode, UnusableKeysWarnAndHint) {
  write("a.xlsx", table(kRows));
  write("b.xlsx", table(kRows));
  // XFE is a well-formed name one past XFD, where an xlsx sheet ends, so it passes the parser and
  // is turned down later with a warning rather than an error.
  const RunResult run = diff({"--keys", "XFE"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "Warning: database-mode: invalid key columns; falling back to spreadsheet mode\n"
            "Hint: try --keys=A for unique key columns\n");
  // The same workbooks with a detected key end with code 0, so the 1 above comes from the fall
  // back and not from the data.
  const RunResult detected = diff({"--auto-keys"});
  EXPECT_EQ(detected.exit_code, 0);
  EXPECT_EQ(detected.err, "Auto-detected key columns: A\n");
}

TEST_F(DatabaseMode, MetricsFileIsRefusedInEveryFormat) {
  write("a.xlsx", table(kRows));
  write("b.xlsx", table(kRows));
  // JSON lines are left out of this loop because they do write output before the refusal; they are
  // checked after it.
  for (const char* format : {"text", "json", "payload", "outcome"}) {
    SCOPED_TRACE(format);
    const RunResult run = diff({"--keys", "A", "-f", format, "--metrics-json", "m.json"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: --metrics-json requires gridlark to be built with --features perf-metrics\n");
  }
  const RunResult lines = diff({"--keys", "A", "-f", "jsonl", "--metrics-json", "m.json"});
  EXPECT_EQ(lines.exit_code, 2);
  // The report has begun to stream by the time the option is refused, so the output is not empty
  // although the code is 2.
  EXPECT_TRUE(lines.out.starts_with("{\"kind\":\"Header\""));
}


using Rows = std::vector<std::vector<std::string>>;

// Names and quantities differ from row to row as well, but detection is expected to settle on A
// alone.
const Rows kTable = {{"ID", "Name", "Qty"}, {"1", "ann", "5"}, {"2", "bob", "6"}, {"3", "cy", "7"},
                     {"4", "dee", "8"},     {"5", "eve", "9"}, {"6", "fay", "10"}};

// Lets a test compare the findings exactly without repeating the file names or the totals.
std::string body_of(const std::string& text) {
  // The text report without its "Comparing" line and summary.
  const std::size_t start = text.find("\n\n");
  const std::size_t end = text.find("\n---\n");
  // start + 2 steps over the blank line, and the same 2 comes off the length: with start 30 and
  // end 60 the body is the 28 characters from 32. A text without both markers comes back whole, so
  // a mismatch shows the full output.
  return start == std::string::npos || end == std::string::npos ? text : text.substr(start + 2, end - start - 2);
}

TEST_F(DatabaseMode, KeyedTextReports) {
  struct Case {
    const char* name;
    Rows new_rows;
    std::string body;
    int exit_code;
  };
  // A changed key is not an edit: 2 and 20 have no partners, so row 3 is reported once from the
  // old file and once from the new. Key 5 stands in row 6 of the old file and row 7 of the new
  // one, so its quantity is reported at C7.
  const Case cases[] = {
      {"reordered_same_cells",
       {{"ID", "Name", "Qty"}, {"6", "fay", "10"}, {"5", "eve", "9"}, {"4", "dee", "8"}, {"3", "cy", "7"},
        {"2", "bob", "6"}, {"1", "ann", "5"}},
       "No differences found.",
       0},
      {"changed_key",
       {{"ID", "Name", "Qty"}, {"1", "ann", "5"}, {"20", "bob", "6"}, {"3", "cy", "7"}, {"4", "dee", "8"},
        {"5", "eve", "9"}, {"6", "fay", "10"}},
       "Sheet \"Sheet1\":\n  Row 3: REMOVED\n  Row 3: ADDED\n",
       1},
      // Old row 5 (key 5) is new row 7: the edit is at row 8 in A1 terms.
      {"edit_in_moved_row",
       {{"ID", "Name", "Qty"}, {"1", "ann", "5"}, {"2", "bob", "6"}, {"3", "cy", "7"}, {"4", "dee", "8"},
        {"6", "fay", "10"}, {"5", "eve", "90"}},
       "Sheet \"Sheet1\":\n  Cell C7: 9 → 90\n",
       1},
  };
  // The old workbook is shared by the cases, while b.xlsx is overwritten for each.
  write_bytes("a.xlsx", book(kTable));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes("b.xlsx", book(c.new_rows));
    const RunResult run = diff_args({"a.xlsx", "b.xlsx", "--database", "--keys", "A"});
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(body_of(run.out), c.body) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(DatabaseMode, KeyErrorsEndTheRunWithNothingWritten) {
  write_bytes("a.xlsx", book(kTable));
  write_bytes("b.xlsx", book(kTable));
  struct Case {
    const char* keys;
    const char* err;
  };
  // "A," fails like "A,,B" because the piece after the last comma is empty. "B,b" names one column
  // twice, as case is ignored, and the message quotes the second spelling.
  const Case cases[] = {
      {"A,,B", "Error: Invalid --keys: empty column token in 'A,,B'\n"},
      {"A,", "Error: Invalid --keys: empty column token in 'A,'\n"},
      {"A1", "Error: Invalid --keys: 'A1' is not a valid column letter (must be letters only, e.g. A, B, AA)\n"},
      {"B,b", "Error: Invalid --keys: duplicate column 'b'\n"},
      {"MWLQKWV", "Error: Column 'MWLQKWV' is out of range\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const RunResult run = diff_args({"a.xlsx", "b.xlsx", "--database", "--keys", c.keys});
    EXPECT_EQ(run.exit_code, 2);
    // The workbooks are valid and equal, so an empty output shows that the bad key stopped the run
    // before a report was begun.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(DatabaseMode, UnusableKeysFallBackWithAHint) {
  write_bytes("a.xlsx", book(kTable));
  write_bytes("b.xlsx", book(kTable));
  const RunResult run = diff_args({"a.xlsx", "b.xlsx", "--database", "--keys", "XFE"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "Warning: database-mode: invalid key columns; falling back to spreadsheet mode\n"
            "Hint: try --keys=A for unique key columns\n");
}

TEST_F(DatabaseMode, AutoKeys) {
  write_bytes("a.xlsx", book(kTable));
  write_bytes("b.xlsx", book(kTable));
  const RunResult found = diff_args({"a.xlsx", "b.xlsx", "--database", "--auto-keys"});
  EXPECT_EQ(found.exit_code, 0);
  EXPECT_EQ(found.err, "Auto-detected key columns: A\n");

  // The two data rows are identical in both columns, so even x and y combined would repeat.
  const Rows repeated = {{"x", "y"}, {"1", "1"}, {"1", "1"}};
  write_bytes("c.xlsx", book(repeated));
  write_bytes("d.xlsx", book(repeated));
  const RunResult none = diff_args({"c.xlsx", "d.xlsx", "--database", "--auto-keys"});
  // The two files are the same; the code 1 goes with the fall back, not with a difference.
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err,
            "Warning: Could not auto-detect key columns for sheet 'Sheet1'; falling back to spreadsheet mode.\n"
            "Warning: database-mode: no key columns provided; falling back to spreadsheet mode\n"
            "Hint: specify --keys to force database mode when auto-detection is ambiguous.\n");
}

TEST_F(DatabaseMode, SheetChoice) {
  // Two sheets with the same table on both sides: a run without --sheet cannot choose, and one
  // that finds its sheet ends with code 0.
  const std::string two = XlsxWriter().sheet("Sheet1", text_table(kTable)).sheet("Sheet2", text_table(kTable)).build();
  write_bytes("a.xlsx", two);
  write_bytes("b.xlsx", two);
  const RunResult multiple = diff_args({"a.xlsx", "b.xlsx", "--database", "--keys", "A"});
  EXPECT_EQ(multiple.exit_code, 2);
  EXPECT_EQ(multiple.err, "Error: Multiple sheets found; please specify --sheet\n");
  const RunResult missing = diff_args({"a.xlsx", "b.xlsx", "--database", "--keys", "A", "--sheet", "Nope"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "Error: Sheet 'Nope' not found. Available sheets: Sheet1, Sheet2\n");
  // Given as "sheet2" while the workbook has "Sheet2": the lookup ignores case.
  const RunResult chosen = diff_args({"a.xlsx", "b.xlsx", "--database", "--keys", "A", "--sheet", "sheet2"});
  EXPECT_EQ(chosen.exit_code, 0);
}

// The mends: differing cells that nothing compares make the result
// incomplete; a table beside a note that grows or shrinks is reported once.
TEST_F(DatabaseMode, SkippedCellsAndTablesBesideANote) {
  struct Case {
    const char* name;
    Rows old_rows;
    Rows new_rows;
    std::string body;
    std::string err;
  };
  // The two cases that expect this text each alter one cell, hence the 1.
  const std::string skipped =
      "Warning: database-mode: 1 cells outside the compared columns or in rows without a complete key differ and "
      "were not compared\n";
  // B2 to B5 stand under an empty header, and the text in B3 is the one that gets edited.
  const Rows notes = {{"ID", "", "Qty"}, {"1", "", "5"}, {"2", "check", "6"}, {"3", "", "7"}, {"4", "", "8"}};
  // The subtotal row has no ID, so it cannot be matched between the files.
  const Rows blank_key = {{"ID", "Qty"}, {"1", "5"}, {"", "subtotal"}, {"2", "6"}};
  const Rows beside_note = {{"ID", "Qty", "", "note"}, {"1", "5"}, {"2", "6"}, {"3", "7"}};
  // In the first two cases the edited cell takes no part in the keyed comparison, so the body is
  // clean and the warning carries the news. In the last two a row comes or goes beside a note set
  // apart by an empty column: key 4 is added in row 5, and key 2 is removed from row 3 while key 3
  // moves up unreported.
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
    write_bytes("a.xlsx", book(c.old_rows));
    write_bytes("b.xlsx", book(c.new_rows));
    const RunResult run = diff_args({"a.xlsx", "b.xlsx", "--database", "--keys", "A"});
    // An incomplete comparison must not look like a match to a script, so the warning cases end
    // with 1 just as the real differences do.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(body_of(run.out), c.body) << run.out;
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(DatabaseMode, EveryFormat) {
  write_bytes("a.xlsx", book(kTable));
  Rows edited = kTable;
  // Row index 2 is key 2, as index 0 is the header, and column index 2 is Qty: C3 goes from 6 to
  // 60. This one edit is why each format ends with code 1.
  edited[2][2] = "60";
  write_bytes("b.xlsx", book(edited));
  struct Case {
    const char* name;
    std::vector<std::string> options;
    // A prefix is enough to tell the formats apart and leaves the later parts of the output free
    // to change.
    std::string out_start;
    std::string err;
    int exit_code;
  };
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
    std::vector<std::string> args{"a.xlsx", "b.xlsx", "--database", "--keys", "A"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = diff_args(args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_TRUE(run.out.starts_with(c.out_start)) << run.out;
    // An empty prefix matches whatever was printed, so this case is checked for equality.
    if (c.out_start.empty()) {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(run.err, c.err);
    // The prefix covers the Header line alone; this also asks for the edit itself among the lines
    // that follow. The std::string makes the test compare text, not pointers.
    if (c.name == std::string("jsonl")) {
      EXPECT_NE(run.out.find("{\"kind\":\"CellEdited\""), std::string::npos) << run.out;
    }
  }
  // --metrics-json is refused on every route; on JSON lines after the lines.
  const char* refused = "Error: --metrics-json requires gridlark to be built with --features perf-metrics\n";
  for (const char* format : {"text", "json", "jsonl"}) {
    SCOPED_TRACE(format);
    const RunResult run =
        diff_args({"a.xlsx", "b.xlsx", "--database", "--keys", "A", "-f", format, "--metrics-json", "m.json"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, refused);
    // Text and JSON hold back their output until the option has been refused; JSON lines have by
    // then been sent.
    if (format == std::string("jsonl")) {
      EXPECT_TRUE(run.out.starts_with("{\"kind\":\"Header\"")) << run.out;
    } else {
      EXPECT_EQ(run.out, "");
    }
  }
}

// The corpus file: column A holds "Bold" in all 50000 rows.
TEST_F(DatabaseMode, OneHugeDuplicateKeyClusterOfTheCorpus) {
  const char* corpus = std::getenv("GRIDLARK_CORPUS_DIR");
  // GRIDLARK_CORPUS_DIR takes precedence; without it the path is built from the source directory
  // compiled into the test.
  const fs::path path = corpus != nullptr ? fs::path(corpus) / "calamine/styles_1M.xlsx"
                                          : fs::path(GRIDLARK_SOURCE_DIR "/../shared/corpus/calamine/styles_1M.xlsx");
  if (!fs::exists(path)) GTEST_SKIP() << "corpus not present: " << path;
  const std::string file = path.string();
  // Both sides are the same file, so the code 1 is due to the key "Bold" standing for 50000 rows
  // on each side, which leaves no way to tell which row belongs to which.
  const RunResult text = diff_args({file, file, "--database", "--keys", "A"});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_NE(text.out.find("Duplicate key cluster: key=[\"Bold\"] left_rows=50000 right_rows=50000"),
            std::string::npos)
      << text.out.substr(0, 500);
  const RunResult json = diff_args({file, file, "--database", "--keys", "A", "-f", "json"});
  EXPECT_EQ(json.exit_code, 1);
  // The size estimate overrides the requested format; the warning is the notice of that, and the
  // Header line checked next confirms it.
  EXPECT_EQ(json.err,
            "Warning: estimated 1000000 cells in sheet 'Sheet 1'; switching to JSONL output. Use --force-json to "
            "keep JSON.\n");
  EXPECT_TRUE(json.out.starts_with("{\"kind\":\"Header\"")) << json.out.substr(0, 100);
}

}  // namespace
}  // namespace gridlark
