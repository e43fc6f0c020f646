// The trace of each sheet's rule on standard error, as a user asks for it
// with GRIDLARK_TRACE=1; without the variable standard error carries none.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/src/output/route_trace_lines.h"
#include "cli/src/testing/report_lines.h"
#include "cli/src/testing/run_gridlark.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;

TEST(RouteTrace, LineNamesTheSheetEscapedTheRuleAndBothShapes) {
  EXPECT_EQ(route_trace_line({"Data", "aligned-rows", 100000, 10, 100001, 10}),
            "trace: sheet \"Data\": rule aligned-rows (rows 100000 -> 100001, cols 10 -> 10)\n");
  // Four different numbers pin the argument order: old rows 1, old columns 2, new rows 3, new
  // columns 4 must print as rows 1 -> 3, cols 2 -> 4.
  EXPECT_EQ(route_trace_line({"a\x1b[2Jb", "identical", 1, 2, 3, 4}),
            "trace: sheet \"a\\u{1b}[2Jb\": rule identical (rows 1 -> 3, cols 2 -> 4)\n");
}

TEST(RouteTrace, OnlyTheValueOneTurnsItOn) {
  EXPECT_TRUE(route_trace_requested("1"));
  // The null pointer is what getenv gives for an unset variable; the cast lets the braced list
  // deduce one element type.
  for (const char* off : {static_cast<const char*>(nullptr), "", "0", "true", "1 "}) {
    EXPECT_FALSE(route_trace_requested(off)) << (off == nullptr ? "unset" : off);
  }
}

// Two sheets on both sides and one only in the new workbook: a line for
// each pair, none for the added sheet.
TEST(RouteTrace, OneLinePerSheetPairOnStandardError) {
  // The process id keeps test processes running at once out of each other's folder.
  const fs::path dir = fs::path(::testing::TempDir()) / ("gridlark_trace_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const testing::Rows people = testing::eight_people();
  testing::Rows edited = people;
  // One changed value keeps the 9 by 4 shape but stops "Data" from matching the identical rule
  // that "Same" gets.
  edited[3][2] = "46";
  // Each temporary stream closes at the end of its statement, so both workbooks are complete on
  // disk before the child reads them.
  std::ofstream(dir / "old.xlsx", std::ios::binary | std::ios::trunc)
      << testing::XlsxWriter().sheet("Data", testing::cells_of(people)).sheet("Same", testing::cells_of(people)).build();
  std::ofstream(dir / "new.xlsx", std::ios::binary | std::ios::trunc) << testing::XlsxWriter()
                                                                             .sheet("Data", testing::cells_of(edited))
                                                                             .sheet("Same", testing::cells_of(people))
                                                                             .sheet("New", testing::cells_of(people))
                                                                             .build();
  const std::vector<std::string> args{"diff", (dir / "old.xlsx").string(), (dir / "new.xlsx").string()};
  // This run must precede setenv, because run_gridlark passes the child this process's
  // environment.
  const testing::RunResult quiet = testing::run_gridlark(args);
  ASSERT_EQ(setenv("GRIDLARK_TRACE", "1", 1), 0);
  const testing::RunResult traced = testing::run_gridlark(args);
  // Cleared again so that later tests in this process do not inherit tracing.
  unsetenv("GRIDLARK_TRACE");
  fs::remove_all(dir);

  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(traced.out, quiet.out);
  EXPECT_EQ(traced.exit_code, quiet.exit_code);
  // Without a newline, npos + 1 wraps to 0, so `data` is empty and the checks below fail instead
  // of substr throwing.
  const std::size_t first_end = traced.err.find('\n') + 1;
  const std::string data = traced.err.substr(0, first_end);
  EXPECT_TRUE(data.starts_with("trace: sheet \"Data\": rule ")) << data;
  EXPECT_TRUE(data.ends_with(" (rows 9 -> 9, cols 4 -> 4)\n")) << data;
  // Comparing the whole remainder also catches a stray line for "New".
  EXPECT_EQ(traced.err.substr(first_end), "trace: sheet \"Same\": rule identical (rows 9 -> 9, cols 4 -> 4)\n");
}

}  // namespace
}  // namespace gridlark
