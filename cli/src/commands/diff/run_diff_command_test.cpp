// End-to-end checks of `gridlark diff` on workbooks written by the test
// fixture writer.
#include "cli/src/commands/diff/run_diff_command.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/src/testing/run_gridlark.h"
#include "core/src/testing/xlsx_writer.h"
#include "core/src/workbook/cell.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::run_gridlark;
using testing::RunResult;
using testing::XlsxWriter;

class DiffCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("gridlark_diff_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  RunResult diff(std::vector<std::string> args) {
    args.insert(args.begin(), "diff");
    return run_gridlark(args, dir_);
  }

  fs::path dir_;
};

std::string one_sheet(double b2) {
  return XlsxWriter().sheet("Sheet1", {testing::num("A1", 1), testing::num("B2", b2)}).build();
}

TEST_F(DiffCommand, OpeningErrorsNameTheSideAndTheCause) {
  write("good.xlsx", one_sheet(5));
  write("no_types.xlsx", XlsxWriter().sheet("Sheet1", {testing::num("A1", 1)}).omit("[Content_Types].xml").build());
  fs::create_directories(dir_ / "folder.xlsx");
  struct Case {
    const char* old_path;
    const char* new_path;
    const char* err;
  };
  const Case cases[] = {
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

// A sheet of `cells` numbers, 1000 to a row.
std::string numbers_sheet(std::uint32_t cells) {
  std::string xml =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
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

constexpr const char* kSwitchWarning =
    "Warning: estimated 1000000 cells; switching to JSONL output. Use --force-json to keep JSON.\n";

// Estimates of 1000000 cells or more turn a json run into JSON lines. NEW
// holds one cell on another sheet, so the estimate is OLD's count plus one and
// the diff itself stays small.
TEST_F(DiffCommand, LargeJsonRunSwitchesToJsonLines) {
  write("large.xlsx", numbers_sheet(999999));
  write("almost.xlsx", numbers_sheet(999998));
  write("small.xlsx", XlsxWriter().sheet("Other", {testing::num("A1", 1)}).build());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool switches;
  };
  const Case cases[] = {
      {"json", {"large.xlsx", "small.xlsx", "-f", "json"}, true},
      {"force_json", {"large.xlsx", "small.xlsx", "-f", "json", "--force-json"}, false},
      {"git_diff", {"large.xlsx", "small.xlsx", "--git-diff"}, false},
      {"one_cell_short", {"almost.xlsx", "small.xlsx", "-f", "json"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = diff(c.args);
    EXPECT_EQ(run.err.starts_with(kSwitchWarning), c.switches) << run.err;
    if (!c.switches) {
      EXPECT_EQ(run.err.find("Warning: estimated"), std::string::npos) << run.err;
    }
  }
}

}  // namespace
}  // namespace gridlark
