// The two inputs of a diff are opened at once; whatever the scheduling, the
// report must be the bytes sequential opening gives. Runs the same pairs
// pinned to one core and free on all cores, five times each, through the
// report and the streaming roads.
#include <sched.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/run_gridlark.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::run_gridlark;
using testing::RunResult;

struct Pinned {
  cpu_set_t saved;
  Pinned() {
    sched_getaffinity(0, sizeof(saved), &saved);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    sched_setaffinity(0, sizeof(one), &one);  // spawned children inherit it
  }
  ~Pinned() { sched_setaffinity(0, sizeof(saved), &saved); }
};

TEST(ConcurrentOpen, SameBytesOnOneCoreAndOnAll) {
  const fs::path source(GRIDLARK_SOURCE_DIR);
  const fs::path corpus = source / "../shared/corpus/poi";
  std::vector<std::pair<fs::path, fs::path>> pairs = {
      {source / "examples/budget-old.xlsx", source / "examples/budget-new.xlsx"}};
  if (fs::exists(corpus / "WithThreeCharts.xlsx")) {
    pairs.emplace_back(corpus / "WithTwoCharts.xlsx", corpus / "WithThreeCharts.xlsx");
  }
  const std::vector<std::vector<std::string>> formats = {{}, {"--format", "jsonl"}};
  for (const auto& [old_path, new_path] : pairs) {
    for (const std::vector<std::string>& format : formats) {
      std::vector<std::string> args{"diff", old_path.string(), new_path.string()};
      args.insert(args.end(), format.begin(), format.end());
      SCOPED_TRACE(::testing::PrintToString(args));
      const RunResult first = run_gridlark(args);
      ASSERT_EQ(first.exit_code, 1) << first.err;
      for (int run = 0; run < 5; ++run) {
        RunResult pinned;
        {
          Pinned one_core;
          pinned = run_gridlark(args);
        }
        const RunResult free_run = run_gridlark(args);
        EXPECT_EQ(pinned.out, first.out);
        EXPECT_EQ(free_run.out, first.out);
        EXPECT_EQ(pinned.err, first.err);
        EXPECT_EQ(free_run.err, first.err);
      }
    }
  }
}

}  // namespace
}  // namespace gridlark
