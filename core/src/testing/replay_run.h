// Test-only frame around the replay check: two workbooks through the
// engine's report entry (the one the command line uses for spreadsheets)
// under one configuration, then the report replayed on them.
//
// Example:
//   const ReplayRun run = diff_and_replay(old_xlsx, new_xlsx, DiffConfig::balanced());
//   EXPECT_TRUE(run.replay.ok()) << run.replay.describe();
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/src/diff/diff_config.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/workbook.h"
#include "core/src/testing/replay.h"

namespace gridlark::testing {

struct ReplayRun {
  std::vector<std::string> ops;  // the grid and sheet operations by `op_summary`, sorted
  ReplayResult replay;
  std::vector<std::string> warnings;  // the report's
  std::string open_error;             // why a workbook did not open; nothing ran then
};

// Diffs two packages opened in the thread's pool (which the caller must not
// hold) and replays the report.
ReplayRun diff_and_replay(const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg, const DiffConfig& config);

// Opens two xlsx packages held in memory into the thread's pool, then as above.
ReplayRun diff_and_replay(std::string_view old_xlsx, std::string_view new_xlsx, const DiffConfig& config);

}  // namespace gridlark::testing
