/*
 * Opens two xlsx byte strings into one string pool, so that ids from both sides compare, then
 * diffs them and replays the report on the same two workbooks. The byte overload only opens and
 * hands on to the package overload. A failed open returns early with `open_error` set and nothing
 * diffed.
 */
#include "core/src/testing/replay_run.h"

#include <algorithm>

#include "core/src/engine/diff_entry.h"
#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/excel_open_xml/workbook_opener.h"
#include "core/src/testing/op_summary.h"

namespace gridlark::testing {

ReplayRun diff_and_replay(const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg, const DiffConfig& config) {
  const DiffReport report = workbook_report(old_pkg, new_pkg, config);
  ReplayRun run;
  for (const DiffOp& op : report.ops) {
    if (grid_op_sheet(op)) run.ops.push_back(op_summary(op));
  }
  std::sort(run.ops.begin(), run.ops.end());
  // The pool is taken only after `workbook_report` has returned, since it must not be held during
  // the diff. The replay reads the report in its own order, not the sorted summaries.
  run.replay = with_thread_string_pool(
      [&](StringPool& pool) { return replay_report(old_pkg.workbook, new_pkg.workbook, pool, report); });
  run.warnings = report.warnings;
  return run;
}

ReplayRun diff_and_replay(std::string_view old_xlsx, std::string_view new_xlsx, const DiffConfig& config) {
  std::string error;
  WorkbookPackage old_pkg, new_pkg;
  with_thread_string_pool([&](StringPool& pool) {
    auto open = [&](std::string_view bytes, const char* side) {
      WorkbookPackage package;
      auto zip = open_zip_container(bytes, ContainerLimits{});
      if (!zip) {
        error = std::string(side) + ": " + zip.error().message();
        return package;
      }
      auto workbook = open_workbook(*zip, pool);
      if (!workbook) {
        error = std::string(side) + ": " + workbook.error().message();
        return package;
      }
      package.workbook = std::move(*workbook);
      return package;
    };
    old_pkg = open(old_xlsx, "old");
    // If neither side opens, this message replaces the old side's.
    new_pkg = open(new_xlsx, "new");
  });
  if (!error.empty()) {
    ReplayRun run;
    run.open_error = error;
    return run;
  }
  return diff_and_replay(old_pkg, new_pkg, config);
}

}  // namespace gridlark::testing
