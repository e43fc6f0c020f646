// Sheets written as tables of texts (cell_texts.h) and the operation lines that `gridlark
// diff` prints for two workbooks, for the end-to-end tests that check a
// report line by line.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/run_gridlark.h"
#include "core/src/testing/cell_texts.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark::testing {

using Rows = TextRows;
using Lines = std::vector<std::string>;

struct ReportLines {
  int exit_code = -1;
  // The operation lines of the text report (the indented lines before the
  // summary; sheet headings are not indented), in report order.
  Lines lines;
};

// `gridlark diff old new extra_args...` on the two packages.
inline ReportLines diff_report_lines(const std::string& old_xlsx, const std::string& new_xlsx,
                                     std::vector<std::string> extra_args = {}) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / ("gridlark_lines_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "old.xlsx", std::ios::binary | std::ios::trunc) << old_xlsx;
  std::ofstream(dir / "new.xlsx", std::ios::binary | std::ios::trunc) << new_xlsx;
  std::vector<std::string> args{"diff", (dir / "old.xlsx").string(), (dir / "new.xlsx").string()};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  const RunResult run = run_gridlark(args);
  fs::remove_all(dir);
  EXPECT_LE(run.exit_code, 1) << run.err;
  ReportLines report{run.exit_code, {}};
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line) && line != "---";) {
    if (line.starts_with("  ")) report.lines.push_back(line.substr(2));
  }
  return report;
}

// The report of two workbooks of one sheet "Data" holding the two tables.
inline ReportLines diff_data_sheets(const Rows& old_rows, const Rows& new_rows) {
  const auto sheet = [](const Rows& rows) { return XlsxWriter().sheet("Data", cells_of(rows)).build(); };
  return diff_report_lines(sheet(old_rows), sheet(new_rows));
}

// A header and eight people with distinct rows.
inline Rows eight_people() {
  return {{"Name", "Team", "Score", "City"},  {"Ada", "Eng", "71", "Leeds"},   {"Alan", "Ops", "8", "York"},
          {"Barbara", "Sales", "45", "Bath"}, {"Claude", "Eng", "82", "Hull"}, {"Donald", "Ops", "19", "Ely"},
          {"Edsger", "Sales", "56", "Wells"}, {"Frances", "Eng", "93", "Ripon"}, {"Grace", "Ops", "30", "Derby"}};
}

}  // namespace gridlark::testing
