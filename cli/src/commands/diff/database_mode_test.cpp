// `gridlark diff --database` end to end on fixture workbooks, and the
// parsing of --keys.
#include "cli/src/commands/diff/database_mode.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/run_gridlark.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TestCell;
using testing::XlsxWriter;

// An ID column and a quantity column; `rows` lists (id, qty) pairs under a
// header row.
XlsxWriter table(const std::vector<std::pair<double, double>>& rows, std::vector<TestCell> extra = {}) {
  std::vector<TestCell> cells{testing::shared("A1", "ID"), testing::shared("B1", "Qty")};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string row = std::to_string(i + 2);
    cells.push_back(testing::num("A" + row, rows[i].first));
    cells.push_back(testing::num("B" + row, rows[i].second));
  }
  cells.insert(cells.end(), extra.begin(), extra.end());
  return XlsxWriter().sheet("Sheet1", cells);
}

const std::vector<std::pair<double, double>> kRows = {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}, {6, 60}};

class DatabaseMode : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("gridlark_db_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, const XlsxWriter& writer) {
    std::ofstream(dir_ / name, std::ios::binary) << writer.build();
  }
  RunResult diff(std::vector<std::string> args) {
    args.insert(args.begin(), {"diff", "a.xlsx", "b.xlsx", "--database"});
    return testing::run_gridlark(args, dir_);
  }
  fs::path dir_;
};

TEST(KeyColumns, ParsedInOrder) {
  EXPECT_EQ(parse_key_columns(" a , b ").value(), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(parse_key_columns("AA,c").value(), (std::vector<std::uint32_t>{26, 2}));
  EXPECT_EQ(parse_key_columns("MWLQKWU").value(), (std::vector<std::uint32_t>{4294967294u}));
}

TEST_F(DatabaseMode, BadOptionsEndBeforeAnyOutput) {
  write("a.xlsx", table(kRows));
  write("b.xlsx", table(kRows));
  struct Case {
    std::vector<std::string> options;
    const char* err;
  };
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
    std::string out;  // a part of the text report
    std::string err;
  };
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
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(DatabaseMode, UnusableKeysWarnAndHint) {
  write("a.xlsx", table(kRows));
  write("b.xlsx", table(kRows));
  const RunResult run = diff({"--keys", "XFE"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "Warning: database-mode: invalid key columns; falling back to spreadsheet mode\n"
            "Hint: try --keys=A for unique key columns\n");
  const RunResult detected = diff({"--auto-keys"});
  EXPECT_EQ(detected.exit_code, 0);
  EXPECT_EQ(detected.err, "Auto-detected key columns: A\n");
}

TEST_F(DatabaseMode, MetricsFileIsRefusedInEveryFormat) {
  write("a.xlsx", table(kRows));
  write("b.xlsx", table(kRows));
  for (const char* format : {"text", "json", "payload", "outcome"}) {
    SCOPED_TRACE(format);
    const RunResult run = diff({"--keys", "A", "-f", format, "--metrics-json", "m.json"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: --metrics-json requires gridlark to be built with --features perf-metrics\n");
  }
  const RunResult lines = diff({"--keys", "A", "-f", "jsonl", "--metrics-json", "m.json"});
  EXPECT_EQ(lines.exit_code, 2);
  EXPECT_TRUE(lines.out.starts_with("{\"kind\":\"Header\""));
}

}  // namespace
}  // namespace gridlark
