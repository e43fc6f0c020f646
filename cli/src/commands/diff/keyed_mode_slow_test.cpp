// `gridlark diff --database` on a generated sheet of a million cells: the
// size that switches JSON to JSON lines.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/diff_run_test.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

using testing::RunResult;
using testing::XlsxWriter;
using KeyedModeLarge = testing::DiffRunTest;

// A sheet of a million cells turns -f json into JSON lines; the warning
// quotes the sheet's name escaped.
TEST_F(KeyedModeLarge, AMillionCellSheetSwitchesToJsonLines) {
  write("a.xlsx", XlsxWriter().sheet_xml("Big\x1b[1m", testing::big_sheet_xml(1000, 1000, {})));
  const RunResult run = diff({"a.xlsx", "a.xlsx", "--database", "--keys", "A", "-f", "json"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err,
            "Warning: estimated 1000000 cells in sheet 'Big\\u{1b}[1m'; switching to JSONL output. Use --force-json to "
            "keep JSON.\n");
  EXPECT_TRUE(run.out.starts_with("{\"kind\":\"Header\"")) << run.out.substr(0, 300);
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out.substr(0, 300);
}

}  // namespace
}  // namespace gridlark
