// The example workbooks' report, in every preset, replays onto the new
// workbook, and so does the way back.
#include <gtest/gtest.h>

#include "core/src/readers/excel_open_xml/workbook_opener.h"
#include "core/src/testing/replay_run.h"
#include "core/src/testing/corpus_dir.h"

namespace gridlark {
namespace {

TEST(ReplayExamples, TheBudgetReportReplaysInEveryPreset) {
  const std::string dir = (testing::source_dir() / "examples").string() + "/";
  auto old_pkg = open_workbook_package(dir + "budget-old.xlsx", "old");
  auto new_pkg = open_workbook_package(dir + "budget-new.xlsx", "new");
  // Both packages are dereferenced in the loop, so a workbook that fails to open must end the test
  // here.
  ASSERT_TRUE(old_pkg && new_pkg);
  const std::pair<const char*, DiffConfig> presets[] = {{"fastest", DiffConfig::fastest()},
                                                        {"balanced", DiffConfig::balanced()},
                                                        {"most_precise", DiffConfig::most_precise()}};
  for (const auto& [name, config] : presets) {
    SCOPED_TRACE(name);
    // Three presets in two directions make six runs. The pairs hold pointers, so neither package
    // is copied.
    for (const auto& [from, to] : {std::pair{&*old_pkg, &*new_pkg}, std::pair{&*new_pkg, &*old_pkg}}) {
      const testing::ReplayRun run = testing::diff_and_replay(*from, *to, config);
      // The two workbooks are expected to differ, so an empty report fails by itself, whatever the
      // replay says.
      EXPECT_FALSE(run.ops.empty());
      EXPECT_TRUE(run.replay.ok()) << run.replay.describe();
    }
  }
}

}  // namespace
}  // namespace gridlark
