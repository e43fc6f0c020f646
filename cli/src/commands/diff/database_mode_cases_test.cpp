// More end-to-end cases of `gridlark diff --database` through the built
// binary: the text of keyed reports, sheet choice, automatic keys, the cells
// no key compares, every format and the corpus's one huge cluster.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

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

// A table written row by row: numbers as numbers, anything else as text, ""
// no cell.
std::vector<TestCell> table(const std::vector<std::vector<std::string>>& rows) {
  // The position in the list gives the reference: kTable[1][2] is "5", so the number 5 goes to C2.
  std::vector<TestCell> cells;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t col = 0; col < rows[row].size(); ++col) {
      const std::string& text = rows[row][col];
      // A skipped entry still takes up its column, so {"", "subtotal"} puts its text in B and
      // leaves A without a cell.
      if (text.empty()) continue;
      // The column gets a single letter, so a row can hold at most 26 entries, A to Z.
      const std::string ref = std::string(1, static_cast<char>('A' + col)) + std::to_string(row + 1);
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      // strtod leaves end at the first character it could not use, so the text counts as a number
      // when end has reached the terminator: "60" gets there, "ann" stops at its start. An empty
      // string would pass this test as 0, which is why it is skipped above.
      if (end != nullptr && *end == '\0') {
        cells.push_back(num(ref, value));
      } else {
        cells.push_back(shared(ref, text));
      }
    }
  }
  return cells;
}

// The default sheet name also stands in the expected reports and warnings, so changing it here
// breaks those texts.
std::string book(const std::vector<std::vector<std::string>>& rows, const char* sheet = "Sheet1") {
  return XlsxWriter().sheet(sheet, table(rows)).build();
}

class DatabaseModeCases : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate processes
    // out of one another's files.
    dir_ = fs::path(::testing::TempDir()) / ("gridlark_db_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A killed run leaves its directory behind and process ids are reused, so old contents are
    // cleared before the directory is made.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps the workbook bytes as built. The temporary stream closes at the end of the
  // statement, so the file is complete before the program is started on it.
  void write(const std::string& name, const std::string& bytes) { std::ofstream(dir_ / name, std::ios::binary) << bytes; }
  RunResult diff(std::vector<std::string> args) {
    args.insert(args.begin(), "diff");
    return testing::run_gridlark(args, dir_);
  }

  // Set in SetUp and passed to run_gridlark, which lets the tests give bare file names and expect
  // the same bare names in the output.
  fs::path dir_;
};

using Rows = std::vector<std::vector<std::string>>;

// Column A holds no value twice, so it can serve as the key. Key n stands in row n + 1, below the
// header; the row numbers in the expected texts follow from that.
const Rows kTable = {{"ID", "Name", "Qty"}, {"1", "ann", "5"}, {"2", "bob", "6"}, {"3", "cy", "7"},
                     {"4", "dee", "8"},     {"5", "eve", "9"}, {"6", "fay", "10"}};

std::string body_of(const std::string& text) {
  // The text report without its "Comparing" line and summary.
  const std::size_t start = text.find("\n\n");
  // The match includes the newline just before the dashes. A body followed by a blank line
  // therefore keeps its own last newline, as in "ADDED\n", while "No differences found." has none.
  const std::size_t end = text.find("\n---\n");
  // If either marker is missing the whole text is returned, so the comparison fails with the full
  // output in view and no arithmetic is done on npos.
  return start == std::string::npos || end == std::string::npos ? text : text.substr(start + 2, end - start - 2);
}

TEST_F(DatabaseModeCases, KeyedTextReports) {
  struct Case {
    const char* name;
    Rows new_rows;
    std::string body;
    int exit_code;
  };
  // Changing key 2 to 20 leaves neither row a partner, so the same position is reported as both
  // removed and added. In the last case key 5 moves from row 6 to row 7, and the edit is named by
  // its place in the new file, C7.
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
  write("a.xlsx", book(kTable));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("b.xlsx", book(c.new_rows));
    const RunResult run = diff({"a.xlsx", "b.xlsx", "--database", "--keys", "A"});
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(body_of(run.out), c.body) << run.out;
    // An empty error stream shows that the key was accepted, since a fall back to spreadsheet mode
    // prints a warning there.
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(DatabaseModeCases, KeyErrorsEndTheRunWithNothingWritten) {
  write("a.xlsx", book(kTable));
  write("b.xlsx", book(kTable));
  struct Case {
    const char* keys;
    const char* err;
  };
  // A trailing comma counts as an empty token, and letters are compared without regard to case,
  // though the message quotes the token as typed. MWLQKWV is all letters but comes one column
  // after the largest that parses, so it gets the range message instead.
  const Case cases[] = {
      {"A,,B", "Error: Invalid --keys: empty column token in 'A,,B'\n"},
      {"A,", "Error: Invalid --keys: empty column token in 'A,'\n"},
      {"A1", "Error: Invalid --keys: 'A1' is not a valid column letter (must be letters only, e.g. A, B, AA)\n"},
      {"B,b", "Error: Invalid --keys: duplicate column 'b'\n"},
      {"MWLQKWV", "Error: Column 'MWLQKWV' is out of range\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const RunResult run = diff({"a.xlsx", "b.xlsx", "--database", "--keys", c.keys});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(DatabaseModeCases, UnusableKeysFallBackWithAHint) {
  write("a.xlsx", book(kTable));
  write("b.xlsx", book(kTable));
  // XFE comes right after XFD, the last column of an xlsx sheet. It parses as a column, so the run
  // goes on, but it cannot be used as a key.
  const RunResult run = diff({"a.xlsx", "b.xlsx", "--database", "--keys", "XFE"});
  // The workbooks are equal, yet the code is 1: here the fall back to spreadsheet mode does not
  // end as a clean result.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "Warning: database-mode: invalid key columns; falling back to spreadsheet mode\n"
            "Hint: try --keys=A for unique key columns\n");
}

TEST_F(DatabaseModeCases, AutoKeys) {
  write("a.xlsx", book(kTable));
  write("b.xlsx", book(kTable));
  const RunResult found = diff({"a.xlsx", "b.xlsx", "--database", "--auto-keys"});
  EXPECT_EQ(found.exit_code, 0);
  EXPECT_EQ(found.err, "Auto-detected key columns: A\n");

  // Neither column, nor the two together, tells the data rows apart, so detection has no key to
  // offer.
  const Rows repeated = {{"x", "y"}, {"1", "1"}, {"1", "1"}};
  write("c.xlsx", book(repeated));
  write("d.xlsx", book(repeated));
  const RunResult none = diff({"c.xlsx", "d.xlsx", "--database", "--auto-keys"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err,
            "Warning: Could not auto-detect key columns for sheet 'Sheet1'; falling back to spreadsheet mode.\n"
            "Warning: database-mode: no key columns provided; falling back to spreadsheet mode\n"
            "Hint: specify --keys to force database mode when auto-detection is ambiguous.\n");
}

TEST_F(DatabaseModeCases, SheetChoice) {
  const std::string two = XlsxWriter().sheet("Sheet1", table(kTable)).sheet("Sheet2", table(kTable)).build();
  write("a.xlsx", two);
  write("b.xlsx", two);
  const RunResult multiple = diff({"a.xlsx", "b.xlsx", "--database", "--keys", "A"});
  EXPECT_EQ(multiple.exit_code, 2);
  EXPECT_EQ(multiple.err, "Error: Multiple sheets found; please specify --sheet\n");
  const RunResult missing = diff({"a.xlsx", "b.xlsx", "--database", "--keys", "A", "--sheet", "Nope"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "Error: Sheet 'Nope' not found. Available sheets: Sheet1, Sheet2\n");
  // The lower-case name finds "Sheet2", so sheet names are matched without regard to case.
  const RunResult chosen = diff({"a.xlsx", "b.xlsx", "--database", "--keys", "A", "--sheet", "sheet2"});
  EXPECT_EQ(chosen.exit_code, 0);
}

// The mends: differing cells that nothing compares make the result
// incomplete; a table beside a note that grows or shrinks is reported once.
TEST_F(DatabaseModeCases, SkippedCellsAndTablesBesideANote) {
  struct Case {
    const char* name;
    Rows old_rows;
    Rows new_rows;
    std::string body;
    std::string err;
  };
  // The count is 1 because the cases that expect this warning change a single cell.
  const std::string skipped =
      "Warning: database-mode: 1 cells outside the compared columns or in rows without a complete key differ and "
      "were not compared\n";
  // Column B has no header and one stray text. Its edit from "check" to "checked" lies outside the
  // compared columns.
  const Rows notes = {{"ID", "", "Qty"}, {"1", "", "5"}, {"2", "check", "6"}, {"3", "", "7"}, {"4", "", "8"}};
  // Row 3 has no cell in column A, so it has no key to be paired by.
  const Rows blank_key = {{"ID", "Qty"}, {"1", "5"}, {"", "subtotal"}, {"2", "6"}};
  // The blank column C parts the note in D from the keyed table.
  const Rows beside_note = {{"ID", "Qty", "", "note"}, {"1", "5"}, {"2", "6"}, {"3", "7"}};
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
    const RunResult run = diff({"a.xlsx", "b.xlsx", "--database", "--keys", "A"});
    // Code 1 holds even where the body says "No differences found.": the skipped cells are told by
    // the warning and the exit code.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(body_of(run.out), c.body) << run.out;
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(DatabaseModeCases, EveryFormat) {
  write("a.xlsx", book(kTable));
  Rows edited = kTable;
  // Indexes count from zero with the header included, so this is C3, the quantity of key 2, going
  // from 6 to 60.
  edited[2][2] = "60";
  write("b.xlsx", book(edited));
  struct Case {
    const char* name;
    std::vector<std::string> options;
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
    const RunResult run = diff(args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_TRUE(run.out.starts_with(c.out_start)) << run.out;
    // starts_with accepts an empty prefix for whatever text, so an expected empty output needs its
    // own check.
    if (c.out_start.empty()) EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    // name is a char pointer; the std::string makes this compare characters and not addresses.
    if (c.name == std::string("jsonl")) {
      EXPECT_NE(run.out.find("{\"kind\":\"CellEdited\""), std::string::npos) << run.out;
    }
  }
  // --metrics-json is refused on every route; on JSON lines after the lines.
  const char* refused = "Error: --metrics-json requires gridlark to be built with --features perf-metrics\n";
  for (const char* format : {"text", "json", "jsonl"}) {
    SCOPED_TRACE(format);
    const RunResult run =
        diff({"a.xlsx", "b.xlsx", "--database", "--keys", "A", "-f", format, "--metrics-json", "m.json"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, refused);
    // JSON lines have already reached the output when the option is refused, while the other two
    // formats have written nothing.
    if (format == std::string("jsonl")) {
      EXPECT_TRUE(run.out.starts_with("{\"kind\":\"Header\"")) << run.out;
    } else {
      EXPECT_EQ(run.out, "");
    }
  }
}

// The corpus file: column A holds "Bold" in all 50000 rows.
TEST_F(DatabaseModeCases, OneHugeDuplicateKeyClusterOfTheCorpus) {
  const char* corpus = std::getenv("GRIDLARK_CORPUS_DIR");
  const fs::path path = corpus != nullptr ? fs::path(corpus) / "calamine/styles_1M.xlsx"
                                          : fs::path(GRIDLARK_SOURCE_DIR "/../shared/corpus/calamine/styles_1M.xlsx");
  // The large workbook may be absent from a checkout, and the test is then skipped, not failed.
  if (!fs::exists(path)) GTEST_SKIP() << "corpus not present: " << path;
  const std::string file = path.string();
  // The file is compared with itself, so the exit code 1 comes from the repeated key and not from
  // a changed cell. Pairing 50000 rows with 50000 would mean 2.5 billion pairs; the report names
  // one cluster instead.
  const RunResult text = diff({file, file, "--database", "--keys", "A"});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_NE(text.out.find("Duplicate key cluster: key=[\"Bold\"] left_rows=50000 right_rows=50000"),
            std::string::npos)
      << text.out.substr(0, 500);
  const RunResult json = diff({file, file, "--database", "--keys", "A", "-f", "json"});
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(json.err,
            "Warning: estimated 1000000 cells in sheet 'Sheet 1'; switching to JSONL output. Use --force-json to "
            "keep JSON.\n");
  // A Header line at the start shows that the output really changed to JSON lines, although -f
  // json was given.
  EXPECT_TRUE(json.out.starts_with("{\"kind\":\"Header\"")) << json.out.substr(0, 100);
}

}  // namespace
}  // namespace gridlark
